/*
 * Shows a tree of servers, databases and projects, and offers two commands for the selected
 * project: undoing its checkouts and cancelling its merge. The tree class passes clicks and F5 on
 * to the dialog, and the command table looks up the selected project to decide which command is
 * enabled. RunProjectCommand asks for confirmation, sends the request and then refreshes. A
 * refresh deletes the tree's entries, so RefreshKeepingPlace remembers the selection as ids and
 * finds its way back after the rebuild. Projects are loaded one level at a time, so the last part
 * of that way runs through the callbacks of OpenProjects.
 */
#include "administration/program/ManageProjectsDialog.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <algorithm>
#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/program/AdminDialogPlacement.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/MainFrame.h"
#include "administration/program/ServerDialogCommands.h"
#include "administration/program/SystemView.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kToolBarTitle = 6148;
constexpr int32_t kCancelMergeFailed = 6146;
constexpr int32_t kCancelMergeQuestion = 6147;
constexpr int32_t kUndoFailed = 6149;
constexpr int32_t kUndoQuestion = 6150;
// The second button, No, is the default, so pressing Enter alone does not confirm.
constexpr uint32_t kTypeYesNoErrorNo = kMbYesNo | kMbIconError | kMbDefButton2;  // 276

// The kind is checked before the cast, since an entry of another kind holds another type of
// record. Null and other kinds give nullptr, so callers can pass the selection unchecked.
CAdminDataProject* ProjectOf(CSystemViewDisplayEntry* entry) {
  if (entry == nullptr || entry->GetKind() != kAdminKindProject) {
    return nullptr;
  }
  return static_cast<CAdminDataProject*>(entry->GetRecord());
}

}  // namespace

// --- the tree ----------------------------------------------------------------------------------

CManageProjectsDialogDisplay::CManageProjectsDialogDisplay(CManageProjectsDialog* dialog) : m_dialog(dialog) {
  SetProjectLoading(true);
  SetBorderFlag(true);
  SetDragEnabled(false);
}

// Uses the same two conditions as the command states in AddCommands, so a project is marked when
// at least one of the commands is enabled for it. The two places have to be changed together.
bool CManageProjectsDialogDisplay::IsEntryMarked(CSystemViewDisplayEntry* entry) const {
  const CAdminDataProject* project = ProjectOf(entry);
  return project != nullptr && (project->mergeActive != 0 || project->hasCheckOuts != 0);
}

void CManageProjectsDialogDisplay::OnEntryClicked(CBaseTreeControlEntry* entry) {
  CSystemViewDisplay::OnEntryClicked(entry);
  m_dialog->OnTreeSelectionChanged();
}

// Goes through the ordinary click handling before the popup opens, because the popup's commands
// act on the selected entry.
void CManageProjectsDialogDisplay::OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) {
  CSystemViewDisplay::OnEntryClicked(entry);
  m_dialog->OnTreeRightClick(globalPoint);
}

// F5 without modifiers is used up here; with Shift or Ctrl it goes to the base like other keys.
void CManageProjectsDialogDisplay::OnKeyDown(QKeyEvent& event) {
  if (event.key() == Qt::Key_F5 && event.modifiers() == Qt::NoModifier) {
    m_dialog->RefreshKeepingPlace();
    return;
  }
  CSystemViewDisplay::OnKeyDown(event);
}

// --- the dialog --------------------------------------------------------------------------------

CManageProjectsDialog::CManageProjectsDialog(CMainFrame* frame, QWidget* parent)
    : CAdminResizableDialog(parent, kTemplateId) {
  setObjectName(QStringLiteral("CManageProjectsDialog"));
  setWindowTitle(QStringLiteral("Manage Projects"));
  SetFrame(frame);
  m_treeHost = new QWidget(this);
  m_tree = new CManageProjectsDialogDisplay(this);
  m_tree->SetFrame(frame);
  resize(420, 420);
}

CManageProjectsDialog::~CManageProjectsDialog() = default;

bool CManageProjectsDialog::OnInitDialog() {
  if (!CAdminResizableDialog::OnInitDialog()) {
    return false;
  }
  setWindowIcon(AdministratorFrameIcon());
  // Registers the toolbar's command ids, so it comes before CreateToolBar.
  AddCommands();
  (void)CreateToolBar(kToolBarTitle, kManageProjectsToolBar, kManageProjectsToolBarNormal, kManageProjectsToolBarHot,
                      kManageProjectsToolBarDisabled, kBarPositionTop, 16);
  for (const int id : {kCommandUndoAllCheckouts, kCommandCancelMerge}) {
    (void)SetToolbarButtonCaption(id);
  }
  (void)m_tree->Create(m_treeHost);
  // With the dialog as the context object, Qt ends the connection when the dialog is destroyed, so
  // a later signal from the frame does not reach a deleted tree.
  if (CMainFrame* frame = GetFrame()) {
    // The frame's refresh repaints the tree.
    connect(frame, &CMainFrame::refreshed, this, [this] { m_tree->viewport()->update(); });
  }
  ReloadTree();
  (void)RestoreToolBarLayout(kManageProjectsLayoutKey, kToolBarTitle);
  // Comes after the toolbar's layout is restored, since it uses the rectangle that GetLayoutRect
  // gives at that moment.
  LayoutTree();
  (void)RestoreAdminDialogPlacement(*this, kManageProjectsPlacement);
  UpdateCommandStates();
  return true;
}

// The state functions look up the selected project each time they are called, so they hold no
// entry pointer that a rebuild could leave behind. With no project selected, both commands are
// disabled.
void CManageProjectsDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  table->Add(kCommandUndoAllCheckouts, [this] { OnUndoAllCheckouts(); },
             [this] {
               const CAdminDataProject* project = CurrentProject();
               return CCommandState{project != nullptr && project->hasCheckOuts != 0, false};
             },
             kCommandUndoAllCheckouts);
  table->Add(kCommandCancelMerge, [this] { OnCancelMerge(); },
             [this] {
               const CAdminDataProject* project = CurrentProject();
               return CCommandState{project != nullptr && project->mergeActive != 0, false};
             },
             kCommandCancelMerge);
  table->Add(kHelpCommandId, [this] { (void)ShowHelp(kHelpTopic); });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);
  CCommandResources::RegisterToolBar(kManageProjectsToolBar, {kCommandUndoAllCheckouts, kCommandCancelMerge});
}

CAdminDataProject* CManageProjectsDialog::CurrentProject() const { return ProjectOf(m_tree->GetSelectedSystemEntry()); }

void CManageProjectsDialog::UpdateCommandStates() {
  if (CCommandTable* table = GetCommandTarget()) {
    table->UpdateAll();
  }
}

// Keeps a gap on each side. A layout 10 wide with a gap of 7 would come to -4, so std::max makes
// it 0.
void CManageProjectsDialog::LayoutTree() {
  const CPixelRect layout = GetLayoutRect();
  m_treeHost->setGeometry(layout.left + kEdgeGap, layout.top + kEdgeGap,
                          std::max(0, layout.Width() - 2 * kEdgeGap), std::max(0, layout.Height() - 2 * kEdgeGap));
  m_tree->setGeometry(0, 0, m_treeHost->width(), m_treeHost->height());
}

// Empties the tree and fills it again. The selection is cleared first, so that it does not refer
// to an entry being deleted. An empty done is allowed; one that is set is called at once when
// there is no frame, and otherwise from Regenerate's callback, after the command states are
// updated.
void CManageProjectsDialog::ReloadTree(std::function<void()> done) {
  m_tree->SetSelectedEntry(nullptr);
  (void)m_tree->DeleteAllEntries();
  if (GetFrame() == nullptr) {
    if (done) {
      done();
    }
    return;
  }
  m_tree->Regenerate([this, done] {
    UpdateCommandStates();
    if (done) {
      done();
    }
  });
}

void CManageProjectsDialog::OnTreeRightClick(const QPoint& global) {
  CMainFrame* frame = GetFrame();
  CCommandTable* table = GetCommandTarget();
  if (frame == nullptr || table == nullptr) {
    return;
  }
  // The popup gets this dialog's table, so its commands are enabled and carried out by the
  // functions from AddCommands.
  frame->TrackCommandPopup(kManageProjectsPopup, global, this, *table);
  UpdateCommandStates();
}

// Opens the same popup for context menu events that reach the dialog itself. The selection is not
// changed here, and accepting the event keeps Qt from passing it to the parent.
void CManageProjectsDialog::contextMenuEvent(QContextMenuEvent* event) {
  OnTreeRightClick(event->globalPos());
  event->accept();
}

void CManageProjectsDialog::OnUndoAllCheckouts() {
  RunProjectCommand(kUndoQuestion, kUndoFailed,
                    [](CMainFrame& frame, int32_t cp, int32_t ds, int64_t db, int64_t project) {
                      return frame.UndoAllCheckouts(cp, ds, db, project);
                    });
}

void CManageProjectsDialog::OnCancelMerge() {
  RunProjectCommand(kCancelMergeQuestion, kCancelMergeFailed,
                    [](CMainFrame& frame, int32_t cp, int32_t ds, int64_t db, int64_t project) {
                      return frame.CancelMerge(cp, ds, db, project);
                    });
}

// Common body of both commands; question and failure are the ids of the messages shown with the
// project's name. Nothing is sent unless a project is selected, the runner is free and the answer
// is Yes.
void CManageProjectsDialog::RunProjectCommand(
    int32_t question, int32_t failure, std::function<bool(CMainFrame&, int32_t, int32_t, int64_t, int64_t)> request) {
  CMainFrame* frame = GetFrame();
  CSystemViewDisplayEntry* entry = m_tree->GetSelectedSystemEntry();
  const CAdminDataProject* project = ProjectOf(entry);
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (frame == nullptr || project == nullptr || runner.IsBusy()) {
    return;
  }
  // The name, and the ids further down, are copied out of the record because the refresh at the
  // end deletes the entries while the result function still needs the name.
  const CCoreString name = project->name;
  if (ShowServerDialogMessage(frame, this, question, name, kTypeYesNoErrorNo) != kIdYes) {
    return;
  }
  int32_t cp = -1;
  int32_t ds = -1;
  const int64_t db = CSystemViewDisplay::GetDatabaseId(entry);
  // An id of -1 stands for a missing one, so a project whose servers or database cannot be told is
  // left alone.
  if (!CSystemViewDisplay::GetServerIds(entry, &cp, &ds) || db == -1) {
    return;
  }
  const int64_t projectId = project->id;
  const bool started = runner.Run<bool>(
      this, [frame, request, cp, ds, db, projectId] { return request(*frame, cp, ds, db, projectId); },
      [this, frame, failure, name](bool done) {
        if (!done) {
          (void)ShowServerDialogMessage(frame, this, failure, name, kMbIconError);
        }
        // Also after a refusal: the marks shown are the servers'.
        RefreshKeepingPlace();
      });
  // The result function makes the refresh for a request that was started. If the runner did not
  // take it, the refresh is made here instead.
  if (!started) {
    RefreshKeepingPlace();
  }
}

// Describes the selection by ids, which still mean something after the entries are deleted. An id
// of -1 marks a level below the selected entry.
CManageProjectsDialog::CPlace CManageProjectsDialog::CurrentPlace() const {
  CPlace place;
  CSystemViewDisplayEntry* entry = m_tree->GetSelectedSystemEntry();
  int32_t cp = -1;
  int32_t ds = -1;
  (void)CSystemViewDisplay::GetServerIds(entry, &cp, &ds);
  place.cp = cp;
  place.ds = ds;
  place.db = CSystemViewDisplay::GetDatabaseId(entry);
  for (const CBaseTreeControlEntry* up = entry; up != nullptr; up = up->GetParent()) {
    const auto* e = static_cast<const CSystemViewDisplayEntry*>(up);
    if (e->GetKind() == kAdminKindProject) {
      // The walk goes from the selection upwards, so each id is put in front and the outermost
      // project ends up first. With project 12 selected under 7 under 3, it meets 12, 7 and 3 and
      // leaves 3, 7, 12.
      place.projects.insert(place.projects.begin(), e->GetRecord()->id);
    }
  }
  // A server or database entry: no deeper than it.
  if (entry != nullptr && entry->GetKind() == kAdminKindCPServer) {
    place.ds = -1;
  }
  if (entry != nullptr && entry->GetKind() != kAdminKindDatabase && entry->GetKind() != kAdminKindProject) {
    place.db = -1;
  }
  return place;
}

// Takes the place before ReloadTree clears the selection, then goes down as far as the entries
// still exist. If the data server is gone, for example, its connection point server is selected
// instead.
void CManageProjectsDialog::RefreshKeepingPlace(std::function<void()> done) {
  const CPlace place = CurrentPlace();
  ReloadTree([this, place, done] {
    CSystemViewDisplayEntry* reached = nullptr;
    if (CSystemViewDisplayEntry* cp = m_tree->FindCPServerEntry(place.cp)) {
      reached = cp;
      if (CSystemViewDisplayEntry* ds = m_tree->FindDataServerEntry(place.cp, place.ds)) {
        reached = ds;
        if (CSystemViewDisplayEntry* db = m_tree->FindDatabaseEntry(place.cp, place.ds, place.db)) {
          reached = db;
        }
      }
    }
    // Nothing is left to select, and ReloadTree has already updated the commands after the
    // rebuild, so calling done is enough.
    if (reached == nullptr) {
      if (done) {
        done();
      }
      return;
    }
    m_tree->ExpandEntry(reached);
    (void)m_tree->SelectEntry(reached);
    m_tree->SetSelectedEntry(reached);
    // Projects are looked for below the database alone. If the way ended higher up, or the
    // selection was no project, the walk is complete.
    if (reached->GetKind() != kAdminKindDatabase || place.projects.empty()) {
      UpdateCommandStates();
      if (done) {
        done();
      }
      return;
    }
    OpenProjects(reached, place.projects, 0, done);
  });
}

// Opens one level per call and goes on from the load callback with the next index. For 3, 7, 12
// and next 1, it loads below project 3 and looks for 7. The ids are passed by value, so each
// callback has its own copy.
void CManageProjectsDialog::OpenProjects(CSystemViewDisplayEntry* parent, std::vector<int64_t> projects, size_t next,
                                         std::function<void()> done) {
  if (next >= projects.size()) {
    UpdateCommandStates();
    if (done) {
      done();
    }
    return;
  }
  // The callback keeps the item handle, not the entry pointer, and has to turn it back into an
  // entry before using it.
  QTreeWidgetItem* item = parent->GetItemHandle();
  (void)m_tree->LoadDatabaseProjects(parent, [this, item, projects, next, done] {
    // The parent may have gone with a rebuild meanwhile.
    auto* current = static_cast<CSystemViewDisplayEntry*>(m_tree->FindEntryByItem(item));
    if (current == nullptr) {
      if (done) {
        done();
      }
      return;
    }
    CSystemViewDisplayEntry* parentForNext = current;
    // A project gone on the way stops nothing: the next id is looked for
    // under the same parent.
    if (CSystemViewDisplayEntry* child = current->FindChildProject(projects[next])) {
      m_tree->ExpandEntry(child);
      (void)m_tree->SelectEntry(child);
      m_tree->SetSelectedEntry(child);
      parentForNext = child;
    }
    // If 7 is gone, 12 is looked for under 3; if it is not there either, 3 stays selected. The
    // index grows on each call, so the walk ends in either case.
    OpenProjects(parentForNext, projects, next + 1, done);
  });
}

void CManageProjectsDialog::OnCancel() {
  // A second call skips this part, so the layout and placement are not saved again. The selection
  // is cleared before the entries go, as in ReloadTree.
  if (!m_closed) {
    m_closed = true;
    (void)SaveToolBarLayout(kManageProjectsLayoutKey, kToolBarTitle);
    (void)SaveAdminDialogPlacement(*this, kManageProjectsPlacement);
    m_tree->SetSelectedEntry(nullptr);
    (void)m_tree->DeleteAllEntries();
  }
  CAdminResizableDialog::OnCancel();
}

// The dialog lives for one run of the command and is built anew for the next. The frame is both
// its data source and its parent, and has to outlive the command.
void InstallManageProjectsCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.SetCommandDialog(kCommandManageProjects, [owner] {
    CManageProjectsDialog dialog(owner, owner);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
  });
}
