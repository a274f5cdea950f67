// The project view's commands that make things in the repository or set
// where a project lives locally: create workspace, project, label and back
// label, set working folder, add new, and properties.
#include <QDir>
#include <memory>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/app/SetWorkingFolderDialog.h"
#include "client/browser/AddProjectTreeDialog.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/CreateProjectDialog.h"
#include "client/browser/CreateWorkspaceDialog.h"
#include "client/browser/DatabasePropertiesDialog.h"
#include "client/browser/LabelDialog.h"
#include "client/browser/ProgressIndicatorEvent.h"
#include "client/browser/ProjectPropertiesDialog.h"
#include "client/browser/ProjectView.h"
#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/ChangeSet.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "gui/GuiText.h"
#include "platform/Clock.h"
#include "platform/Folder.h"
#include "platform/gui/UserPrompts.h"

namespace {

// These numbers serve as both command ids and caption ids: AddCreateCommands passes the same value
// to Commands().Add and to BrowserCaption, so changing one also changes where its caption is
// looked up.
constexpr int kCommandCreateWorkspace = 6057;
constexpr int kCommandCreateProject = 6056;
constexpr int kCommandCreateLabel = 6055;
constexpr int kCommandCreateBackLabel = 6054;
constexpr int kCommandSetWorkingFolder = 6184;
constexpr int kCommandAddNew = 6000;
constexpr int kCommandProperties = 6177;

// Message texts. The arguments given to Tell must come in the order of the placeholders in the
// text, so a changed text needs its calls checked too.
constexpr int32_t kStringProjectClash = 8207;
constexpr int32_t kStringProjectNotCreated = 8208;
constexpr int32_t kStringLabelNotCreated = 8555;
constexpr int32_t kStringCheckedOutMany = 8739;
constexpr int32_t kStringCheckedOutOne = 8740;
constexpr int32_t kStringTreeCancelled = 8020;
constexpr int32_t kStringTreeFilesFailed = 8021;
constexpr int32_t kStringTreeProjectsFailed = 8022;
constexpr int32_t kStringTreeBothFailed = 8023;
constexpr int32_t kStringTreeNothingFound = 8024;
constexpr int32_t kStringTreeAdded = 8025;
constexpr int32_t kStringTreeTargetExists = 8027;
constexpr int32_t kStringGathering = 8365;
constexpr int32_t kStringAddingFile = 8632;
constexpr int32_t kStringAddTreeTitle = 8633;
constexpr int kCommandAddProjectTree = 6008;
// Used with Tell where the answer matters; the caller compares the result with kIdYes.
constexpr uint32_t kBoxYesNoWarning = 0x34;

// The message of id with each "%s" or "%ld" in turn filled, over owner.
int Tell(CMainFrame* frame, QWidget* owner, int32_t id, std::initializer_list<QString> arguments, uint32_t type) {
  // Without a frame no box appears and the answer is 0, so a caller that asks a question must test
  // for the answer it wants, not for the one it fears.
  if (frame == nullptr) return 0;
  // Number placeholders are first turned into text placeholders so that one left-to-right pass
  // fills both kinds. That is why callers pass counts through QString::number.
  const QString text = FillTextArguments(BrowserQText(id).replace(QStringLiteral("%ld"), QStringLiteral("%s")), arguments);
  return frame->ShowMessage(owner, FromQString(text, false), type);
}

// Low and High split a 64-bit time into the two 32-bit halves that CreateLabel takes. For
// 0x0000000180000000 High gives 1 and Low gives the bits 0x80000000, which read as a negative
// int32_t; whoever joins them again must treat the low half as unsigned or the high half comes out
// wrong.
int32_t Low(QVFileTime time) { return static_cast<int32_t>(time & 0xFFFFFFFFU); }
int32_t High(QVFileTime time) { return static_cast<int32_t>(time >> 32U); }

}  // namespace

// Binds each command id to a handler and to a rule that decides whether it is enabled. The lambdas
// hold a bare this, so the command table must not call them after the view is gone.
void CProjectView::AddCreateCommands() {
  const auto add = [this](int id, std::function<void()> handler, CCommandTable::Rule rule) {
    QAction* action = Commands().Add(id, std::move(handler), std::move(rule));
    action->setText(BrowserCaption(id));
    action->setIconText(BrowserCaption(id));
  };
  add(kCommandAddNew, [this] { OnAddNew(); }, [this] { return OnUpdateAddNew(); });
  add(kCommandAddProjectTree, [this] { OnAddProjectTree(); }, [this] { return OnUpdateAddProjectTree(); });
  // Both label commands use the same rule; they differ only in the dialog and in where the label's
  // time comes from.
  add(kCommandCreateBackLabel, [this] { OnCreateBackLabel(); }, [this] { return OnUpdateCreateLabel(); });
  add(kCommandCreateLabel, [this] { OnCreateLabel(); }, [this] { return OnUpdateCreateLabel(); });
  add(kCommandCreateProject, [this] { OnCreateProject(); }, [this] { return OnUpdateCreateProject(); });
  add(kCommandCreateWorkspace, [this] { OnCreateWorkspace(); }, [this] { return OnUpdateCreateWorkspace(); });
  add(kCommandProperties, [this] { OnProperties(); }, [this] { return OnUpdateProperties(); });
  add(kCommandSetWorkingFolder, [this] { OnSetWorkingFolder(); }, [this] { return OnUpdateSetWorkingFolder(); });
  // Create Project, Create Workspace and Properties get no key here.
  Commands().SetKey(kCommandAddNew, Qt::Key_A, Qt::ControlModifier);
  Commands().SetKey(kCommandCreateBackLabel, Qt::Key_B, Qt::ControlModifier);
  Commands().SetKey(kCommandCreateLabel, Qt::Key_L, Qt::ControlModifier);
  Commands().SetKey(kCommandSetWorkingFolder, Qt::Key_W, Qt::ControlModifier);
  Commands().SetKey(kCommandAddProjectTree, Qt::Key_T, Qt::ControlModifier);
}

// --- rules ------------------------------------------------------------------------------------

bool CProjectView::HasFullAccessToSelectedDatabase() const {
  // A selected database is asked first; otherwise the database of the selected project decides.
  // With neither selected the answer is false. Only access level 0 counts as full access.
  const CDatabaseInterface* database = GetSelectedDatabase();
  if (database == nullptr) {
    const CProjectEntity* project = GetSelectedProject();
    database = project != nullptr ? project->databaseInterface : nullptr;
  }
  return database != nullptr && database->GetAccessLevel() == 0;
}

// The null test on project has to stay ahead of the calls on it, since the && chain stops there.
// HasFullAccessToSelectedDatabase may come earlier because it copes with a missing selection
// itself.
CCommandState CProjectView::OnUpdateCreateWorkspace() const {
  const CProjectEntity* project = GetSelectedProject();
  return {AreFrameCommandsEnabled() && IsCurrentDatabaseAvailable() && GetDataManager() != nullptr &&
              HasFullAccessToSelectedDatabase() && project != nullptr && project->IsWritable() &&
              !project->IsWorkspace() && !project->IsMergeInProgress() && !project->IsCommittedFeature() &&
              !project->HasBranchBlockAncestor() && !project->HasBranchBlockDescendant(),
          false};
}

CCommandState CProjectView::OnUpdateCreateProject() const {
  // Add Project Tree shares this rule.
  bool allowed = AreFrameCommandsEnabled() && IsCurrentDatabaseAvailable() && IsSelectedDatabaseOnline();
  // With a project selected the new one becomes its child, so the rights on that project count.
  // Without one it becomes a root project, which needs a selected database and full access to it.
  if (GetSelectedProject() != nullptr) {
    allowed = allowed && CanModifySelectedProject(true) && HasFullAccessToSelectedProject();
  } else {
    allowed = allowed && GetSelectedDatabase() != nullptr && HasFullAccessToSelectedDatabase();
  }
  return {allowed, false};
}

CCommandState CProjectView::OnUpdateCreateLabel() const {
  const CProjectEntity* project = GetSelectedProject();
  return {AreFrameCommandsEnabled() && project != nullptr && IsSelectedProjectWritable() &&
              !project->IsMergeInProgress() && !project->IsCommittedFeature(),
          false};
}

// This rule doesn't look at checked-out files. OnSetWorkingFolder counts them through a request
// and refuses there, so an enabled command can still end in a message.
CCommandState CProjectView::OnUpdateSetWorkingFolder() const {
  return {AreFrameCommandsEnabled() && GetSelectedProject() != nullptr, false};
}

// Unlike Create Project, this needs a selected project that already has a working folder; a
// database alone is not enough.
CCommandState CProjectView::OnUpdateAddNew() const {
  const CProjectEntity* project = GetSelectedProject();
  return {AreFrameCommandsEnabled() && IsCurrentDatabaseAvailable() && GetDataManager() != nullptr &&
              project != nullptr && CanModifySelectedProject(true) && HasFullAccessToSelectedProject() &&
              project->HasWorkingFolder(),
          false};
}

// Either kind of selection will do; OnProperties then picks the sheet, with the project taking
// precedence.
CCommandState CProjectView::OnUpdateProperties() const {
  return {AreFrameCommandsEnabled() && (GetSelectedProject() != nullptr || GetSelectedDatabase() != nullptr) &&
              IsSelectedDatabaseOnline(),
          false};
}

// --- Create Workspace (6057) --------------------------------------------------------------------

void CProjectView::OnCreateWorkspace() {
  // The dialog hands back the finished workspace through GetNewWorkspace; this handler only
  // selects it and tells the listeners that the project changed.
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  if (frame == nullptr || project == nullptr) return;
  CCreateWorkspaceDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProjectView(this);
  dialog.SetParentBranch(project);
  // Painting of the tree is off for as long as the dialog runs. There must be no early return
  // between here and the matching setUpdatesEnabled(true), or the tree would stay frozen on
  // screen.
  m_tree->setUpdatesEnabled(false);
  const int answer = GuiEnvironment().Prompts().RunDialog(dialog);
  // Availability is tested again because the state checked by the command's rule may have changed
  // while the dialog was open. The other dialogs that lead to repository work here do the same.
  if (answer == kIdOk && IsCurrentDatabaseAvailable() && dialog.GetNewWorkspace() != nullptr) {
    (void)SelectProject(dialog.GetNewWorkspace());
    emit fileProjectChanged(m_fileViewProject);
  }
  m_tree->setUpdatesEnabled(true);
  m_tree->viewport()->update();
}

// --- Create Project (6056) ------------------------------------------------------------------------

void CProjectView::OnCreateProject() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* parent = GetSelectedProject();
  // A null parent means a root project in the selected database. With a project selected, its own
  // database is used instead.
  CDatabaseInterface* database = parent != nullptr ? parent->databaseInterface : GetSelectedDatabase();
  if (frame == nullptr || database == nullptr) return;
  CCreateProjectDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetParentProject(parent);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) return;
  const CCoreString name = dialog.GetName();
  const CCoreString description = dialog.GetDescription();
  CChangeSet* changeSet = dialog.GetChangeSet();
  if (name.IsEmpty()) return;
  const QString where = parent != nullptr ? ToQString(parent->name) : ToQString(database->GetName());
  // The parent is remembered by ids as well as by pointer, so its tree entry can be looked up
  // afresh once the request is done. A parentId of -1 stands for no parent.
  const int64_t databaseId = database->GetDatabaseId();
  const int64_t parentId = parent != nullptr ? parent->GetEntityId() : -1;
  // Carries the outcome from the work function to the one that updates the view. A clash and a
  // null project are kept apart because each has its own message.
  struct CMade {
    bool clash = false;
    CProjectEntity* project = nullptr;
    Counts counts;
  };
  // The first function does the repository work and the second gets its result and updates the
  // tree. Both capture the dialog's values by copy, so neither depends on this function's locals.
  Request<std::shared_ptr<CMade>>(
      [parent, database, name, description, changeSet] {
        auto made = std::make_shared<CMade>();
        // The name is looked up only where the project would go: among the parent's children, or
        // among the database's root projects. On a clash the work ends before a change set is
        // activated, so there is nothing to undo.
        made->clash = parent != nullptr ? parent->FindSubprojectByName(name) != nullptr
                                        : database->FindRootProjectByName(name, true) != nullptr;
        if (made->clash) return made;
        if (changeSet != nullptr) (void)database->SetActiveChangeSet(changeSet);
        int32_t result = -1;
        const QVFileTime now = PlatformGetSystemFileTime();
        // Mind the argument order: CreateSubproject takes the description before the time,
        // CreateRootProject the time before the description.
        made->project = parent != nullptr ? parent->CreateSubproject(name, description, now, &result)
                                          : database->CreateRootProject(name, now, description, &result);
        // Whatever the outcome: a change set left active would collect the
        // next command's work.
        (void)database->ClearActiveChangeSet();
        if (made->project != nullptr) {
          // The counts are gathered into the result here and handed to the view by StoreCounts in
          // the second function. The parent is fetched again too, after its branch flags are
          // refreshed.
          FetchProject(made->project, made->counts);
          if (parent != nullptr) {
            (void)parent->RefreshBranchStateFlags();
            FetchProject(parent, made->counts);
          }
        }
        return made;
      },
      [this, name, where, databaseId, parentId](std::shared_ptr<CMade> made) {
        if (made->clash) {
          (void)Tell(GetFrame(), this, kStringProjectClash, {ToQString(name), where}, kMbIconError);
          return;
        }
        // Stored before the tree entries are made visible, so the view already holds the counts
        // for the new project and its parent.
        StoreCounts(made->counts);
        CProjectTreeControlEntry* parentEntry =
            parentId != -1 ? FindEntryById(databaseId, parentId) : nullptr;
        // A root project has no parent entry, so with parentId -1 a null parentEntry is expected.
        // With any other id the entry must still be in the tree.
        bool shown = made->project != nullptr && (parentId == -1 || parentEntry != nullptr);
        if (shown) {
          (void)EnsureProjectVisible(made->project, false);
          // The project counts as shown only once it really has a tree item, which the selection
          // at the end relies on.
          shown = FindTreeItem(made->project) != nullptr;
        }
        if (!shown) {
          (void)Tell(GetFrame(), this, kStringProjectNotCreated, {ToQString(name)}, kMbIconError);
          return;
        }
        // The parent may have had no children until now, so its indicator is updated before its
        // item is expanded. Its item handle can be null and is tested first.
        if (parentEntry != nullptr) {
          parentEntry->UpdateChildIndicator();
          if (parentEntry->GetItemHandle() != nullptr) parentEntry->GetItemHandle()->setExpanded(true);
          (void)m_tree->RefreshProjectState(parentEntry->GetProject());
        }
        (void)SelectProject(made->project);
      });
}

// --- Create Label (6055) and Create Back Label (6054) ------------------------------------------------

void CProjectView::OnCreateLabel() { CreateLabelOnSelectedProject(false); }

void CProjectView::OnCreateBackLabel() { CreateLabelOnSelectedProject(true); }

// Shared body of both label commands. The flag back picks the dialog class and the source of the
// time; the rest of the path is the same.
void CProjectView::CreateLabelOnSelectedProject(bool back) {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || project == nullptr || manager == nullptr) return;
  // Held through the base class so that the setup calls and the reading of the results are written
  // once for both dialogs.
  std::unique_ptr<CLabelDialog> dialog;
  if (back) {
    dialog = std::make_unique<CBackLabelDialog>(this);
  } else {
    dialog = std::make_unique<CLabelDialog>(CLabelDialog::kCreateTemplate, this);
  }
  dialog->SetOwnerFrame(frame);
  dialog->SetView(this);
  dialog->SetProject(project);
  dialog->SetUserName(manager->GetUserName());
  if (!back) dialog->SetLabelTime(PlatformGetSystemFileTime());
  if (GuiEnvironment().Prompts().RunDialog(*dialog) != kIdOk || !IsCurrentDatabaseAvailable()) return;
  const CCoreString name = dialog->GetName();
  const CCoreString comment = dialog->GetDescription();
  // An ordinary label takes the clock again after the dialog closes: opened at 10:00 and confirmed
  // at 10:05, it is stamped 10:05, not the time given to the dialog. A back label keeps the time
  // chosen in the dialog.
  const QVFileTime time = back ? dialog->GetLabelTime() : PlatformGetSystemFileTime();
  const QString projectName = ToQString(project->name);
  // A null result from CreateLabel is the only sign of failure that reaches the second function.
  // The project's name was copied beforehand for that message.
  Request<bool>([project, name, comment, time] { return project->CreateLabel(name, comment, Low(time), High(time)) != nullptr; },
                [this, projectName](bool made) {
                  if (!made) (void)Tell(GetFrame(), this, kStringLabelNotCreated, {projectName}, kMbIconError);
                });
}

// --- Set Working Folder (6184) --------------------------------------------------------------------

void CProjectView::OnSetWorkingFolder() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  if (frame == nullptr || project == nullptr) return;
  // Without a working folder the count is taken as 0 and the project is not asked, so a first
  // working folder can always go on to the dialog.
  const bool hasFolder = project->HasWorkingFolder();
  Request<int32_t>([project, hasFolder] { return hasFolder ? project->GetCheckedOutByCurrentUserCount() : 0; },
                   [this, frame, project](int32_t held) {
                     // The selection may have changed while the files were counted. Comparing the
                     // pointers first drops the command quietly and keeps the dialog from opening
                     // for a project that is no longer selected.
                     if (GetSelectedProject() != project) return;
                     // One file and several files have separate texts; only the second takes a
                     // number. With 3 files held, the box is filled with "3" and the folder stays
                     // as it was.
                     if (held == 1) {
                       (void)Tell(frame, this, kStringCheckedOutOne, {}, kMbIconError);
                       return;
                     }
                     if (held > 1) {
                       (void)Tell(frame, this, kStringCheckedOutMany, {QString::number(held)}, kMbIconError);
                       return;
                     }
                     CSetWorkingFolderDialog dialog(this);
                     dialog.SetOwnerFrame(frame);
                     dialog.SetProject(project);
                     if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) {
                       return;
                     }
                     (void)project->SetAndStoreWorkingFolder(dialog.GetFolder());
                     (void)frame->SaveSessionOptions();
                     // Sent after the folder has been stored, so listeners that read the project
                     // see the new one.
                     emit fileProjectChanged(m_fileViewProject);
                     (void)ShowSelectionInStatusBar();
                   });
}

// --- Add New Projects and Files (6000) ------------------------------------------------------------

void CProjectView::OnAddNew() { (void)AddNewToSelectedProject(nullptr, false); }

// --- Properties (6177) ---------------------------------------------------------------------------------

void CProjectView::OnProperties() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr) return;
  // A selected project wins over a selected database, and with neither nothing opens.
  if (CProjectEntity* project = GetSelectedProject()) {
    CProjectPropertiesDialog sheet(this);
    sheet.SetMainFrame(frame);
    sheet.SetProjectView(this);
    sheet.SetProject(project);
    (void)GuiEnvironment().Prompts().RunDialog(sheet);
  } else if (GetSelectedDatabase() != nullptr) {
    CDatabasePropertiesDialog sheet(this);
    sheet.SetMainFrame(frame);
    (void)GuiEnvironment().Prompts().RunDialog(sheet);
  }
}

// --- Add Project Tree (6008) -------------------------------------------------------------------------

CCommandState CProjectView::OnUpdateAddProjectTree() const { return OnUpdateCreateProject(); }

// Runs in stages: the dialog, a request that looks for a project of the same name, a question if
// there is one, a second request that walks the folder, then the report and the tree update. Each
// stage starts only from the end of the one before.
void CProjectView::OnAddProjectTree() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* target = GetSelectedProject();
  CDatabaseInterface* database = target != nullptr ? target->databaseInterface : GetSelectedDatabase();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || database == nullptr || manager == nullptr) return;
  const CCoreString targetName = target != nullptr ? target->name : database->GetName();
  // The dialog's starting folder is the source folder remembered in the options if there is one,
  // else the target's effective working folder, else the home folder.
  CCoreString folder = target != nullptr ? target->effectiveWorkingFolder : CCoreString();
  if (folder.IsEmpty()) folder = CCoreString(PlatformGetHomeFolder().c_str());
  CClientInterfaceOptions* options = frame->GetClientOptions();
  if (options != nullptr && !options->GetAddProjectTreeSourceFolder().IsEmpty()) {
    folder = options->GetAddProjectTreeSourceFolder();
  }
  if (targetName.IsEmpty() || folder.IsEmpty()) return;
  CAddProjectTreeDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetTargetName(targetName);
  dialog.SetDefaultFolder(folder);
  dialog.SetTargetProject(target);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) return;
  // Cleaning resolves "." and ".." so that the last component is a real name: "/src/lib/../app/"
  // becomes "/src/app", and the top project is then called "app".
  QString walked = QDir::cleanPath(ToQString(dialog.GetSourceFolder()));
  if (walked.isEmpty()) return;
  // The walk names the top project after the folder's last component: it
  // gets the folder without the separator that option 16 keeps.
  while (walked.size() > 1 && walked.endsWith('/')) walked.chop(1);
  // walked goes to the walk without a trailing separator, source to the options and the report
  // with one: "/src/app" and "/src/app/". The test keeps "/" from becoming "//".
  const QString source = walked.endsWith('/') ? walked : walked + '/';
  // Remembered as soon as the dialog is confirmed, so it stays the next default even if the user
  // then declines the question below.
  if (options != nullptr) (void)options->SetAddProjectTreeSourceFolder(FromQString(source, true));
  // Shared because the walk and the report, which run in separate functions, both need it: the
  // walk gets a bare pointer and the report reads its counters afterwards.
  auto parameters = std::make_shared<CAddFolderToProjectParameters>();
  parameters->targetProject = target;
  parameters->folder = FromQString(walked, true);
  parameters->patterns = dialog.GetFilePattern();
  parameters->patternMode =
      dialog.IsExcludeMode() ? CAddFolderToProjectParameters::kModeExclude : CAddFolderToProjectParameters::kModeInclude;
  parameters->includeEmptyFolders = dialog.GetIncludeEmptyFolders() ? 1 : 0;
  CChangeSet* changeSet = dialog.GetChangeSet();
  // The walk adds into the project named after the folder's last component.
  const CCoreString topName(FromQString(QDir(walked).dirName(), true));
  const int64_t databaseId = database->GetDatabaseId();
  const int64_t targetId = target != nullptr ? target->GetEntityId() : -1;
  Request<bool>(
      [target, database, topName] {
        return target != nullptr ? target->FindSubprojectByName(topName) != nullptr
                                 : database->FindRootProjectByName(topName, true) != nullptr;
      },
      [this, parameters, database, changeSet, topName, source, databaseId, targetId](bool exists) {
        const QString name = ToQString(topName);
        // Anything but Yes stops the command before a file is added. The message names the project
        // twice, hence the repeated argument.
        if (exists && Tell(GetFrame(), this, kStringTreeTargetExists, {name, name}, kBoxYesNoWarning) != kIdYes) {
          return;
        }
        // The target's entry may have left the tree while the request or the question was pending.
        // For a root project, with targetId -1, there is no entry to look for.
        if (targetId != -1 && FindEntryById(databaseId, targetId) == nullptr) return;
        // The parameters and the progress display receive only a bare pointer to this event. The
        // copy captured by the final function keeps it alive through the walk, so that capture
        // must stay.
        auto event = std::make_shared<CProgressIndicatorEvent>();
        event->SetOwnerView(this);
        parameters->progressNotifier = event.get();
        (void)BeginProgress(kStringAddTreeTitle, event.get(), nullptr);
        SetProgressText(kStringGathering);
        Request<CProjectEntity*>(
            [this, parameters, database, changeSet] {
              // The scan comes first because its count sets the progress range; until then only
              // the gathering text shows. A count of 120 gives a range of 120 before the first
              // file is added.
              const int32_t count = parameters->ScanFolder();
              parameters->fileCount = count;
              (void)parameters->StartTreeWalk();
              SetProgressRange(count);
              SetProgressText(kStringAddingFile);
              // The change set is active just for the walk, and only if one was chosen in the
              // dialog; setting and clearing belong together.
              if (changeSet != nullptr) (void)database->SetActiveChangeSet(changeSet);
              CProjectEntity* made = database->AddFolderTree(parameters.get());
              if (changeSet != nullptr) (void)database->ClearActiveChangeSet();
              if (parameters->targetProject != nullptr) {
                (void)parameters->targetProject->RefreshBranchStateFlags();
                // The totals of the target and of the new top project are read again after the
                // walk. Either pointer can be null: the target for a root project, the top project
                // when the walk returned none.
                RefetchTotals(parameters->targetProject);
              }
              if (made != nullptr) RefetchTotals(made);
              return made;
            },
            [this, parameters, event, name, source, databaseId, targetId](CProjectEntity* made) {
              (void)HideProgress();
              // The report reads the counters and the cancelled state while parameters and event
              // are still held by this function.
              ReportAddedTree(*parameters, made, event->IsCancelled(), source);
              (void)EndProgress();
              // The entry is looked up by id again, because time has passed and the report has
              // itself changed the tree.
              if (CProjectTreeControlEntry* entry = targetId != -1 ? FindEntryById(databaseId, targetId) : nullptr) {
                (void)AddMissingSubprojectEntries(entry->GetProject(), true);
              }
              (void)SaveFileVersionCache();
            });
      });
}

void CProjectView::ReportAddedTree(const CAddFolderToProjectParameters& parameters, CProjectEntity* made,
                                   bool cancelled, const QString& source) {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr) return;
  // A null project while logged in means the folder gave nothing to add. When not logged in no
  // message appears, since the null then says nothing about the folder.
  if (made == nullptr) {
    if (GetDataManager() != nullptr && GetDataManager()->IsLoggedIn()) {
      (void)Tell(frame, this, kStringTreeNothingFound, {source}, kMbIconError);
    }
    return;
  }
  const QString projects = QString::number(parameters.addedProjects);
  const QString files = QString::number(parameters.addedFiles);
  const QString name = ToQString(made->name);
  const QString failedProjects = QString::number(parameters.failedProjects);
  const QString failedFiles = QString::number(parameters.failedFiles);
  // Cancelling takes precedence over the failure counts. Otherwise the two counts pick the text:
  // with 12 projects and 40 files added, 0 failed projects and 3 failed files,
  // kStringTreeFilesFailed is filled with 12, 40, the name and 3.
  if (cancelled) {
    (void)Tell(frame, this, kStringTreeCancelled, {}, kMbIconInformation);
  } else if (parameters.failedProjects == 0 && parameters.failedFiles == 0) {
    (void)Tell(frame, this, kStringTreeAdded, {projects, files, name}, kMbIconInformation);
  } else if (parameters.failedProjects == 0) {
    (void)Tell(frame, this, kStringTreeFilesFailed, {projects, files, name, failedFiles}, kMbIconInformation);
  } else if (parameters.failedFiles == 0) {
    (void)Tell(frame, this, kStringTreeProjectsFailed, {projects, files, name, failedProjects}, kMbIconInformation);
  } else {
    (void)Tell(frame, this, kStringTreeBothFailed, {projects, files, name, failedProjects, failedFiles},
               kMbIconInformation);
  }
  // If nothing was added, the tree and the working folder stay untouched. Otherwise, even after a
  // cancel, the top project's entry is removed and shown anew, so it is rebuilt with what was
  // added.
  if (parameters.addedProjects == 0 && parameters.addedFiles == 0) return;
  (void)RemoveProjectEntry(made);
  (void)EnsureProjectVisible(made, false);
  // The source arrives with its trailing separator, so "/src/app/" is cut back to "/src/app"
  // before it becomes the top project's working folder. A lone "/" is kept.
  QString folder = source;
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  (void)made->SetAndStoreWorkingFolder(FromQString(folder, true));
  (void)frame->SaveSessionOptions();
  (void)SelectProject(made);
}
