// The data manager's operations on the projects, project contents, labels,
// totals and names of the current database.

#include <vector>

#include "client/data/DataManager.h"
#include "client/data/FileVersionEntity.h"
#include "foundation/CoreTime.h"

namespace {

// The ids of project and of every loaded project below it.
void CollectLoadedTreeIds(const CProjectEntity* project, std::vector<int64_t>* ids) {
  // A stack of pending projects replaces recursion, so a deep tree does not use up the call stack.
  // A parent is listed before its children, and siblings come out last first: P with children A
  // and B gives P, B, A. The project must not be null, which DeleteProject checks before calling.
  std::vector<const CProjectEntity*> pending{project};
  while (!pending.empty()) {
    const CProjectEntity* current = pending.back();
    pending.pop_back();
    ids->push_back(current->GetEntityId());
    for (const auto& child : current->GetSubprojects()) pending.push_back(child.get());
  }
}

}  // namespace

// --- projects and the project tree -------------------------------------------------------------

std::unique_ptr<CProjectEntity> CDataManager::NewProjectEntity(const CCoreString& name, QVFileTime time,
                                                               const CCoreString& description) {
  if (m_current == nullptr) return nullptr;
  return m_current->NewProjectEntity(name, time, description);
}

CProjectEntity* CDataManager::CreateRootProject(const CCoreString& name, QVFileTime time,
                                                const CCoreString& description, int32_t* result) {
  // Without a current database the caller gets null and, if it passed a result pointer, the code
  // 3, the same code CreateProjectOnServer returns in that case. Otherwise the database receives
  // the pointer as it is, null included.
  if (m_current == nullptr) {
    if (result != nullptr) *result = 3;
    return nullptr;
  }
  return m_current->CreateRootProject(name, time, description, result);
}

int32_t CDataManager::CreateProjectOnServer(CProjectEntity* project) {
  return m_current != nullptr ? m_current->CreateProjectOnServer(project) : 3;
}

CProjectEntity* CDataManager::FindRootProjectByName(const CCoreString& name, bool visibleOnly) {
  return m_current != nullptr ? m_current->FindRootProjectByName(name, visibleOnly) : nullptr;
}

// This lookup and its neighbours ask m_current directly and do not go through UsableCurrent, so
// they need only a selected database. A null result covers both no database and no match.
CProjectEntity* CDataManager::FindProjectById(int64_t projectId) {
  return m_current != nullptr ? m_current->FindProject(projectId) : nullptr;
}

CProjectEntity* CDataManager::FindProjectByPath(const CCoreString& path) {
  return m_current != nullptr ? m_current->FindProjectByPath(path) : nullptr;
}

CProjectEntity* CDataManager::FindChildProjectByFolderName(CProjectEntity* parent, const CCoreString& folderPath) {
  return m_current != nullptr ? m_current->FindChildProjectByFolderName(parent, folderPath) : nullptr;
}

bool CDataManager::ReloadProject(CProjectEntity* project) {
  return m_current != nullptr && m_current->ReloadProject(project);
}

bool CDataManager::EditProjectProperties(CProjectEntity* project, const uint8_t* record) {
  // The database answers with a code in which 0 is success, so the comparison turns it into true.
  // Any other code is lost to the caller.
  return m_current != nullptr && m_current->EditProjectProperties(project, record) == 0;
}

int32_t CDataManager::RenameProject(CProjectEntity* project, const CCoreString& newName) {
  return m_current != nullptr ? m_current->RenameProject(project, newName) : 3;
}

int32_t CDataManager::MoveProject(CProjectEntity* project, CProjectEntity* newParent, int64_t* newId) {
  // Set before the database check, so the caller reads -1 and not an old id when there is no
  // current database.
  if (newId != nullptr) *newId = -1;
  return m_current != nullptr ? m_current->MoveProject(project, newParent, newId) : 3;
}

int32_t CDataManager::DeleteProject(CProjectEntity* project) {
  // No database and no project share the code 5. Both tests must precede the lines below, which
  // use the two pointers unchecked.
  if (m_current == nullptr) return 5;
  if (project == nullptr) return 5;
  // Taken before the request: on success the entity may be gone.
  const int64_t databaseId = m_current->GetDatabaseId();
  // The ids cover the project and those descendants that are loaded at this moment. Plain numbers
  // are kept because the removal below must not touch entities the deletion may have freed.
  std::vector<int64_t> ids;
  CollectLoadedTreeIds(project, &ids);
  const int32_t result = m_current->DeleteProject(project);
  // The user's folders go only once the server has deleted the project (or
  // kept it as history); a refusal keeps them.
  if (result == 0 || result == 1) {
    for (const int64_t id : ids) RemoveWorkingFolder(databaseId, id);
  }
  return result;
}

bool CDataManager::CanMoveProject(const CProjectEntity* project, const CProjectEntity* target) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && project != nullptr && target != nullptr &&
         m_server.CheckMoveBranchConflict(database->GetDatabaseId(), project, target) != 0;
}

// As in the other yes-or-no queries below, a nonzero answer from the server becomes true. False
// can also mean that nothing was asked, because no database was usable or an entity was null, so
// it is not proof of a negative answer.
bool CDataManager::QueryProjectIsDescendant(const CProjectEntity* project, const CProjectEntity* other) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && project != nullptr && other != nullptr &&
         m_server.QueryProjectIsDescendant(database->GetDatabaseId(), project->GetEntityId(),
                                           other->GetEntityId()) != 0;
}

bool CDataManager::QueryProjectIsBranchBase(int64_t projectId) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && m_server.QueryProjectIsBranchBase(database->GetDatabaseId(), projectId) != 0;
}

bool CDataManager::QueryProjectIsBranch(int64_t projectId) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && m_server.QueryProjectIsBranch(database->GetDatabaseId(), projectId) != 0;
}

bool CDataManager::QueryProjectBranchState(int64_t projectId) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && m_server.QueryProjectBranchState(database->GetDatabaseId(), projectId) != 0;
}

bool CDataManager::QueryProjectBranchTime(int64_t projectId) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && m_server.QueryProjectBranchTime(database->GetDatabaseId(), projectId) != 0;
}

bool CDataManager::QueryProjectHasLaterLabel(const CProjectEntity* project) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && project != nullptr &&
         m_server.QueryProjectHasLaterLabel(database->GetDatabaseId(), project->GetEntityId()) != 0;
}

bool CDataManager::QueryProjectExists(int64_t projectId) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && m_server.QueryProjectExists(database->GetDatabaseId(), projectId) != 0;
}

bool CDataManager::CheckProjectCanBranch(const CProjectEntity* project) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && project != nullptr &&
         m_server.CheckProjectCanBranch(database->GetDatabaseId(), project->GetEntityId()) != 0;
}

// The out pointer is mandatory here: a null one returns false without a request. On the early
// exits *out is not written, so the caller should set it beforehand or read it only after true.
bool CDataManager::CheckParentProjectAccess(int64_t projectId, int64_t* out) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && out != nullptr &&
         m_server.CheckParentProjectAccess(database->GetDatabaseId(), projectId, out);
}

// A negative count from the server is turned into 0, so a result of -1 looks the same to the
// caller as a project without labels. The value can be shown or added up without a sign check.
int64_t CDataManager::GetProjectLabelCount(const CProjectEntity* project) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || project == nullptr) return 0;
  const int64_t count = m_server.GetProjectLabelCount(database->GetDatabaseId(), project);
  return count < 0 ? 0 : count;
}

CCoreString CDataManager::GetProjectNameText(int64_t projectId) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr ? m_server.GetProjectNameText(database->GetDatabaseId(), projectId) : CCoreString();
}

int32_t CDataManager::GetTotalSubprojectCount(int64_t projectId) {
  return m_current != nullptr ? m_current->GetTotalSubprojectCount(projectId) : 0;
}

std::unique_ptr<CAccumulationDataEntity> CDataManager::GetAccumulationData(int64_t projectId) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr ? m_server.GetProjectTotals(database->GetDatabaseId(), projectId) : nullptr;
}

// The server supplies the ids and the hidden ones are left out here, one check per id: ids 3, 7
// and 9 with 7 hidden give 2. A list that could not be fetched counts as 0.
int32_t CDataManager::CountVisibleSubprojects(int64_t projectId) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr) return 0;
  std::vector<int64_t> ids;
  if (!m_server.ListSubprojects(database->GetDatabaseId(), projectId, &ids)) return 0;
  int32_t count = 0;
  for (const int64_t id : ids) {
    if (!IsProjectHidden(database->GetDatabaseId(), id)) ++count;
  }
  return count;
}

int64_t CDataManager::CountProjectTreeFiles(CProjectEntity* project) {
  if (m_current == nullptr || project == nullptr) return 0;
  std::vector<int64_t> hidden;
  // With nothing hidden, or when the hidden list is not available, the project's own visible file
  // count is used and no usable server connection is required.
  if (!GetHiddenProjects(m_current->GetDatabaseId(), &hidden) || hidden.empty()) {
    return project->GetVisibleFileCount();
  }
  // Tested only on this path, because only the count that leaves out hidden projects is requested
  // from the server. Moving the test to the top would make the path above return 0 whenever
  // UsableCurrent gives null.
  if (UsableCurrent() == nullptr) return 0;
  const int64_t count = m_server.CountProjectTreeFiles(m_current->GetDatabaseId(), project, hidden);
  return count < 0 ? 0 : count;
}

// The early return leaves changed and failed untouched, so callers must initialise them. The
// server call takes the arguments in another order, with ignoreCase after the replacement and as 1
// or 0.
bool CDataManager::RenameProjectTreeNames(CProjectEntity* project, bool ignoreCase, const CCoreString& find,
                                          const CCoreString& replacement, int32_t* changed, int32_t* failed) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || project == nullptr) return false;
  return m_server.RenameProjectTreeNames(database->GetDatabaseId(), project->GetEntityId(), find, replacement,
                                         ignoreCase ? 1 : 0, changed, failed) != 0;
}

bool CDataManager::SortRootProjects() {
  if (m_current == nullptr) return false;
  bool all = true;
  // The sort stands to the left of && so that it runs for every root. With the operands swapped,
  // the first failure would short-circuit the rest and leave later roots unsorted.
  for (const auto& root : m_current->GetRootProjects()) all = root->SortSubprojects() && all;
  return all;
}

// The roots are walked in order, and the first whose VisitTree returns false ends the walk,
// leaving later roots unvisited. A database without roots gives true. The visitor receives the
// address of an existing project, so it need not check for null.
bool CDataManager::VisitProjects(const std::function<bool(CProjectEntity*)>& visitor) {
  if (m_current == nullptr || !visitor) return false;
  for (const auto& root : m_current->GetRootProjects()) {
    if (!root->VisitTree([&](CProjectEntity& project) { return visitor(&project); })) return false;
  }
  return true;
}

CFileEntity* CDataManager::FindNextFileByPattern(const CCoreString& pattern, CFileEntity** cursor) {
  if (m_current == nullptr || cursor == nullptr) return nullptr;
  // One position is shared by the searches of all roots, so whatever one root's search leaves in
  // it carries over to the next. It is a copy: the caller's cursor moves only on a match. After a
  // null return *cursor still holds its earlier value, so a loop must end on the return value and
  // not on the cursor.
  const CFileEntity* position = *cursor;
  for (const auto& root : m_current->GetRootProjects()) {
    if (CFileEntity* found = root->FindFileByPattern(pattern, &position); found != nullptr) {
      *cursor = found;
      return found;
    }
  }
  return nullptr;
}

// A projectId of -1, the value used here for no id, is turned away before the request, as is a
// null ids. branchAmong is handed on without a check.
bool CDataManager::GetHideSet(int64_t projectId, std::vector<int64_t>* ids, uint8_t* branchAmong) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && ids != nullptr && projectId != -1 &&
         m_server.HideProject(database->GetDatabaseId(), projectId, ids, branchAmong);
}

// --- project contents ------------------------------------------------------------------------------

bool CDataManager::LoadProjectContents(CProjectEntity* project, bool* received) {
  if (received != nullptr) *received = false;
  if (project == nullptr) return false;
  // The project's own database comes first and the current one is only the fallback, so a project
  // that belongs to another database is loaded from there. The narrower loads below go to
  // m_current whatever the project holds.
  CDatabaseInterface* database = project->databaseInterface != nullptr ? project->databaseInterface : m_current;
  return database != nullptr &&
         database->LoadProjectContents(project, CDatabaseInterface::kContentAll, false, received);
}

bool CDataManager::LoadProjectLabels(CProjectEntity* project) {
  return m_current != nullptr && m_current->LoadProjectLabels(project);
}
bool CDataManager::LoadProjectRenames(CProjectEntity* project) {
  return m_current != nullptr && m_current->LoadProjectRenames(project);
}
bool CDataManager::LoadProjectMerges(CProjectEntity* project) {
  return m_current != nullptr && m_current->LoadProjectMerges(project);
}
bool CDataManager::LoadProjectLabelsAndBranches(CProjectEntity* project) {
  return m_current != nullptr && m_current->LoadProjectLabelsAndBranches(project);
}
bool CDataManager::LoadProjectLabelsBranchesAndMerges(CProjectEntity* project) {
  return m_current != nullptr && m_current->LoadProjectLabelsBranchesAndMerges(project);
}

// --- labels -------------------------------------------------------------------------------------------

std::unique_ptr<CLabelEntity> CDataManager::NewLabelEntity(const CCoreString& name, const CCoreString& comment) {
  if (m_current == nullptr) return nullptr;
  return m_current->NewLabelEntity(name, comment);
}

int32_t CDataManager::CreateLabel(CLabelEntity* label, uint8_t backLabel, int32_t timeLow, int32_t timeHigh,
                                  uint8_t allowDuplicate) {
  CDatabaseInterface* database = UsableCurrent();
  // The code for a missing database or label is 3 here and in DeleteLabel, but 2 in EditLabel, so
  // the three results cannot be checked against one shared value.
  if (database == nullptr || label == nullptr) return 3;
  return m_server.CreateLabel(database->GetDatabaseId(), label, backLabel, timeLow, timeHigh, allowDuplicate);
}

int32_t CDataManager::EditLabel(CLabelEntity* label) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || label == nullptr) return 2;
  return m_server.EditLabel(database->GetDatabaseId(), label);
}

int32_t CDataManager::DeleteLabel(CLabelEntity* label) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || label == nullptr) return 3;
  return m_server.DeleteLabel(database->GetDatabaseId(), label);
}

bool CDataManager::ListLabels(CProjectEntity* project, const std::function<bool(CLabelEntity*)>& collector) {
  return m_current != nullptr && m_current->ListLabels(project, collector);
}

// --- database totals --------------------------------------------------------------------------------------

int64_t CDataManager::GetDatabaseTotal(int64_t (CClientDataServerInterface::*request)(int64_t)) {
  CDatabaseInterface* database = UsableCurrent();
  // The parentheses around m_server.*request are required, because a function call binds more
  // tightly than the .* operator.
  const int64_t value = database != nullptr ? (m_server.*request)(database->GetDatabaseId()) : 0;
  return value < 0 ? 0 : value;
}

int64_t CDataManager::GetDatabaseProjectCount() {
  return GetDatabaseTotal(&CClientDataServerInterface::GetDatabaseProjectCount);
}
int64_t CDataManager::GetDatabaseLabelCount() {
  return GetDatabaseTotal(&CClientDataServerInterface::GetDatabaseLabelCount);
}
int64_t CDataManager::GetDatabaseFileCount() {
  return GetDatabaseTotal(&CClientDataServerInterface::GetDatabaseFileCount);
}
int64_t CDataManager::GetDatabaseCheckedOutFileCount() {
  return GetDatabaseTotal(&CClientDataServerInterface::GetDatabaseCheckedOutFileCount);
}

// --- names at a point in time -------------------------------------------------------------------------------

bool CDataManager::SetNameResolutionTime(QVFileTime time) {
  if (m_current == nullptr) return false;
  m_current->SetNameResolutionTime(time);
  return true;
}

QVFileTime CDataManager::GetNameResolutionTime() const {
  // Without a current database, names are taken as of now, so the caller receives a real time and
  // not a zero. That value moves on between calls.
  return m_current != nullptr ? m_current->GetNameResolutionTime() : GetCurrentUtcFileTime();
}

bool CDataManager::ResetNameResolutionTime(CProjectEntity* project) {
  if (m_current == nullptr) return false;
  m_current->GetRenameManager().ResetTime(project);
  return true;
}

bool CDataManager::RefreshNameResolutionTime() {
  if (m_current == nullptr) return false;
  m_current->RefreshNameResolutionTime();
  return true;
}

// The project is optional here: with null, the time still changes and only the folder step is left
// out. The form of SetNameResolutionTimeToLabel that takes a project refuses null instead.
bool CDataManager::SetNameResolutionTimeToVersion(const CFileVersionEntity* version, CProjectEntity* project) {
  if (m_current == nullptr || version == nullptr) return false;
  m_current->SetNameResolutionTime(version->checkInTime);
  // Must follow the change of time, so that the working folder is recomputed with the version's
  // check-in time in force and not the previous one.
  if (project != nullptr) project->RecomputeWorkingFolder(true);
  return true;
}

bool CDataManager::SetNameResolutionTimeToLabel(const CLabelEntity* label) {
  if (m_current == nullptr || label == nullptr) return false;
  m_current->SetNameResolutionTime(label->time);
  return true;
}

bool CDataManager::SetNameResolutionTimeToLabel(const CLabelEntity* label, CProjectEntity* project) {
  // The project is tested before the time is set, so a null project returns false with the
  // resolution time unchanged. The other order would move the time and still report failure.
  if (project == nullptr || !SetNameResolutionTimeToLabel(label)) return false;
  project->RecomputeWorkingFolder(true);
  return true;
}

CCoreString CDataManager::ResolveName(const CCoreString& currentName,
                                      const std::vector<std::unique_ptr<CRenameDataEntity>>& renames) const {
  // Without a database the result is an empty name, not currentName, so a caller that wants the
  // present name as a fallback must supply it.
  if (m_current == nullptr) return {};
  return m_current->GetRenameManager().ResolveName(currentName, renames);
}
