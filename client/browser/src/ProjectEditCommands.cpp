// The project view's commands that change where and whether a project is
// shown: delete, rename, project-wide rename, move (by dialog and by
// dragging), hide, hide related, hide unrelated and show.
//
// Entities the requests free (a deleted or moved project) are never read
// after the request: their entries go first and the completions find what
// is left by id.
#include <QPointer>
#include <algorithm>
#include <memory>
#include <vector>

#include "ProjectEditStrings.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/app/RenameDialogs.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/DeleteDialog.h"
#include "client/browser/MoveDialogs.h"
#include "client/browser/ProjectView.h"
#include "client/browser/ShowProjectDialog.h"
#include "client/data/ChangeSet.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "gui/GuiText.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Each number serves twice in AddEditCommands: it registers the command in the table and looks up
// its caption through BrowserCaption. A changed number therefore needs a caption under the same
// number.
constexpr int kCommandDelete = 6060;
constexpr int kCommandRename = 6179;
constexpr int kCommandProjectWideRename = 6176;
constexpr int kCommandMove = 6166;
constexpr int kCommandHide = 6115;
constexpr int kCommandHideRelated = 6116;
constexpr int kCommandHideUnrelated = 6117;
constexpr int kCommandShow = 6192;

// The names give buttons, icon and default in that order. A trailing No means that the second
// button is the default, so a hasty Enter declines; kBoxYesNoWarning is the one question type here
// without that.
constexpr uint32_t kBoxStop = kMbIconError;
constexpr uint32_t kBoxInformation = kMbIconInformation;
constexpr uint32_t kBoxYesNoWarning = kMbYesNo | kMbIconWarning;
constexpr uint32_t kBoxYesNoStopNo = kMbYesNo | kMbIconError | kMbDefButton2;
constexpr uint32_t kBoxYesNoQuestionNo = kMbYesNo | kMbIconQuestion | kMbDefButton2;
constexpr uint32_t kBoxYesNoWarningNo = kMbYesNo | kMbIconWarning | kMbDefButton2;

// Returns a copy, empty for null. Handlers take it before a request starts, so that a message can
// still quote the name once the entity has been freed or renamed.
QString NameOf(const CProjectEntity* project) { return project != nullptr ? ToQString(project->name) : QString(); }

// The text of id with each "%s" and "%ld" in turn filled.
QString EditText(int32_t id, std::initializer_list<QString> arguments) {
  // Both placeholders are made "%s" first, so one filling pass takes them in order. Numbers must
  // therefore arrive as text: a count of 3 is passed as QString::number(3).
  return FillTextArguments(ToQString(ClientText(id)).replace(QStringLiteral("%ld"), QStringLiteral("%s")), arguments);
}

// Compares addresses, not ids: the list and the project must come from the same loaded set of
// entities.
bool Contains(const std::vector<CProjectEntity*>& list, const CProjectEntity* project) {
  return std::find(list.begin(), list.end(), project) != list.end();
}

}  // namespace

// What hiding a project includes, as the data server lists it, loaded.
struct CProjectView::CHideSet {
  // Neither null nor listed twice, in the order in which Add met them. The pointers are borrowed
  // from the database's entity tree; the set doesn't own or free them.
  std::vector<CProjectEntity*> projects;
  // The user has files checked out in the project of the same index.
  std::vector<bool> checkedOut;
  // Taken from the flag that GetHideSet returns. It makes OnHideProject ask one more question;
  // CollectUnrelatedProjects leaves it false.
  bool base = false;
  // Reads only the stored flags. Add enters false for a new project, so the answer means something
  // only after FetchCheckOuts has run.
  [[nodiscard]] bool AnyCheckedOut() const {
    return std::find(checkedOut.begin(), checkedOut.end(), true) != checkedOut.end();
  }
  // The one place that grows the two lists, and it grows them together, which keeps index i of
  // both on the same project. Ids 5, 7, 5 with 7 not found arrive as a project, null and the same
  // project again, and leave one element.
  void Add(CProjectEntity* project) {
    if (project == nullptr || Contains(projects, project)) return;
    projects.push_back(project);
    checkedOut.push_back(false);
  }
  // Fresh totals: a stale count would hide a project with check-outs
  // without undoing them.
  void FetchCheckOuts() {
    for (size_t i = 0; i < projects.size(); ++i) {
      (void)projects[i]->RefreshTotals();
      // Counts the current user's check-outs only. Those of other users neither raise the question
      // before hiding nor cause an undo.
      checkedOut[i] = projects[i]->GetTotalCheckedOutByCurrentUser() > 0;
    }
  }
};

void CProjectView::AddEditCommands() {
  // Handler and rule both capture this, so the command table must not call them once the view is
  // gone. The rule is what decides whether the command is enabled; the handlers still test their
  // pointers themselves.
  const auto add = [this](int id, std::function<void()> handler, CCommandTable::Rule rule) {
    QAction* action = Commands().Add(id, std::move(handler), std::move(rule));
    action->setText(BrowserCaption(id));
    action->setIconText(BrowserCaption(id));
  };
  add(kCommandDelete, [this] { OnDeleteProject(); }, [this] { return OnUpdateDeleteProject(); });
  add(kCommandHide, [this] { OnHideProject(); }, [this] { return OnUpdateHideProject(); });
  add(kCommandHideRelated, [this] { OnHideRelatedProjects(); }, [this] { return OnUpdateHideRelatedProjects(); });
  // Shares the rule of plain hiding: any selected project that isn't hidden will do, since even
  // one without branches has neighbours that can be hidden.
  add(kCommandHideUnrelated, [this] { OnHideUnrelatedProjects(); }, [this] { return OnUpdateHideProject(); });
  add(kCommandMove, [this] { OnMoveProject(); }, [this] { return OnUpdateMoveProject(); });
  add(kCommandProjectWideRename, [this] { OnProjectWideRename(); }, [this] { return OnUpdateProjectWideRename(); });
  add(kCommandRename, [this] { OnRenameProject(); }, [this] { return OnUpdateRenameProject(); });
  add(kCommandShow, [this] { OnShowProject(); }, [this] { return OnUpdateShowProject(); });
  Commands().SetKey(kCommandProjectWideRename, Qt::Key_R, Qt::ControlModifier);
  Commands().SetKey(kCommandHide, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
}

int CProjectView::TellEdit(int32_t id, std::initializer_list<QString> arguments, uint32_t type) {
  // Must come before EditText looks the id up. Handlers call it as well, so it runs many times in
  // a session.
  RegisterProjectEditStrings();
  CMainFrame* frame = GetFrame();
  // Without a frame nothing is shown and the answer is 0. Callers that ask a question compare with
  // kIdYes and so don't go on by merely testing for a button.
  if (frame == nullptr) return 0;
  return frame->ShowMessage(this, FromQString(EditText(id, arguments), false), type);
}

// --- rules ------------------------------------------------------------------------------------

bool CProjectView::RequiresUserWorkspaces() const {
  CMainFrame* frame = GetFrame();
  // Without a frame the option counts as off, which leaves out the extra CanHaveBranchActions
  // condition in the delete and rename rules.
  return frame != nullptr && frame->GetGlobalOptions().GetRequireUserWorkspaces();
}

// Three ways lead to permission, and the conditions in the return line then apply to whichever was
// met. A workspace that is a branch or branch base passes without full access, but is still
// blocked by another user's check-out.
bool CProjectView::CanDeleteProject() const {
  const CProjectEntity* project = GetSelectedProject();
  if (project == nullptr || !IsCurrentDatabaseAvailable()) return false;
  const bool full = HasFullAccessToSelectedProject();
  const bool allowed = (CanModifySelectedProject(false) && full) ||
                       (project->IsWorkspace() && project->IsBranchBaseOrBranch()) ||
                       (project->IsFeatureBranchRelated() && full);
  // Only check-outs by others block a deletion; the user's own don't. When user workspaces are
  // required, the project must also be one that can have branch actions.
  return allowed && !HasCheckOutsByOthers() && (!RequiresUserWorkspaces() || project->CanHaveBranchActions());
}

bool CProjectView::CanRenameProject() const {
  const CProjectEntity* project = GetSelectedProject();
  if (project == nullptr) return false;
  const bool full = HasFullAccessToSelectedProject();
  // Wider than the delete rule in one point: a workspace passes here whether or not it belongs to
  // a branch relation.
  const bool allowed = (CanModifySelectedProject(false) && full) || project->IsWorkspace() ||
                       (project->IsFeatureBranchRelated() && full);
  // Stricter than deleting in another point: a check-out by anyone, the current user included,
  // disables the rename.
  return allowed && CheckedOutByAll(*project) == 0 &&
         (!RequiresUserWorkspaces() || project->CanHaveBranchActions());
}

CCommandState CProjectView::OnUpdateDeleteProject() const { return {AreFrameCommandsEnabled() && CanDeleteProject(), false}; }

CCommandState CProjectView::OnUpdateRenameProject() const { return {AreFrameCommandsEnabled() && CanRenameProject(), false}; }

CCommandState CProjectView::OnUpdateProjectWideRename() const {
  const CProjectEntity* project = GetSelectedProject();
  // Workspaces and feature branches get no exception here, as the names of a whole tree are
  // changed. The check-out count is the one at hand; OnProjectWideRename asks again with fresh
  // totals before it opens its dialog.
  return {AreFrameCommandsEnabled() && IsCurrentDatabaseAvailable() && GetDataManager() != nullptr &&
              project != nullptr && CanModifySelectedProject(false) && HasFullAccessToSelectedProject() &&
              CheckedOutByAll(*project) == 0,
          false};
}

CCommandState CProjectView::OnUpdateMoveProject() const {
  // Check-outs play no part in this rule, unlike in the two rename rules.
  return {AreFrameCommandsEnabled() && IsCurrentDatabaseAvailable() && GetSelectedProject() != nullptr &&
              CanModifySelectedProject(false) && HasFullAccessToSelectedProject(),
          false};
}

CCommandState CProjectView::OnUpdateHideProject() const {
  const CProjectEntity* project = GetSelectedProject();
  const CClientDataManager* manager = GetDataManager();
  // The manager is asked by database id and project id, because the same project id could occur in
  // two databases.
  return {AreFrameCommandsEnabled() && IsCurrentDatabaseAvailable() && project != nullptr && manager != nullptr &&
              !manager->IsProjectHidden(project->GetDatabaseId(), project->GetEntityId()),
          false};
}

CCommandState CProjectView::OnUpdateHideRelatedProjects() const {
  const CProjectEntity* project = GetSelectedProject();
  // Builds on the rule for plain hiding and adds that the project must be a branch or a branch
  // base; otherwise there are no relatives to hide.
  return {OnUpdateHideProject().enabled && project != nullptr && project->IsBranchBaseOrBranch(), false};
}

CCommandState CProjectView::OnUpdateShowProject() const {
  const CClientDataManager* manager = GetDataManager();
  // Needs no selection: it is enough that the current database has something hidden, since the
  // project is picked in the dialog.
  return {AreFrameCommandsEnabled() && manager != nullptr && manager->CurrentDatabaseHasHiddenProjects(), false};
}

// --- the display brackets ----------------------------------------------------------------------

void CProjectView::SelectDatabaseEntryInTree() {
  // The raised m_refreshing marks the selection as the view's own and not the user's. The former
  // value is put back instead of false, so a caller that had already raised the flag keeps it
  // raised.
  if (!SelectCurrentDatabaseEntry() || m_currentDatabaseEntry == nullptr) return;
  const bool refreshing = m_refreshing;
  m_refreshing = true;
  m_tree->SetSelectedEntry(m_currentDatabaseEntry);
  m_refreshing = refreshing;
}

// Opens a bracket that ResumeDisplay must close on every path, including a declined question;
// otherwise the tree stays without redraw and the file pane without refresh. The file pane lets go
// of its project here, before any entity is hidden or unloaded.
void CProjectView::SuspendDisplay() {
  m_tree->SetRedraw(false);
  m_fileRefreshAllowed = false;
  m_fileViewProject = nullptr;
  emit fileProjectChanged(nullptr);
}

// Closes the bracket of SuspendDisplay. Redraw and file refresh are switched on again before
// anything is selected, so the selection works on a live display. Null is allowed and leaves the
// file pane empty.
void CProjectView::ResumeDisplay(CProjectEntity* project) {
  m_tree->SetRedraw(true);
  m_fileRefreshAllowed = true;
  m_fileViewProject = nullptr;
  CProjectTreeControlEntry* entry = nullptr;
  if (project != nullptr && IsCurrentDatabaseAvailable()) {
    (void)EnsureProjectVisible(project, false);
    entry = FindTreeItem(project);
  }
  // The entry can be missing even for a valid project, for instance when the database is no longer
  // available. The file pane is then told that there is no project.
  if (entry != nullptr) {
    LoadAndSelect(entry, {});
  } else {
    emit fileProjectChanged(nullptr);
  }
  // Asks for a repaint, since changes made while redraw was off were not drawn.
  m_tree->viewport()->update();
}

// --- Delete (6060) -----------------------------------------------------------------------------

void CProjectView::OnDeleteProject() {
  // The prompt for the delete dialog below comes straight from EditText and not through TellEdit,
  // so the strings have to be registered here.
  RegisterProjectEditStrings();
  CClientDataManager* manager = GetDataManager();
  CProjectEntity* project = GetSelectedProject();
  if (GetFrame() == nullptr || manager == nullptr || project == nullptr) return;
  // Kept apart from the project because the request has to point the manager at the project's own
  // database, which need not be the one the manager last worked on.
  CDatabaseInterface* database = project->databaseInterface;
  const QString name = NameOf(project);
  // Known from the entity itself, so a branch base is turned away without a request.
  if (project->branchBase != 0) {
    (void)TellEdit(kStringDeleteBranchBase, {name}, kBoxStop);
    return;
  }
  // What the request learns and the completion decides on. The defaults stand for "no obstacle",
  // and baseId stays -1 unless the project is in a merge.
  struct CProbe {
    bool childBaseOutside = false;
    bool managedWithMerges = false;
    bool inMerge = false;
    bool noLaterLabel = false;
    int64_t baseId = -1;
  };
  Request<std::shared_ptr<CProbe>>(
      [manager, database, project] {
        auto probe = std::make_shared<CProbe>();
        manager->SetDatabaseInterface(database);
        // Asked only for a project that isn't a branch itself; for a branch the flag stays false.
        probe->childBaseOutside = project->branch == 0 && project->HasBranchesOutsideOf(project);
        // The order matters: merge records are reloaded only if there is a branch record, and
        // merge data is looked at only after a successful reload, so it never comes from records
        // loaded earlier.
        probe->managedWithMerges = project->HasBranchRecordOfSide1() && project->ReloadMergeRecords() &&
                                   project->HasMergeData();
        (void)project->ReloadLabels();
        probe->inMerge = project->IsMergeInProgress();
        // A project in a merge needs its base, whose merge state is cleared after the deletion.
        // The label question is skipped, because that path asks its own question and opens no
        // dialog.
        if (probe->inMerge) {
          if (CProjectEntity* base = project->FindBaseProject()) probe->baseId = base->GetEntityId();
        } else {
          probe->noLaterLabel = project->HasNoLaterLabel();
        }
        return probe;
      },
      [this, project, name](std::shared_ptr<CProbe> probe) {
        // The user may have selected something else while the request ran. Only the addresses are
        // compared, which needs no look into the entity, and the command then ends silently.
        if (GetSelectedProject() != project) return;
        if (probe->childBaseOutside) {
          (void)TellEdit(kStringDeleteChildBase, {name, name}, kBoxStop);
          return;
        }
        // Both questions can appear one after the other, for merge data and for a running merge.
        // Anything but Yes to either ends the command with nothing changed.
        if (probe->managedWithMerges && TellEdit(kStringDeleteMergeData, {name}, kBoxYesNoStopNo) != kIdYes) return;
        if (probe->inMerge && TellEdit(kStringDeleteMergeAsk, {name}, kBoxYesNoStopNo) != kIdYes) return;
        if (!IsCurrentDatabaseAvailable()) return;
        CChangeSet* changeSet = nullptr;
        // Three ways to confirm. In a merge the question above was enough; with no later label a
        // plain question follows; otherwise the dialog opens. Only the dialog can supply a change
        // set, so it stays null in the other two cases.
        if (!probe->inMerge) {
          if (probe->noLaterLabel) {
            if (TellEdit(kStringDeleteAsk, {name}, kBoxYesNoStopNo) != kIdYes) return;
          } else {
            CDeleteDialog dialog(this);
            dialog.SetOwnerFrame(GetFrame());
            dialog.SetProject(project);
            dialog.SetCaptionId(CDeleteDialog::kProjectCaptionId);
            dialog.SetPrompt(FromQString(EditText(kStringDeletePrompt, {name}), false));
            // The database is tested again after the dialog, as it may have become unavailable
            // while that was open.
            if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) return;
            changeSet = dialog.GetChangeSet();
          }
        }
        DeleteConfirmedProject(project, changeSet, probe->baseId);
      });
}

// Carries out a deletion that is already confirmed; it asks nothing more. A null changeSet means
// none is activated, and a baseId of -1 means that the project was not in a merge. Names and ids
// are copied first, because the completion can no longer use the project.
void CProjectView::DeleteConfirmedProject(CProjectEntity* project, CChangeSet* changeSet, int64_t baseId) {
  CClientDataManager* manager = GetDataManager();
  CDatabaseInterface* database = project->databaseInterface;
  const QString name = NameOf(project);
  CProjectEntity* parent = project->parent;
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  const int64_t parentId = parent != nullptr ? parent->GetEntityId() : -1;
  // Redraw and file refresh stay off across the whole request and are switched on again by the
  // completion, whether or not the deletion worked. An early return added there would leave the
  // tree frozen.
  m_tree->SetRedraw(false);
  m_fileRefreshAllowed = false;
  m_fileViewProject = nullptr;
  emit fileProjectChanged(nullptr);
  // A deleted project's entity is freed by the request: its entry goes now.
  const bool refreshing = m_refreshing;
  // Removing the entry can move the tree's selection, which must not be taken for a choice by the
  // user.
  m_refreshing = true;
  (void)RemoveProjectEntry(project);
  m_refreshing = refreshing;
  Request<int32_t>(
      [manager, database, project, parent, changeSet, baseId] {
        manager->SetDatabaseInterface(database);
        if (changeSet != nullptr) (void)manager->SetActiveChangeSet(changeSet);
        // A subproject is deleted through its parent, a root project through the manager. From
        // here on the project pointer must not be read if the deletion succeeded.
        const int32_t result = parent != nullptr ? parent->DeleteSubproject(project) : manager->DeleteProject(project);
        // Both 0 and 1 count as deleted, and the completion makes the same test. The two must stay
        // alike, or the tree would show something other than what the request did.
        if (result == 0 || result == 1) {
          if (parent != nullptr) (void)parent->RefreshBranchStateFlags();
          if (CProjectEntity* base = baseId != -1 ? database->FindProject(baseId) : nullptr) {
            (void)base->RefreshBranchStateFlags();
          }
        }
        // Whatever the outcome: a change set left active would collect the
        // next command's work.
        (void)manager->ClearActiveChangeSet();
        (void)manager->ReloadChangeSets();
        return result;
      },
      [this, name, databaseId, projectId, parentId, baseId](int32_t result) {
        const bool deleted = result == 0 || result == 1;
        // Looked up by id and not kept as a pointer over the request, since the tree may have
        // changed meanwhile. For a root project the parent id is -1 and there is no entry.
        CProjectTreeControlEntry* parentEntry = parentId != -1 ? FindEntryById(databaseId, parentId) : nullptr;
        if (deleted) {
          if (parentEntry != nullptr) (void)EnsureProjectVisible(parentEntry->GetProject(), false);
          CProjectTreeControlEntry* baseEntry = baseId != -1 ? FindEntryById(databaseId, baseId) : nullptr;
          CClientDataManager* owner = GetDataManager();
          CDatabaseInterface* held = owner != nullptr ? owner->FindDatabaseInterface(databaseId) : nullptr;
          // The tree is tried first, then the loaded database, because the base may have no entry
          // in the tree yet.
          CProjectEntity* base = baseEntry != nullptr ? baseEntry->GetProject()
                                 : held != nullptr && baseId != -1 ? held->FindProject(baseId)
                                                                       : nullptr;
          // Reached only for a project deleted during a merge, as baseId is set in no other case.
          // The base's entry is dropped, its merge state cleared and the project then refreshed,
          // so that its display starts from the new state.
          if (base != nullptr) {
            (void)RemoveProjectEntry(base);
            base->SetMergeInProgress(false);
            RefreshProject(base);
          }
        } else {
          // Refused: the project is still there and shown again.
          CClientDataManager* owner = GetDataManager();
          CDatabaseInterface* held = owner != nullptr ? owner->FindDatabaseInterface(databaseId) : nullptr;
          if (CProjectEntity* kept = held != nullptr ? held->FindProject(projectId) : nullptr) {
            (void)EnsureProjectVisible(kept, false);
          }
          // Starts as the general failure and is replaced for the known refusals: 2 for missing
          // rights, 3 for a branch base, 4 for a merge. A result of 7, say, keeps the general
          // text.
          int32_t id = kStringDeleteFailed;
          if (result == 2) id = kStringDeleteNoRights;
          if (result == 3) id = kStringDeleteBranchBase;
          if (result == 4) id = kStringDeleteInMerge;
          (void)TellEdit(id, {name}, kBoxStop);
        }
        // Allowed again before the parent is refreshed, so that refresh already runs with the file
        // pane free. Redraw follows last, which spares the user the steps in between.
        m_fileRefreshAllowed = true;
        // The parent is refreshed after a refusal as well. For a root project, or a parent without
        // an entry, the session options are saved instead.
        if (parentEntry != nullptr) {
          RefreshProject(parentEntry->GetProject());
        } else if (CMainFrame* frame = GetFrame()) {
          (void)frame->SaveSessionOptions();
        }
        RefreshTreeImages();
        m_tree->SetRedraw(true);
        m_tree->viewport()->update();
      });
}

// --- Rename (6179) -----------------------------------------------------------------------------

void CProjectView::OnRenameProject() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  if (frame == nullptr || project == nullptr) return;
  CRenameProjectDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProject(project);
  dialog.SetAssociationProject(project);
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kIdOk && IsCurrentDatabaseAvailable()) {
    const CCoreString name = FromQString(ToQString(dialog.GetNewName()).trimmed(), false);
    // A name made of blanks only is empty after trimming and is handled like Cancel.
    if (!name.IsEmpty()) {
      RenameProjectTo(project, name, dialog.GetChangeSet());
      return;
    }
  }
  // Cancel and a blank name end here. The file pane's current project is announced again, as
  // RenameProjectTo does when its request has finished, so both ways out leave the pane in the
  // same state.
  emit fileProjectChanged(m_fileViewProject);
}

// Does the rename without asking anything. The new name must already be trimmed and not empty, as
// OnRenameProject sees to; a null changeSet means that none is activated.
void CProjectView::RenameProjectTo(CProjectEntity* project, const CCoreString& newName, CChangeSet* changeSet) {
  CClientDataManager* manager = GetDataManager();
  if (manager == nullptr || project == nullptr) return;
  CDatabaseInterface* database = project->databaseInterface;
  // Copied before the request for the refusal messages, which quote the name the user still sees.
  const QString oldName = NameOf(project);
  // The place in which the name must be unique: the parent, or the database for a root project. It
  // fills the message that the name already exists.
  const QString where = project->parent != nullptr ? NameOf(project->parent)
                        : database != nullptr      ? ToQString(database->GetName())
                                                   : QString();
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  Request<int32_t>(
      [manager, database, project, newName, changeSet] {
        manager->SetDatabaseInterface(database);
        if (changeSet != nullptr) (void)manager->SetActiveChangeSet(changeSet);
        const int32_t result = manager->RenameProject(project, newName);
        (void)manager->ClearActiveChangeSet();
        // Only a successful rename makes the kept data out of date. The accumulation data is
        // released and the flags and totals are fetched anew here, so the completion has just the
        // tree to update.
        if (result == 0) {
          project->ReleaseAccumulationData();
          (void)project->RefreshBranchStateFlags();
          RefetchTotals(project);
        }
        return result;
      },
      [this, newName, oldName, where, databaseId, projectId](int32_t result) {
        if (result == 0) {
          // Found by id, as the entry may have been rebuilt or removed during the request; without
          // one there is no text to change.
          if (CProjectTreeControlEntry* entry = FindEntryById(databaseId, projectId)) {
            (void)m_tree->SetItemText(entry->GetItemHandle(), entry->GetProject()->name);
            // The new name may belong elsewhere among its siblings, so the parent sorts its
            // children again. The cast gives null if there is no parent entry of this type, and
            // sorting is then skipped.
            if (CProjectTreeControlEntry* parent = dynamic_cast<CProjectTreeControlEntry*>(entry->GetParent())) {
              (void)parent->SortChildren();
            }
          }
          RefreshTreeImages();
        } else if (result == 1) {
          (void)TellEdit(kStringRenameExists, {ToQString(newName), where}, kBoxStop);
        } else if (result == 2) {
          (void)TellEdit(kStringRenameNoRights, {oldName}, kBoxStop);
        } else {
          (void)TellEdit(kStringRenameFailed, {oldName}, kBoxStop);
        }
        // Sent after success and failure alike, with the project the file pane holds now and not
        // the one renamed.
        emit fileProjectChanged(m_fileViewProject);
      });
}

// --- Project-Wide Rename (6176) ------------------------------------------------------------------

void CProjectView::OnProjectWideRename() {
  CClientDataManager* manager = GetDataManager();
  CProjectEntity* project = GetSelectedProject();
  if (GetFrame() == nullptr || manager == nullptr || project == nullptr) return;
  CDatabaseInterface* database = project->databaseInterface;
  const QString name = NameOf(project);
  // rights is 0 when the whole tree may be renamed. The default of 1 is the cautious one: it leads
  // to a question instead of going ahead.
  struct CProbe {
    uint8_t rights = 1;
    int32_t checkedOut = 0;
  };
  Request<CProbe>(
      [manager, database, project] {
        CProbe probe;
        manager->SetDatabaseInterface(database);
        probe.rights = project->CheckTreeRenameRights();
        // Check-outs are counted only when the rights suffice, and with fresh totals, since the
        // command's rule may have used older ones.
        if (probe.rights == 0) {
          (void)project->RefreshTotals();
          probe.checkedOut = project->GetTotalCheckedOutByAllUsers();
        }
        return probe;
      },
      [this, manager, database, project, name](CProbe probe) {
        if (GetSelectedProject() != project) return;
        // Missing rights in parts of the tree can be accepted by the user, who then goes on to the
        // dialog. Check-outs can't: with rights 0 and 2 files checked out, the command stops with
        // a message.
        if (probe.rights != 0) {
          if (TellEdit(kStringTreeRenameRightsAsk, {name}, kBoxYesNoQuestionNo) != kIdYes) return;
        } else if (probe.checkedOut > 0) {
          (void)TellEdit(kStringTreeRenameCheckedOut, {name}, kBoxStop);
          return;
        }
        CProjectWideRenameDialog dialog(this);
        dialog.SetOwnerFrame(GetFrame());
        dialog.SetProject(project);
        if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) return;
        // Copied out now because the dialog is local to this completion, while the second request
        // uses the values after it may be gone.
        const CCoreString find = dialog.GetSearchText();
        const CCoreString replacement = dialog.GetReplaceText();
        const bool ignoreCase = dialog.IsIgnoreCase();
        CChangeSet* changeSet = dialog.GetChangeSet();
        struct CCounts {
          bool done = false;
          int32_t changed = 0;
          int32_t failed = 0;
        };
        // Set only after the dialog has closed, and taken back first thing in the completion
        // before any message opens.
        setCursor(Qt::WaitCursor);
        Request<CCounts>(
            [manager, database, project, find, replacement, ignoreCase, changeSet] {
              CCounts counts;
              manager->SetDatabaseInterface(database);
              if (changeSet != nullptr) (void)manager->SetActiveChangeSet(changeSet);
              // Returns whether the run was carried out and fills both counts, so a run can partly
              // succeed. The change set is active just around this call.
              counts.done = manager->RenameProjectTreeNames(project, ignoreCase, find, replacement, &counts.changed,
                                                            &counts.failed);
              (void)manager->ClearActiveChangeSet();
              return counts;
            },
            [this, project, name](CCounts counts) {
              unsetCursor();
              // With done set, 5 changed and 0 failed reports 5 renamed; 5 changed and 2 failed
              // reports the 2 failures; 0 changed and 2 failed reports that all failed; 0 and 0
              // reports that nothing matched. The tree is refreshed only if something changed.
              if (counts.done && counts.changed > 0) {
                RefreshProject(project);
                if (counts.failed > 0) {
                  (void)TellEdit(kStringTreeRenameSomeFailed, {QString::number(counts.failed), name}, kBoxStop);
                } else {
                  (void)TellEdit(kStringTreeRenameDone, {QString::number(counts.changed), name}, kBoxInformation);
                }
              } else if (counts.changed == 0 && counts.failed > 0) {
                (void)TellEdit(kStringTreeRenameAllFailed, {}, kBoxStop);
              } else {
                (void)TellEdit(kStringTreeRenameNoMatch, {name}, kBoxStop);
              }
            });
      });
}

// --- Move (6166) and the drop -----------------------------------------------------------------------

void CProjectView::OnMoveProject() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  if (frame == nullptr || project == nullptr) return;
  CMoveProjectDialog dialog(this, CMoveProjectDialog::kProjectTemplateId, this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProjectView(this);
  dialog.SetProject(project);
  // The dialog moves through the drop, whose completion rebuilds the
  // display and then selects the former parent, the dialog's result: a
  // refresh of it from here would run against the rebuild's entities.
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
}

// Asks, then starts the move. True means that the request was started, not that the project has
// moved: the outcome arrives in the completion. The optional id receives the former parent's id
// once the user agrees, or -1 if there was none, the user declined or a needed object was null.
bool CProjectView::MoveProject(CProjectTreeControlEntry* dragged, CProjectTreeControlEntry* target, int64_t* id) {
  if (id != nullptr) *id = -1;
  // Raised before any test, so attempts that are refused or declined are counted too.
  ++m_moveRequests;
  CMainFrame* frame = GetFrame();
  CClientDataManager* manager = GetDataManager();
  // The dragged entry must stand for a project, but the target need not: an entry without a
  // project stands for a database, and the move then goes to its top level.
  if (frame == nullptr || manager == nullptr || dragged == nullptr || target == nullptr ||
      dragged->GetProject() == nullptr) {
    return false;
  }
  RegisterProjectEditStrings();
  CProjectEntity* project = dragged->GetProject();
  CProjectEntity* targetProject = target->GetProject();
  CDatabaseInterface* database = project->databaseInterface;
  const QString name = NameOf(project);
  const QString targetName = targetProject != nullptr ? NameOf(targetProject)
                             : target->GetDatabase() != nullptr ? ToQString(target->GetDatabase()->GetName())
                                                                : QString();
  (void)frame->SaveSessionOptions();
  // The target shows as chosen while the question is open, without
  // becoming the file pane's project.
  const bool refreshing = m_refreshing;
  m_refreshing = true;
  if (targetProject != nullptr) (void)EnsureProjectVisible(targetProject, false);
  if (CProjectTreeControlEntry* shown = targetProject != nullptr ? FindTreeItem(targetProject) : target) {
    m_tree->SetSelectedEntry(shown);
  }
  m_refreshing = refreshing;
  // The tree has the target selected at this point, so declining puts the selection back on the
  // project that was to be moved.
  if (TellEdit(kStringMoveAsk, {name, targetName}, kBoxYesNoQuestionNo) != kIdYes) {
    (void)SelectProject(project);
    return false;
  }
  // This and the ids below are read while the entity still exists. The completion gets only ids
  // and names, never the two project pointers.
  const int64_t formerParent = project->parent != nullptr ? project->parent->GetEntityId() : -1;
  if (id != nullptr) *id = formerParent;
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  const int64_t targetId = targetProject != nullptr ? targetProject->GetEntityId() : -1;
  // A move frees the moved entity and reloads the target's children: their
  // entries go first, and the file pane lets go of the project.
  m_fileViewProject = nullptr;
  emit fileProjectChanged(nullptr);
  // Taking out several entries can move the selection repeatedly; none of that is a choice by the
  // user. The value saved above is put back afterwards.
  m_refreshing = true;
  (void)RemoveProjectEntry(project);
  if (targetProject != nullptr) {
    for (const auto& child : targetProject->GetSubprojects()) (void)RemoveProjectEntry(child.get());
  }
  m_refreshing = refreshing;
  // The default result of 3 is none of the values handled by name, so a request that gives up
  // early is reported as a general failure.
  struct CMoved {
    int32_t result = 3;
    int64_t newId = -1;
  };
  Request<CMoved>(
      [manager, database, databaseId, project, targetProject] {
        CMoved moved;
        // Returns with result 3 and newId -1, before the move has touched anything.
        if (database == nullptr || !manager->SelectDatabase(databaseId)) return moved;
        moved.result = manager->MoveProject(project, targetProject, &moved.newId);
        return moved;
      },
      [this, name, targetName, databaseId, projectId, targetId, formerParent](CMoved moved) {
        if (moved.result == 0) {
          // The moved project is passed on by the id the move reported, not by its old one. The
          // old projectId serves only the failure path below.
          ShowMovedProject(databaseId, moved.newId, formerParent);
          m_tree->viewport()->update();
          return;
        }
        // Not moved: the project and the target's children are shown again.
        CClientDataManager* owner = GetDataManager();
        if (CDatabaseInterface* held = owner != nullptr ? owner->FindDatabaseInterface(databaseId) : nullptr) {
          if (CProjectEntity* kept = held->FindProject(projectId)) {
            (void)EnsureProjectVisible(kept, false);
            (void)SelectProject(kept);
          }
          // Puts back the child entries taken out before the request. With a database as target,
          // targetId is -1 and there were none to remove.
          if (CProjectEntity* into = targetId != -1 ? held->FindProject(targetId) : nullptr) {
            (void)AddMissingSubprojectEntries(into, false);
          }
        }
        CMainFrame* shown = GetFrame();
        if (moved.result == 2) {
          (void)TellEdit(kStringMoveNoRights, {name}, kBoxStop);
        } else if (shown != nullptr) {
          // Result 1 means that the target already has a project of this name; any other value
          // left here is a general failure. Both texts take the project's and the target's name.
          const int32_t text = moved.result == 1 ? kStringProjectExists : kStringMoveFailed;
          (void)shown->ShowMessage(this, FromQString(BrowserFormat(text, {name, targetName}), false), kBoxStop);
        }
        m_tree->viewport()->update();
      });
  return true;
}

void CProjectView::ShowMovedProject(int64_t databaseId, int64_t movedId, int64_t formerParentId) {
  CMainFrame* frame = GetFrame();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || manager == nullptr) return;
  // The whole display is rebuilt; the moved project is shown once it is.
  // The former parent is the selection the rebuild keeps meanwhile.
  CProjectTreeControlEntry* parent = formerParentId != -1 ? FindEntryById(databaseId, formerParentId) : nullptr;
  // Selected under m_refreshing so that it doesn't count as the user's choice. A former root
  // project has no parent entry, and the database entry is selected instead.
  if (parent != nullptr) {
    const bool refreshing = m_refreshing;
    m_refreshing = true;
    m_tree->SetSelectedEntry(parent);
    m_refreshing = refreshing;
  } else {
    SelectDatabaseEntryInTree();
  }
  // The lambda has to end its own connection, but the handle exists only once connect has
  // returned. Both therefore share this object, which is filled after the lambda has captured it.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(this, &CProjectView::displayReloaded, this, [this, manager, connection, databaseId, movedId,
                                                                     formerParentId](bool) {
    // Makes the handler run once. Left connected, it would show the moved project and change the
    // selection again after each later reload of the display.
    disconnect(*connection);
    // Filled by new lookups, since pointers from before the rebuild may refer to entities that no
    // longer exist.
    struct CFound {
      CProjectEntity* moved = nullptr;
      CProjectEntity* parent = nullptr;
      Counts counts;
    };
    Request<std::shared_ptr<CFound>>(
        [manager, databaseId, movedId, formerParentId] {
          auto found = std::make_shared<CFound>();
          // Leaves both pointers null; the completion then just selects the database entry.
          if (!manager->SelectDatabase(databaseId)) return found;
          found->moved = movedId != -1 ? manager->FindProjectById(movedId) : nullptr;
          found->parent = formerParentId != -1 ? manager->FindProjectById(formerParentId) : nullptr;
          // Climbs from the moved project to its root, loading each level with its children, so
          // that the path can be shown. For a project at A/B/C this takes three rounds: C, B, A.
          for (CProjectEntity* p = found->moved; p != nullptr; p = p->parent) {
            (void)p->EnsureLoaded();
            FetchProject(p, found->counts);
            FetchChildren(p, found->counts);
          }
          return found;
        },
        [this](std::shared_ptr<CFound> found) {
          StoreCounts(found->counts);
          if (found->moved != nullptr && EnsureProjectVisible(found->moved, true)) {
            // An entry can exist without a tree item, so both are tested before the moved project
            // is expanded.
            if (CProjectTreeControlEntry* entry = FindTreeItem(found->moved); entry && entry->GetItemHandle()) {
              entry->GetItemHandle()->setExpanded(true);
            }
          }
          // The selection ends on the former parent and not on the moved project, which is only
          // made visible. A former root project leaves the database entry selected.
          if (found->parent != nullptr) {
            (void)SelectProject(found->parent);
          } else {
            SelectDatabaseEntryInTree();
          }
        });
  });
  // Must stay last: the handler has to be connected before the rebuild starts, or the signal could
  // pass unnoticed.
  frame->OnRefresh();
}

// --- hiding -----------------------------------------------------------------------------------------

CProjectView::CHideSet CProjectView::CollectProjectsToHide(CClientDataManager* manager, CProjectEntity* project) {
  // Returned empty if an argument is null or the hide set can't be had. Callers treat that as
  // nothing to do, so a missing base project may be passed in as null.
  CHideSet set;
  std::vector<int64_t> ids;
  uint8_t base = 0;
  if (manager == nullptr || project == nullptr || !manager->GetHideSet(project->GetEntityId(), &ids, &base)) {
    return set;
  }
  // An id without a loaded project gives null, which Add drops.
  for (const int64_t id : ids) set.Add(manager->FindProjectById(id));
  set.base = base != 0;
  for (CProjectEntity* p : set.projects) (void)p->EnsureLoaded();
  set.FetchCheckOuts();
  return set;
}

std::vector<CProjectEntity*> CProjectView::UndoCheckOutsForHiding(const CHideSet& set, bool skipBelowHidden,
                                                                   CClientDataManager* manager) {
  // Gathers the projects that HideEach is to hide, in the order of the set. It is meant for the
  // working part of a request and doesn't touch the tree.
  std::vector<CProjectEntity*> kept;
  for (size_t i = 0; i < set.projects.size(); ++i) {
    CProjectEntity* p = set.projects[i];
    // Hiding a project takes those below it out of view too, so they need no hiding of their own.
    // For the list A, A/B, C the result is A, C: B finds A among those kept. Only earlier elements
    // are found, so A/B listed ahead of A stays in.
    if (skipBelowHidden) {
      bool below = p->HasHiddenAncestor();
      for (const CProjectEntity* a = p->parent; a != nullptr && !below; a = a->parent) below = Contains(kept, a);
      if (below) continue;
    } else if (manager->IsProjectHidden(p->GetDatabaseId(), p->GetEntityId())) {
      continue;
    }
    // The local copies stay as they are: an edit in one is never lost.
    if (set.checkedOut[i]) (void)p->UndoAllCheckOutsRecursive();
    kept.push_back(p);
  }
  return kept;
}

// Works on the tree and so belongs in a completion. The count covers only projects that
// HideProject accepted, and FinishHiding picks its message by it.
int32_t CProjectView::HideEach(const std::vector<CProjectEntity*>& projects) {
  int32_t count = 0;
  // A removed entry moves the tree's selection: that is no user's choice.
  const bool refreshing = m_refreshing;
  m_refreshing = true;
  // A project below another of the list is hidden first: hiding the upper
  // one unloads it.
  for (CProjectEntity* p : projects) {
    if (HideProject(p)) ++count;
  }
  m_refreshing = refreshing;
  return count;
}

// Undoes check-outs in the request, then hides in the completion and passes the count to done. The
// caller must have asked its questions and suspended the display before; done has to resume it,
// which the callers do through FinishHiding.
void CProjectView::HideAndReport(CHideSet set, bool skipBelowHidden, std::function<void(int32_t)> done) {
  CClientDataManager* manager = GetDataManager();
  setCursor(Qt::WaitCursor);
  // Shared so that the set lives as long as the request needs it, however often the function that
  // holds it is copied.
  auto shared = std::make_shared<CHideSet>(std::move(set));
  Request<std::vector<CProjectEntity*>>(
      [shared, skipBelowHidden, manager] { return UndoCheckOutsForHiding(*shared, skipBelowHidden, manager); },
      [this, done](std::vector<CProjectEntity*> kept) {
        unsetCursor();
        done(HideEach(kept));
      });
}

void CProjectView::OnHideProject() {
  CClientDataManager* manager = GetDataManager();
  CProjectEntity* project = GetSelectedProject();
  if (GetFrame() == nullptr || manager == nullptr || project == nullptr) return;
  RegisterProjectEditStrings();
  CDatabaseInterface* database = project->databaseInterface;
  const QString name = NameOf(project);
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t parentId = project->parent != nullptr ? project->parent->GetEntityId() : -1;
  setCursor(Qt::WaitCursor);
  Request<std::shared_ptr<CHideSet>>(
      [manager, database, project] {
        manager->SetDatabaseInterface(database);
        return std::make_shared<CHideSet>(CollectProjectsToHide(manager, project));
      },
      [this, name, databaseId, parentId](std::shared_ptr<CHideSet> set) {
        unsetCursor();
        // Ends before the display is suspended, so there is nothing to resume. The same goes for a
        // No to the question about the base.
        if (set->projects.empty()) return;
        if (set->base && TellEdit(kStringHideBaseAsk, {name}, kBoxYesNoWarning) != kIdYes) return;
        // The next question comes with the display already suspended, so both answers must lead to
        // finish.
        SuspendDisplay();
        // Holds ids instead of the project, which may be unloaded by the time it is called.
        const auto finish = [this, name, databaseId, parentId](int32_t count) {
          FinishHiding(databaseId, parentId, count, kStringHiddenOne, {name});
        };
        if (set->AnyCheckedOut() && TellEdit(kStringHideCheckedOutAsk, {name}, kBoxYesNoStopNo) != kIdYes) {
          // Nothing was hidden, but this resumes the display, selects the parent again and reports
          // that no project was hidden.
          finish(0);
          return;
        }
        HideAndReport(*set, true, finish);
      });
}

void CProjectView::FinishHiding(int64_t databaseId, int64_t parentId, int32_t count, int32_t oneId,
                                std::initializer_list<QString> oneArguments) {
  // An id of -1, as passed for related projects, finds no parent. The database entry is then
  // selected while redraw is still off, and ResumeDisplay leaves the file pane empty.
  CProjectTreeControlEntry* parent = parentId != -1 ? FindEntryById(databaseId, parentId) : nullptr;
  if (parent == nullptr) SelectDatabaseEntryInTree();
  ResumeDisplay(parent != nullptr ? parent->GetProject() : nullptr);
  // The display is back before the message opens. One project gets the caller's own text, 3 give
  // the text with the number, and 0 says that none was hidden.
  if (count == 1) {
    (void)TellEdit(oneId, oneArguments, kBoxInformation);
  } else if (count > 1) {
    (void)TellEdit(kStringHiddenMany, {QString::number(count)}, kBoxInformation);
  } else {
    (void)TellEdit(kStringHiddenNone, {}, kBoxInformation);
  }
}

void CProjectView::OnHideRelatedProjects() {
  CClientDataManager* manager = GetDataManager();
  CProjectEntity* project = GetSelectedProject();
  if (GetFrame() == nullptr || manager == nullptr || project == nullptr) return;
  RegisterProjectEditStrings();
  CDatabaseInterface* database = project->databaseInterface;
  const QString name = NameOf(project);
  setCursor(Qt::WaitCursor);
  Request<std::shared_ptr<CHideSet>>(
      [manager, database, project] {
        manager->SetDatabaseInterface(database);
        CProjectEntity* reference = project;
        // A branch that isn't a base for others stands in for its base, so the set covers the
        // whole family and not just this branch. If there is no base, null gives an empty set and
        // the command ends without a message.
        if (project->branch != 0 && project->branchBase == 0) reference = project->FindBaseProject();
        return std::make_shared<CHideSet>(CollectProjectsToHide(manager, reference));
      },
      [this, name](std::shared_ptr<CHideSet> set) {
        unsetCursor();
        if (set->projects.empty()) return;
        // Asked before the display is suspended, so a No can simply return.
        if (set->AnyCheckedOut() && TellEdit(kStringHideRelatedAsk, {name}, kBoxYesNoWarningNo) != kIdYes) return;
        SuspendDisplay();
        // No parent is passed, since the parent may itself be among the projects hidden; the
        // database entry takes the selection.
        HideAndReport(*set, true, [this](int32_t count) { FinishHiding(-1, -1, count, kStringHiddenOneRelated, {}); });
      });
}

// Starts from the visible root projects, takes out what the reference is related to or lies under,
// and adds the siblings met on the way up. With roots R and S, R holding A and B, and A holding P
// and Q, a P without branches gives S, Q and B.
CProjectView::CHideSet CProjectView::CollectUnrelatedProjects(CClientDataManager* manager, CProjectEntity* reference) {
  CHideSet set;
  CDatabaseInterface* database = manager != nullptr ? manager->GetDatabaseInterface() : nullptr;
  if (database == nullptr || reference == nullptr) return set;
  (void)reference->EnsureLoaded();
  const auto takesPart = [](const CProjectEntity* p) { return p->IsBranchBaseOrBranch() || p->IsWorkspace(); };
  // A project inside a branch or workspace is judged by that ancestor, so its neighbours within
  // the branch are not hidden. Without such an ancestor the reference stays as it is.
  if (!takesPart(reference)) {
    if (CProjectEntity* ancestor = reference->FindBranchAncestor()) reference = ancestor;
  }
  std::vector<CProjectEntity*> candidates;
  for (const auto& root : database->GetRootProjects()) {
    if (root->IsVisible()) candidates.push_back(root.get());
  }
  const auto drop = [&candidates](const CProjectEntity* p) {
    candidates.erase(std::remove(candidates.begin(), candidates.end(), p), candidates.end());
  };
  std::vector<CProjectEntity*> listed;
  if (takesPart(reference)) {
    // As for hiding related projects, a plain branch is looked up through its base, so its sister
    // branches count as related. The reference itself stays the branch, because the climb below
    // follows its own path.
    CProjectEntity* listedFor = reference;
    if (reference->branch != 0 && reference->branchBase == 0) {
      if (CProjectEntity* base = reference->FindBaseProject()) listedFor = base;
    }
    std::vector<int64_t> ids;
    uint8_t base = 0;
    if (manager->GetHideSet(listedFor->GetEntityId(), &ids, &base)) {
      for (const int64_t id : ids) {
        if (CProjectEntity* p = manager->FindProjectById(id)) listed.push_back(p);
      }
    }
    for (const CProjectEntity* p : listed) {
      // Climbs to the root because the candidates are still root projects only: for a related
      // project at R/A/P it is R that has to go, or hiding R would hide P as well.
      for (const CProjectEntity* a = p; a != nullptr; a = a->parent) drop(a);
    }
  } else {
    // Without any branch relation only the reference's own ancestors are protected. The reference
    // itself is taken out further down.
    for (const CProjectEntity* a = reference->parent; a != nullptr; a = a->parent) drop(a);
  }
  // Handles one level per round, from the reference up to its root. The list of related projects
  // goes along so that none of them is added as a sibling.
  for (CProjectEntity* p = reference; p != nullptr; p = p->parent) AddUnrelatedSiblings(p, listed, candidates);
  // A root project without branches is still among the candidates here, as the loop over its
  // ancestors didn't reach it.
  drop(reference);
  for (CProjectEntity* p : candidates) set.Add(p);
  set.FetchCheckOuts();
  return set;
}

void CProjectView::AddUnrelatedSiblings(CProjectEntity* project, const std::vector<CProjectEntity*>& listed,
                                        std::vector<CProjectEntity*>& into) {
  // A root project has no parent to supply siblings; the other roots are already among the
  // caller's candidates.
  CProjectEntity* parent = project->parent;
  if (parent == nullptr) return;
  (void)parent->EnsureLoaded();
  for (const auto& child : parent->GetSubprojects()) {
    CProjectEntity* sibling = child.get();
    // Left out are the project on the path itself, hidden ones, related ones and those already
    // collected.
    if (sibling == project || !sibling->IsVisible() || Contains(listed, sibling) || Contains(into, sibling)) continue;
    into.push_back(sibling);
  }
}

void CProjectView::OnHideUnrelatedProjects() {
  CClientDataManager* manager = GetDataManager();
  CProjectEntity* project = GetSelectedProject();
  if (GetFrame() == nullptr || manager == nullptr || project == nullptr) return;
  RegisterProjectEditStrings();
  CDatabaseInterface* database = project->databaseInterface;
  const int64_t databaseId = project->GetDatabaseId();
  // The parent lies on the path to the selected project and not beside it, so it is a fitting
  // selection once the others are hidden.
  const int64_t parentId = project->parent != nullptr ? project->parent->GetEntityId() : -1;
  setCursor(Qt::WaitCursor);
  Request<std::shared_ptr<CHideSet>>(
      [manager, database, project] {
        manager->SetDatabaseInterface(database);
        CProjectEntity* reference = project;
        if (project->branch != 0 && project->branchBase == 0) reference = project->FindBaseProject();
        // A branch whose base is gone has nothing to be unrelated to.
        if (reference == nullptr) return std::shared_ptr<CHideSet>();
        return std::make_shared<CHideSet>(CollectUnrelatedProjects(manager, reference));
      },
      [this, databaseId, parentId](std::shared_ptr<CHideSet> set) {
        unsetCursor();
        if (set == nullptr) return;
        // Unlike the other two hide commands this one says so when it finds nothing, since the
        // user can't tell from the selected project whether it has unrelated neighbours.
        if (set->projects.empty()) {
          (void)TellEdit(kStringHiddenNone, {}, kBoxInformation);
          return;
        }
        if (set->AnyCheckedOut() && TellEdit(kStringHideUnrelatedAsk, {}, kBoxYesNoStopNo) != kIdYes) {
          (void)TellEdit(kStringHiddenNone, {}, kBoxInformation);
          return;
        }
        SuspendDisplay();
        // With false, a project is skipped only if it is already hidden itself; its ancestors are
        // not looked at.
        HideAndReport(*set, false, [this, databaseId, parentId](int32_t count) {
          FinishHiding(databaseId, parentId, count, kStringHiddenOneRelated, {});
        });
      });
}

// --- Show Project (6192) -------------------------------------------------------------------------------

void CProjectView::OnShowProject() {
  CMainFrame* frame = GetFrame();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || manager == nullptr) return;
  const CProjectEntity* selected = GetSelectedProject();
  // Noted as an id before the dialog opens, since the entity may have been replaced by the time it
  // closes. -1 stands for no selection.
  const int64_t selectedId = selected != nullptr ? selected->GetEntityId() : -1;
  const int64_t databaseId = selected != nullptr ? selected->GetDatabaseId() : manager->GetDatabaseId();
  CShowProjectDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProjectView(this);
  // Each of the three ways out below leads to ResumeDisplay, the last one through a request.
  SuspendDisplay();
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  // A project chosen in the dialog becomes the new selection and takes precedence over the one
  // from before.
  if (CProjectEntity* shown = dialog.GetResultProject()) {
    ResumeDisplay(shown);
    return;
  }
  if (selectedId == -1) {
    ResumeDisplay(nullptr);
    return;
  }
  // Without a result the former selection returns, looked up anew by id. If its database or the
  // project is no longer found, null resumes the display with an empty file pane.
  Request<CProjectEntity*>(
      [manager, databaseId, selectedId]() -> CProjectEntity* {
        CDatabaseInterface* database = manager->FindDatabaseInterface(databaseId);
        if (database == nullptr) return nullptr;
        manager->SetDatabaseInterface(database);
        return manager->FindProjectById(selectedId);
      },
      [this](CProjectEntity* again) { ResumeDisplay(again); });
}
