/*
 * Answers the engines' questions about projects, files and versions by plain id, so that they need
 * not hold the data layer's entities. Each id is turned into an entity through the data manager on
 * every call, the entity is asked, and the answer goes back as a value, an id or a copy in an out
 * parameter. The id -1 stands for "none" in both directions. Comparison and merge queries also
 * pass collectors that fill the engines' own containers, and long gets carry a notifier through
 * which the engine can cancel.
 */
#include "client/data/DataManagerEngineAdapter.h"

#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/EventNotify.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreTime.h"
#include "foundation/ReadOnlyTextFileManager.h"

namespace {

// A CEventNotify for the data layer's gets that asks the engine's progress
// object whether to cancel at every step.
class CProgressNotify : public CEventNotify {
 public:
  // The progress object is borrowed and may be null; the get then runs without a cancel question.
  explicit CProgressNotify(CEngineProgressInterface* progress) : m_progress(progress) {}
  ~CProgressNotify() override = default;
  // Ignores the code, since the only question is whether to stop. The answer is left in status,
  // and nothing here resets it, so one cancelled step marks this notifier for the rest of its
  // life.
  void OnNotify(int32_t /*code*/) override {
    if (m_progress != nullptr && m_progress->IsCancelled()) status = kStatusCancel;
  }

 private:
  CEngineProgressInterface* m_progress;
};

// Either the caller's own notifier behind a CEventNotifyProgress, or a
// notifier that forwards the cancel question.
class CNotifyFor {
 public:
  // Picks the notifier once, at construction. A null progress makes the dynamic_cast yield null
  // too, so the choice falls to m_own, as it does for a progress object of another type or one
  // whose GetNotify is null.
  explicit CNotifyFor(CEngineProgressInterface* progress) : m_own(progress) {
    auto* forwarding = dynamic_cast<CEventNotifyProgress*>(progress);
    m_notify = forwarding != nullptr && forwarding->GetNotify() != nullptr ? forwarding->GetNotify() : &m_own;
  }
  [[nodiscard]] CEventNotify* Get() const { return m_notify; }

 private:
  // Built in every case, even when the caller's notifier is used, so that m_notify has something
  // to fall back on.
  CProgressNotify m_own;
  // Not owned. It may point at m_own inside this same object, so the object must outlive the call
  // that uses Get, and a copy would still point into the one it was copied from.
  CEventNotify* m_notify;
};


}  // namespace

CEventNotifyProgress::~CEventNotifyProgress() = default;

// Only stores the text in the notifier; it does not signal it. The code goes separately through
// Notify.
void CEventNotifyProgress::SetText(const CCoreString& text) {
  if (m_notify != nullptr) m_notify->text = text;
}

void CEventNotifyProgress::Notify(int32_t code) {
  if (m_notify != nullptr) m_notify->Notify(code);
}

// Without a notifier there is nobody to ask, so the work counts as not cancelled.
bool CEventNotifyProgress::IsCancelled() { return m_notify != nullptr && m_notify->IsCancelled(); }

CDataManagerEngineAdapter::~CDataManagerEngineAdapter() = default;

// Filters out -1 before the lookup, so callers can pass on an id that another method returned as
// "none" without testing it first. Callers must expect null for an id the data manager does not
// find as well.
CProjectEntity* CDataManagerEngineAdapter::Project(int64_t projectId) {
  return projectId == -1 ? nullptr : m_manager.FindProjectById(projectId);
}

CFileEntity* CDataManagerEngineAdapter::File(int64_t fileId) {
  return fileId == -1 ? nullptr : m_manager.FindFileById(fileId);
}

// A version is reached through its file, so both ids have to be valid. The file is looked up
// first, and an unknown file or a version id of -1 ends in null, without a version search.
CFileVersionEntity* CDataManagerEngineAdapter::Version(int64_t fileId, int64_t versionId) {
  CFileEntity* file = File(fileId);
  return file != nullptr && versionId != -1 ? file->FindVersionById(versionId, true) : nullptr;
}

int64_t CDataManagerEngineAdapter::GetCurrentDatabaseId() { return m_manager.GetDatabaseId(); }

QVFileTime CDataManagerEngineAdapter::GetNameResolutionTime() { return m_manager.GetNameResolutionTime(); }

void CDataManagerEngineAdapter::SetNameResolutionTime(QVFileTime time) {
  m_manager.SetNameResolutionTime(time);
}

void CDataManagerEngineAdapter::ResetNameResolutionTime(int64_t projectId) {
  // An id that finds no project is not stopped here: the data manager then receives a null
  // project.
  m_manager.ResetNameResolutionTime(Project(projectId));
}

// --- server requests ------------------------------------------------------------------

int32_t CDataManagerEngineAdapter::CompareProjectTrees(int64_t projectId, int64_t otherId, int64_t thirdId,
                                                       QVFileTime windowStart, QVFileTime windowEnd, bool localOnly,
                                                       CHierarchyComparisonManager* manager) {
  // One code covers an unknown project, a missing manager and, for local comparisons, the results
  // that the mapping at the end does not name.
  constexpr int32_t kFailed = CHierarchyComparisonManager::kNoDataManager;
  CProjectEntity* project = Project(projectId);
  if (project == nullptr || manager == nullptr) return kFailed;
  bool any = false;
  // Hands each entry to the manager as it arrives. AddResult gets a plain pointer, and ownership
  // passes only when it returns true: the release afterwards keeps the unique_ptr from deleting an
  // entry the manager now holds. A refused entry is still owned here and is deleted on return,
  // with false as the answer to the data layer.
  auto collector = [&](std::unique_ptr<CClientHierarchyComparisonResultEntry> entry) {
    if (entry == nullptr || !manager->AddResult(entry.get())) return false;
    (void)entry.release();
    // Records that at least one entry was accepted, which the result code alone does not tell.
    any = true;
    return true;
  };
  // The end of the window travels as two halves, low and high, while the start goes as one 64-bit
  // value; keep the halves in this order.
  const int32_t result = m_manager.GetHierarchyComparison(project, otherId, thirdId, static_cast<int64_t>(windowStart),
                                                          FileTimeLow(windowEnd), FileTimeHigh(windowEnd), localOnly,
                                                          collector);
  // Only a local comparison has its codes translated; otherwise the data layer's result goes back
  // as it is.
  if (!localOnly) return result;
  // Success needs both a 0 and an accepted entry. For example, 0 with two entries gives kCompared,
  // while 0 with none falls through to the last line and gives kFailed, because 0 is not 4.
  if (result == 0 && any) return CHierarchyComparisonManager::kCompared;
  // The data layer's 4 (nothing listed) is the engines' 3; its 3 (cannot
  // collect) their failure.
  return result == 4 ? CHierarchyComparisonManager::kNothingListed : kFailed;
}

// True means a real project id was stored. On every failure after the null check the out value is
// -1, because it is set before either lookup starts.
bool CDataManagerEngineAdapter::GetFileProjectId(int64_t fileId, int64_t* projectId) {
  if (projectId == nullptr) return false;
  *projectId = -1;
  // A file the client holds was loaded with the user's rights and knows
  // its project: a comparison's post-processing asks this of every
  // changed file, and would otherwise wait on the server for each.
  if (const CDatabaseInterface* database = m_manager.GetDatabaseInterface();
      database != nullptr && database->CanSend()) {
    // A loaded file without a project cannot answer, so it goes on to the server check like a file
    // that is not loaded.
    if (const CFileEntity* file = database->FindLoadedFile(fileId); file != nullptr && file->project != nullptr) {
      *projectId = file->project->GetEntityId();
      return *projectId != -1;
    }
  }
  // The server fills a local, so a value it leaves behind on a failed check never reaches the
  // caller.
  int64_t value = -1;
  if (!m_manager.CheckFileProjectAccess(fileId, &value)) return false;
  *projectId = value;
  return value != -1;
}

bool CDataManagerEngineAdapter::GetUnbasedDataList(
    const std::vector<int64_t>& ids, int64_t projectId,
    std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>>* records) {
  // The engines fail the merge on false: a reply that found none of the
  // ids is an empty list, not a failure.
  bool answered = false;
  // The order of the two operands matters: the call on the left sets answered, and || reads it
  // only afterwards, when the call returned false.
  return m_manager.GetUnbasedData(ids, records, projectId, &answered) || answered;
}

// Adds to whatever the map already holds, with each id as both key and value, so the map serves as
// a set. On false it may be partly filled.
bool CDataManagerEngineAdapter::ListProjectTreeIds(int64_t projectId, CCoreOptimizedMap* ids) {
  if (ids == nullptr) return false;
  bool added = true;
  const bool listed = m_manager.ListProjectTreeIds(projectId, [&](int64_t id, bool /*isFile*/) {
    // An id already present is skipped and is not an error: if 7 is listed twice, the second
    // Lookup finds it and added stays true. Only a failed insertion clears added, and the listing
    // still runs on, since this collector has no way to stop it.
    if (ids->Lookup(id) == nullptr && !ids->AddInt64(id, id)) added = false;
  });
  return listed && added;
}

// Maps origin ids to ids for the files of a merge. Success rests on answered and not on the return
// value of GetMergeFileState, so a reply without any pairs still succeeds with nothing added.
bool CDataManagerEngineAdapter::ListOriginIdPairs(int64_t projectId, CCoreOptimizedMap* pairs) {
  if (pairs == nullptr) return false;
  bool added = true;
  bool answered = false;
  m_manager.GetMergeFileState(projectId, [&](int64_t originId, int64_t id) {
    // An entry without an origin has no usable key, so it is turned down before it reaches the
    // map.
    if (originId == -1) return false;
    // The first pair for an origin wins: after (5, 10), a later (5, 11) is found by Lookup and
    // dropped, and 5 keeps 10.
    if (pairs->Lookup(originId) == nullptr && !pairs->AddInt64(originId, id)) added = false;
    return true;
  }, &answered);
  return answered && added;
}

// --- projects --------------------------------------------------------------------------

bool CDataManagerEngineAdapter::FindProject(int64_t projectId) { return Project(projectId) != nullptr; }

// Gives -1 both for an unknown project and for one without a parent, so a walk up the tree can end
// on -1; a caller that must tell the two apart has to ask FindProject.
int64_t CDataManagerEngineAdapter::GetProjectParent(int64_t projectId) {
  const CProjectEntity* project = Project(projectId);
  return project != nullptr && project->parent != nullptr ? project->parent->GetEntityId() : -1;
}

int64_t CDataManagerEngineAdapter::GetProjectOriginId(int64_t projectId) {
  const CProjectEntity* project = Project(projectId);
  return project != nullptr ? project->originId : -1;
}

bool CDataManagerEngineAdapter::GetProjectResolvedName(int64_t projectId, CCoreString* name) {
  const CProjectEntity* project = Project(projectId);
  // The out parameter is written only after both checks, so on false the caller's string keeps its
  // old value. The similar getters below follow the same rule.
  if (project == nullptr || name == nullptr) return false;
  *name = project->GetResolvedName();
  return true;
}

bool CDataManagerEngineAdapter::GetProjectEntryTime(int64_t projectId, QVFileTime* time) {
  const CProjectEntity* project = Project(projectId);
  if (project == nullptr || time == nullptr) return false;
  *time = project->GetCreationTime();
  return true;
}

bool CDataManagerEngineAdapter::GetBranchCreationTime(int64_t projectId, QVFileTime* time) {
  CProjectEntity* project = Project(projectId);
  if (project == nullptr || time == nullptr) return false;
  *time = project->GetBranchCreationTime();
  return true;
}

bool CDataManagerEngineAdapter::GetBranchSecondTime(int64_t projectId, QVFileTime* time) {
  CProjectEntity* project = Project(projectId);
  if (project == nullptr || time == nullptr) return false;
  *time = project->GetBranchSecondTime();
  return true;
}

bool CDataManagerEngineAdapter::GetLastMergeTimes(int64_t projectId, int64_t relatedId, QVFileTime* a,
                                                  QVFileTime* b) {
  CProjectEntity* project = Project(projectId);
  CProjectEntity* related = Project(relatedId);
  if (project == nullptr || related == nullptr || a == nullptr || b == nullptr) return false;
  // Both times are fetched into locals first, so the caller's pair is either replaced as a whole
  // or left alone when the lookup fails.
  QVFileTime first = 0;
  QVFileTime second = 0;
  if (!project->GetLastMergeTimes(related, &first, &second)) return false;
  *a = first;
  *b = second;
  return true;
}

// Tests membership from the bottom up: the file's own project is asked whether the root is itself
// or one of its ancestors, so no subtree has to be searched. The file is looked up only if the
// root exists.
bool CDataManagerEngineAdapter::FindFileInTree(int64_t rootProjectId, int64_t fileId) {
  const CProjectEntity* root = Project(rootProjectId);
  const CFileEntity* file = root != nullptr ? File(fileId) : nullptr;
  return file != nullptr && file->project != nullptr && file->project->IsSelfOrAncestor(root);
}

// --- files -----------------------------------------------------------------------------

bool CDataManagerEngineAdapter::FindFile(int64_t fileId) { return File(fileId) != nullptr; }

int64_t CDataManagerEngineAdapter::GetFileOriginId(int64_t fileId) {
  const CFileEntity* file = File(fileId);
  return file != nullptr ? file->originId : -1;
}

bool CDataManagerEngineAdapter::GetFileResolvedName(int64_t fileId, CCoreString* name) {
  const CFileEntity* file = File(fileId);
  if (file == nullptr || name == nullptr) return false;
  *name = file->GetResolvedName();
  return true;
}

bool CDataManagerEngineAdapter::GetFileEntryTime(int64_t fileId, QVFileTime* time) {
  const CFileEntity* file = File(fileId);
  if (file == nullptr || time == nullptr) return false;
  *time = file->GetEffectiveCreationTime();
  return true;
}

// --- look-ups of the conflict passes ------------------------------------------------------

bool CDataManagerEngineAdapter::GetParentProjectId(int64_t projectId, int64_t* parentId) {
  // Sets the out value to -1 before the remaining checks, so a failed call does not leave an older
  // parent id there.
  if (parentId == nullptr) return false;
  *parentId = -1;
  if (projectId == -1) return false;
  int64_t value = -1;
  if (!m_manager.CheckParentProjectAccess(projectId, &value)) return false;
  *parentId = value;
  // Reports that the access check succeeded, whatever id came with it. Unlike GetFileProjectId, it
  // does not turn a stored -1 into false.
  return true;
}

int64_t CDataManagerEngineAdapter::FindRelatedProject(int64_t projectId, int64_t id, int64_t otherId) {
  const CProjectEntity* project = m_manager.ResolveMergeProject(projectId, id, otherId);
  return project != nullptr ? project->GetEntityId() : -1;
}

int64_t CDataManagerEngineAdapter::FindRelatedFile(int64_t projectId, int64_t fileId, int64_t id,
                                                   int64_t /*otherId*/) {
  // GetMergeFileData carries one further id, the first of the pair
  // (the engines give the second only as -1).
  const CFileEntity* file = m_manager.FindRelatedFile(projectId, fileId, id);
  return file != nullptr ? file->GetEntityId() : -1;
}

bool CDataManagerEngineAdapter::GetUnbasedData(int64_t entityId, int64_t projectId,
                                               CHierarchyComparisonUnbasedDataEntry* record) {
  // The project id is the last argument here but the second one of this method; both are int64_t,
  // so the compiler would not notice a swap.
  return m_manager.GetUnbasedDataEntry(entityId, record, projectId);
}

int64_t CDataManagerEngineAdapter::GetProjectDatabaseId(int64_t projectId) {
  const CProjectEntity* project = Project(projectId);
  return project != nullptr ? project->GetDatabaseId() : -1;
}

bool CDataManagerEngineAdapter::GetProjectName(int64_t projectId, CCoreString* name) {
  const CProjectEntity* project = Project(projectId);
  if (project == nullptr || name == nullptr) return false;
  *name = project->name;
  return true;
}

bool CDataManagerEngineAdapter::GetProjectNameAtTime(int64_t projectId, QVFileTime time, CCoreString* name) {
  const CProjectEntity* project = Project(projectId);
  if (project == nullptr || name == nullptr) return false;
  *name = project->GetNameAtTime(time);
  return true;
}

// False also stands for a project that is not found, as it does in IsProjectDeleted.
bool CDataManagerEngineAdapter::IsBranchBaseOrBranch(int64_t projectId) {
  const CProjectEntity* project = Project(projectId);
  return project != nullptr && project->IsBranchBaseOrBranch();
}

bool CDataManagerEngineAdapter::IsProjectDeleted(int64_t projectId) {
  const CProjectEntity* project = Project(projectId);
  return project != nullptr && project->deleted != 0;
}

// Works like FindFileInTree, but starts at the subproject itself, so passing the same id twice
// asks a project about itself.
bool CDataManagerEngineAdapter::FindSubprojectInTree(int64_t rootProjectId, int64_t subprojectId) {
  const CProjectEntity* root = Project(rootProjectId);
  const CProjectEntity* sub = root != nullptr ? Project(subprojectId) : nullptr;
  return sub != nullptr && sub->IsSelfOrAncestor(root);
}

int64_t CDataManagerEngineAdapter::FindSubprojectByName(int64_t projectId, const CCoreString& name) {
  CProjectEntity* project = Project(projectId);
  const CProjectEntity* child = project != nullptr ? project->FindSubprojectByName(name) : nullptr;
  return child != nullptr ? child->GetEntityId() : -1;
}

// The search runs in the data layer, which also applies skipDeleted. An unknown project and a name
// without a match both give -1.
int64_t CDataManagerEngineAdapter::FindFileByName(int64_t projectId, const CCoreString& name, bool skipDeleted) {
  CProjectEntity* project = Project(projectId);
  const CFileEntity* file = project != nullptr ? project->FindFileByName(name, skipDeleted) : nullptr;
  return file != nullptr ? file->GetEntityId() : -1;
}

bool CDataManagerEngineAdapter::GetFileName(int64_t fileId, CCoreString* name) {
  const CFileEntity* file = File(fileId);
  if (file == nullptr || name == nullptr) return false;
  *name = file->name;
  return true;
}

// Reads the project from the entity the data manager returns, without the access check that
// GetFileProjectId can fall back on.
int64_t CDataManagerEngineAdapter::GetFileProject(int64_t fileId) {
  const CFileEntity* file = File(fileId);
  return file != nullptr && file->project != nullptr ? file->project->GetEntityId() : -1;
}

int64_t CDataManagerEngineAdapter::FindVersionAtTime(int64_t fileId, QVFileTime time) {
  CFileEntity* file = File(fileId);
  const CFileVersionEntity* version = file != nullptr ? file->FindVersionAtTime(time, true) : nullptr;
  return version != nullptr ? version->GetEntityId() : -1;
}

// Copies the checksum stored with the version; the content is not read for it.
bool CDataManagerEngineAdapter::GetVersionContentCrc32(int64_t fileId, int64_t versionId, uint32_t* crc32) {
  const CFileVersionEntity* version = Version(fileId, versionId);
  if (version == nullptr || crc32 == nullptr) return false;
  *crc32 = version->crc;
  return true;
}

// Creates the client's own entry type behind the engine's base pointer and stamps it with the
// database id at this moment. A later SelectDatabase does not change entries already made. The
// caller owns the result.
std::unique_ptr<CHierarchyComparisonResultEntry> CDataManagerEngineAdapter::NewResultEntry() {
  auto entry = std::make_unique<CClientHierarchyComparisonResultEntry>();
  entry->m_databaseId = m_manager.GetDatabaseId();
  return entry;
}

// --- merge data ------------------------------------------------------------------------

CCoreString CDataManagerEngineAdapter::GetMergeDataFolder() { return m_manager.GetMergeDataFolder(); }

bool CDataManagerEngineAdapter::IsCurrentDatabaseOnline() { return m_manager.IsCurrentDatabaseOnline(); }

// Asks only whether the data manager has an interface for this id; being online or blocked are
// separate questions.
bool CDataManagerEngineAdapter::HasDatabase(int64_t databaseId) {
  return m_manager.FindDatabaseInterface(databaseId) != nullptr;
}

bool CDataManagerEngineAdapter::IsDatabaseBlocked(int64_t databaseId) { return m_manager.IsDatabaseBlocked(databaseId); }

bool CDataManagerEngineAdapter::SelectDatabase(int64_t databaseId) { return m_manager.SelectDatabase(databaseId); }

// An unknown project or merge counts as not in progress, so false is no proof that the merge
// exists and has ended.
bool CDataManagerEngineAdapter::IsMergeInProgress(int64_t projectId, int64_t mergeId) {
  CProjectEntity* project = Project(projectId);
  const CMergeDataEntity* merge = project != nullptr ? project->FindMergeDataById(mergeId) : nullptr;
  return merge != nullptr && merge->IsInProgress();
}

// --- working folders, gets and versions ------------------------------------------------------

bool CDataManagerEngineAdapter::OverrideWorkingFolder(int64_t projectId, const CCoreString& folder) {
  // The override stays on the project entity until RestoreWorkingFolder is called with the same
  // id, so a caller that got true needs to pair the two calls, also on its failure paths.
  CProjectEntity* project = Project(projectId);
  return project != nullptr && project->OverrideWorkingFolder(folder);
}

void CDataManagerEngineAdapter::RestoreWorkingFolder(int64_t projectId) {
  CProjectEntity* project = Project(projectId);
  // A project that can no longer be found is passed over silently, so the caller gets no sign that
  // nothing was restored.
  if (project != nullptr) project->RestoreWorkingFolder();
}

CCoreString CDataManagerEngineAdapter::GetProjectWorkingFolder(int64_t projectId) {
  CProjectEntity* project = Project(projectId);
  if (project == nullptr) return {};
  // The effective folder is a stored field, so it is recomputed before it is read; otherwise a
  // change made since the last computation could be missed.
  project->RecomputeWorkingFolder(false);
  return project->effectiveWorkingFolder;
}

int32_t CDataManagerEngineAdapter::GetLatestVersion(int64_t projectId, CEngineProgressInterface* progress,
                                                    bool includeHidden) {
  CProjectEntity* project = Project(projectId);
  // An unknown project gives 5 before any notifier is built or a get is started.
  if (project == nullptr) return 5;
  CNotifyFor notify(progress);
  // The engines say what to include and the data layer takes the opposite flag: includeHidden true
  // is passed on as false. The notifier lives on this stack frame, which is enough as long as the
  // get uses it only during the call.
  return project->GetLatestVersion(notify.Get(), !includeHidden);
}

int32_t CDataManagerEngineAdapter::GetVersionsAtTime(int64_t projectId, QVFileTime time,
                                                     CEngineProgressInterface* progress, bool includeHidden) {
  CProjectEntity* project = Project(projectId);
  if (project == nullptr) return 5;
  CNotifyFor notify(progress);
  // Uses the same inverted flag and the same notifier choice as GetLatestVersion; change them
  // together.
  return project->GetAtTime(time, notify.Get(), !includeHidden);
}

bool CDataManagerEngineAdapter::GetProjectDeletionTime(int64_t projectId, QVFileTime* time) {
  const CProjectEntity* project = Project(projectId);
  // A project that is not deleted has no deletion time to give, so this is a failure and not a
  // time of zero.
  if (project == nullptr || time == nullptr || project->deleted == 0) return false;
  *time = project->deletionTime;
  return true;
}

int64_t CDataManagerEngineAdapter::FindBranchAncestor(int64_t projectId) {
  CProjectEntity* project = Project(projectId);
  const CProjectEntity* ancestor = project != nullptr ? project->FindBranchAncestor() : nullptr;
  return ancestor != nullptr ? ancestor->GetEntityId() : -1;
}

bool CDataManagerEngineAdapter::GetLatestMergeTime(int64_t projectId, QVFileTime* time) {
  CProjectEntity* project = Project(projectId);
  if (project == nullptr || time == nullptr) return false;
  *time = project->GetLatestMergeTime();
  return true;
}

bool CDataManagerEngineAdapter::SetProjectName(int64_t projectId, const CCoreString& name) {
  CProjectEntity* project = Project(projectId);
  if (project == nullptr) return false;
  // A project with a parent is renamed by that parent, whose result is returned, because the
  // parent also finds its children by name. Only a project without a parent is changed directly
  // here.
  if (project->parent != nullptr) return project->parent->RenameSubprojectEntity(project, name);
  project->name = name;
  // The new name is set first, so that the working folder is computed from it.
  project->RecomputeWorkingFolder(true);
  return true;
}

bool CDataManagerEngineAdapter::SetFileName(int64_t fileId, const CCoreString& name) {
  CFileEntity* file = File(fileId);
  if (file == nullptr) return false;
  // Changes the name on the entity only; this method sends no rename request.
  file->name = name;
  return true;
}

bool CDataManagerEngineAdapter::GetFileNameAtTime(int64_t fileId, QVFileTime time, CCoreString* name) {
  const CFileEntity* file = File(fileId);
  if (file == nullptr || name == nullptr) return false;
  *name = file->GetNameAtTime(time);
  return true;
}

// An empty path means the file was not found, so test for it before using the result.
CCoreString CDataManagerEngineAdapter::GetWorkingFilePath(int64_t fileId) {
  const CFileEntity* file = File(fileId);
  return file != nullptr ? file->GetWorkingFilePath() : CCoreString();
}

int64_t CDataManagerEngineAdapter::GetCurrentVersion(int64_t fileId) {
  CFileEntity* file = File(fileId);
  const CFileVersionEntity* version = file != nullptr ? file->GetCurrentVersion(true) : nullptr;
  return version != nullptr ? version->GetEntityId() : -1;
}

int64_t CDataManagerEngineAdapter::FindVersionAsOf(int64_t fileId, QVFileTime time) {
  CFileEntity* file = File(fileId);
  const CFileVersionEntity* version = file != nullptr ? file->FindVersionAsOf(time, true) : nullptr;
  return version != nullptr ? version->GetEntityId() : -1;
}

int64_t CDataManagerEngineAdapter::FindVersionByNumber(int64_t fileId, int32_t number) {
  CFileEntity* file = File(fileId);
  if (file == nullptr) return -1;
  // Refreshes the version list before the search, so that a number added since the last load can
  // be found. The search by number has no flag of its own, unlike the searches by id and time.
  file->RefreshVersionsIfChanged();
  const CFileVersionEntity* version = file->FindVersionByNumber(number);
  return version != nullptr ? version->GetEntityId() : -1;
}

bool CDataManagerEngineAdapter::FindVersionById(int64_t fileId, int64_t versionId) {
  return Version(fileId, versionId) != nullptr;
}

bool CDataManagerEngineAdapter::GetVersionTime(int64_t fileId, int64_t versionId, QVFileTime* time) {
  const CFileVersionEntity* version = Version(fileId, versionId);
  if (version == nullptr || time == nullptr) return false;
  *time = version->checkInTime;
  return true;
}

bool CDataManagerEngineAdapter::WriteVersionToWorkingFolder(int64_t fileId, int64_t versionId) {
  CFileVersionEntity* version = Version(fileId, versionId);
  // Writing belongs to the file, so the call goes through the version's own file pointer and not
  // through a second lookup of fileId.
  return version != nullptr && version->file->WriteVersionToWorkingFolder(version, true);
}

bool CDataManagerEngineAdapter::WriteVersionToFolder(int64_t fileId, int64_t versionId, const CCoreString& folder,
                                                     bool readOnly) {
  CFileVersionEntity* version = Version(fileId, versionId);
  return version != nullptr && version->file->WriteVersionToFolder(version, folder, readOnly);
}

bool CDataManagerEngineAdapter::ReadVersionContent(int64_t fileId, int64_t versionId, CReadOnlyTextFileManager* text) {
  CFileVersionEntity* version = Version(fileId, versionId);
  if (version == nullptr || text == nullptr) return false;
  // The read-only manager keeps its own copy of the bytes and its lines
  // point into it, so it is parsed here rather than through ReadContent,
  // which detaches the buffer.
  CVersionContent content;
  // The content is fetched before the text is cleared, so if this fails the caller still has the
  // previous text.
  if (!version->GetContent(&content)) return false;
  text->Clear();
  // An empty version is a success: the text is already cleared and there is nothing to parse.
  if (content.GetSize() == 0) return true;
  const TextFileReadResult read = text->Parse(content.GetBytes(), content.GetSize());
  // Binary content also counts as read, so a caller that needs real text has to check for it
  // separately. Other parse results give false, and by then the old text is gone.
  return read == TextFileReadResult::kOk || read == TextFileReadResult::kBinary;
}

bool CDataManagerEngineAdapter::LoadVersionImage(int64_t fileId, int64_t versionId, CCoreImage* image) {
  CFileVersionEntity* version = Version(fileId, versionId);
  // The image is checked before it is dereferenced. On false from LoadImage itself, do not rely on
  // the contents of the image.
  return version != nullptr && image != nullptr && version->LoadImage(*image);
}

int32_t CDataManagerEngineAdapter::GetVersionContentKind(int64_t fileId, int64_t versionId) {
  const CFileVersionEntity* version = Version(fileId, versionId);
  // The kind is passed on as stored, and -1 is used for a version that is not found.
  return version != nullptr ? version->contentKind : -1;
}

bool CDataManagerEngineAdapter::IsVersionImage(int64_t fileId, int64_t versionId) {
  CFileVersionEntity* version = Version(fileId, versionId);
  return version != nullptr && version->IsImage();
}

int32_t CDataManagerEngineAdapter::GetVersionImageFormat(int64_t fileId, int64_t versionId) {
  CFileVersionEntity* version = Version(fileId, versionId);
  // The format is asked for only when the version is an image, so -1 covers both a missing version
  // and one that is not an image.
  return version != nullptr && version->IsImage() ? version->GetImageFormat() : -1;
}
