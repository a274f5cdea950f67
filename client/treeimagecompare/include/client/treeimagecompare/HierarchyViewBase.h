#pragma once
// CHierarchyViewBase: the modal, resizable window of a project-tree
// comparison: two tree panes that line up row for row (first side left),
// a caption above each, the statistics panel at the top, the information
// strip at the bottom, shared scroll bars, keyboard and mouse navigation
// and the commands Show Differences, View File, Next and Previous Change,
// Find, Expand All, Collapse All and Publish to PDF. It owns the engine,
// the display manager and both panes. The base computes nothing
// (ComputeComparison gives kNotBuilt); CHierarchyViewTwoWay and its
// descendants compute.
//
// Set-up: construct with the main frame as parent, set m_mainFrame, the
// captions, the project, the times and LocalMode (or fill the engine),
// then run it modally. The computation runs as the work of the request
// runner while the window is busy; the panes are populated when it is
// done. The text windows it opens keep it as their calling pane.
//
// Thread safety: GUI thread only; ComputeComparison runs on the request
// thread while the GUI thread only waits for its end.

#include <QScrollBar>
#include <cstdint>
#include <functional>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/app/ComparisonLauncher.h"
#include "client/app/ReportTreeSource.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/treeimagecompare/HierarchyDisplayManager.h"
#include "client/treeimagecompare/HierarchyViewControl.h"
#include "client/treeimagecompare/HierarchyViewControlOwner.h"
#include "client/treeimagecompare/HierarchyViewInfoDisplay.h"
#include "client/treeimagecompare/HierarchyViewStatistics.h"
#include "foundation/CoreString.h"
#include "gui/StaticField.h"
#include "gui/ViewHeaderPanel.h"
#include "platform/Clock.h"

class CFileEntity;
class CFileVersionEntity;
class CDataManager;
class CMainFrame;
class CProjectEntity;

// The statistics header: the window draws its counters after the groups.
class CHierarchyViewStatisticsPanel : public CViewHeaderPanel {
 public:
  std::function<void()> drawStatistics;

 protected:
  bool DrawContent() override;
};

class CHierarchyViewBase : public CClientResizableDialog,
                           public CHierarchyViewControlOwner,
                           public CComparisonCallingPane,
                           public CReportTreeSource {
  Q_OBJECT

 public:
  static constexpr int kStatisticsPanelId = 225;
  static constexpr int kHorizontalScrollId = 3325;
  static constexpr int kVerticalScrollId = 3328;
  static constexpr int kSourceCaptionId = 3326;
  static constexpr int kTargetCaptionId = 3327;
  static constexpr int kCommandShowDifferences = 6123;
  static constexpr int kCommandViewFile = 6135;
  static constexpr int kCommandExpandAll = 6122;
  static constexpr int kCommandCollapseAll = 6120;
  static constexpr int kCommandNextChange = 6126;
  static constexpr int kCommandPreviousChange = 6129;
  static constexpr int kCommandFind = 6125;
  static constexpr int kCommandPublish = 6131;
  static constexpr int kCommandHelp = 9;
  static constexpr int kGroupProject = 8485;
  static constexpr int kGroupText = 8490;
  static constexpr int kGroupImage = 8481;
  static constexpr int kPanelHeight = 100;
  static constexpr int kScrollBarWidth = 18;
  static constexpr int kIcon = 5002;

  // One DrawStatistic call as the panel made it.
  struct StatisticDrawn {
    int stringId;
    int64_t value;
    int y;
    int x;
    int valueX;
  };

  CHierarchyViewBase(QWidget* parent, int templateId);
  ~CHierarchyViewBase() override;

  // --- set-up -----------------------------------------------------------------------
  void SetSourceCaption(CCoreString caption) { m_sourceCaption = std::move(caption); }
  void SetTargetCaption(CCoreString caption) { m_targetCaption = std::move(caption); }
  void SetTitleText(CCoreString title) { m_titleText = std::move(title); }
  [[nodiscard]] CHierarchyComparisonManager& GetComparisonManager() { return m_comparisonManager; }
  [[nodiscard]] CHierarchyDisplayManager& GetDisplayManager() { return m_displayManager; }
  [[nodiscard]] CHierarchyViewControl& GetFirstPane() { return m_firstPane; }
  [[nodiscard]] CHierarchyViewControl& GetSecondPane() { return m_secondPane; }
  [[nodiscard]] CHierarchyViewInfoDisplay& GetInfoStrip() { return m_infoStrip; }
  [[nodiscard]] CHierarchyViewStatisticsPanel& GetStatisticsPanel() { return m_statisticsPanel; }
  [[nodiscard]] const CHierarchyViewStatistics& GetStatistics() const { return m_statistics; }
  [[nodiscard]] const std::vector<StatisticDrawn>& DrawnStatistics() const { return m_drawn; }
  [[nodiscard]] QScrollBar& VerticalScrollBar() { return m_verticalScrollBar; }
  [[nodiscard]] QScrollBar& HorizontalScrollBar() { return m_horizontalScrollBar; }
  [[nodiscard]] CStaticField& SourceCaptionField() { return m_sourceCaptionField; }
  [[nodiscard]] CStaticField& TargetCaptionField() { return m_targetCaptionField; }
  [[nodiscard]] bool IsInitialised() const { return m_initialised; }
  [[nodiscard]] CHierarchyViewControl* GetFocusPane() const { return m_focusPane; }

  CMainFrame* m_mainFrame = nullptr;
  // The data manager the rows are built over; null: the frame's.
  CDataManager* m_dataManager = nullptr;
  CProjectEntity* m_project = nullptr;
  QVFileTime m_firstTime;
  QVFileTime m_secondTime;
  bool m_localMode = false;
  bool m_alternateHelp = false;
  bool m_showProjectStatistics = true;
  // 0 two-way, 1 three-way, 2 merge: the progress text.
  int32_t m_windowMode = 0;

  // --- dialog -------------------------------------------------------------------------
  bool OnInitDialog() override;
  void OnResized() override;
  // Logged in through the main frame; the commands, keys and scrolling act
  // only then.
  [[nodiscard]] virtual bool IsConnectedToServer() const;
  // The window's place and size under the client's option: saved once the
  // window is initialised; restored, or without one the window widened by
  // a pixel so that the first layout runs.
  void SavePlacementTo(int32_t option);
  void RestorePlacementFrom(int32_t option);
  // The window's key handling, also for keys the panes and the strip pass.
  virtual bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

  // --- operations -----------------------------------------------------------------------
  virtual int32_t ShowSelectedDifferences();
  virtual void ExpandAll();
  virtual void CollapseAll();
  virtual void RedrawPanes();
  virtual void RevealRow(CHierarchyViewControlEntry* entry);
  virtual bool ScrollToRow(int32_t visibleIndex);
  virtual void SetHorizontalOffset(int32_t pixels);
  virtual void SelectRowAt(int32_t visibleIndex);
  virtual void SetShowLocalState(bool show);
  [[nodiscard]] virtual bool IsComparableFileRow(const CHierarchyViewControlEntry* entry) const;
  [[nodiscard]] virtual CHierarchyViewControlEntry* GetSelectedRow() const;
  [[nodiscard]] virtual CHierarchyViewControlEntry* FindNextChangedFile() const;
  [[nodiscard]] virtual CHierarchyViewControlEntry* FindPreviousChangedFile() const;
  [[nodiscard]] virtual int32_t GetEffectiveRowKind(const CHierarchyViewControlEntry* entry) const;
  [[nodiscard]] virtual bool CanShowDifferences() const;
  [[nodiscard]] virtual bool CanViewFile() const;
  [[nodiscard]] virtual bool CanExpandAll() const;
  [[nodiscard]] virtual bool CanCollapseAll() const;
  [[nodiscard]] virtual bool HasNextChange() const;
  [[nodiscard]] virtual bool HasPreviousChange() const;
  [[nodiscard]] virtual bool CanFind() const;
  [[nodiscard]] virtual bool CanPublish() const;
  [[nodiscard]] virtual int32_t GetResultCount() const;
  virtual void UpdateStatisticsAndCaptions();
  virtual void CountResult(const CHierarchyComparisonResultEntry& result, CHierarchyViewStatistics& statistics) const;
  virtual void CountRowStatistics(const CHierarchyDisplayEntry& row, CHierarchyViewStatistics& statistics) const;
  virtual void ComputeStatistics(CHierarchyViewStatistics& statistics) const;
  virtual void UpdateScrollBars();
  virtual bool ShowDifferences(CHierarchyViewControlEntry* entry);
  [[nodiscard]] virtual CHierarchyViewControlEntry* FindCounterpart(const CHierarchyViewControl& pane,
                                                                    const CHierarchyViewControlEntry* entry) const;
  [[nodiscard]] CHierarchyViewControl& OtherPane(const CHierarchyViewControl& pane);
  [[nodiscard]] virtual CHierarchyViewControlEntry* GetCounterpartAtSameIndex(
      const CHierarchyViewControlEntry* entry) const;
  virtual bool AddParentLine(const CHierarchyViewControlEntry* entry);
  virtual bool UpdateInfoStrip(const CHierarchyViewControlEntry* entry);
  virtual void RefreshInfoStrip();
  virtual void UpdateTitle();
  virtual bool ViewFile();
  virtual void DetermineShowableResults();
  virtual void DetermineShowable(CHierarchyComparisonResultEntry& result);
  virtual void PaintStatistics();
  // Command 6125: the find dialog over the first pane.
  virtual void RunFind();
  // Command 6131: the report dialog over this window.
  virtual void PublishToPdf();
  virtual void OnHelp() {}

  // The entries of the pane in tree order (collapsed ones included).
  [[nodiscard]] static std::vector<CHierarchyViewControlEntry*> TreeOrder(const CHierarchyViewControl& pane);
  // The user text and parent path of a row, as the strip shows them.
  [[nodiscard]] CCoreString GetUserText(const CHierarchyViewControlEntry* entry) const;
  [[nodiscard]] CCoreString GetParentPath(const CHierarchyViewControlEntry* entry) const;
  [[nodiscard]] CCoreString GetDateText(const CHierarchyViewControlEntry* entry) const;

  // --- CComparisonCallingPane ---------------------------------------------------------
  [[nodiscard]] bool HasNextChangedFile() override;
  [[nodiscard]] bool HasPreviousChangedFile() override;
  [[nodiscard]] bool GetAdjacentFile(bool next, CAdjacentFile* out) override;
  [[nodiscard]] int32_t GetSelectedRowKind() override;
  [[nodiscard]] bool IsSelectedChangedOnBothSides() override { return false; }
  void RequestReopen() override { m_reopenRequested = true; }
  bool ReopenIfRequested() override;
  void ClearReopenRequest() override { m_reopenRequested = false; }
  [[nodiscard]] bool IsReopenRequested() const { return m_reopenRequested; }
  [[nodiscard]] CCoreString GetSourceCaption() const override { return m_sourceCaption; }
  [[nodiscard]] CCoreString GetTargetCaption() const override { return m_targetCaption; }

  // --- CReportTreeSource --------------------------------------------------------------
  [[nodiscard]] bool Snapshot(CReportTreeData* data) override;

  // --- CHierarchyViewControlOwner ------------------------------------------------------
  QWidget* GetOwnerWindow() override { return this; }
  void OnRowSelected(CHierarchyViewControl& pane, CHierarchyViewControlEntry* entry) override;
  void OnRowContextMenu(CHierarchyViewControl& pane, CHierarchyViewControlEntry* entry,
                        const QPoint& screenPoint) override;
  void ShowRowInformation(CHierarchyViewControl& pane, CHierarchyViewControlEntry* entry) override;
  void OnRowExpansionChanged(CHierarchyViewControl& pane, CHierarchyViewControlEntry* entry, bool expanded) override;
  void OnRowDoubleClicked(CHierarchyViewControl& pane, CHierarchyViewControlEntry* entry) override;
  void OnPaneScrolled(CHierarchyViewControl& pane, CHierarchyViewControlEntry* topEntry) override;
  void OnPaneLeftButtonDown(CHierarchyViewControl& pane, const QPoint& point) override;
  void OnPaneLeftButtonUp(CHierarchyViewControl& pane, const QPoint& point) override;
  void OnPaneLeftButtonDoubleClick(CHierarchyViewControl& pane, const QPoint& point) override;
  void OnPaneRightButtonDown(CHierarchyViewControl& pane, const QPoint& point) override;
  void OnPaneKeyDown(CHierarchyViewControl& pane, int key, Qt::KeyboardModifiers modifiers) override;
  void OnPaneWheel(CHierarchyViewControl& pane, int angleDeltaY) override;

  // --- scrolling --------------------------------------------------------------------------
  // A vertical or horizontal scroll bar action (QAbstractSlider::SliderAction).
  void OnVerticalScroll(int action);
  void OnHorizontalScroll(int action);
  // Rows in a page of the first pane: (client height - 10) / row height.
  [[nodiscard]] int32_t PageRows() const;

 protected:
  // The build, on the request thread; the display manager's build state
  // (CHierarchyDisplayManager::kBuilt when there is something to show).
  virtual int32_t ComputeComparison();
  // The rest of the initialisation once the computation ended, on the GUI
  // thread.
  virtual void OnComparisonComputed(int32_t state);
  virtual bool CreateToolBar() { return false; }
  // state 3 (no differences) or any failure; the base closes.
  virtual void ShowNoDifferences(int32_t state);
  virtual bool ShowContextMenu(const QPoint& /*screenPoint*/) { return false; }
  virtual void LayoutStatisticsPanel();
  virtual void LayoutCaptions();
  virtual void LayoutPanes();
  virtual void LayoutInfoStrip();
  void RegisterCommands();
  // Closing: the toolbar layout saved, the panes emptied, the rows reset,
  // ended as accepted.
  virtual void OnCloseWindow();
  void SyncSelection(CHierarchyViewControl& pane, CHierarchyViewControlEntry* entry);
  void SetCounterpartExpanded(CHierarchyViewControl& pane, const CHierarchyViewControlEntry* entry, bool expanded);
  [[nodiscard]] CHierarchyViewControl* PaneAtPoint(const QPoint& point);
  // The versions of a row's file at the result's two times.
  bool VersionsOf(const CHierarchyViewControlEntry* entry, CFileEntity** file, CFileVersionEntity** first,
                  CFileVersionEntity** second) const;
  void ScrollVerticallyTo(int32_t top);

  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  CHierarchyComparisonManager m_comparisonManager;
  CHierarchyDisplayManager m_displayManager;
  CHierarchyViewControl m_firstPane;
  CHierarchyViewControl m_secondPane;
  CCoreString m_titleText;
  CCoreString m_sourceCaption;
  CCoreString m_targetCaption;
  QScrollBar m_horizontalScrollBar;
  QScrollBar m_verticalScrollBar;
  CStaticField m_sourceCaptionField;
  CStaticField m_targetCaptionField;
  CHierarchyViewStatisticsPanel m_statisticsPanel;
  CHierarchyViewStatistics m_statistics;
  CHierarchyViewInfoDisplay m_infoStrip;
  bool m_initialised = false;
  bool m_panesCreated = false;
  bool m_savedAcceleratorFlag = true;
  bool m_acceleratorFlagTaken = false;
  bool m_reopenRequested = false;
  bool m_closing = false;
  CHierarchyViewControl* m_focusPane = nullptr;
  std::vector<StatisticDrawn> m_drawn;
  // The toolbar layout's key in option 80; 0: none.
  int m_toolBarLayoutKey = 0;
  int m_toolBarTitle = 0;
};
