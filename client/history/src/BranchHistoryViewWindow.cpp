// The branch history window: painting, mouse, tool-tips, commands, and the
// command that opens it.
#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "client/app/BaseView.h"
#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/ProjectView.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/BranchHistoryPropertyDialogs.h"
#include "client/history/BranchHistorySetTimeRangeDialog.h"
#include "client/history/BranchHistoryView.h"
#include "client/history/HistoryPictures.h"
#include "client/history/HistoryStrings.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"
#include "gui/TooltipWindow.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/GuiClock.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

using View = CBranchHistoryView;

namespace {

// One row of display data per command id. A null menuText or icon is allowed, and MenuCommand and
// PictureTable depend on which rows have them.
struct CCommandText {
  int id;
  const char* text;
  const char* menuText;
  const char* icon;
};

// Status text and tool-tip (after the line feed), menu text and theme icon.
constexpr CCommandText kCommandTexts[] = {
    {View::kCommandFocusOnParent, "Focus On Parent\nFocus on parent", "Focus on P&arent", "go-up"},
    {View::kCommandFocusOnBranch, "Focus On Child\nFocus on child", "&Focus on Branch", "go-down"},
    {View::kCommandToggleMerges, "Toggle Display Merges\nToggle display of merges", "Toggle &Merge Display",
     "vcs-merge"},
    {View::kCommandToggleNames, "Toggle Display Branch Names\nToggle display of branch names",
     "Toggle &Branch Name Display", "tag"},
    {View::kCommandToggleWorkspaces, "Toggle Display Workspaces\nToggle display of workspaces",
     "Toggle &Workspace Display", "user-home"},
    {View::kCommandSetTimeRange, "Set Time Range\nSet time range", "Set Display &Time Range...",
     "view-calendar-timeline"},
    {View::kCommandStartMerge, "Start Merge\nStart merge", "&Start Merge...", "media-playback-start"},
    {View::kCommandResumeMerge, "Resume Merge\nResume merge", "&Resume Merge...", "media-seek-forward"},
    {View::kCommandCompleteMerge, "Complete Merge\nComplete merge", "&Complete Merge...", "dialog-ok-apply"},
    {View::kCommandShowChanges, "Show Differences\nShow differences", "Show C&hanges...", "vcs-diff"},
    {View::kCommandGotoProjectView, "Goto Project View\nGo to the project view for the selected project",
     "&Goto Project View...", "go-jump"},
    {View::kCommandProperties, "Properties\nProperties", "Properties...", "document-properties"},
    {kHelpCommandId, "Help", nullptr, "help-contents"},
    {View::kCommandDisplayTooltips, "Toggle Display Tooltips\nToggle display of tooltips", "&Display Tooltips",
     nullptr},
};

// The toolbar's buttons, in order, 0 a separator.
const std::vector<int>& ToolBarButtons() {
  // Each non-zero id here needs a kCommandTexts row with an icon, because PictureTable reads
  // TextOf(id)->icon without testing for null. The order of the buttons is also the order of the
  // picture cells, so moving an entry moves its picture with it.
  static const std::vector<int> buttons = {
      View::kCommandFocusOnParent, View::kCommandFocusOnBranch, 0, View::kCommandToggleMerges,
      View::kCommandToggleNames, View::kCommandToggleWorkspaces, 0, View::kCommandSetTimeRange, 0,
      View::kCommandStartMerge, View::kCommandResumeMerge, View::kCommandCompleteMerge, 0,
      View::kCommandShowChanges, View::kCommandGotoProjectView, 0, View::kCommandProperties, 0, kHelpCommandId};
  return buttons;
}

// Linear search that stops at the first match. An id without a row gives null, which MenuCommand
// and AddCommands test for.
const CCommandText* TextOf(int id) {
  for (const CCommandText& text : kCommandTexts) {
    if (text.id == id) return &text;
  }
  return nullptr;
}

CMenuItem MenuCommand(int id) {
  const CCommandText* text = TextOf(id);
  // Without a menu text the item is built from the id alone.
  return text != nullptr && text->menuText != nullptr ? CMenuItem::Command(id, QString::fromUtf8(text->menuText))
                                                      : CMenuItem::Command(id);
}

void RegisterViewResources() {
  static bool registered = false;
  if (registered) return;
  // The flag is static, so the toolbar and menu definitions are registered by the first window and
  // reused by later ones.
  registered = true;
  CCommandResources::RegisterToolBar(View::kToolBarId, ToolBarButtons());
  CCommandResources::RegisterSubMenu(
      View::kMenuId, View::kPopup,
      CMenuItem::SubMenu(
          QStringLiteral("BranchHistoryPopup"),
          {MenuCommand(View::kCommandFocusOnBranch), MenuCommand(View::kCommandFocusOnParent), CMenuItem::Separator(),
           MenuCommand(View::kCommandToggleMerges), MenuCommand(View::kCommandToggleNames),
           MenuCommand(View::kCommandToggleWorkspaces), CMenuItem::Separator(),
           MenuCommand(View::kCommandSetTimeRange), CMenuItem::Separator(), MenuCommand(View::kCommandStartMerge),
           MenuCommand(View::kCommandResumeMerge), MenuCommand(View::kCommandCompleteMerge), CMenuItem::Separator(),
           MenuCommand(View::kCommandShowChanges), MenuCommand(View::kCommandGotoProjectView),
           CMenuItem::Separator(), MenuCommand(View::kCommandDisplayTooltips), CMenuItem::Separator(),
           MenuCommand(View::kCommandProperties)}));
}

// Describes three strips, normal, hot and disabled, which share one list of cells. The table is
// built on the first call and kept, so a reference or span to it stays valid for the rest of the
// program.
const std::vector<CThemePicture>& PictureTable() {
  static const std::vector<CThemePicture> table = [] {
    std::vector<CThemePictureCell> cells;
    for (const int id : ToolBarButtons()) {
      // Separators get no cell, so a cell's index counts buttons rather than toolbar entries: 19
      // entries with 6 separators give 13 cells.
      if (id != 0) cells.push_back({TextOf(id)->icon, 20});
    }
    std::vector<CThemePicture> pictures;
    for (const int number : {View::kToolBarNormal, View::kToolBarHot, View::kToolBarDisabled}) {
      pictures.push_back({number, 20, cells});
    }
    return pictures;
  }();
  return table;
}

// A workspace delivery counts as a merge here. SelectedMerge and TooltipLines cast to
// CBranchHistoryEntityMerge on the strength of this test, so a kind added here must derive from
// that class. Null gives false.
bool IsMergeKind(const CBranchHistoryEntityBase* entity) {
  return entity != nullptr && (entity->GetKind() == EBranchHistoryEntityKind::kMerge ||
                               entity->GetKind() == EBranchHistoryEntityKind::kWorkspaceInMerge);
}

CCoreString TimeText(QVFileTime time) { return FormatFileTimeText(time, true, false); }

// The newer of two labels; either may be null.
const CLabelEntity* Newer(const CLabelEntity* a, const CLabelEntity* b) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  // On equal times the first label wins.
  return b->time > a->time ? b : a;
}

}  // namespace

std::span<const CThemePicture> BranchHistoryToolBarPictureTable() { return PictureTable(); }

int RegisterBranchHistoryToolBarPictures() {
  // The three strips are registered together, so finding the normal one is enough to know the work
  // is done. A repeated call then returns 0.
  if (!CResourceImages::Bitmap(View::kToolBarNormal).isNull()) return 0;
  return RegisterToolBarStrips(PictureTable());
}

// --- lifetime ---------------------------------------------------------------------

CBranchHistoryView::CBranchHistoryView(CBaseView* owner, CProjectEntity* project, QWidget* parent)
    : CClientResizableDialog(parent, kTemplateId),
      m_owner(owner),
      m_root(project),
      m_timeline(this),
      m_penBrush(this),
      m_tooltipTimer(this, [this] { OnTooltipTick(); }) {
  // Strings, command resources and pictures are registered before OnInitDialog, which builds the
  // toolbar from their ids and takes its title from the history strings.
  RegisterHistoryStrings();
  RegisterViewResources();
  (void)RegisterBranchHistoryToolBarPictures();
  setObjectName(QStringLiteral("CBranchHistoryView"));
  // Qt sends move events only while a button is held unless tracking is on. Hover selection and
  // tool-tips need moves without a button.
  setMouseTracking(true);
  const QVFileTime now = GetCurrentUtcFileTime();
  // The four times share a single reading of the clock, so the initial range is empty.
  // OnInitDialog then moves its start back to the root project's branch start.
  m_rangeStart = now;
  m_rangeEnd = now;
  m_firstEventTime = now;
  m_openingTime = now;
  // 400 x 300 dialog units.
  resize(600, 488);
  // The timer exists for a resting mouse: once the pointer stops there are no more move events,
  // and OnTooltipTick has to notice that the delay has passed.
  m_tooltipTimer.SetPeriod(kTooltipPeriodMs);
  m_tooltipTimer.Enable();
}

CBranchHistoryView::~CBranchHistoryView() {
  // The timer stops first, because its callback reads m_hovered and the tool-tip state while the
  // rest is being taken down.
  m_tooltipTimer.Disable();
  ClearAll();
  // Pens and brushes go before the drawing contexts, the same order RenderPicture and Paint keep
  // before the working image is read.
  m_penBrush.Release();
  m_working.Release();
  m_picture.Release();
}

bool CBranchHistoryView::OnInitDialog() {
  // If the base class fails, nothing of this window has been created yet and the dialog reports
  // failure.
  if (!CClientResizableDialog::OnInitDialog()) return false;
  m_tooltip = std::make_unique<CTooltipWindow>();
  m_tooltip->SetOwner(this);
  (void)m_tooltip->Create();
  SetMinimumSize(kMinimumWidth, kMinimumHeight);
  (void)SetIcon(kIcon);
  if (GetMainFrame() != nullptr) SetOptions(GetMainFrame()->GetClientOptions());
  // The contexts come before the first rebuild and the commands before the toolbar. The saved
  // toolbar layout can be restored only after the toolbar exists, and the window placement comes
  // after that because it may resize the window.
  CreateContexts();
  AddCommands();
  // Paint draws nothing until this is true, so paint events that arrive during set-up leave the
  // area to the base class.
  m_toolBarMade = CreateToolBar(kToolBarTitle, kToolBarId, kToolBarNormal, kToolBarHot, kToolBarDisabled,
                                kBarPositionTop, 20);
  if (GetToolBar() != nullptr) GetToolBar()->setWindowTitle(ToQString(HistoryText(kToolBarTitle)));
  // Without a root project the range keeps the equal start and end set in the constructor.
  if (m_root != nullptr) m_rangeStart = m_root->GetBranchStartTime();
  (void)StartRebuild(m_root);
  (void)RestoreToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  RestoreWindowPlacement();
  GetCommandTarget()->UpdateAll();
  return true;
}

void CBranchHistoryView::CreateContexts() {
  // m_working is the canvas each frame is composed on, and m_picture caches the full drawing
  // without having to draw every entity again.
  for (COffScreenDeviceContext* context : {&m_picture, &m_working}) {
    context->SetTargetWindow(this);
    context->SetBackgroundColour(Qt::white);
    (void)context->Create();
  }
  // The new contexts hold no drawing, so the next Paint has to render the picture again before it
  // copies from it.
  m_pictureValid = false;
}

void CBranchHistoryView::SaveWindowPlacement() {
  // A minimised window is not stored, so the previously saved rectangle stays in place.
  if (GetMainFrame() == nullptr || isMinimized()) return;
  const QRect rect = geometry();
  (void)GetMainFrame()->SetClientWindowPosition(static_cast<int32_t>(EClientWindow::kBranchHistoryView), rect.left(),
                                                rect.top(), rect.width(), rect.height());
}

void CBranchHistoryView::RestoreWindowPlacement() {
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  // The stored rectangle is used only if the frame exists, has one for this window, and its width
  // and height are positive. Otherwise the size set by the constructor stays, apart from the
  // one-pixel change below.
  if (GetMainFrame() != nullptr &&
      GetMainFrame()->GetClientWindowPosition(static_cast<int32_t>(EClientWindow::kBranchHistoryView), left, top, w,
                                              h) &&
      w > 0 && h > 0) {
    setGeometry(left, top, w, h);
    return;
  }
  // One pixel wider, so that a layout runs.
  resize(width() + 1, height());
}

void CBranchHistoryView::OnResized() {
  m_pictureValid = false;
  CreateContexts();
  // While a load is running there is no layout here, though the contexts above are still remade.
  // Without a root project there is nothing to lay out.
  if (m_root != nullptr && !m_loading) {
    Layout();
    Invalidate();
  }
}

void CBranchHistoryView::closeEvent(QCloseEvent* event) {
  // Qt must not close the window by itself. The event is refused, the toolbar layout is saved
  // while the toolbar still exists, and AcceptAndClose then ends the dialog.
  event->ignore();
  HideTooltip();
  (void)SaveToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  AcceptAndClose();
}

void CBranchHistoryView::CloseLater() {
  // The window disappears at once, but the real close is queued, so a command handler that calls
  // this can finish while the view is still open. Being queued with this as its context, the call
  // is dropped by Qt if the view is destroyed first.
  hide();
  if (GetMainFrame() != nullptr) GetMainFrame()->update();
  QMetaObject::invokeMethod(this, [this] { (void)close(); }, Qt::QueuedConnection);
}

CPixelRect CBranchHistoryView::GetDisplayRect() const { return GetLayoutRect(); }

int CBranchHistoryView::GetDisplayWidth() const {
  const CPixelRect rect = GetDisplayRect();
  return rect.right - rect.left;
}

QPainter* CBranchHistoryView::GetWorkingPainter() { return m_working.GetDC(); }

// --- painting ---------------------------------------------------------------------

void CBranchHistoryView::Invalidate() { update(); }

bool CBranchHistoryView::RenderPicture() {
  // No painter means the contexts could not be created. The picture stays invalid, and Paint gives
  // up for this frame.
  if (m_working.GetDC() == nullptr) return false;
  (void)m_working.FillBackground(false);
  (void)m_timeline.Draw();
  // Drawing order is stacking order: branches cover the timeline, and merges cover branches.
  for (const auto& branch : m_branches) (void)branch->Draw();
  for (const auto& merge : m_merges) (void)merge->Draw();
  // The drawing tools are let go before the working image is read for the copy.
  m_penBrush.Release();
  QPainter* cached = m_picture.GetDC();
  if (cached != nullptr) cached->drawImage(0, 0, m_working.Image());
  m_pictureValid = true;
  return true;
}

bool CBranchHistoryView::Paint() {
  // A false result makes paintEvent leave the window as the base class painted it.
  if (!IsConnected() || !m_toolBarMade) return false;
  QPainter* painter = m_working.GetDC();
  // The full drawing is made only when the cache is stale. Code that changes what is visible must
  // therefore clear m_pictureValid, while a change of selection needs just Invalidate.
  if (painter == nullptr || (!m_pictureValid && !RenderPicture())) return false;
  const QRect display = GetDisplayRect().ToQRect();
  // Copying the cached picture over the canvas wipes the highlights and the marker of the previous
  // frame.
  painter->drawImage(display, m_picture.Image(), display);
  for (const auto& branch : m_branches) {
    // Selected entities are drawn a second time over the cached picture, so moving the mouse
    // redraws a few entities instead of the whole history.
    if (branch->IsSelected()) (void)branch->Draw();
  }
  for (const auto& merge : m_merges) {
    if (merge->IsSelected()) (void)merge->Draw();
  }
  // The marker comes last and lies on top of branches and merges.
  m_timeline.DrawMarker();
  m_penBrush.Release();
  return true;
}

void CBranchHistoryView::paintEvent(QPaintEvent* event) {
  CClientResizableDialog::paintEvent(event);
  if (!Paint()) return;
  // The window's own painter is opened after Paint has finished composing off screen, and the
  // result is copied in one step, which avoids flicker. The copy is limited to the display
  // rectangle, so the toolbar area is left alone.
  QPainter window(this);
  const QRect display = GetDisplayRect().ToQRect();
  window.drawImage(display, m_working.Image(), display);
  if (m_tooltipEntity != nullptr && m_tooltip != nullptr) m_tooltip->Repaint();
}

// --- mouse ------------------------------------------------------------------------

void CBranchHistoryView::DeselectAll() {
  for (const auto& branch : m_branches) (void)branch->Deselect();
  for (const auto& merge : m_merges) (void)merge->Deselect();
}

// Fixing marks the entity that was clicked. The three button handlers clear it everywhere before
// setting it on at most one entity, so fixed entities do not pile up from click to click.
void CBranchHistoryView::SetAllFixed(bool fixed) {
  for (const auto& branch : m_branches) branch->SetFixed(fixed);
  for (const auto& merge : m_merges) merge->SetFixed(fixed);
}

void CBranchHistoryView::OnMouseMove(const QPoint& point) {
  if (!IsConnected()) return;
  m_lastPoint = point;
  // The selection is rebuilt from nothing on every move: everything is deselected and the entity
  // under the pointer, if there is one, is selected again.
  DeselectAll();
  CBranchHistoryEntityBase* entity = HitTestEntity(point.x(), point.y());
  const uint64_t now = GuiEnvironment().Clock().NowMs();
  // The delay counts from the moment the pointer enters an entity, and moving about inside it does
  // not restart the count. If it enters at 10000 ms, the tip is due from 10000 + kTooltipDelayMs.
  // Going straight to a neighbouring entity starts a new wait.
  if (entity != m_hovered) {
    m_hovered = entity;
    m_hoverStartMs = now;
    m_tooltipShown = false;
  }
  if (entity != nullptr) {
    (void)entity->Select();
    // m_tooltipShown is not tested here, so a tip that is already up follows the pointer.
    // OnTooltipTick does test it and handles just the first showing.
    if (now - m_hoverStartMs >= kTooltipDelayMs) ShowTooltip(entity, point);
  } else {
    HideTooltip();
    // The timeline reacts only where no branch or merge lies under the pointer.
    m_timeline.Hover(point.x(), point.y());
  }
  Invalidate();
}

void CBranchHistoryView::OnLeftButtonDown(const QPoint& point) {
  if (!IsConnected()) return;
  SetAllFixed(false);
  // A click on empty space leaves nothing fixed.
  if (CBranchHistoryEntityBase* entity = HitTestEntity(point.x(), point.y())) entity->SetFixed(true);
  Invalidate();
}

void CBranchHistoryView::OnLeftButtonDoubleClick(const QPoint& point) {
  if (!IsConnected()) return;
  SetAllFixed(false);
  CBranchHistoryEntityBase* entity = HitTestEntity(point.x(), point.y());
  if (entity == nullptr) {
    HideTooltip();
    // A double click that misses the entities may still hit an event on the timeline. That event
    // is translated into its entity, and if there is none, no dialog opens.
    entity = FindByEvent(m_timeline.HitTestEvent(point.x(), point.y()));
  }
  if (entity != nullptr) {
    // The entity stays marked while its dialog is open. ShowProperties clears the mark when the
    // dialog has closed.
    entity->SetFixed(true);
    ShowProperties(entity);
  }
  Invalidate();
}

void CBranchHistoryView::OnRightButtonDown(const QPoint& point) {
  if (!IsConnected()) return;
  SetAllFixed(false);
  CBranchHistoryEntityBase* entity = HitTestEntity(point.x(), point.y());
  if (entity != nullptr) entity->SetFixed(true);
  Invalidate();
  // The entity may be null: the menu also opens over empty space, and the command rules then see
  // no entity.
  ShowContextMenu(entity, point);
}

void CBranchHistoryView::mouseMoveEvent(QMouseEvent* event) {
  OnMouseMove(event->position().toPoint());
  CClientResizableDialog::mouseMoveEvent(event);
}

void CBranchHistoryView::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    OnLeftButtonDown(point);
  } else if (event->button() == Qt::RightButton) {
    // This returns only after the context menu has closed, so the base class sees the press after
    // that.
    OnRightButtonDown(point);
  }
  CClientResizableDialog::mousePressEvent(event);
}

void CBranchHistoryView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class is not called, since Qt's default handler for a double click passes the event
  // on to mousePressEvent, which would treat it as one more press. Double clicks of other buttons
  // do nothing.
  if (event->button() == Qt::LeftButton) OnLeftButtonDoubleClick(event->position().toPoint());
}

// --- tool-tips --------------------------------------------------------------------

bool CBranchHistoryView::AreTooltipsOn() const {
  const CClientInterfaceOptions* options = GetMainFrame() != nullptr ? GetMainFrame()->GetClientOptions() : nullptr;
  // Tool-tips are on by default: a missing frame, missing options or a setting that cannot be read
  // all count as on.
  bool show = true;
  if (options == nullptr || !options->GetBranchHistoryTooltips(show)) return true;
  return show;
}

void CBranchHistoryView::OnTooltipTick() {
  // Nothing to do once the tip is up or while no entity is hovered, so most of the ticks end here.
  if (m_tooltipShown || m_hovered == nullptr) return;
  if (GuiEnvironment().Clock().NowMs() - m_hoverStartMs < kTooltipDelayMs) return;
  // The cursor is asked for its present place, because no mouse event supplies one on a tick.
  // ShowTooltip expects window coordinates and converts them back to global ones.
  ShowTooltip(m_hovered, mapFromGlobal(GuiEnvironment().Cursor().Pos()));
}

void CBranchHistoryView::ShowTooltip(CBranchHistoryEntityBase* entity, const QPoint& point) {
  // m_tooltipsSuppressed is a counter, not a flag, so that nested menus and dialogs can each raise
  // and lower it. While it is above zero, timer ticks cannot bring up a tip over them. Every
  // increment needs its matching decrement on each way out.
  if (m_tooltip == nullptr || !AreTooltipsOn() || m_tooltipsSuppressed > 0) {
    HideTooltip();
    return;
  }
  const QPoint global = mapToGlobal(point);
  m_tooltipShown = true;
  // For the same entity the tip is just moved, and its text is neither cleared nor built again.
  if (entity == m_tooltipEntity && entity != nullptr) {
    (void)m_tooltip->ShowAt(global);
    return;
  }
  m_tooltip->ClearText();
  // The old entity is forgotten before the new text is built, and the new one is recorded only
  // after the tip has been shown. An early return thus never links an entity to text that is not
  // its own.
  m_tooltipEntity = nullptr;
  const std::vector<CCoreString> lines = TooltipLines(entity);
  // TooltipLines returns an empty list for whatever it cannot describe, and that means no tip.
  if (lines.empty()) {
    HideTooltip();
    return;
  }
  for (const CCoreString& line : lines) (void)m_tooltip->AddText(line);
  (void)m_tooltip->ShowAt(global);
  m_tooltipEntity = entity;
}

void CBranchHistoryView::HideTooltip() {
  // The hovered entity and its start time are left as they are. When a menu or dialog has closed
  // over an entity that is still hovered, the next tick can therefore bring the tip back without a
  // new delay.
  m_tooltipShown = false;
  m_tooltipEntity = nullptr;
  if (m_tooltip != nullptr && m_tooltip->IsShown()) (void)m_tooltip->Show(false);
  Invalidate();
}

void CBranchHistoryView::AddDescriptionLines(const CCoreString& description, std::vector<CCoreString>& lines) const {
  // An empty description adds no heading either. Otherwise the block is a blank line, the heading,
  // another blank line and the text: "one\r\ntwo" adds five lines.
  if (description.IsEmpty()) return;
  lines.emplace_back();
  lines.push_back(HistoryText(kStringTipDescription));
  lines.emplace_back();
  // The text is split at carriage return plus line feed, so a lone line feed stays inside its
  // line.
  const QStringList parts = ToQString(description).split(QStringLiteral("\r\n"));
  for (const QString& part : parts) lines.push_back(CCoreString(part.toUtf8().constData()));
}

std::vector<CCoreString> CBranchHistoryView::TooltipLines(CBranchHistoryEntityBase* entity) const {
  std::vector<CCoreString> lines;
  if (entity == nullptr) return lines;
  CDataManager* manager = GetDataManager();
  if (entity->GetKind() == EBranchHistoryEntityKind::kBranch) {
    CProjectEntity* project = static_cast<CBranchHistoryEntityBranch*>(entity)->GetProject();
    if (project == nullptr) return lines;
    lines.push_back(FormatText(project->IsWorkspace() ? kStringTipWorkspace : kStringTipBranch, project->name));
    // With the flag set, the tip shows two times: GetCreationTime() as the creation of the source
    // and the creationTime field as the time of the copy. Without it, just the first is shown.
    if (project->alternateCreationFlag != 0) {
      lines.push_back(FormatText(kStringTipSourceCreated, TimeText(project->GetCreationTime())));
      lines.push_back(FormatText(kStringTipCopied, TimeText(project->creationTime)));
    } else {
      lines.push_back(FormatText(kStringTipCreated, TimeText(project->GetCreationTime())));
    }
    // Without a data manager the line still appears, with an empty name.
    lines.push_back(FormatText(kStringTipCreatedBy, manager != nullptr ? manager->GetUserDisplayName(project->GetCreatorId())
                                                                       : CCoreString()));
    return lines;
  }
  if (!IsMergeKind(entity)) return lines;
  const auto* merge = static_cast<CBranchHistoryEntityMerge*>(entity);
  const bool workspace = entity->GetKind() == EBranchHistoryEntityKind::kWorkspaceInMerge;
  // A workspace delivery is described from the target side of the merge, other merges from the
  // source side. Record and project must come from the same side, so the two choices go together.
  const CMergeDataEntity* record = workspace ? merge->GetTargetRecord() : merge->GetSourceRecord();
  const CProjectEntity* project = workspace ? merge->GetTargetProject() : merge->GetSourceProject();
  if (record == nullptr || project == nullptr) return lines;
  // The workspace kind decides before the direction does. For other merges, a direction that is
  // not kRebaseOfBranch is described as a delivery to the base.
  const int32_t type = workspace ? kStringWorkspaceDeliveryToBase
                       : record->direction == CBranchHistoryEntityMerge::kRebaseOfBranch ? kStringRebaseOfBranch
                                                                                          : kStringDeliveryToBase;
  lines.push_back(FormatText(kStringTipMergeType, HistoryText(type)));
  // State 1 is a merge still under way, for which the start time is shown. Other states show the
  // completion time.
  if (record->state != 1) {
    lines.push_back(FormatText(kStringTipCompleted, TimeText(record->completionTime)));
  } else {
    lines.push_back(FormatText(kStringTipStarted, TimeText(record->startTime)));
  }
  lines.push_back(
      FormatText(kStringTipOwner, manager != nullptr ? manager->GetUserDisplayName(record->mergeUserId) : CCoreString()));
  AddDescriptionLines(record->mergeText, lines);
  return lines;
}

// --- menu and properties ------------------------------------------------------------

void CBranchHistoryView::ShowContextMenu(CBranchHistoryEntityBase* entity, const QPoint& point) {
  CCommandTable* table = GetCommandTarget();
  if (table == nullptr || GetMainFrame() == nullptr) return;
  // The menu has this window as its parent but is owned by the pointer, so it is deleted on return
  // and does not stay with the window until it closes.
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(kMenuId, kPopup, *table, this));
  if (menu == nullptr) return;
  ++m_tooltipsSuppressed;
  HideTooltip();
  // From here RuleEntity answers with the entity the menu was opened on, even when that is null,
  // instead of the current selection. Both members must be set before UpdateAll, which works out
  // the state of the items from them.
  m_inMenu = true;
  m_menuEntity = entity;
  table->UpdateAll();
  // Blocks until an item is chosen or the menu is dismissed.
  const int chosen = GuiEnvironment().Prompts().RunMenu(*menu, mapToGlobal(point));
  m_inMenu = false;
  m_menuEntity = nullptr;
  --m_tooltipsSuppressed;
  // With the menu state reset, the rules are evaluated again for the normal selection, so the
  // toolbar does not keep the state meant for the menu.
  table->UpdateAll();
  // The command is posted after m_inMenu has been cleared, so its handler finds its entity through
  // GetSelectedEntity. A result that is not positive means nothing was chosen.
  if (chosen > 0) table->Post(chosen);
}

void CBranchHistoryView::ShowProperties(CBranchHistoryEntityBase* entity) {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || entity == nullptr) return;
  ++m_tooltipsSuppressed;
  HideTooltip();
  // Shared by the three cases: the dialog gets its frame and runs modally, so the entity set
  // beforehand is in use until this returns.
  const auto run = [&](CBranchHistoryPropertiesDialogBase& dialog) {
    dialog.SetOwnerFrame(frame);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
  };
  // The kind selects both the dialog and the cast, so the two have to stay in step. A kind without
  // a case opens nothing but still goes through the clean-up below.
  switch (entity->GetKind()) {
    case EBranchHistoryEntityKind::kBranch: {
      CBranchHistoryBranchDialog dialog(this);
      dialog.SetEntity(static_cast<CBranchHistoryEntityBranch*>(entity));
      run(dialog);
      break;
    }
    case EBranchHistoryEntityKind::kMerge: {
      CBranchHistoryMergeDialog dialog(this);
      dialog.SetEntity(static_cast<CBranchHistoryEntityMerge*>(entity));
      run(dialog);
      break;
    }
    case EBranchHistoryEntityKind::kWorkspaceInMerge: {
      CBranchHistoryWorkspaceMergeDialog dialog(this);
      dialog.SetEntity(static_cast<CBranchHistoryEntityWorkspaceInMerge*>(entity));
      run(dialog);
      break;
    }
    default:
      break;
  }
  --m_tooltipsSuppressed;
  SetAllFixed(false);
  Invalidate();
}

// --- rules ------------------------------------------------------------------------

bool CBranchHistoryView::IsReady() const { return IsConnected() && !m_loading; }

CBranchHistoryEntityBase* CBranchHistoryView::RuleEntity() const {
  // All selection rules go through here, which lets the same tests serve the toolbar and the
  // context menu.
  return m_inMenu ? m_menuEntity : GetSelectedEntity();
}

CBranchHistoryEntityBranch* CBranchHistoryView::SelectedBranch() const {
  CBranchHistoryEntityBase* entity = RuleEntity();
  return entity != nullptr && entity->GetKind() == EBranchHistoryEntityKind::kBranch
             ? static_cast<CBranchHistoryEntityBranch*>(entity)
             : nullptr;
}

CBranchHistoryEntityMerge* CBranchHistoryView::SelectedMerge() const {
  CBranchHistoryEntityBase* entity = RuleEntity();
  // The kind test comes before the cast. A workspace delivery is returned as well, through its
  // merge base class.
  return IsMergeKind(entity) ? static_cast<CBranchHistoryEntityMerge*>(entity) : nullptr;
}

bool CBranchHistoryView::CanFocusOnParent() const { return IsReady() && m_root != nullptr && m_focusMode; }

bool CBranchHistoryView::CanFocusOnBranch() const {
  const CBranchHistoryEntityBranch* branch = SelectedBranch();
  // Focusing needs more than two branches on display. With a branch and its base alone there is
  // nothing to narrow down.
  if (!IsReady() || m_branches.size() <= 2 || branch == nullptr || branch->GetProject() == nullptr) return false;
  // The root cannot be focused, and a branch needs a base entity because FocusOnBranch follows it
  // without a further test.
  if (branch->GetRole() == CBranchHistoryEntityBranch::kRoleRoot || branch->GetProject() == m_root ||
      branch->GetBaseEntity() == nullptr) {
    return false;
  }
  // The branch already in focus can be chosen again if it has children. That second step makes it
  // the root of the display.
  return branch->GetProject() != m_focused || branch->GetChildIdCount() > 0;
}

bool CBranchHistoryView::CanToggleMerges() const { return IsReady() && !m_merges.empty(); }

bool CBranchHistoryView::CanToggleWorkspaces() const { return IsReady() && m_workspaceCount > 0; }

bool CBranchHistoryView::CanToggleNames() const { return IsReady() && !m_branches.empty(); }

bool CBranchHistoryView::CanSetTimeRange() const { return IsReady() && m_owner != nullptr && !m_branches.empty(); }

bool CBranchHistoryView::CanStartMerge() const {
  const CBranchHistoryEntityBranch* branch = SelectedBranch();
  if (!IsReady() || branch == nullptr || branch->GetProject() == nullptr || m_root == nullptr) return false;
  CProjectEntity* project = branch->GetProject();
  CProjectEntity* base = project->FindBaseProject();
  // A merge can start if the project has changes its base lacks since their last merge. The merge
  // in progress is looked for on the root project, not on the selected one.
  return base != nullptr && project->HasChangesSinceLastMerge(base) && !m_root->IsMergeInProgress();
}

bool CBranchHistoryView::CanCompleteMerge() const {
  const CBranchHistoryEntityBranch* branch = SelectedBranch();
  // Completing is reserved for the user who owns the merge in progress.
  return IsReady() && branch != nullptr && branch->GetProject() != nullptr &&
         branch->GetProject()->IsMergeInProgress() && branch->GetProject()->IsMergeOwnedByCurrentUser();
}

// Resuming has the same conditions as completing, plus an owner view to receive the command.
bool CBranchHistoryView::CanResumeMerge() const { return CanCompleteMerge() && m_owner != nullptr; }

bool CBranchHistoryView::CanShowChanges() const {
  if (!IsReady()) return false;
  // A selected branch settles the answer, and the merge test is reached only without one.
  // ShowChanges takes the same two paths in the same order and relies on the null tests made here.
  if (const CBranchHistoryEntityBranch* branch = SelectedBranch()) {
    CProjectEntity* project = branch->GetProject();
    CProjectEntity* base = project != nullptr ? project->FindBaseProject() : nullptr;
    return base != nullptr && project->branch != 0 && project->HasChangesSinceLastMerge(base);
  }
  const CBranchHistoryEntityMerge* merge = SelectedMerge();
  // Only a target record in state 0 qualifies, so a merge still under way, state 1, cannot be
  // compared.
  return merge != nullptr && merge->GetTargetRecord() != nullptr && merge->GetTargetRecord()->state == 0;
}

bool CBranchHistoryView::CanGotoProjectView() const {
  const CBranchHistoryEntityBranch* branch = SelectedBranch();
  return IsReady() && branch != nullptr && branch->GetProject() != nullptr;
}

bool CBranchHistoryView::CanShowProperties() const { return IsReady() && RuleEntity() != nullptr; }

// --- commands -----------------------------------------------------------------------

void CBranchHistoryView::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  const auto add = [&](int id, CCommandTable::Handler handler, CCommandTable::Rule rule) {
    QAction* action = table->Add(id, std::move(handler), std::move(rule));
    if (const CCommandText* text = TextOf(id)) {
      const QString all = QString::fromUtf8(text->text);
      // "Start Merge\nStart merge" has its line feed at index 11: the part before it becomes text
      // and status tip, the part after it the tool-tip. The help text has no line feed, so the
      // index is -1, for which left() returns the whole string, and the tool-tip is not set.
      const qsizetype feed = all.indexOf(QLatin1Char('\n'));
      action->setText(all.left(feed));
      action->setStatusTip(all.left(feed));
      if (feed >= 0) action->setToolTip(all.mid(feed + 1));
    }
  };
  // Turns a member test into a rule that runs afresh whenever the command states are updated. The
  // second value is the check mark, which just the tool-tip command uses.
  const auto rule = [this](bool (View::*test)() const) {
    return [this, test] { return CCommandState{(this->*test)(), false}; };
  };
  // Focus and merge items never apply to the merge the menu opened on.
  const auto branchRule = [this](bool (View::*test)() const) {
    return [this, test] { return CCommandState{!(m_inMenu && IsMergeKind(m_menuEntity)) && (this->*test)(), false}; };
  };
  // The handlers test their condition again when they run, since a posted command can arrive after
  // the selection or load state has changed. FocusOnParent and its like do so themselves, whereas
  // the toggles and the properties command are tested in the lambda.
  add(kCommandFocusOnParent, [this] { (void)FocusOnParent(); }, branchRule(&View::CanFocusOnParent));
  add(kCommandFocusOnBranch, [this] { (void)FocusOnBranch(); }, branchRule(&View::CanFocusOnBranch));
  add(kCommandToggleMerges, [this] { if (CanToggleMerges()) ToggleMerges(); }, rule(&View::CanToggleMerges));
  add(kCommandToggleNames, [this] { if (CanToggleNames()) ToggleNames(); }, rule(&View::CanToggleNames));
  add(kCommandToggleWorkspaces, [this] { if (CanToggleWorkspaces()) ToggleWorkspaces(); },
      rule(&View::CanToggleWorkspaces));
  add(kCommandSetTimeRange, [this] { (void)SetTimeRange(); }, rule(&View::CanSetTimeRange));
  add(kCommandStartMerge, [this] { (void)HandMergeOver(kProjectStartMerge); }, branchRule(&View::CanStartMerge));
  add(kCommandCompleteMerge, [this] { (void)HandMergeOver(kProjectCompleteMerge); },
      branchRule(&View::CanCompleteMerge));
  add(kCommandResumeMerge, [this] { (void)HandMergeOver(kProjectResumeMerge); }, branchRule(&View::CanResumeMerge));
  add(kCommandShowChanges, [this] { (void)ShowChanges(); }, rule(&View::CanShowChanges));
  add(kCommandGotoProjectView, [this] { (void)GotoProjectView(); }, rule(&View::CanGotoProjectView));
  add(kCommandDisplayTooltips, [this] { ToggleTooltips(); }, [this] { return CCommandState{true, AreTooltipsOn()}; });
  add(kCommandProperties, [this] { if (CanShowProperties()) ShowProperties(RuleEntity()); },
      rule(&View::CanShowProperties));
  add(kHelpCommandId, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  }, {});
}

void CBranchHistoryView::ReapplySwitches(bool mergesHidden, bool showWorkspaces) {
  // The callers reset both switches to "shown" before rebuilding, so a difference here means the
  // user had changed one. If merges were hidden, true differs from false, and ToggleMerges hides
  // the new merges and sets the member back to true.
  if (mergesHidden != m_mergesHidden) ToggleMerges();
  if (showWorkspaces != m_showWorkspaces) ToggleWorkspaces();
  // m_showNames is not reset for a rebuild, so ToggleNames would flip it the wrong way. The
  // setting is applied directly to the new branches, leaving out the first one as ToggleNames
  // does.
  if (!m_showNames) {
    for (size_t i = 1; i < m_branches.size(); ++i) m_branches[i]->SetShowName(false);
  }
}

bool CBranchHistoryView::FocusOnBranch() {
  if (!CanFocusOnBranch()) return false;
  // What is needed from the entities is read before ClearAll. Afterwards only projects and plain
  // values are used.
  CBranchHistoryEntityBranch* selected = SelectedBranch();
  const CBranchHistoryEntityBranch* base = selected->GetBaseEntity();
  CProjectEntity* project = selected->GetProject();
  CProjectEntity* candidate = project;
  const CBranchHistoryEntityBranch* rootEntity = FindEntity(m_root);
  // Focusing goes in two steps when the root has several children. With root R and children A and
  // B, choosing A first keeps R as root and records A as focused. Choosing A again makes A itself
  // the root. If R has a single child, the first step is skipped.
  if (project != m_focused && base->GetProject() == m_root && rootEntity != nullptr &&
      rootEntity->GetChildIdCount() >= 2) {
    candidate = m_root;
  }
  // A project without live branches would make a root with nothing below it, so its base, or the
  // selected branch's base, is shown instead.
  if (!candidate->HasLiveBranches()) candidate = base->GetProject();
  // The new root is not also marked as focused, so m_focused is null when the two are the same.
  m_focused = project == candidate ? nullptr : project;
  const bool mergesHidden = m_mergesHidden;
  const bool showWorkspaces = m_showWorkspaces;
  ClearAll();
  m_focusMode = true;
  // The rebuild starts with merges and workspaces shown, and the callback restores the user's
  // choice from the copies it captured by value.
  m_mergesHidden = false;
  m_showWorkspaces = true;
  return StartRebuild(candidate, [this, mergesHidden, showWorkspaces] {
    ReapplySwitches(mergesHidden, showWorkspaces);
    UpdateTitle();
  });
}

bool CBranchHistoryView::FocusOnParent() {
  if (!CanFocusOnParent()) return false;
  const CBranchHistoryEntityBranch* rootEntity = FindEntity(m_root);
  CProjectEntity* candidate = m_root->FindBaseProject();
  // Undoes one step of FocusOnBranch. If a branch below the root is in focus and the root has
  // several children, the root stays and just the focus is dropped. Otherwise the display moves up
  // to the root's base project.
  if (m_focused != nullptr && m_focused != m_root && rootEntity != nullptr && rootEntity->GetChildIdCount() > 1) {
    candidate = m_root;
  }
  // A root without a base project stays where it is.
  if (candidate == nullptr) candidate = m_root;
  m_focused = nullptr;
  const bool mergesHidden = m_mergesHidden;
  const bool showWorkspaces = m_showWorkspaces;
  ClearAll();
  // A range the user has set is kept. Otherwise the start follows the new root, whose branch may
  // be older than the present start.
  if (!m_customRange) m_rangeStart = candidate->GetBranchStartTime();
  m_mergesHidden = false;
  m_showWorkspaces = true;
  return StartRebuild(candidate, [this, candidate, mergesHidden, showWorkspaces] {
    ReapplySwitches(mergesHidden, showWorkspaces);
    const CBranchHistoryEntityBranch* entity = FindEntity(candidate);
    // This can be decided only after the rebuild has given the candidate its role. If it is not
    // drawn in the root role, there is still a level above it and it becomes the focus. Otherwise
    // the top is reached, and ending focus mode disables the command.
    if (entity != nullptr && entity->GetRole() != CBranchHistoryEntityBranch::kRoleRoot) {
      m_focused = candidate;
    } else {
      m_focusMode = false;
    }
    UpdateTitle();
  });
}

void CBranchHistoryView::ToggleMerges() {
  const bool show = m_mergesHidden;
  for (const auto& merge : m_merges) merge->SetVisible(show);
  for (const auto& branch : m_branches) {
    // A workspace delivery in progress also shows as a segment on its branch, which has to appear
    // and vanish together with the merges.
    if (branch->GetProject() != nullptr && branch->GetProject()->IsWorkspaceDeliveryInProgress()) {
      branch->SetShowPendingSegment(show);
    }
  }
  m_mergesHidden = !m_mergesHidden;
  // Visibility is part of the cached picture, so without this the old drawing would be copied
  // again.
  m_pictureValid = false;
  UpdateTitle();
  Invalidate();
}

void CBranchHistoryView::ToggleNames() {
  m_showNames = !m_showNames;
  // Starts at 1, so the name of the first branch is not affected by the switch.
  for (size_t i = 1; i < m_branches.size(); ++i) m_branches[i]->SetShowName(m_showNames);
  m_pictureValid = false;
  UpdateTitle();
  Invalidate();
}

void CBranchHistoryView::ToggleWorkspaces() {
  m_showWorkspaces = !m_showWorkspaces;
  for (const auto& branch : m_branches) {
    if (branch->GetProject() == nullptr || !branch->GetProject()->IsWorkspace()) continue;
    branch->SetVisible(m_showWorkspaces);
    for (const auto& merge : m_merges) {
      // A merge line is tied to the workspace if it touches it on either side, and it must not
      // stay behind when the workspace is hidden.
      if (merge->GetBaseSide() == branch.get() || merge->GetBranchSide() == branch.get()) {
        // Showing workspaces again does not bring back merges that the merge switch hides.
        merge->SetVisible(m_showWorkspaces && !m_mergesHidden);
      }
    }
  }
  m_pictureValid = false;
  UpdateTitle();
  Invalidate();
}

bool CBranchHistoryView::SetTimeRange() {
  m_customRange = false;
  if (!CanSetTimeRange() || m_root == nullptr) return false;
  CBranchHistorySetTimeRangeDialog dialog(this);
  dialog.SetOwnerFrame(GetMainFrame());
  dialog.SetEarliestTime(m_firstEventTime);
  dialog.SetStartTime(m_rangeStart);
  dialog.SetEndTime(m_rangeEnd);
  dialog.SetIncludeAllTimes(m_includeAll);
  dialog.SetProject(m_root);
  ++m_tooltipsSuppressed;
  HideTooltip();
  const int result = GuiEnvironment().Prompts().RunDialog(dialog);
  --m_tooltipsSuppressed;
  // A result of 1 means accepted. With another result the dialog's values are dropped and nothing
  // is rebuilt.
  if (result != 1) return false;
  m_rangeStart = dialog.GetStartTime();
  m_rangeEnd = dialog.GetEndTime();
  m_customRange = true;
  m_includeAll = dialog.GetIncludeAllTimes();
  // Including all times overrides a chosen range, so FocusOnParent is free to move the start
  // again.
  if (m_includeAll) m_customRange = false;
  ClearAll();
  return StartRebuild(m_root);
}

bool CBranchHistoryView::HandMergeOver(int command) {
  // The three commands differ in their test, their question and the id posted. An id that is
  // neither start nor complete is treated as resume.
  const bool allowed = command == kProjectStartMerge      ? CanStartMerge()
                       : command == kProjectCompleteMerge ? CanCompleteMerge()
                                                          : CanResumeMerge();
  CBranchHistoryEntityBranch* branch = SelectedBranch();
  if (!allowed || branch == nullptr || m_owner == nullptr) return false;
  // The posted command carries just an id, so the owner must have the right project selected
  // beforehand. If it refuses, nothing is asked and the window stays open.
  if (!m_owner->SelectProject(branch->GetProject())) return false;
  const int32_t question = command == kProjectStartMerge      ? kStringCloseForStartMerge
                           : command == kProjectCompleteMerge ? kStringCloseForCompleteMerge
                                                              : kStringCloseForResumeMerge;
  ++m_tooltipsSuppressed;
  HideTooltip();
  const int answer = GetMainFrame()->ShowMessage(this, HistoryText(question), kMbYesNo | kMbIconQuestion);
  --m_tooltipsSuppressed;
  if (answer != kIdYes) return false;
  // The close is queued before the command is posted to the owner, and the user has agreed to it
  // above.
  CloseLater();
  m_owner->Commands().Post(command);
  return true;
}

bool CBranchHistoryView::ShowChanges() {
  if (!CanShowChanges()) return false;
  CMainFrame* frame = GetMainFrame();
  if (CBranchHistoryEntityBranch* branch = SelectedBranch()) {
    CProjectEntity* project = branch->GetProject();
    const CLabelEntity* label = project->GetBranchLabel();
    const CProjectEntity* base = project->FindBaseProject();
    const CMergeDataEntity* latest = nullptr;
    for (const int32_t direction : {CBranchHistoryEntityMerge::kDeliveryToBase, CBranchHistoryEntityMerge::kRebaseOfBranch}) {
      const CMergeDataEntity* record = project->FindLatestCompletedMerge(base, direction);
      // Takes the later of the last delivery and the last rebase. A direction without a completed
      // merge gives null and is passed over, and on equal times the delivery, looked up first, is
      // kept.
      if (record != nullptr && (latest == nullptr || record->mergeTime > latest->mergeTime)) latest = record;
    }
    // The record's own label is this project's label of that merge.
    if (latest != nullptr) label = Newer(label, project->FindLabelByIdInAncestors(latest->labelId));
    // A project with neither a branch label nor a merge label has no starting point for a
    // comparison.
    if (label == nullptr) return false;
    ++m_tooltipsSuppressed;
    const bool compared = frame->CompareLabels(this, project, label, nullptr);
    --m_tooltipsSuppressed;
    return compared;
  }
  // CanShowChanges has already established that there is a merge with a target record, so both are
  // used here without a test.
  CBranchHistoryEntityMerge* merge = SelectedMerge();
  CMergeDataEntity* target = merge->GetTargetRecord();
  CProjectEntity* project = merge->GetTargetProject();
  // A merge is compared between the two labels of its target record, and both have to exist.
  const CLabelEntity* start = target->GetStartLabel();
  const CLabelEntity* end = target->GetTargetLabel(nullptr);
  if (project == nullptr || start == nullptr || end == nullptr) return false;
  ++m_tooltipsSuppressed;
  const bool compared = frame->CompareLabels(this, project, start, end);
  --m_tooltipsSuppressed;
  return compared;
}

bool CBranchHistoryView::GotoProjectView() {
  CBranchHistoryEntityBranch* branch = SelectedBranch();
  // This test uses the same selection as the line above, so once it passes, branch and its project
  // are not null.
  if (!CanGotoProjectView() || m_owner == nullptr) return false;
  CProjectEntity* project = branch->GetProject();
  if (!m_owner->SelectProject(project)) return false;
  // The owner is held as a general base view. If it is a project view, it is also asked to bring
  // the project into view.
  if (auto* view = dynamic_cast<CProjectView*>(m_owner)) (void)view->EnsureProjectVisible(project, true);
  CloseLater();
  return true;
}

void CBranchHistoryView::ToggleTooltips() {
  CClientInterfaceOptions* options = GetMainFrame() != nullptr ? GetMainFrame()->GetClientOptions() : nullptr;
  // Read before the option is written, as the old value decides both what is stored and whether a
  // visible tip has to go.
  const bool on = AreTooltipsOn();
  if (options != nullptr) (void)options->SetBranchHistoryTooltips(!on);
  if (on) HideTooltip();
  if (GetCommandTarget() != nullptr) GetCommandTarget()->UpdateAll();
}

// --- the browser's command ----------------------------------------------------------

int CBranchHistoryCommand::Run(CMainFrame& frame) {
  CBaseView* owner = frame.GetProjectView();
  CProjectEntity* project = owner != nullptr ? owner->GetSelectedProject() : nullptr;
  // Without an owner view or a selected project no window opens, and the result is 0.
  if (project == nullptr) return 0;
  // The view lives on the stack for the length of the modal run. Its handlers must therefore end
  // it through a queued close and never delete it.
  CBranchHistoryView view(owner, project, &frame);
  view.SetOwnerFrame(&frame);
  return GuiEnvironment().Prompts().RunDialog(view);
}
