#pragma once
// CBlockComparisonView (dialog 4006): the steps that a CBlockComparisonManager
// recorded for a block of lines, one at a time: the block after the step in
// one pane, the rows the step changed coloured, and above it the version's
// number, check-in date, user, description and modified lines. First,
// Previous, Next and Last step through the versions. Opened modally by
// "Block Versions" of the two-way window (block mode, first entry shown) and
// by the contribution view of the three-way window (contribution mode, last
// entry shown). The caller keeps the manager and deletes its entries after
// the window closed.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <QScrollBar>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/textcompare/FileComparisonViewBase.h"
#include "client/textcompare/FileMagViewManager.h"
#include "client/textcompare/FileViewControl.h"
#include "client/textcompare/FileViewWindow.h"
#include "client/textcompare/model/BlockComparisonManager.h"
#include "platform/gui/GuiTimer.h"

class CBlockComparisonView;
class CMainFrame;

// The find dialog's target: never shown, it hands the found text to the
// block window.
class CBlockComparisonFindView : public CFileComparisonViewBase {
 public:
  explicit CBlockComparisonFindView(CBlockComparisonView* window);
  bool SelectTextRange(int32_t row, int32_t column, int32_t length) override;
  void RefreshPanes() override;
  [[nodiscard]] bool IsConnected() const override;

 protected:
  [[nodiscard]] int HelpTopic() const override { return 1033; }

 private:
  CBlockComparisonView* m_window;
};

// The magnification strip over the window's one pane.
class CBlockComparisonMagViewManager : public CFileMagViewManager {
 public:
  explicit CBlockComparisonMagViewManager(CBlockComparisonView* window);
  void ActivatePane(int32_t pane) override;
  void SelectInPane(int32_t row, int32_t column, int32_t count) override;
  void CloseView() override;

 private:
  CBlockComparisonView* m_window;
};

class CBlockComparisonView : public CClientResizableDialog, public CFileViewWindow {
 public:
  static constexpr int kTemplateId = 4006;
  static constexpr int kHeaderId = 225;
  static constexpr int kHorzScrollId = 3028;
  static constexpr int kVertScrollId = 3029;
  static constexpr int kCommandFirst = 6010;
  static constexpr int kCommandLast = 6011;
  static constexpr int kCommandNext = 6012;
  static constexpr int kCommandPrevious = 6013;
  static constexpr int kCommandFind = 6009;
  static constexpr int kCommandDetail = 6087;
  static constexpr int kCommandChangesOnly = 6086;
  static constexpr int kCommandHelp = 9;
  static constexpr int kPanelHeight = 115;
  static constexpr int32_t kScrollUnits = 30000;
  // The drag's repeat while the button is held outside the pane.
  static constexpr uint32_t kAutoScrollMs = 50;

  // One DrawLabeledText call as the panel made it.
  struct LabelDrawn {
    int stringId;
    QString text;
    int y;
    int x;
    int valueX;
  };

  explicit CBlockComparisonView(QWidget* parent);
  ~CBlockComparisonView() override;

  // Set by the caller before the run; all borrowed.
  CMainFrame* m_pOwner = nullptr;
  CBlockComparisonManager* m_pManager = nullptr;
  CBlockVersionSource* m_pSource = nullptr;
  bool m_bContributionMode = false;

  // --- state ------------------------------------------------------------------
  [[nodiscard]] int32_t GetCurrentIndex() const { return m_nCurrentIndex; }
  [[nodiscard]] CBlockComparisonEntry* GetCurrentEntry() const { return m_pCurrentEntry; }
  [[nodiscard]] CFileViewControl& TextView() { return m_textView; }
  [[nodiscard]] QScrollBar& VerticalScrollBar() { return m_vScroll; }
  [[nodiscard]] CFileViewHeaderPanel& InfoPanel() { return m_infoPanel; }
  [[nodiscard]] const std::vector<LabelDrawn>& DrawnLabels() const { return m_drawn; }
  [[nodiscard]] int32_t GetScrollScale() const { return m_nScrollScale; }
  [[nodiscard]] bool IsAutoScrolling() const { return m_autoScroll.IsEnabled(); }
  [[nodiscard]] CBlockComparisonMagViewManager& Magnifier() { return m_magManager; }

  // --- CFileViewWindow ------------------------------------------------------------
  [[nodiscard]] bool IsConnected() const override;
  [[nodiscard]] CFileViewControl* GetActivePaneControl() const override;
  [[nodiscard]] CFileViewControl* GetLeftPaneControl() const override;
  void ActivatePane(int32_t /*pane*/) override {}
  void SelectInPane(int32_t row, int32_t column, int32_t count) override { (void)SelectTextRange(row, column, count); }
  // Hides the magnification strip when it is shown.
  void CloseMagnificationView() override;
  [[nodiscard]] CCoreString GetPlaceholderText(CFileViewControl& /*control*/, int32_t /*row*/,
                                               const CFileDisplayPlaceholderEntry& /*placeholder*/) override {
    return CCoreString();
  }
  void OnPaneLeftButtonDown(CFileViewControl& control, const QPoint& point) override;
  void OnPaneMouseMove(CFileViewControl& control, const QPoint& point) override;
  void OnPaneLeftButtonUp(CFileViewControl& control, const QPoint& point) override;
  void OnPaneLeftButtonDoubleClick(CFileViewControl& control, const QPoint& point) override;

  // --- dialog -----------------------------------------------------------------------
  bool OnInitDialog() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void OnResized() override;

  // The entry of index shown; false (nothing changed) when there is none.
  bool ShowEntry(int32_t index);
  // The found range marked (row not in the entry: false); with scroll the
  // pane moves to show it.
  virtual bool SelectTextRange(int32_t row, int32_t column, int32_t length, bool scroll = true);
  // Command 6009: the find dialog over the pane.
  bool FindText();
  void ToggleChangesOnly();
  void ToggleLineChangeDetail();
  void UpdateWindowTitle();
  void SetScrollRanges();
  void UpdateScrollPositions();
  void OnVerticalScroll(int action);
  void OnHorizontalScroll(int action);
  // Makes row (moved to the nearest shown row in the direction of travel)
  // the top row.
  void ScrollToRow(int32_t row, bool down);

  // --- rules ----------------------------------------------------------------------------
  [[nodiscard]] bool CanGoBack() const { return m_pCurrentEntry != nullptr && m_nCurrentIndex > 0; }
  [[nodiscard]] bool CanGoForward() const;
  [[nodiscard]] bool CanFind() const { return m_textView.GetRowCount() > 0; }
  // Detail and changes-only: rows shown and the entry modified some.
  [[nodiscard]] bool CanToggle() const;

 protected:
  virtual void FillInfoPanel();
  void RefreshInfoPanel();
  void RegisterCommands();
  bool CreateWindowToolBar();
  void LayOut();
  void Redraw();
  [[nodiscard]] int32_t VisibleRows() const;
  [[nodiscard]] int32_t ShownRowCount() const;
  // One step of a drag towards point (window coordinates).
  void DragTo(const QPoint& point);
  void OnCloseWindow();

  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  CFileViewControl m_textView;
  QScrollBar m_hScroll;
  QScrollBar m_vScroll;
  CFileViewHeaderPanel m_infoPanel;
  bool m_bButtonDown = false;
  int32_t m_nCurrentIndex = 0;
  CBlockComparisonEntry* m_pCurrentEntry = nullptr;
  int32_t m_nScrollScale = 1;
  bool m_bChangesOnly = false;
  bool m_bLineChangeDetail = true;
  CBlockComparisonFindView m_findView;
  CBlockComparisonMagViewManager m_magManager;
  CGuiTimer m_autoScroll;
  QPoint m_ptDrag;
  bool m_bOwnerFlagTaken = false;
  bool m_bSavedOwnerFlag = true;
  std::vector<LabelDrawn> m_drawn;
};
