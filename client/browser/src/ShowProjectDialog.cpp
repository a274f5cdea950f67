/*
 * Lists the hidden projects in a checkbox tree and unhides those the user checks. OnInitDialog
 * builds the tree and the commands, then has a request run CollectHidden and hands its result to
 * PopulateHidden. Clicks in the tree go on to the dialog's UpdateCommandStates, so the commands
 * follow the check counts. OnShow reads the checked ids before it clears the tree, sends one
 * unhide request per id through the project view and closes in the callback of the last one.
 * m_closing keeps OnShow and OnCancel from starting a second time.
 */
#include "client/browser/ShowProjectDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <map>
#include <set>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientPictures.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ProjectView.h"
#include "client/data/BranchDataEntity.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DataManager.h"
#include "client/data/ProjectEntity.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

namespace {

constexpr int kInitialWidth = 468;
constexpr int kInitialHeight = 234;

// The base a branch names in its own branch record; -1 for none.
int64_t BaseIdOf(const CProjectEntity* project) {
  // A project that is no branch itself names no base, so PopulateHidden adds it without a parent.
  if (project->branch == 0) return -1;
  for (const auto& record : project->GetBranchRecords()) {
    // The first record with sideFlag 1 decides. A branch without such a record gets -1, just like
    // a project that is no branch.
    if (record->sideFlag == 1) return record->otherProjectId;
  }
  return -1;
}

CCoreString WithName(int32_t id, const CCoreString& name) {
  CCoreString text;
  CCoreString shown = name;
  (void)text.FormatWithString(BrowserText(id), shown.GetBuffer());
  return text;
}

}  // namespace

// --- the tree ---------------------------------------------------------------------------

CShowProjectDialogDisplay::CShowProjectDialogDisplay() { setObjectName(QString::number(kControlId)); }

CShowProjectDialogDisplay::~CShowProjectDialogDisplay() = default;

// Hands out entries of the type that CreateHiddenEntry and CheckedProjectIds cast to, with the
// owner already set.
std::unique_ptr<CBaseTreeControlEntry> CShowProjectDialogDisplay::CreateEntry() {
  auto entry = std::make_unique<CShowProjectDialogDisplayEntry>();
  entry->SetOwner(this);
  return entry;
}

// Called from the request that OnInitDialog starts, so it works on the manager alone and touches
// no widget. The order of the result matters to PopulateHidden, which finds a parent only if its
// entry was made earlier: first projects with branchBase set and branch clear, then those with
// both set, then those without branchBase. A leaf 7, a base 3 and a branch 5 with branches of its
// own come back as 3, 5, 7.
std::vector<CProjectEntity*> CShowProjectDialogDisplay::CollectHidden(CDataManager& manager) {
  std::vector<int64_t> ids;
  // A failed query gives an empty list, which the dialog shows in the same way as having no hidden
  // projects.
  if (!manager.GetCurrentHiddenProjects(&ids)) return {};
  std::vector<CProjectEntity*> bases;
  std::vector<CProjectEntity*> branchBases;
  std::vector<CProjectEntity*> others;
  for (const int64_t id : ids) {
    CProjectEntity* project = manager.FindProjectById(id);
    if (project == nullptr) continue;
    // Loading comes before the two flags are read, since they decide the group the project goes
    // to.
    project->EnsureLoaded();
    if (project->branchBase != 0 && project->branch == 0) {
      bases.push_back(project);
    } else if (project->branchBase != 0) {
      branchBases.push_back(project);
    } else {
      others.push_back(project);
    }
  }
  bases.insert(bases.end(), branchBases.begin(), branchBases.end());
  bases.insert(bases.end(), others.begin(), others.end());
  return bases;
}

// Returns null for a project that is null or not hidden. PopulateHidden then keeps no entry for
// it, and branches of that project are added without a parent.
CShowProjectDialogDisplayEntry* CShowProjectDialogDisplay::CreateHiddenEntry(CProjectEntity* project,
                                                                             CShowProjectDialogDisplayEntry* parent) {
  if (project == nullptr || project->hidden == 0) return nullptr;
  auto* entry = dynamic_cast<CShowProjectDialogDisplayEntry*>(AddChildEntry(project->GetFullPath(), parent));
  if (entry != nullptr) entry->SetProject(project);
  return entry;
}

// Rebuilds the tree in one pass, so projects must hold a base before its branches; a branch whose
// base has no entry yet is added without a parent. Returns whether any entry was made.
bool CShowProjectDialogDisplay::PopulateHidden(const std::vector<CProjectEntity*>& projects) {
  (void)DeleteAllEntries();
  std::map<int64_t, CShowProjectDialogDisplayEntry*> entries;
  for (CProjectEntity* project : projects) {
    const auto base = entries.find(BaseIdOf(project));
    CShowProjectDialogDisplayEntry* entry = CreateHiddenEntry(project, base != entries.end() ? base->second : nullptr);
    if (entry != nullptr) entries[project->GetEntityId()] = entry;
  }
  // With a single checkable entry there is nothing to choose between, so it is checked at once and
  // the Show command is enabled from the start.
  if (GetCheckableCount() == 1 && topLevelItemCount() > 0) {
    QTreeWidgetItem* first = topLevelItem(0);
    first->setExpanded(true);
    (void)SetItemChecked(first, true);
  }
  return !entries.empty();
}

std::vector<int64_t> CShowProjectDialogDisplay::CheckedProjectIds() const {
  std::vector<int64_t> ids;
  // Visits a parent before its children, so the first id, which OnShow later looks up as the
  // result, is the topmost checked project. It is a std::function because the lambda has to call
  // itself.
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    auto* entry = dynamic_cast<CShowProjectDialogDisplayEntry*>(LookupItem(item));
    if (entry != nullptr && entry->IsChecked() && entry->GetProject() != nullptr) {
      ids.push_back(entry->GetProject()->GetEntityId());
    }
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < topLevelItemCount(); ++i) walk(topLevelItem(i));
  return ids;
}

// OnShow disables the dialog while its unhide requests run, so clicks in the tree do nothing from
// then on.
bool CShowProjectDialogDisplay::IsEnabledForInput() const { return m_dialog != nullptr && m_dialog->isEnabled(); }

void CShowProjectDialogDisplay::OnEntryClicked(CBaseTreeControlEntry* entry) {
  if (!IsEnabledForInput()) return;
  // The base handler comes first, so that the commands are updated from the check counts it leaves
  // behind.
  CCheckboxTreeControl::OnEntryClicked(entry);
  m_dialog->UpdateCommandStates();
}

void CShowProjectDialogDisplay::OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) {
  if (!IsEnabledForInput()) return;
  CCheckboxTreeControl::OnEntryRightClicked(entry, globalPoint);
  m_dialog->UpdateCommandStates();
  m_dialog->ShowContextMenu(globalPoint);
}

// --- the dialog ------------------------------------------------------------------------

CShowProjectDialog::CShowProjectDialog(QWidget* parent) : CClientResizableDialog(parent, kTemplateId) {
  // Strings and pictures are registered here because OnInitDialog needs them for the command
  // texts, the toolbar and the icon.
  RegisterBrowserStrings();
  (void)RegisterBrowserPictures();
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("Show Hidden Projects"));
  resize(kInitialWidth, kInitialHeight);
  // The tree is a member, not a heap object. It is destroyed before the QWidget base of the dialog
  // and leaves its parent's child list then, so Qt does not delete it a second time.
  m_tree.setParent(this);
  m_tree.SetDialog(this);
  m_tree.SetDragEnabled(false);
}

CShowProjectDialog::~CShowProjectDialog() = default;

void CShowProjectDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  const auto add = [&](int id, CCommandTable::Handler handler, CCommandTable::Rule rule) {
    QAction* action = table->Add(id, std::move(handler), std::move(rule));
    const QString text = ToQString(BrowserText(id));
    // For "Show\nUnhide them" feed is 4: the caption is "Show" and the tool tip starts at 5.
    // Without a line feed it is -1, and left(-1) gives the whole text as caption.
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    action->setText(text.left(feed));
    if (feed >= 0) action->setToolTip(text.mid(feed + 1));
  };
  add(
      kCommandShow, [this] { OnShow(); }, [this] { return OnUpdateShow(); });
  add(
      kCommandSelectAll, [this] { OnSelectAll(); }, [this] { return OnUpdateSelectAll(); });
  // Clear All shares the rule of Show, since both need at least one checked entry.
  add(
      kCommandClearAll, [this] { OnClearAll(); }, [this] { return OnUpdateShow(); });
  table->Add(kHelpCommandId, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
}

bool CShowProjectDialog::OnInitDialog() {
  if (!CClientResizableDialog::OnInitDialog()) return false;
  // The size before the stored placement is applied becomes the smallest one allowed.
  SetMinimumSize(width(), height());
  CMainFrame* frame = GetMainFrame();
  if (frame != nullptr && frame->GetClientOptions() != nullptr) SetOptions(frame->GetClientOptions());
  (void)SetIcon(kIconClient);
  m_tree.SetProjectView(m_view);
  (void)m_tree.CreateControl();
  (void)m_tree.SetCheckboxImages(CShowProjectDialogDisplay::kCheckboxBitmap);
  // The commands are added before the toolbar is made, because its buttons carry their ids and
  // captions.
  AddCommands();
  CCommandResources::RegisterToolBar(kToolBarId, {kCommandShow, kCommandSelectAll, kCommandClearAll});
  (void)CreateToolBar(kStringToolBarTitle, kToolBarId, kPictureNormal, kPictureHot, kPictureDisabled, kBarPositionTop,
                      kIconSize);
  for (const int command : {kCommandShow, kCommandSelectAll, kCommandClearAll}) (void)SetToolbarButtonCaption(command);
  (void)RestoreToolBarLayout(kToolBarLayoutKey, kStringToolBarTitle);
  RestoreWindowPlacement();
  OnResized();
  CDataManager* manager = GetDataManager();
  if (manager != nullptr) setWindowTitle(ToQString(WithName(kStringCaption, manager->GetDatabaseName())));
  // The tree is still empty here: 0 checked of 0 checkable entries disables Show, Select All and
  // Clear All until the projects arrive.
  UpdateCommandStates();
  // Without a data manager the dialog still opens, with an empty tree.
  if (manager == nullptr) return true;
  (void)GuiEnvironment().Requests().Run<std::vector<CProjectEntity*>>(
      this, [manager] { return CShowProjectDialogDisplay::CollectHidden(*manager); },
      [this](const std::vector<CProjectEntity*>& projects) {
        (void)m_tree.PopulateHidden(projects);
        // Set even when no project was hidden: it marks the request as done, not the tree as
        // filled with entries.
        m_filled = true;
        UpdateCommandStates();
      });
  return true;
}

CCommandState CShowProjectDialog::OnUpdateShow() const { return {m_tree.GetCheckedCount() > 0, false}; }

CCommandState CShowProjectDialog::OnUpdateSelectAll() const {
  // With 2 of 3 entries checked the command is enabled; with 3 of 3 it is not.
  return {m_tree.GetCheckedCount() < m_tree.GetCheckableCount(), false};
}

void CShowProjectDialog::UpdateCommandStates() {
  // The command target does not exist before AddCommands has run, and an early call then only lays
  // out the bars.
  if (GetCommandTarget() != nullptr) GetCommandTarget()->UpdateAll();
  RepositionBars();
}

void CShowProjectDialog::OnSelectAll() {
  if (!IsConnected()) return;
  (void)m_tree.SetAllChecks(true);
  UpdateCommandStates();
}

void CShowProjectDialog::OnClearAll() {
  if (!IsConnected()) return;
  (void)m_tree.SetAllChecks(false);
  UpdateCommandStates();
}

void CShowProjectDialog::ShowContextMenu(const QPoint& globalPoint) {
  CMainFrame* frame = GetMainFrame();
  CCommandTable* table = GetCommandTarget();
  if (frame == nullptr || table == nullptr) return;
  // States are refreshed first because the menu borrows the table's own actions. A chosen item
  // therefore runs the same handler, under the same rule, as its toolbar button.
  table->UpdateAll();
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("ShowProjectPopup"));
  for (const int command : {kCommandShow, kCommandSelectAll, kCommandClearAll}) menu.addAction(table->Action(command));
  (void)frame->TrackPopupMenu(menu, globalPoint.x(), globalPoint.y(), this, this, 0);
}

void CShowProjectDialog::OnShow() {
  CClientDataManager* manager = GetDataManager();
  // Refuses a second start as well: m_closing stays set once the requests are under way.
  if (!IsConnected() || manager == nullptr || m_view == nullptr || m_closing) return;
  (void)SaveToolBarLayout(kToolBarLayoutKey, kStringToolBarTitle);
  SaveWindowPlacement();
  // The fallback result is what the project view has selected now. The last callback replaces it
  // with the first unhidden project if that can be found.
  m_result = m_view->GetSelectedProject();
  // The ids must be read before the entries are deleted below, as the check marks go with them.
  const std::vector<int64_t> ids = m_tree.CheckedProjectIds();
  if (ids.empty()) {
    AcceptAndClose();
    return;
  }
  // From here on OnCancel returns at once, so it is the last callback that closes the dialog.
  m_closing = true;
  setEnabled(false);
  (void)m_tree.DeleteAllEntries();
  const int64_t first = ids.front();
  // A callback may come after the dialog is gone; the guarded pointer is null then and the
  // callback does nothing.
  QPointer<CShowProjectDialog> self(this);
  for (size_t i = 0; i < ids.size(); ++i) {
    // With 3 ids the callbacks for i = 0 and 1 return at once and the one for i = 2 closes the
    // dialog. The bool they receive is not looked at, so the dialog closes whatever its value.
    const bool last = i + 1 == ids.size();
    m_view->UnhideProject(ids[i], [self, last, first, manager](bool) {
      if (!last || self == nullptr) return;
      if (CProjectEntity* shown = manager->FindProjectInCurrentDatabase(first)) self->m_result = shown;
      self->AcceptAndClose();
    });
  }
}

void CShowProjectDialog::OnCancel() {
  if (m_closing) return;
  // Set before the entries are deleted and the base closes the dialog, so a repeated cancel or a
  // late OnShow finds the work already begun.
  m_closing = true;
  SaveWindowPlacement();
  (void)m_tree.DeleteAllEntries();
  (void)SaveToolBarLayout(kToolBarLayoutKey, kStringToolBarTitle);
  CClientResizableDialog::OnCancel();
}

void CShowProjectDialog::closeEvent(QCloseEvent* event) {
  // The event is ignored so that Qt does not close the window itself; OnCancel decides. While
  // unhide requests run OnCancel returns at once, and the window stays open.
  event->ignore();
  OnCancel();
}

void CShowProjectDialog::OnResized() {
  const CPixelRect layout = GetLayoutRect();
  CPixelRect rect;
  GetHorizontalMargins(rect);
  rect.top = layout.top + kEdgeGap;
  rect.bottom = layout.bottom - kEdgeGap;
  // A window lower or narrower than its gaps gives the tree a size of 0, not a negative one.
  m_tree.setGeometry(rect.left, rect.top, std::max(0, rect.right - rect.left), std::max(0, rect.bottom - rect.top));
}

void CShowProjectDialog::RestoreWindowPlacement() {
  CMainFrame* frame = GetMainFrame();
  CClientInterfaceOptions* options = frame != nullptr ? frame->GetClientOptions() : nullptr;
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  // A stored width or height of 0 or less counts as no placement at all.
  if (options != nullptr && options->GetClientWindowPosition(EClientWindow::kShowProjectDialog, left, top, w, h) &&
      w > 0 && h > 0) {
    const QRect placed(left, top, w, h);
    // A placement off every screen is not used: the dialog would be lost.
    for (const QScreen* screen : QGuiApplication::screens()) {
      // Overlapping any one screen is enough, so a dialog that hangs partly over an edge returns
      // to where it was.
      if (screen->availableGeometry().intersects(placed)) {
        setGeometry(placed);
        return;
      }
    }
  }
  // One pixel wider, so that the first layout runs.
  resize(width() + 1, height());
}

void CShowProjectDialog::SaveWindowPlacement() {
  CMainFrame* frame = GetMainFrame();
  CClientInterfaceOptions* options = frame != nullptr ? frame->GetClientOptions() : nullptr;
  // While minimised the geometry is not saved, and the placement stored earlier remains.
  if (options == nullptr || isMinimized()) return;
  const QRect placed = geometry();
  (void)options->SetClientWindowPosition(EClientWindow::kShowProjectDialog, placed.x(), placed.y(), placed.width(),
                                         placed.height());
}
