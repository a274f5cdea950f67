#include "EngineDataDouble.h"

#include <algorithm>

#include "client/engines/HierarchyComparisonManager.h"
#include "foundation/CoreTime.h"

CEngineDataDouble::CEngineDataDouble() : m_nameResolutionTime(GetCurrentUtcFileTime()) {}

CEngineDataDouble::~CEngineDataDouble() = default;

namespace {

void AddName(std::vector<std::pair<QVFileTime, CCoreString>>& names, QVFileTime from, const CCoreString& name) {
  names.emplace_back(from, name);
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

CEngineDataDouble::Project& CEngineDataDouble::AddProject(int64_t id, int64_t parent, const CCoreString& name,
                                                          QVFileTime entryTime, int64_t originId) {
  Project& project = m_projects[id];
  project.parent = parent;
  project.names.clear();
  project.names.emplace_back(0, name);
  project.entryTime = entryTime;
  project.originId = originId;
  return project;
}

void CEngineDataDouble::RenameProject(int64_t id, QVFileTime from, const CCoreString& name) {
  AddName(m_projects[id].names, from, name);
}

void CEngineDataDouble::SetBranchTimes(int64_t id, QVFileTime creation, QVFileTime second) {
  Project& project = m_projects[id];
  project.branchCreationTime = creation;
  project.branchSecondTime = second;
  project.hasBranchRecord = true;
}

CEngineDataDouble::File& CEngineDataDouble::AddFile(int64_t id, int64_t project, const CCoreString& name,
                                                    QVFileTime entryTime, int64_t originId) {
  File& file = m_files[id];
  file.project = project;
  file.names.clear();
  file.names.emplace_back(0, name);
  file.entryTime = entryTime;
  file.originId = originId;
  return file;
}

void CEngineDataDouble::RenameFile(int64_t id, QVFileTime from, const CCoreString& name) {
  AddName(m_files[id].names, from, name);
}

void CEngineDataDouble::SetLastMergeTimes(int64_t projectId, int64_t relatedId, QVFileTime a, QVFileTime b) {
  m_mergeTimes[{projectId, relatedId}] = {a, b};
  m_mergeTimes[{relatedId, projectId}] = {a, b};
}

void CEngineDataDouble::SetComparison(int64_t projectId, int32_t result, std::vector<Entry> entries) {
  m_comparisons[projectId] = {result, std::move(entries)};
}

void CEngineDataDouble::SetUnbased(int64_t entityId, int64_t projectId, int64_t counterpartId, uint8_t firstFlag,
                                   uint8_t secondFlag) {
  CHierarchyComparisonUnbasedDataEntry record;
  record.m_entityId = entityId;
  record.m_counterpartId = counterpartId;
  record.m_firstFlag = firstFlag;
  record.m_secondFlag = secondFlag;
  m_unbased[{entityId, projectId}] = record;
}

int32_t CEngineDataDouble::CountCalls(const std::string& operation) const {
  return static_cast<int32_t>(std::count(m_calls.begin(), m_calls.end(), operation));
}

CEngineDataDouble::State CEngineDataDouble::TakeSnapshot() const { return State{m_nameResolutionTime, m_workingFolders}; }

bool CEngineDataDouble::IsAsAt(const State& state) const {
  if (state.nameResolutionTime != m_nameResolutionTime || state.workingFolders.size() != m_workingFolders.size()) {
    return false;
  }
  for (const auto& [id, folder] : state.workingFolders) {
    auto found = m_workingFolders.find(id);
    if (found == m_workingFolders.end() || !(found->second == folder)) return false;
  }
  return true;
}

const CEngineDataDouble::ComparisonCall* CEngineDataDouble::FindComparisonCall(int64_t projectId) const {
  auto found = m_comparisonCalls.find(projectId);
  return found == m_comparisonCalls.end() ? nullptr : &found->second;
}

bool CEngineDataDouble::Call(const char* operation) {
  if (m_recordCalls) m_calls.emplace_back(operation);
  return !m_failing.empty() && m_failing.count(operation) != 0;
}

const CEngineDataDouble::Project* CEngineDataDouble::GetProject(int64_t id) const {
  auto found = m_projects.find(id);
  return found == m_projects.end() ? nullptr : &found->second;
}

const CEngineDataDouble::File* CEngineDataDouble::GetFile(int64_t id) const {
  auto found = m_files.find(id);
  return found == m_files.end() ? nullptr : &found->second;
}

bool CEngineDataDouble::InTree(int64_t rootProjectId, int64_t projectId) const {
  for (int32_t depth = 0; projectId != -1 && depth < 1000; ++depth) {
    if (projectId == rootProjectId) return true;
    const Project* project = GetProject(projectId);
    if (project == nullptr) return false;
    projectId = project->parent;
  }
  return false;
}

CCoreString CEngineDataDouble::ResolveName(const std::vector<std::pair<QVFileTime, CCoreString>>& names) const {
  CCoreString name;
  for (const auto& [from, text] : names) {
    if (from > m_nameResolutionTime && !name.IsEmpty()) break;
    name = text;
  }
  return name;
}

int64_t CEngineDataDouble::GetCurrentDatabaseId() {
  if (Call("GetCurrentDatabaseId")) return -1;
  return m_databaseId;
}

QVFileTime CEngineDataDouble::GetNameResolutionTime() {
  (void)Call("GetNameResolutionTime");
  return m_nameResolutionTime;
}

void CEngineDataDouble::SetNameResolutionTime(QVFileTime time) {
  (void)Call("SetNameResolutionTime");
  m_nameResolutionTime = time;
  if (m_recordCalls) m_nameTimesSet.push_back(time);
}

void CEngineDataDouble::ResetNameResolutionTime(int64_t /*projectId*/) {
  (void)Call("ResetNameResolutionTime");
  m_nameResolutionTime = GetCurrentUtcFileTime();
  if (m_recordCalls) m_nameTimesSet.push_back(m_nameResolutionTime);
}

int32_t CEngineDataDouble::CompareProjectTrees(int64_t projectId, int64_t otherId, int64_t thirdId,
                                               QVFileTime windowStart, QVFileTime windowEnd, bool /*localOnly*/,
                                               CHierarchyComparisonManager* manager) {
  if (Call("CompareProjectTrees") || manager == nullptr) return CHierarchyComparisonManager::kNoDataManager;
  m_comparisonCalls[projectId] = ComparisonCall{otherId, thirdId, windowStart, windowEnd};
  auto found = m_comparisons.find(projectId);
  if (found == m_comparisons.end()) return CHierarchyComparisonManager::kNoDataManager;
  for (const Entry& spec : found->second.second) {
    auto entry = std::make_unique<CHierarchyComparisonResultEntry>();
    entry->m_databaseId = m_databaseId;
    entry->m_itemType = spec.itemType;
    entry->m_changeKind = spec.changeKind;
    entry->m_firstId = spec.firstId;
    entry->m_secondId = spec.secondId;
    entry->m_parentId = spec.parentId;
    entry->m_firstOriginId = spec.firstOriginId;
    entry->m_name = spec.name;
    entry->m_newName = spec.newName;
    if (!manager->AddResult(entry.get())) return CHierarchyComparisonManager::kNoDataManager;
    (void)entry.release();
  }
  return found->second.first;
}

bool CEngineDataDouble::GetFileProjectId(int64_t fileId, int64_t* projectId) {
  if (projectId != nullptr) *projectId = -1;
  if (Call("GetFileProjectId") || projectId == nullptr) return false;
  const File* file = GetFile(fileId);
  if (file == nullptr) return false;
  *projectId = file->project;
  return true;
}

bool CEngineDataDouble::GetUnbasedDataList(
    const std::vector<int64_t>& ids, int64_t projectId,
    std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>>* records) {
  if (Call("GetUnbasedDataList") || records == nullptr) return false;
  for (const int64_t id : ids) {
    auto found = m_unbased.find({id, projectId});
    if (found == m_unbased.end()) continue;
    records->push_back(std::make_unique<CHierarchyComparisonUnbasedDataEntry>(found->second));
  }
  return true;
}

std::unordered_set<int64_t> CEngineDataDouble::TreeProjects(int64_t rootProjectId) const {
  std::unordered_set<int64_t> tree;
  for (const auto& [id, project] : m_projects) {
    if (InTree(rootProjectId, id)) tree.insert(id);
  }
  return tree;
}

bool CEngineDataDouble::ListProjectTreeIds(int64_t projectId, CCoreOptimizedMap* ids) {
  if (Call("ListProjectTreeIds") || ids == nullptr) return false;
  const std::unordered_set<int64_t> tree = TreeProjects(projectId);
  for (const int64_t id : tree) {
    if (id != projectId) (void)ids->AddInt64(id, id);
  }
  for (const auto& [id, file] : m_files) {
    if (tree.count(file.project) != 0) (void)ids->AddInt64(id, id);
  }
  return true;
}

bool CEngineDataDouble::ListOriginIdPairs(int64_t projectId, CCoreOptimizedMap* pairs) {
  if (Call("ListOriginIdPairs") || pairs == nullptr) return false;
  const std::unordered_set<int64_t> tree = TreeProjects(projectId);
  for (const int64_t id : tree) {
    const int64_t origin = m_projects.at(id).originId;
    if (origin != -1) (void)pairs->AddInt64(origin, id);
  }
  for (const auto& [id, file] : m_files) {
    if (file.originId != -1 && tree.count(file.project) != 0) (void)pairs->AddInt64(file.originId, id);
  }
  return true;
}

bool CEngineDataDouble::FindProject(int64_t projectId) {
  if (Call("FindProject")) return false;
  return GetProject(projectId) != nullptr;
}

int64_t CEngineDataDouble::GetProjectParent(int64_t projectId) {
  if (Call("GetProjectParent")) return -1;
  const Project* project = GetProject(projectId);
  return project == nullptr ? -1 : project->parent;
}

int64_t CEngineDataDouble::GetProjectOriginId(int64_t projectId) {
  if (Call("GetProjectOriginId")) return -1;
  const Project* project = GetProject(projectId);
  return project == nullptr ? -1 : project->originId;
}

bool CEngineDataDouble::GetProjectResolvedName(int64_t projectId, CCoreString* name) {
  if (Call("GetProjectResolvedName") || name == nullptr) return false;
  const Project* project = GetProject(projectId);
  if (project == nullptr) return false;
  if (m_recordCalls) m_nameTimesRead.push_back(m_nameResolutionTime);
  *name = ResolveName(project->names);
  return true;
}

bool CEngineDataDouble::GetProjectEntryTime(int64_t projectId, QVFileTime* time) {
  if (Call("GetProjectEntryTime") || time == nullptr) return false;
  const Project* project = GetProject(projectId);
  if (project == nullptr) return false;
  *time = project->entryTime;
  return true;
}

bool CEngineDataDouble::GetBranchCreationTime(int64_t projectId, QVFileTime* time) {
  if (Call("GetBranchCreationTime") || time == nullptr) return false;
  const Project* project = GetProject(projectId);
  if (project == nullptr) return false;
  *time = project->hasBranchRecord ? project->branchCreationTime : project->entryTime;
  return true;
}

bool CEngineDataDouble::GetBranchSecondTime(int64_t projectId, QVFileTime* time) {
  if (Call("GetBranchSecondTime") || time == nullptr) return false;
  const Project* project = GetProject(projectId);
  if (project == nullptr) return false;
  *time = project->hasBranchRecord ? project->branchSecondTime : project->entryTime;
  return true;
}

bool CEngineDataDouble::GetLastMergeTimes(int64_t projectId, int64_t relatedId, QVFileTime* a, QVFileTime* b) {
  if (Call("GetLastMergeTimes") || a == nullptr || b == nullptr) return false;
  auto found = m_mergeTimes.find({projectId, relatedId});
  if (found == m_mergeTimes.end()) return false;
  *a = found->second.first;
  *b = found->second.second;
  return true;
}

bool CEngineDataDouble::FindFileInTree(int64_t rootProjectId, int64_t fileId) {
  if (Call("FindFileInTree")) return false;
  const File* file = GetFile(fileId);
  return file != nullptr && InTree(rootProjectId, file->project);
}

bool CEngineDataDouble::FindFile(int64_t fileId) {
  if (Call("FindFile")) return false;
  return GetFile(fileId) != nullptr;
}

int64_t CEngineDataDouble::GetFileOriginId(int64_t fileId) {
  if (Call("GetFileOriginId")) return -1;
  const File* file = GetFile(fileId);
  return file == nullptr ? -1 : file->originId;
}

bool CEngineDataDouble::GetFileResolvedName(int64_t fileId, CCoreString* name) {
  if (Call("GetFileResolvedName") || name == nullptr) return false;
  const File* file = GetFile(fileId);
  if (file == nullptr) return false;
  if (m_recordCalls) m_nameTimesRead.push_back(m_nameResolutionTime);
  *name = ResolveName(file->names);
  return true;
}

bool CEngineDataDouble::GetFileEntryTime(int64_t fileId, QVFileTime* time) {
  if (Call("GetFileEntryTime") || time == nullptr) return false;
  const File* file = GetFile(fileId);
  if (file == nullptr) return false;
  *time = file->entryTime;
  return true;
}
