#pragma once
// CImageMergeView (dialog 4088): the merge of one image file of an
// unfinished project merge. The upper part (the source pane) is the
// three-way image comparison; below a splitter the merge pane shows the
// merged image of the staging folder, zoomed and scrolled on its own, with
// its unlimited undo history, the resize dialog (Ctrl+R) and saving in the
// file's own format with the merge control file's image entry kept in
// step. The drawing tools (ImageEditTools.h) take the merge pane's mouse
// and keys; the control panel at the right of the merge pane chooses the
// tool, the brush size and the colours.
//
// Thread safety: GUI thread only.

#include <QLabel>
#include <QScrollBar>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "client/engines/CoreImagePixel.h"
#include "client/treeimagecompare/ImageComparisonViewThreeWay.h"
#include "client/treeimagecompare/ImageEditControlPanel.h"
#include "client/treeimagecompare/ImageEditTools.h"
#include "client/treeimagecompare/ImageEditUndoRedoManager.h"
#include "client/treeimagecompare/ImageMergeEditControl.h"
#include "gui/SplitterWindow.h"

class CMergeControlFile;
class CMergeControlImageEntry;

class CImageMergeView : public CImageComparisonViewThreeWay, public CSplitterOwner {
  Q_OBJECT

 public:
  static constexpr int kCommandSave = 6150;
  static constexpr int kCommandToggleSourcePane = 6151;
  static constexpr int kSplitterId = 3364;
  static constexpr int kSplitterCursor = 3467;
  static constexpr int kMergeHScrollId = 3362;
  static constexpr int kMergeVScrollId = 3363;
  static constexpr int kMergePositionId = 3365;
  static constexpr int kMergeCaptionId = 3366;
  static constexpr int kPanelId = 135;
  static constexpr int kPanelWidth = 124;
  // Ctrl+R, Ctrl+Y and Ctrl+Z as keys of the command table.
  static constexpr int kKeyResize = 32411;
  static constexpr int kKeyRedo = 32412;
  static constexpr int kKeyUndo = 32413;

  explicit CImageMergeView(QWidget* parent);
  ~CImageMergeView() override;

  // --- inputs -------------------------------------------------------------------------
  void SetMergedImage(CCoreImage* image) { m_pMergedImage = image; }
  [[nodiscard]] CCoreImage* GetMergedImage() const { return m_pMergedImage; }
  void SetControlFile(CMergeControlFile* controlFile) { m_pControlFile = controlFile; }
  void SetNewFile(bool newFile) { m_bNewFile = newFile; }
  [[nodiscard]] bool IsNewFile() const { return m_bNewFile; }
  void SetMergePaneCaption(CCoreString caption) { m_strMergePaneCaption = std::move(caption); }
  void SetMergedFile(CCoreString path) { m_strMergedFile = std::move(path); }
  [[nodiscard]] const CCoreString& GetMergedFile() const { return m_strMergedFile; }
  // The merged file's entity: its image entry is found by these ids.
  void SetMergedFileIds(int64_t originId, int64_t fileId) {
    m_nMergedOriginId = originId;
    m_nMergedFileId = fileId;
  }

  // --- state --------------------------------------------------------------------------
  [[nodiscard]] CImageMergeEditControl* GetMergeEdit() const { return m_pMergeEdit.get(); }
  [[nodiscard]] CImageEditUndoRedoManager& UndoManager() { return m_undo; }
  [[nodiscard]] CSplitterWindow& Splitter() { return m_splitter; }
  [[nodiscard]] CImageEditControlPanel& Panel() { return m_panel; }
  [[nodiscard]] QLabel& MergeCaption() { return m_mergeCaption; }
  [[nodiscard]] QScrollBar& MergeHorizontalScrollBar() { return m_mergeHScroll; }
  [[nodiscard]] QScrollBar& MergeVerticalScrollBar() { return m_mergeVScroll; }
  [[nodiscard]] bool IsSourcePaneShown() const { return m_bSourcePaneShown; }
  [[nodiscard]] bool IsMergePaneActive() const { return m_bMergeActive; }
  [[nodiscard]] int32_t GetImageFormat() const { return m_nImageFormat; }
  [[nodiscard]] const CCoreImagePixel& GetBackground() const { return m_background; }
  [[nodiscard]] const CCoreImagePixel& GetForeground() const { return m_foreground; }
  void SetColours(const CCoreImagePixel& foreground, const CCoreImagePixel& background);
  [[nodiscard]] int32_t GetBrushSize() const { return m_nBrushSize; }
  // Choice 1..5: sizes 1, 3, 5, 7, 9; false for any other choice.
  bool SetBrushSize(int32_t choice);
  [[nodiscard]] CImageEditToolBase* GetTool() const { return m_pTool.get(); }
  [[nodiscard]] int32_t GetPreviousTool() const { return m_nPreviousTool; }
  // After the eye dropper picked a colour: back to the previous tool.
  void OnColourPicked(bool foreground);
  bool DeleteTool();
  [[nodiscard]] int ToolBarLayoutKey() const override { return 24; }
  [[nodiscard]] int ToolBarId() const override { return 7023; }
  [[nodiscard]] CImageViewControl* GetActiveViewControl() const override;

  // --- operations ---------------------------------------------------------------------
  bool OnInitDialog() override;
  void OnSplitterMoved(int position, int id) override;
  // Writes the merged file, then the image entry and the control file;
  // true when the file was written.
  virtual bool OnSave();
  virtual void OnToggleSourcePane();
  [[nodiscard]] virtual bool IsSaveEnabled() const;
  [[nodiscard]] virtual bool CanToggleSourcePane() const;
  virtual bool SelectTool(int32_t type);
  virtual bool CreateTool(int32_t type);
  virtual void RestorePreviousTool();
  // After the resize dialog or a resize record changed the image size.
  virtual void OnImageResized();
  // After an undo or redo: header texts, statistics, panes.
  void OnMergePaneChanged();
  void ActivateMergePane(bool active);
  // Reads the image entry's resolved flag into the pane.
  bool LoadResolvedFlag();
  // The entry's checksum against the merged image's pixels.
  void CheckOutsideModification();
  // Asks about unsaved changes: true when the window may go on (closing or
  // stepping), false after Cancel or a failed save.
  bool ConfirmDiscard();
  void OnClose() override;
  bool OpenAdjacentFile(bool forward) override;
  // The active pane's selection to the clipboard.
  bool OnCopy() override;
  // Esc over the merge pane is the tool's (a pending paste is cancelled),
  // not the dialog's.
  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override;

  // The merge pane's zoom when it is active, else the source pane's.
  void OnZoomIn() override;
  void OnZoomOut() override;
  void OnZoomExtents() override;
  void OnZoomMax() override;
  void OnFitScreen() override;
  [[nodiscard]] bool CanZoomIn() const override;
  [[nodiscard]] bool CanZoomOut() const override;
  [[nodiscard]] bool CanZoomExtents() const override;
  [[nodiscard]] bool CanZoomMax() const override;
  [[nodiscard]] bool CanFitScreen() const override;
  void OnComposite() override;
  void OnImagesOnly() override;
  void OnChangesOnly() override;
  void OnConflictsOnly() override;
  bool Compare() override;
  bool CreateToolbar() override;
  void DrawStatistics() override;
  void UpdateTitle() override;
  void UpdateHeaderTexts() override;
  void Clear() override;
  bool LayoutPanes() override;
  void ShowScrollBars() override;
  void UpdateAllScrollRanges() override;

  // --- CImageViewControlOwner -----------------------------------------------------------
  void OnPaneLeftButtonDown(CImageViewControl& pane, const QPoint& point) override;
  void OnPaneLeftButtonUp(CImageViewControl& pane, const QPoint& point) override;
  void OnPaneMouseMove(CImageViewControl& pane, const QPoint& point, Qt::MouseButtons buttons) override;
  void OnPaneRightButtonDown(CImageViewControl& pane, const QPoint& point) override;
  void OnPaneRightButtonUp(CImageViewControl& pane, const QPoint& point) override;
  void OnPaneKeyDown(CImageViewControl& pane, int key, Qt::KeyboardModifiers modifiers) override;

 protected:
  // Mouse events over the panel (its strips take none) go to the panel.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  [[nodiscard]] int HelpTopic() const override { return 1109; }
  [[nodiscard]] int PlacementOption() const override;
  [[nodiscard]] int ContextMenuPosition() const override { return 29; }
  void RegisterCommands() override;

 private:
  bool CreateMergeControl();
  void RestoreSplitterPosition();
  void SaveSplitterPosition();
  void LayoutMergePane();
  void LayoutSourcePane();
  void ShowSourceControls(bool shown);
  void ApplyMergeZoom(int32_t level);
  void ClampMergeOrigin();
  void SyncMergeScrollPositions();
  void OnMergeScroll(bool horizontal, int action);
  void UpdateMergePositionText();
  void PanMerge(const QPoint& point);
  // The merge control file's entry of the merged file; null without one.
  [[nodiscard]] CMergeControlImageEntry* FindEntry() const;
  void ShowError(int32_t id, const CCoreString& path);
  [[nodiscard]] QString MessageText(int32_t id, const QString& argument) const;

  std::unique_ptr<CImageMergeEditControl> m_pMergeEdit;
  CCoreImage* m_pMergedImage = nullptr;
  CMergeControlFile* m_pControlFile = nullptr;
  bool m_bNewFile = false;
  CCoreString m_strMergePaneCaption;
  CCoreString m_strMergedFile;
  int32_t m_nImageFormat = 0;
  bool m_bInitialised = false;
  bool m_bSourcePaneShown = true;
  CSplitterWindow m_splitter;
  QScrollBar m_mergeHScroll;
  QScrollBar m_mergeVScroll;
  QLabel m_mergeCaption;
  QLabel m_mergePosition;
  CImageEditControlPanel m_panel;
  CCoreImagePixel m_foreground{0, 0, 0, 255};
  CCoreImagePixel m_background{255, 255, 255, 255};
  int32_t m_nBrushSize = 1;
  int32_t m_nPreviousTool = 0;
  int32_t m_nCurrentTool = 0;
  std::unique_ptr<CImageEditToolBase> m_pTool;
  CImageEditUndoRedoManager m_undo;
  bool m_bMergeActive = true;
  bool m_bMergePanning = false;
  int64_t m_nMergedOriginId = -1;
  int64_t m_nMergedFileId = -1;
  std::shared_ptr<CCoreImage> m_ownedMerged;
};
