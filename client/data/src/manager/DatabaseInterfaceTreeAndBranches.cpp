// The database interface's creation of branches, copies and workspaces,
// and the adding of a scanned local folder tree.
#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/ClientRequestWindow.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/EventNotify.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "manager/MessagePumpTimer.h"

namespace {

// kCopyNotLoaded is what CopyBranch reports when the server made the copy but it could not be
// brought into the cache.
constexpr int32_t kBranchNotAttempted = 4;
constexpr int32_t kCopyNotLoaded = 3;

// Progress events of the adding walk.
constexpr int32_t kEventFolder = 3;
constexpr int32_t kEventFile = 4;

void NotifyFolder(CEventNotify* notifier, CProjectEntity* target, const CCoreString& path) {
  if (notifier == nullptr) return;
  notifier->item = target;
  notifier->secondItem = 0;
  notifier->text = path;
  notifier->Notify(kEventFolder);
}

// Without a notifier the walk cannot be cancelled.
bool Cancelled(const CEventNotify* notifier) { return notifier != nullptr && !notifier->CanContinue(); }

// What the adding walk keeps across its levels.
struct SFolderTreeWalk {
  bool cancelled = false;
  // 230 answered 1: the activity is to be closed after the walk.
  bool activityOpen = false;
  // The project of the starting folder, once found or created.
  CProjectEntity* top = nullptr;
};

// One node of the adding walk: the node's project, null when the step
// ended without one or something below it failed.
CProjectEntity* AddFolderTreeStep(CDatabaseInterface& database, CAddFolderToProjectParameters* parameters,
                                  SFolderTreeWalk* walk) {
  // The walk's position lives in parameters: currentNode, targetProject and depth describe the
  // level being worked on. The recursion below changes them for each subfolder and puts them back,
  // so the caller must set them for the starting folder before the first step.
  CAddFolderTreeEntry* node = parameters->currentNode;
  if (!database.IsOnline() || parameters->folder.IsEmpty() || parameters->GetPatternText().IsEmpty() ||
      parameters->fileCount <= 0 || node == nullptr) {
    return nullptr;
  }
  CDataManager* owner = database.GetOwner();
  CClientDataServerInterface& server = owner->GetServerInterface();
  CEventNotify* notifier = parameters->progressNotifier;
  CProjectEntity* target = parameters->targetProject;
  const CCoreString projectName = GetFileNameWithExtension(node->path);

  CMessagePumpTimer pump(owner);
  NotifyFolder(notifier, target, node->path);
  if (Cancelled(notifier)) {
    // The null makes the level above count this folder as failed and stop.
    walk->cancelled = true;
    return nullptr;
  }
  // Only the starting folder records an activity, before a project is looked up or created, so
  // that one activity spans the whole tree. A missing target is sent as -1.
  if (parameters->depth == 0) {
    walk->activityOpen = server.RecordAddProjectTreeActivity(database.GetDatabaseId(),
                                                             target != nullptr ? target->GetEntityId() : -1,
                                                             node->path) == 1;
  }

  // An existing project of the same name is reused, so adding a folder again fills in what is
  // missing instead of making a second project.
  CProjectEntity* project = target != nullptr ? target->FindSubprojectByName(projectName)
                                              : database.FindRootProjectByName(projectName, true);
  NotifyFolder(notifier, target, node->path);
  bool createdHere = false;
  if (project == nullptr) {
    int32_t code = 3;
    if (target != nullptr) {
      // Creating below a project needs full access to that project; creating a root needs access
      // level 0. If the right is lacking, project stays null and is counted as failed below.
      if (target->HasFullAccess()) {
        project = target->CreateSubproject(projectName, CCoreString(), GetCurrentUtcFileTime(), &code);
      }
    } else if (database.GetAccessLevel() == 0) {
      project = database.CreateRootProject(projectName, GetCurrentUtcFileTime(), CCoreString(), &code);
    }
    if (project == nullptr) {
      ++parameters->failedProjects;
      return nullptr;
    }
    ++parameters->addedProjects;
    createdHere = true;
  }
  // Set before the access check, so AddFolderTree can finish and return the top project even when
  // this step ends with null.
  if (parameters->depth == 0) walk->top = project;
  if (!project->HasFullAccess()) return nullptr;

  bool failed = false;
  // The files' adds and first versions are in flight together, so that the
  // server makes many of them durable with one flush.
  CClientRequestWindow window(server);
  for (const CCoreString& fileName : node->files) {
    if (notifier != nullptr) {
      notifier->item = project;
      notifier->secondItem = 0;
      notifier->text = fileName;
      notifier->Notify(kEventFile);
      // A cancel stops the subfolders, not the remaining files.
      if (Cancelled(notifier)) walk->cancelled = true;
    }
    // A file the project already has is passed over; it gets no new version and counts neither as
    // added nor as failed.
    if (project->FindFileByName(fileName, true) == nullptr) {
      CCoreString localPath = node->path;
      AddTrailingPathSeparator(localPath);
      localPath += fileName;
      // The callback can run after this loop step has ended, so it holds its own copy of
      // localPath. It takes failed by reference, which requires the window to be drained before
      // failed is read or goes out of scope.
      project->AddFileInWindow(window, fileName, localPath, CCoreString(),
                               [parameters, localPath, &failed](CFileEntity* added, int32_t /*code*/) {
                                 if (added != nullptr) {
                                   (void)MakeFileReadOnly(localPath);
                                   ++parameters->addedFiles;
                                 } else {
                                   ++parameters->failedFiles;
                                   failed = true;
                                 }
                               });
    }
    pump.PumpWhenDue();
  }
  // Brings in the outstanding answers, so that the counters and failed are settled before the
  // subfolders start.
  window.Drain();

  // Kept to be restored after each child: at depth 0 each subfolder runs with depth 1 and this
  // project as its target, and then 0 and the old target return for the next one.
  CProjectEntity* const savedTarget = parameters->targetProject;
  const int32_t savedDepth = parameters->depth;
  for (const auto& subfolder : node->subfolders) {
    if (walk->cancelled) break;
    parameters->currentNode = subfolder.get();
    parameters->targetProject = project;
    parameters->depth = savedDepth + 1;
    CProjectEntity* child = AddFolderTreeStep(database, parameters, walk);
    parameters->currentNode = node;
    parameters->targetProject = savedTarget;
    parameters->depth = savedDepth;
    // One failed subfolder stops its remaining siblings, and the null returned here stops the
    // level above in the same way. Projects and files added up to then stay.
    if (child == nullptr) {
      failed = true;
      break;
    }
  }

  // Done only for a project created at this level and only after its subfolders, so nested levels
  // pop the innermost first.
  if (createdHere) server.PopChangeSetActivity(database.GetDatabaseId());
  database.ReloadProject(project);
  // Frees the contents loaded during the walk; the entity itself remains and is what the caller
  // gets.
  project->Unload();
  return failed ? nullptr : project;
}

}  // namespace

// --- branches, copies and workspaces ---------------------------------------------------------------

namespace {

// The common end of the three creations: the new project into the cache
// under parent (a root without one), the source's records and flags.
int32_t FinishBranchCreation(CDatabaseInterface& database, int64_t newId, CProjectEntity* source,
                             CProjectEntity* parent, int32_t loadFailure) {
  // Still -1 when the request filled in no new id.
  if (newId == -1) return kBranchNotAttempted;
  CProjectEntity* created = nullptr;
  if (parent != nullptr) {
    parent->EnsureLoaded();
    // A parent loaded just now already lists the new project.
    for (const auto& child : parent->GetSubprojects()) {
      if (child->GetEntityId() == newId) created = child.get();
    }
    if (created == nullptr) {
      std::unique_ptr<CProjectEntity> loaded = database.LoadProject(newId);
      if (loaded == nullptr) return loadFailure;
      // The raw pointer is taken before ownership moves into the parent's list; created is used to
      // the end of the function.
      created = loaded.get();
      if (!parent->AddSubprojectEntity(std::move(loaded))) return loadFailure;
    }
    database.RegisterProject(created);
    parent->ReleaseAccumulationData();
  } else {
    created = database.FindRootProjectById(newId);
    if (created == nullptr) {
      std::unique_ptr<CProjectEntity> loaded = database.LoadProject(newId);
      if (loaded == nullptr) return loadFailure;
      created = loaded.get();
      if (!database.AddRootProject(std::move(loaded))) return loadFailure;
    }
  }
  created->RecomputeWorkingFolder(true);
  // The source is refreshed as well, since its labels, branch records and flags can change when
  // something is branched from it.
  if (source != nullptr) {
    source->ReleaseAccumulationData();
    source->ReloadLabelsAndBranchRecords();
    source->RefreshBranchFlags();
  }
  created->ReleaseAccumulationData();
  created->RefreshBranchFlags();
  return 0;
}

}  // namespace

int32_t CDatabaseInterface::CreateBranch(CCreateBranchParameters* parameters) {
  if (parameters == nullptr || parameters->sourceProject == nullptr || parameters->branchLabel == nullptr ||
      !CanSend()) {
    return kBranchNotAttempted;
  }
  // Cleared first, so that an id left from an earlier use of the same parameters cannot pass for
  // the new project.
  parameters->newProjectId = -1;
  const int32_t result = m_owner->GetServerInterface().CreateBranch(m_databaseId, parameters);
  if (result != 0) return result;
  // The final 0 is the answer for a branch that exists on the server but could not be loaded into
  // the cache: the creation still counts as done.
  return FinishBranchCreation(*this, parameters->newProjectId, parameters->sourceProject, parameters->parentProject,
                              0);
}

int32_t CDatabaseInterface::CopyBranch(CCopyBranchParameters* parameters) {
  if (parameters == nullptr || parameters->sourceProject == nullptr || !CanSend()) return kBranchNotAttempted;
  parameters->newProjectId = -1;
  const int32_t result = m_owner->GetServerInterface().CopyBranch(m_databaseId, parameters);
  if (result != 0) return result;
  // Unlike the other two creations, a copy that cannot be loaded is reported, with 3.
  return FinishBranchCreation(*this, parameters->newProjectId, parameters->sourceProject, parameters->parentProject,
                              kCopyNotLoaded);
}

int32_t CDatabaseInterface::CreateWorkspace(CCreateWorkspaceParameters* parameters) {
  if (parameters == nullptr || parameters->sourceProject == nullptr || !CanSend()) return kBranchNotAttempted;
  parameters->newProjectId = -1;
  const int32_t result = m_owner->GetServerInterface().CreateWorkspace(m_databaseId, parameters);
  if (result != 0) return result;
  // A workspace is entered as a root project, hence the null parent.
  return FinishBranchCreation(*this, parameters->newProjectId, parameters->sourceProject, nullptr, 0);
}

// --- folder trees ----------------------------------------------------------------------------------------

CProjectEntity* CDatabaseInterface::AddFolderTree(CAddFolderToProjectParameters* parameters) {
  if (parameters == nullptr || !CanSend()) return nullptr;
  SFolderTreeWalk walk;
  // The step's own result is not used, because it is null after any failure below the top.
  // walk.top tells whether the starting project exists, and the counters in parameters tell how
  // the rest went.
  AddFolderTreeStep(*this, parameters, &walk);
  CClientDataServerInterface& server = m_owner->GetServerInterface();
  if (walk.top != nullptr) {
    server.FinishProjectTreeAdd(m_databaseId, walk.top);
    // The walk left the project unloaded; it is read again so that the caller gets it with its new
    // contents.
    walk.top->Unload();
    walk.top->EnsureLoaded();
  }
  // Closed whatever the walk gave, so that later changes are not filed
  // under the activity the walk opened.
  if (walk.activityOpen) server.FinishChangeSetActivity(m_databaseId);
  return walk.top;
}
