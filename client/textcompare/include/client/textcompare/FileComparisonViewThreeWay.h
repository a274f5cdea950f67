#pragma once
// CFileComparisonViewThreeWay (dialog 4050): two descendants of a text and
// their common base in three aligned panes (first on the left, base in the
// middle, second on the right) with conflict marks, F4/F5 conflict
// navigation, the base-view toggle, three-way statistics with the
// "Conflicts:" count, View File of any side, the contribution view
// (Alt+click) and the next and previous file of a three-way project
// comparison. Filled by the launcher as the two-way window is; the texts
// stay the caller's unless the window loaded them itself.
//
// Thread safety: GUI thread only.

#include <memory>

#include "client/textcompare/FileComparisonViewBase.h"
#include "client/textcompare/FileViewControlThreeWay.h"
#include "client/textcompare/model/FileDisplayManagerThreeWay.h"

class CFileComparisonViewThreeWay : public CFileComparisonViewBase {
 public:
  static constexpr int kTemplateId = 4050;
  static constexpr int kBaseNameId = 3203;
  static constexpr int kBasePositionId = 3216;
  static constexpr int kBaseCaptionId = 3217;
  static constexpr int kCommandNextConflict = 6073;
  static constexpr int kCommandPreviousConflict = 6081;
  static constexpr int kCommandBaseView = 6085;
  static constexpr int kCommandContributionView = 6065;

  explicit CFileComparisonViewThreeWay(QWidget* parent, int templateId = kTemplateId);
  ~CFileComparisonViewThreeWay() override;

  // --- filling ---------------------------------------------------------------------
  void SetBaseCaption(CCoreString caption) { m_strBaseCaption = std::move(caption); }
  // The base side's name; empty: the branch ancestor's "[%s - Base]".
  void SetBaseName(CCoreString name) { m_strBaseName = std::move(name); }
  [[nodiscard]] const CCoreString& GetBaseName() const { return m_strBaseName; }
  CReadOnlyTextFileManager* m_pBaseText = nullptr;
  CFileEntity* m_pBaseFile = nullptr;
  int32_t m_nBaseVersion = 0;

  // --- state -----------------------------------------------------------------------
  [[nodiscard]] CFileViewControl* GetBaseView() const { return m_pBasePane.get(); }
  [[nodiscard]] bool IsShowBaseView() const { return m_bShowBaseView; }
  [[nodiscard]] CStaticField& BaseNameField() { return m_baseName; }
  [[nodiscard]] CStaticField& BaseCaptionField() { return m_baseCaption; }
  [[nodiscard]] int32_t GetCurrentConflictRow() const { return m_nCurrentConflictRow; }
  [[nodiscard]] int32_t GetConflictCount() const;
  [[nodiscard]] CFileDisplayManagerThreeWay* GetThreeWayDisplay() const;

  // --- dialog -------------------------------------------------------------------------
  bool OnInitDialog() override;

  // --- conflicts, base view, contribution view --------------------------------------------
  virtual bool GoToNextConflict();
  virtual bool GoToPreviousConflict();
  [[nodiscard]] virtual bool CanGoToNextConflict() const;
  [[nodiscard]] virtual bool CanGoToPreviousConflict() const;
  [[nodiscard]] virtual bool CanToggleBaseView() const { return HasPanes() && m_pDisplay != nullptr; }
  void ToggleBaseView();
  // The row under the last right-click is a changed line of a side pane.
  [[nodiscard]] virtual bool CanShowContributionView() const;
  // The change around row of the active side pane followed back to the
  // base version on the request runner: the block comparison window in
  // contribution mode, or message 8031. False when nothing was started.
  bool ShowContributionView(int32_t row);
  // Row 0, then the first conflict (or the first change without one).
  virtual bool GoToFirstDifference();

  // --- blocks of entries ------------------------------------------------------------------
  // Block number of the merge's first comparison (base with the first
  // descendant) or second (base with the second); null without a model.
  [[nodiscard]] CFileComparisonResultEntry* GetFirstComparisonBlock(int32_t number) const;
  [[nodiscard]] CFileComparisonResultEntry* GetSecondComparisonBlock(int32_t number) const;
  // The first comparison's block while side 1 is active, else the second's.
  [[nodiscard]] virtual CFileComparisonResultEntry* GetComparisonBlockOfActiveSide(int32_t number) const;
  // The characters a placeholder of row in control stands for, read in the
  // pane of the placeholder's side; a base-pane placeholder reads side 1
  // or 2 only. Empty when that line is empty or the columns miss it.
  [[nodiscard]] CCoreString GetEntryBlockText(const CFileViewControl& control, int32_t row,
                                              const CFileDisplayPlaceholderEntry& entry) const;
  [[nodiscard]] CCoreString GetPlaceholderText(CFileViewControl& control, int32_t row,
                                               const CFileDisplayPlaceholderEntry& placeholder) override;
  // The placeholder's side made active, its columns of row selected there;
  // the base pane then takes the second pane's horizontal offset. False
  // for an unknown side.
  bool ShowEntryBlock(int32_t row, const CFileDisplayPlaceholderEntry& entry);
  // The magnifier's click on a placeholder: the active side's columns.
  void SelectInPane(int32_t row, int32_t column, int32_t count) override;
  [[nodiscard]] CFileViewControl* GetPaneOfEntry(const CFileDisplayEntry& entry) const override;
  [[nodiscard]] CFileComparisonResultEntry* GetComparisonBlockOfEntry(const CFileDisplayEntry& entry) const override;
  // Side 0's block starts at its first-text line, sides 1 and 2 at its
  // second-text line (the base is the first text of both comparisons).
  [[nodiscard]] int32_t GetBlockStartRowOfEntry(const CFileDisplayEntry& entry,
                                                const CFileComparisonResultEntry* block,
                                                CFileViewControl* pane) const override;

  // --- overrides of the two-pane window ------------------------------------------------------
  void ActivatePane(int32_t pane) override;
  void OnPaneLeftButtonDown(CFileViewControl& control, const QPoint& point) override;
  // The word under the point selected; all panes then take the active
  // pane's horizontal offset.
  void OnPaneLeftButtonDoubleClick(CFileViewControl& control, const QPoint& point) override;
  // The find dialog over the active pane; afterwards the find marks of all
  // three panes go.
  bool FindText() override;
  void RefreshPanes() override;
  void ClearPaneHighlights() override;
  void ResetPaneDisplayState() override;
  void UpdatePositionTexts() override;
  bool SelectTextRange(int32_t row, int32_t column, int32_t length) override;
  [[nodiscard]] CFileViewControl* GetActivePane() const override;
  [[nodiscard]] CFileViewControl* GetPrimaryPane() const override { return m_pBasePane.get(); }
  void SetShowPlaceholders(bool show) override;
  void SetShowLineChangeDetail(bool show) override;
  void SetChangesOnly(bool on) override;
  void SetCurrentChangeRows(int32_t first, int32_t last) override;
  void ClearCurrentChangeRows() override;
  bool ActivatePaneAt(const QPoint& point) override;
  void MarkActivePane() override;
  void UpdateWindowTitle() override;
  bool UpdateCaptions() override;
  void ComputeStatistics(CFileViewStatistics& statistics) override;
  bool BuildSideNames() override;
  void ReleaseTexts() override;
  void DrawStatistics() override;
  [[nodiscard]] int GetPaneWidth() const override;
  bool ScrollToLine(int32_t row) override;
  void SetHorizontalOffset(int32_t column) override;
  void EnableTooltips(bool enable) override;
  // Only for a side whose file is a text by its extension.
  [[nodiscard]] bool CanViewFile() const override;
  [[nodiscard]] bool CanShowBlockVersions() const override { return false; }
  bool ShowAdjacentFile(bool next) override;
  // Command 6089: the active side's text viewed read-only through the frame.
  bool OnViewFile() override;

 protected:
  bool CreatePanes() override;
  void DestroyPanes() override;
  [[nodiscard]] bool HasPanes() const override;
  bool LayoutStatisticsPanel(bool layout) override;
  bool LayoutPanes() override;
  bool NormalizeTexts() override;
  bool CompareAndBuild(bool create) override;
  bool CreateWindowToolBar() override;
  [[nodiscard]] int ToolBarLayoutKey() const override { return 11; }
  [[nodiscard]] int32_t PlacementOption() const override { return 86; }
  void ShowContextMenu(const QPoint& global) override;
  [[nodiscard]] int HelpTopic() const override { return 1090; }
  // Names, captions and position texts of the shown columns.
  bool LayoutHeadings();
  void RegisterThreeWayCommands();
  // The side's text and file: 0 base, 1 first, 2 second.
  [[nodiscard]] CReadOnlyTextFileManager* SideText(int32_t side) const;
  [[nodiscard]] CFileEntity* SideFile(int32_t side) const;
  void keyPressEvent(QKeyEvent* event) override;

  CStaticField m_baseName;
  CStaticField m_baseCaption;
  CStaticField m_basePosition;
  std::unique_ptr<CFileViewControlThreeWay> m_pBasePane;
  CCoreString m_strBaseCaption;
  CCoreString m_strBaseName;
  bool m_bShowBaseView = true;
  std::shared_ptr<CReadOnlyTextFileManager> m_ownedBase;
};
