#pragma once
// CBranchHistoryView (template 4010): the branch history window. For one
// project it shows the project and every branch descending from it as
// rows, the merges between branch and base as vertical arrows and the time
// axis below, at equal spacing per event (no scrolling, no zoom). The user
// hovers and fixes entities, reads their tool-tips and properties, focuses
// on a branch or its parent, hides merges, names or workspaces, restricts
// the time range, compares changes, goes to a project in the browser and
// starts, completes or resumes a merge there.
//
// Loading: StartRebuild runs a load step on the GUI environment's request
// runner that walks the project's branch and merge records and loads what
// they name; its completion runs Rebuild, which builds the entities, the
// events and the layout from loaded data. Toggles and resizes load
// nothing. A project already entered is never entered again, so records
// that close a cycle end the walk.
//
// Tool-tips: a GUI timer of 500 ms; a tool-tip shows once the pointer has
// rested 2000 ms on one entity and the option "Display Tooltips" (73) is
// on. While a modal step runs the window suppresses them itself; the
// option changes only through Display Tooltips (6017).
//
// CBranchHistoryCommand: what the browser's "Show Branch History..." (6187)
// runs through the window factory: the window over the project view's
// selected project, modally.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "client/app/ClientCommandDialog.h"
#include "client/app/ClientResizableDialog.h"
#include "client/history/BranchHistoryEntityBranch.h"
#include "client/history/BranchHistoryEntityHost.h"
#include "client/history/BranchHistoryEntityMerge.h"
#include "client/history/BranchHistoryPenBrush.h"
#include "client/history/BranchHistoryTimeline.h"
#include "foundation/CoreString.h"
#include "gui/OffScreenDeviceContext.h"
#include "gui/ThemePictures.h"
#include "platform/Clock.h"
#include "platform/gui/GuiTimer.h"

class CBaseView;
class CCommandTable;
class CMergeDataEntity;
class CTooltipWindow;

class CBranchHistoryView : public CClientResizableDialog, public CBranchHistoryEntityHost {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4010;
  static constexpr int kMinimumWidth = 400;
  static constexpr int kMinimumHeight = 300;
  static constexpr int kIcon = 5000;
  static constexpr int kToolBarId = 7002;
  static constexpr int32_t kToolBarTitle = 8059;
  static constexpr int kToolBarLayoutKey = 2;
  static constexpr int kToolBarNormal = 2009;
  static constexpr int kToolBarHot = 2010;
  static constexpr int kToolBarDisabled = 2011;
  static constexpr int kMenuId = 7028;
  static constexpr int kPopup = 8;
  static constexpr int32_t kHelpTopic = 1053;
  static constexpr uint32_t kTooltipPeriodMs = 500;
  static constexpr uint64_t kTooltipDelayMs = 2000;

  static constexpr int kCommandCompleteMerge = 6014;
  static constexpr int kCommandToggleNames = 6015;
  static constexpr int kCommandToggleMerges = 6016;
  static constexpr int kCommandDisplayTooltips = 6017;
  static constexpr int kCommandToggleWorkspaces = 6018;
  static constexpr int kCommandFocusOnBranch = 6019;
  static constexpr int kCommandFocusOnParent = 6020;
  static constexpr int kCommandGotoProjectView = 6021;
  static constexpr int kCommandProperties = 6022;
  static constexpr int kCommandResumeMerge = 6023;
  static constexpr int kCommandSetTimeRange = 6024;
  static constexpr int kCommandShowChanges = 6025;
  static constexpr int kCommandStartMerge = 6026;
  // The project view's merge commands the window hands over to.
  static constexpr int kProjectStartMerge = 6197;
  static constexpr int kProjectCompleteMerge = 6052;
  static constexpr int kProjectResumeMerge = 6183;

  // owner: the project view that opened the window (may be null); the
  // project is the one whose history is shown. Both borrowed.
  CBranchHistoryView(CBaseView* owner, CProjectEntity* project, QWidget* parent = nullptr);
  ~CBranchHistoryView() override;

  // --- model ---------------------------------------------------------------------------
  // The load step on the request runner, then Rebuild (project) and then
  // (when given) on the GUI thread. False when nothing was started.
  bool StartRebuild(CProjectEntity* project, std::function<void()> then = {});
  // Chooses root and focus, loads, lays out and updates the title from
  // loaded data; true when a root exists.
  bool Rebuild(CProjectEntity* project);
  void LoadAll();
  void Layout();
  void ClearAll();
  [[nodiscard]] CBranchHistoryEntityBranch* FindEntity(const CProjectEntity* project) const;
  [[nodiscard]] CBranchHistoryEntityBase* FindByEvent(int32_t index) const;
  [[nodiscard]] CBranchHistoryEntityBase* HitTestEntity(int x, int y) const;
  // The first fixed branch, else the first fixed merge; null when not
  // connected.
  [[nodiscard]] CBranchHistoryEntityBase* GetSelectedEntity() const;
  // Inside the range after cutting both to local minutes.
  [[nodiscard]] bool IsTimeInRange(QVFileTime time) const;
  [[nodiscard]] bool IsActiveInRange(CProjectEntity* project);
  void UpdateTitle();
  // The title UpdateTitle sets.
  [[nodiscard]] CCoreString BuildTitle() const;

  // --- CBranchHistoryEntityHost --------------------------------------------------------
  [[nodiscard]] QPainter* GetWorkingPainter() override;
  [[nodiscard]] CBranchHistoryPenBrush& GetPenBrush() override { return m_penBrush; }
  [[nodiscard]] uint32_t GetBackgroundColor() const override { return 0x00FFFFFF; }
  [[nodiscard]] int GetDisplayWidth() const override;
  [[nodiscard]] bool IsShownInFocus(const CBranchHistoryEntityBase& entity) const override;
  [[nodiscard]] int GetBaseRow() const override { return m_baseRowY; }
  [[nodiscard]] CProjectEntity* GetRootProject() const override { return m_root; }
  [[nodiscard]] CBranchHistoryEntityBranch* FindBranchEntity(int64_t projectId) const override;
  void HighlightEvent(int eventIndex) override;
  void ClearHighlightedEvent() override;

  // --- window --------------------------------------------------------------------------
  bool OnInitDialog() override;
  void OnResized() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  // Composes the picture into the working context; false when nothing is
  // drawn (not connected, no toolbar yet).
  bool Paint();
  // Draws the axis and every entity into the working context and keeps
  // the result as the cached picture; false without a working context.
  bool RenderPicture();
  void InvalidatePicture() { m_pictureValid = false; }
  void ShowTooltip(CBranchHistoryEntityBase* entity, const QPoint& point);
  void HideTooltip();
  // The tool-tip lines of the entity; empty for one that has none.
  [[nodiscard]] std::vector<CCoreString> TooltipLines(CBranchHistoryEntityBase* entity) const;
  void ShowContextMenu(CBranchHistoryEntityBase* entity, const QPoint& point);
  void ShowProperties(CBranchHistoryEntityBase* entity);
  // The mouse, as its events give it (view coordinates).
  void OnMouseMove(const QPoint& point);
  void OnLeftButtonDown(const QPoint& point);
  void OnLeftButtonDoubleClick(const QPoint& point);
  void OnRightButtonDown(const QPoint& point);
  void OnTooltipTick();

  // --- the command rules and commands --------------------------------------------------
  [[nodiscard]] bool CanFocusOnParent() const;
  [[nodiscard]] bool CanFocusOnBranch() const;
  [[nodiscard]] bool CanToggleMerges() const;
  [[nodiscard]] bool CanToggleWorkspaces() const;
  [[nodiscard]] bool CanToggleNames() const;
  [[nodiscard]] bool CanSetTimeRange() const;
  [[nodiscard]] bool CanStartMerge() const;
  [[nodiscard]] bool CanCompleteMerge() const;
  [[nodiscard]] bool CanResumeMerge() const;
  [[nodiscard]] bool CanShowChanges() const;
  [[nodiscard]] bool CanGotoProjectView() const;
  [[nodiscard]] bool CanShowProperties() const;
  bool FocusOnBranch();
  bool FocusOnParent();
  void ToggleMerges();
  void ToggleNames();
  void ToggleWorkspaces();
  bool SetTimeRange();
  // 8085, 8081 or 8082 first; the project command handed over on Yes.
  bool HandMergeOver(int command);
  bool ShowChanges();
  bool GotoProjectView();
  void ToggleTooltips();
  // The option's value, true when unset.
  [[nodiscard]] bool AreTooltipsOn() const;

  // --- state, for the tests ----------------------------------------------------------
  [[nodiscard]] CProjectEntity* GetFocusedProject() const { return m_focused; }
  [[nodiscard]] bool IsFocusMode() const { return m_focusMode; }
  [[nodiscard]] const std::vector<std::unique_ptr<CBranchHistoryEntityBranch>>& GetBranches() const {
    return m_branches;
  }
  [[nodiscard]] const std::vector<std::unique_ptr<CBranchHistoryEntityMerge>>& GetMerges() const {
    return m_merges;
  }
  [[nodiscard]] CBranchHistoryTimeline& GetTimeline() { return m_timeline; }
  [[nodiscard]] int32_t GetEventCount() const { return m_eventCount; }
  [[nodiscard]] double GetSpacing() const { return m_spacing; }
  [[nodiscard]] int32_t GetRowSpacing() const { return m_rowSpacing; }
  [[nodiscard]] int32_t GetTopRowY() const { return m_topRowY; }
  [[nodiscard]] int32_t GetXStart() const { return m_xStart; }
  [[nodiscard]] int32_t GetXEnd() const { return m_xEnd; }
  [[nodiscard]] int32_t GetAxisY() const { return m_axisY; }
  // The x of event index; 0 outside the events.
  [[nodiscard]] int32_t ColumnOf(int32_t index) const;
  [[nodiscard]] int32_t GetWorkspaceCount() const { return m_workspaceCount; }
  [[nodiscard]] QVFileTime GetRangeStart() const { return m_rangeStart; }
  [[nodiscard]] QVFileTime GetRangeEnd() const { return m_rangeEnd; }
  [[nodiscard]] bool IsIncludeAllTimes() const { return m_includeAll; }
  [[nodiscard]] bool IsCustomRange() const { return m_customRange; }
  [[nodiscard]] QVFileTime GetFirstEventTime() const { return m_firstEventTime; }
  [[nodiscard]] QVFileTime GetOpeningTime() const { return m_openingTime; }
  [[nodiscard]] bool AreMergesHidden() const { return m_mergesHidden; }
  [[nodiscard]] bool AreNamesShown() const { return m_showNames; }
  [[nodiscard]] bool AreWorkspacesShown() const { return m_showWorkspaces; }
  [[nodiscard]] bool IsPictureValid() const { return m_pictureValid; }
  [[nodiscard]] CTooltipWindow* GetTooltip() const { return m_tooltip.get(); }
  [[nodiscard]] CBranchHistoryEntityBase* GetTooltipEntity() const { return m_tooltipEntity; }
  [[nodiscard]] bool IsTooltipShown() const { return m_tooltipShown; }
  [[nodiscard]] const QImage& GetPicture() const { return m_working.Image(); }
  [[nodiscard]] CBaseView* GetOwnerView() const { return m_owner; }
  // The display rectangle: the window less its toolbar.
  [[nodiscard]] CPixelRect GetDisplayRect() const;
  // Tests set the range as the dialog would.
  void SetRange(QVFileTime start, QVFileTime end, bool includeAll, bool custom);
  // Tests fix the opening time (the moment no later activity is shown at).
  void SetOpeningTime(QVFileTime time) { m_openingTime = time; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct CRootChoice;
  void AddCommands();
  void CreateContexts();
  void LoadBranches();
  bool AddBranchesOf(CBranchHistoryEntityBranch* entity, std::set<int64_t>& entered);
  void AddMerges(CBranchHistoryEntityBranch* entity, std::set<int64_t>& entered);
  bool IsActiveInRange(CProjectEntity* project, std::set<int64_t>& visited);
  bool AddMergeEntity(CMergeDataEntity* own, CMergeDataEntity* partner, CProjectEntity* project,
                      CProjectEntity* partnerProject, bool inProgress);
  void PruneRootPending();
  void BuildEvents();
  void ReapplySwitches(bool mergesHidden, bool showWorkspaces);
  [[nodiscard]] bool IsReady() const;
  // The branch or merge of the rule's entity: the menu's while a menu
  // runs, else the selected one.
  [[nodiscard]] CBranchHistoryEntityBase* RuleEntity() const;
  [[nodiscard]] CBranchHistoryEntityBranch* SelectedBranch() const;
  [[nodiscard]] CBranchHistoryEntityMerge* SelectedMerge() const;
  void SetAllFixed(bool fixed);
  void DeselectAll();
  void Invalidate();
  void CloseLater();
  [[nodiscard]] CCoreString FormatText(int32_t id, const CCoreString& value) const;
  void AddDescriptionLines(const CCoreString& description, std::vector<CCoreString>& lines) const;

  CBaseView* m_owner;
  CProjectEntity* m_root = nullptr;
  CProjectEntity* m_focused = nullptr;
  bool m_focusMode = false;
  std::vector<std::unique_ptr<CBranchHistoryEntityBranch>> m_branches;
  std::vector<std::unique_ptr<CBranchHistoryEntityMerge>> m_merges;
  std::map<int64_t, CBranchHistoryEntityBranch*> m_branchesById;
  CBranchHistoryTimeline m_timeline;
  double m_spacing = 0;
  int32_t m_rowSpacing = 0;
  int32_t m_topRowY = 0;
  int32_t m_xStart = 0;
  int32_t m_xEnd = 0;
  int32_t m_baseRowY = 0;
  int32_t m_axisY = 0;
  int32_t m_eventCount = 0;
  QVFileTime m_firstEventTime;
  QVFileTime m_openingTime;
  QVFileTime m_rangeStart;
  QVFileTime m_rangeEnd;
  bool m_includeAll = true;
  bool m_customRange = false;
  // The range limits cut to local minutes, and the limits they were cut from.
  mutable std::pair<QVFileTime, QVFileTime> m_cutFor;
  mutable std::pair<QVFileTime, QVFileTime> m_cut;
  mutable bool m_cutValid = false;
  bool m_showNames = true;
  bool m_mergesHidden = false;
  bool m_showWorkspaces = true;
  int32_t m_workspaceCount = 0;
  std::set<int64_t> m_inProgressPairs;
  std::set<std::pair<const void*, const void*>> m_mergePairs;
  std::map<int32_t, CBranchHistoryEntityBranch*> m_branchEvents;
  std::map<int32_t, CBranchHistoryEntityMerge*> m_mergeEvents;
  int32_t m_highlightedEvent = -1;

  COffScreenDeviceContext m_picture;
  COffScreenDeviceContext m_working;
  bool m_pictureValid = false;
  CBranchHistoryPenBrush m_penBrush;
  std::unique_ptr<CTooltipWindow> m_tooltip;
  CBranchHistoryEntityBase* m_tooltipEntity = nullptr;
  CBranchHistoryEntityBase* m_hovered = nullptr;
  uint64_t m_hoverStartMs = 0;
  bool m_tooltipShown = false;
  // Set while a modal step or a menu runs: no tool-tip shows.
  int m_tooltipsSuppressed = 0;
  CGuiTimer m_tooltipTimer;
  QPoint m_lastPoint;
  bool m_toolBarMade = false;
  bool m_loading = false;
  // While the pop-up runs: the entity it opened on and that it did.
  bool m_inMenu = false;
  CBranchHistoryEntityBase* m_menuEntity = nullptr;
};

// The pictures of toolbar 7002: strips 2009 to 2011, one 20 px cell per
// button in button order.
[[nodiscard]] std::span<const CThemePicture> BranchHistoryToolBarPictureTable();
// Renders and registers them once; the count of blank cells.
int RegisterBranchHistoryToolBarPictures();

class CBranchHistoryCommand : public CClientCommandDialog {
 public:
  static constexpr int kCommandId = 6187;
  // The window over the frame's project view and its selected project; 0
  // without either.
  int Run(CMainFrame& frame) override;
};
