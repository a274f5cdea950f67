#pragma once
// CFileMergeView (dialog 4054, "File Merge View"): the merge of one text
// file of an unfinished merge. The three-way window's panes (source, base,
// target) stand above a splitter; below it the merge editor
// (CFileMergeEditControl) with its caption, status line and scroll bars.
// The window saves the merged text into the staging folder and keeps the
// merge control file in step (CFileMergeSaveManager), finds the next
// unresolved conflict (F6), resolves every conflict with one side, hides
// and shows the source panes, and asks before closing with unsaved edits.
// The opener fills the three-way window's members and the merge members
// below before it runs.
//
// Thread safety: GUI thread only.

#include <QLabel>
#include <QScrollBar>
#include <memory>

#include "client/textcompare/FileComparisonViewThreeWay.h"
#include "client/textcompare/FileMergeEditControl.h"
#include "client/textcompare/FileMergeEditHost.h"
#include "client/textcompare/model/FileMergeSaveManager.h"
#include "gui/SplitterWindow.h"

class CFileMergeView : public CFileComparisonViewThreeWay, public CFileMergeEditHost, public CSplitterOwner {
 public:
  static constexpr int kTemplateId = 4054;
  static constexpr int kSplitterId = 3231;
  static constexpr int kMergeHorzScrollId = 3229;
  static constexpr int kMergeVertScrollId = 3230;
  static constexpr int kStatusId = 3232;
  static constexpr int kCaptionId = 3233;
  static constexpr int kCommandSave = 6096;
  static constexpr int kCommandUndo = 6098;
  static constexpr int kCommandRedo = 6092;
  static constexpr int kCommandPaste = 6077;
  static constexpr int kCommandGoToMergeLine = 6091;
  static constexpr int kCommandFindAndReplace = 6093;
  static constexpr int kCommandToggleSourcePanes = 6097;
  static constexpr int kCommandNextUnresolved = 6076;
  static constexpr int kCommandResolveWithSource = 6094;
  static constexpr int kCommandResolveWithTarget = 6095;
  static constexpr int kCommandRepeatFind = 6180;
  static constexpr int kCommandHelp = 9;
  static constexpr int kSplitterLimit = 150;
  static constexpr int kMergePaneSide = 3;
  static constexpr int32_t kMergeScrollLines = 30000;
  static constexpr int32_t kPlacementOption = 93;

  explicit CFileMergeView(QWidget* parent);
  ~CFileMergeView() override;

  // --- filling ------------------------------------------------------------------------
  // Borrowed; the merged text's path, the entity ids and the new-file flag
  // go to the saver.
  CTextFileManager* m_pMergedText = nullptr;
  CMergeControlFile* m_pControlFile = nullptr;
  bool m_bNewFile = false;
  CCoreString m_strMergedPath;
  int64_t m_nMergedOriginId = -1;
  int64_t m_nMergedFileId = -1;
  void SetMergePaneCaption(CCoreString caption) { m_strMergePaneCaption = std::move(caption); }

  // --- state --------------------------------------------------------------------------
  [[nodiscard]] CFileMergeEditControl* GetMergePane() const { return m_pMergeEdit.get(); }
  [[nodiscard]] bool AreSourcePanesShown() const { return m_bSourcePanesShown; }
  [[nodiscard]] QLabel& StatusLine() { return m_status; }
  [[nodiscard]] QLabel& CaptionLine() { return m_caption; }
  [[nodiscard]] CSplitterWindow& Splitter() { return m_splitter; }
  [[nodiscard]] QScrollBar& MergeVerticalBar() { return m_mergeVert; }
  [[nodiscard]] int32_t GetScrollScale() const { return m_nScrollScale; }
  // Lines per unit of the merge pane's vertical bar for a text of lines.
  [[nodiscard]] static int32_t ScrollScaleFor(int32_t lines);
  [[nodiscard]] CFileMergeSaveManager& Saver() { return m_saver; }

  // --- commands -------------------------------------------------------------------------
  bool OnInitDialog() override;
  // Option 93.
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  // Command 6096; false when nothing was written.
  bool OnSave();
  void OnToggleSourcePanes();
  // Commands 6094 and 6095, after question 8321.
  bool OnResolveAllConflicts(bool bySource);
  // F6; false when no conflict is left unresolved.
  bool GoToNextUnresolvedConflict();
  // The merge pane's row of the next unresolved conflict after its caret,
  // wrapping once; -1 when none.
  [[nodiscard]] int32_t FindNextUnresolvedConflict();
  // At opening and after a reload; false when tracking went off.
  bool CheckMergedFile();
  // The close question when the text is modified: false when the user
  // cancelled (the window stays).
  bool ConfirmClose();
  void UpdateStatusLine();
  // The merge pane's top line scrolled to the end, never below 0.
  bool ScrollMergePaneToBottom();
  // F3: the last find again from the merge pane's caret, with the
  // ignore-case setting of the last find run here; an upper pane repeats
  // the three-way find. True when it found.
  bool OnRepeatFind();
  [[nodiscard]] bool GetFindIgnoreCase() const { return m_bFindIgnoreCase != 0; }
  // A vertical action (QAbstractSlider::SliderAction) of the merge pane's
  // bar; the thumb's moves go through the bar's value.
  void OnMergeVerticalScroll(int action);

  // --- CFileMergeEditHost --------------------------------------------------------------------
  [[nodiscard]] CMergeControlFileEntry* FindControlFileEntry() override { return m_saver.FindControlFileEntry(); }
  [[nodiscard]] CFileDisplayManagerThreeWay* GetThreeWayModel() override { return GetThreeWayDisplay(); }
  void RefreshUnresolvedCount() override;
  [[nodiscard]] CMainFrame* GetMergeMainFrame() override { return m_pOwner; }
  void FocusMergePane() override;
  void OnContributionClick(int32_t side, int32_t row, int32_t contribution, int32_t kind) override;
  void ShowContributionSource(int32_t side, int32_t contribution) override;
  void MoveCaretToContribution(int32_t row) override;
  void UpdateScrollBars() override;
  void RefreshMergePane() override;
  void PostSave() override;

  // --- CSplitterOwner ----------------------------------------------------------------------
  void OnSplitterMoved(int position, int id) override;

  // --- overrides ---------------------------------------------------------------------------
  void ActivatePane(int32_t pane) override;
  void MarkActivePane() override;
  [[nodiscard]] CFileViewControl* GetActivePane() const override;
  bool ActivatePaneAt(const QPoint& point) override;
  void RefreshPanes() override;
  void UpdateWindowTitle() override;
  void ComputeStatistics(CFileViewStatistics& statistics) override;
  void DrawStatistics() override;
  void ReleaseTexts() override;
  // A found range: marked in the merge pane while it is active.
  bool SelectTextRange(int32_t row, int32_t column, int32_t length) override;
  // Command 6067 over the active pane, from the merge pane's caret while it
  // is active; the dialog's ignore case and direction are kept for F3.
  bool FindText() override;
  bool RepeatFind() override { return OnRepeatFind(); }
  // While the merge pane is active these move its top line (the caret
  // follows page and ten-line steps); else the upper panes'.
  bool PageUp() override;
  bool PageDown() override;
  bool ScrollToTop() override;
  bool ScrollToBottom() override;
  bool LineUp() override;
  bool LineDown() override;
  bool ScrollUpTenRows() override;
  bool ScrollDownTenRows() override;
  // Commands 6075 and 6083: the question 8312 when modified, then the
  // calling pane's adjacent merged file loaded on the request runner and
  // shown in place; a file that cannot be shown is left to the pane
  // (RequestReopen) and the window closes. False when nothing was started.
  bool ShowAdjacentFile(bool next) override;

 protected:
  bool CreatePanes() override;
  void DestroyPanes() override;
  [[nodiscard]] bool HasPanes() const override;
  bool LayoutPanes() override;
  bool CompareAndBuild(bool create) override;
  [[nodiscard]] int HelpTopic() const override { return 1060; }
  [[nodiscard]] int ToolBarLayoutKey() const override { return 17; }
  bool CreateWindowToolBar() override;
  void ShowContextMenu(const QPoint& global) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // A press on an upper pane's scroll bar while the merge pane is active
  // hands the keys to the first pane before the bar acts (the dialog
  // filters the events of its controls).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RegisterMergeCommands();
  void RestoreSplitterPosition();
  void SaveSplitterPosition();
  void SetMergeScrollRanges();
  void ApplyNewFileMode();
  void ShowSourcePanes(bool shown);
  int ShowMessageId(int32_t id, const QString& argument, uint32_t style);
  [[nodiscard]] bool IsMergePaneActive() const { return m_nActivePane == kMergePaneSide && m_pMergeEdit != nullptr; }
  // The merge pane's top line set to top; the caret brought into the
  // visible lines when keepCaret.
  bool SetMergeTopLine(int32_t top, bool keepCaret);
  // Every pane's selection and find mark cleared when any pane has a
  // selection.
  void ClearAllSelections();

  std::unique_ptr<CFileMergeEditControl> m_pMergeEdit;
  bool m_bSourcePanesShown = true;
  bool m_bInitialised = false;
  int32_t m_nScrollScale = 1;
  CCoreString m_strMergePaneCaption;
  CSplitterWindow m_splitter;
  QScrollBar m_mergeHorz;
  QScrollBar m_mergeVert;
  QLabel m_caption;
  QLabel m_status;
  uint8_t m_bFindIgnoreCase = 1;
  CFileMergeSaveManager m_saver;
  bool m_bClosing = false;
  // The merged text a reload opened itself.
  std::unique_ptr<CTextFileManager> m_ownedMerged;
  // The merge pane's row of the marker pressed last.
  int32_t m_nMarkerRow = 0;
};
