/*
 * Keeps projects, files, versions and scripted answers in memory, answers engine queries from them
 * and writes real files to disk for gets. Setup methods such as AddProject, AddVersion and
 * SetComparison fill the maps first. The engine queries then pass through Call, which logs the
 * operation name and can force a failure, before they read the maps. Names depend on the shared
 * m_nameResolutionTime, so the same query can give another name or path once that time is changed.
 * Setup that alters names, parents, origins or branch records marks the lookup indexes dirty, and
 * EnsureIndexes rebuilds them at the next lookup that needs them.
 */
#include "EngineDataDouble.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/engines/ImageFileFunctions.h"
#include "foundation/Checksum.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "foundation/ReadOnlyTextFileManager.h"

// Starts name resolution at the present, so renames dated in the past apply until a caller sets
// another time.
CEngineDataDouble::CEngineDataDouble() : m_nameResolutionTime(GetCurrentUtcFileTime()) {}

CEngineDataDouble::~CEngineDataDouble() = default;

namespace {

// Keeps the list ordered by start time, which ResolveName and NameAt rely on to stop early. Adding
// 20 to a list with 0 and 50 gives 0, 20, 50. The sort is stable, so of two names with the same
// start time the one added last comes last and wins.
void AddName(std::vector<std::pair<QVFileTime, CCoreString>>& names, QVFileTime from, const CCoreString& name) {
  names.emplace_back(from, name);
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

// Adding a known id again replaces its parent, names, entry time and origin but leaves its branch
// times and deletion state alone. The reference lets a caller set more fields. Since only the call
// itself marks the indexes dirty, changes to indexed fields through it must come before the next
// indexed lookup.
CEngineDataDouble::Project& CEngineDataDouble::AddProject(int64_t id, int64_t parent, const CCoreString& name,
                                                          QVFileTime entryTime, int64_t originId) {
  m_indexesDirty = true;
  Project& project = m_projects[id];
  project.parent = parent;
  project.names.clear();
  // Start time 0 makes this the name for the whole past until a rename adds a later entry.
  project.names.emplace_back(0, name);
  project.entryTime = entryTime;
  project.originId = originId;
  return project;
}

// An unknown id creates a project here, because the map is accessed with operator[].
void CEngineDataDouble::RenameProject(int64_t id, QVFileTime from, const CCoreString& name) {
  m_indexesDirty = true;
  AddName(m_projects[id].names, from, name);
}

// Once the record is set, the branch time getters return these values instead of the entry time,
// and the project and its origin both count as branch bases in EnsureIndexes.
void CEngineDataDouble::SetBranchTimes(int64_t id, QVFileTime creation, QVFileTime second) {
  m_indexesDirty = true;
  Project& project = m_projects[id];
  project.branchCreationTime = creation;
  project.branchSecondTime = second;
  project.hasBranchRecord = true;
}

// Adding a known id again starts the file over: its versions are dropped and its deleted flag is
// cleared, so version numbers begin at 1 again.
CEngineDataDouble::File& CEngineDataDouble::AddFile(int64_t id, int64_t project, const CCoreString& name,
                                                    QVFileTime entryTime, int64_t originId) {
  m_indexesDirty = true;
  File& file = m_files[id];
  file.project = project;
  file.names.clear();
  file.names.emplace_back(0, name);
  file.entryTime = entryTime;
  file.originId = originId;
  file.versions.clear();
  file.deleted = false;
  return file;
}

void CEngineDataDouble::RenameFile(int64_t id, QVFileTime from, const CCoreString& name) {
  m_indexesDirty = true;
  AddName(m_files[id].names, from, name);
}

// Stored under both key orders, so GetLastMergeTimes finds the pair whichever project is named
// first. The two times are not swapped for the reverse key.
void CEngineDataDouble::SetLastMergeTimes(int64_t projectId, int64_t relatedId, QVFileTime a, QVFileTime b) {
  m_mergeTimes[{projectId, relatedId}] = {a, b};
  m_mergeTimes[{relatedId, projectId}] = {a, b};
}

// Scripts what CompareProjectTrees hands to the manager for this project and the code it returns
// afterwards. A second call replaces the first script.
void CEngineDataDouble::SetComparison(int64_t projectId, int32_t result, std::vector<Entry> entries) {
  m_comparisons[projectId] = {result, std::move(entries)};
}

// The key is the entity together with the project, so one entity can have a different record in
// each project.
void CEngineDataDouble::SetUnbased(int64_t entityId, int64_t projectId, int64_t counterpartId, uint8_t firstFlag,
                                   uint8_t secondFlag) {
  CHierarchyComparisonUnbasedDataEntry record;
  record.m_entityId = entityId;
  record.m_counterpartId = counterpartId;
  record.m_firstFlag = firstFlag;
  record.m_secondFlag = secondFlag;
  m_unbased[{entityId, projectId}] = record;
}

// The checksum and content kind are worked out once here from the bytes, and the version getters
// later return the stored values.
void CEngineDataDouble::AddVersion(int64_t fileId, int64_t versionId, QVFileTime time, const std::string& bytes) {
  Version version;
  version.id = versionId;
  version.time = time;
  version.bytes = bytes;
  version.crc32 = UpdateCRC32(bytes.data(), bytes.size(), kCRC32Start, false);
  version.kind = IsImageBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
                     ? CEngineDataInterface::kImageContent
                     : 0;
  File& file = m_files[fileId];
  // Numbers follow the order of adding, not the version times: with two versions present the next
  // one gets 2 + 1 = 3.
  version.number = static_cast<int32_t>(file.versions.size()) + 1;
  file.versions.push_back(std::move(version));
}

// A scripted answer takes precedence over the origin search in FindRelatedProject. Scripting -1
// forces a "not related" result even where the search would find a match.
void CEngineDataDouble::SetRelatedProject(int64_t projectId, int64_t id, int64_t relatedId) {
  m_relatedProjects[{projectId, id}] = relatedId;
}

void CEngineDataDouble::SetRelatedFile(int64_t projectId, int64_t fileId, int64_t relatedId) {
  m_relatedFiles[{projectId, fileId}] = relatedId;
}

// Counts exact matches in the call log, so calls made while m_recordCalls was off are not
// included.
int32_t CEngineDataDouble::CountCalls(const std::string& operation) const {
  return static_cast<int32_t>(std::count(m_calls.begin(), m_calls.end(), operation));
}

namespace {

// Sums the depth of the override stacks: two folders on one project and one on another give 3.
size_t CountOverrides(const std::map<int64_t, std::vector<CCoreString>>& overrides) {
  size_t count = 0;
  for (const auto& [id, folders] : overrides) count += folders.size();
  return count;
}

}  // namespace

// Working folders are copied whole, while overrides are reduced to their total count.
CEngineDataDouble::State CEngineDataDouble::TakeSnapshot() const {
  return State{m_nameResolutionTime, m_workingFolders, CountOverrides(m_overrides)};
}

// Tells whether the name resolution time, working folders and number of overrides match the
// snapshot. Overrides are compared by count, which shows whether each OverrideWorkingFolder was
// balanced by a restore, but not which folders they held.
bool CEngineDataDouble::IsAsAt(const State& state) const {
  if (state.nameResolutionTime != m_nameResolutionTime || state.workingFolders.size() != m_workingFolders.size() ||
      state.overrides != CountOverrides(m_overrides)) {
    return false;
  }
  // The sizes are already equal, so finding each saved folder unchanged proves that no other
  // folder was added.
  for (const auto& [id, folder] : state.workingFolders) {
    auto found = m_workingFolders.find(id);
    if (found == m_workingFolders.end() || !(found->second == folder)) return false;
  }
  return true;
}

// Holds the arguments of the latest comparison for the project, as a repeated call overwrites the
// earlier one. Returns null if the project was never compared.
const CEngineDataDouble::ComparisonCall* CEngineDataDouble::FindComparisonCall(int64_t projectId) const {
  auto found = m_comparisonCalls.find(projectId);
  return found == m_comparisonCalls.end() ? nullptr : &found->second;
}

// Returns true when the operation is set to fail, so callers leave with their failure value on
// true. Logging comes first, which means that failed calls are counted too. Methods that ignore
// the result cannot be made to fail.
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

// Walks up the parents from projectId. With 7 under 3 under 1, a search for root 1 checks 7, 3,
// then 1 and succeeds. A project is in its own tree, and this is decided before any lookup, so an
// unknown id equal to the root also gives true.
bool CEngineDataDouble::InTree(int64_t rootProjectId, int64_t projectId) const {
  // The depth limit ends the walk if the parents form a loop.
  for (int32_t depth = 0; projectId != -1 && depth < 1000; ++depth) {
    if (projectId == rootProjectId) return true;
    const Project* project = GetProject(projectId);
    if (project == nullptr) return false;
    projectId = project->parent;
  }
  return false;
}

// Picks the last name that starts no later than the resolution time. With A from 0 and B from 50,
// time 30 gives A and time 60 gives B.
CCoreString CEngineDataDouble::ResolveName(const std::vector<std::pair<QVFileTime, CCoreString>>& names) const {
  CCoreString name;
  for (const auto& [from, text] : names) {
    // The empty check keeps a project or file from being nameless before its first entry: with
    // only B from 50, time 30 still gives B.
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
  // The result is ignored, since this getter has no failure value to return.
  Call("GetNameResolutionTime");
  return m_nameResolutionTime;
}

// The new time affects ResolveName and so also working folder paths and the file names used when
// writing. It stays in force until it is set again or reset.
void CEngineDataDouble::SetNameResolutionTime(QVFileTime time) {
  Call("SetNameResolutionTime");
  m_nameResolutionTime = time;
  // Keeps the sequence of times, so a test can check that a caller put the old one back.
  if (m_recordCalls) m_nameTimesSet.push_back(time);
}

// Goes back to the current time, not to the value in force before the last set.
void CEngineDataDouble::ResetNameResolutionTime(int64_t /*projectId*/) {
  Call("ResetNameResolutionTime");
  m_nameResolutionTime = GetCurrentUtcFileTime();
  if (m_recordCalls) m_nameTimesSet.push_back(m_nameResolutionTime);
}

int32_t CEngineDataDouble::CompareProjectTrees(int64_t projectId, int64_t otherId, int64_t thirdId,
                                               QVFileTime windowStart, QVFileTime windowEnd, bool /*localOnly*/,
                                               CHierarchyComparisonManager* manager) {
  if (Call("CompareProjectTrees") || manager == nullptr) return CHierarchyComparisonManager::kNoDataManager;
  // Saved before the script is looked up, so the call can be inspected even when the project has
  // no scripted comparison and the result is kNoDataManager.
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
    // Ownership passes to the manager only when AddResult succeeds, and the release follows at
    // once. On failure the unique_ptr still frees this entry, while those added earlier stay with
    // the manager.
    if (!manager->AddResult(entry.get())) return CHierarchyComparisonManager::kNoDataManager;
    (void)entry.release();
  }
  return found->second.first;
}

bool CEngineDataDouble::GetFileProjectId(int64_t fileId, int64_t* projectId) {
  // Set before the failure checks, so the caller sees -1 on a forced failure or an unknown file as
  // well.
  if (projectId != nullptr) *projectId = -1;
  if (Call("GetFileProjectId") || projectId == nullptr) return false;
  const File* file = GetFile(fileId);
  if (file == nullptr) return false;
  *projectId = file->project;
  return true;
}

// Appends to the list without clearing it. Ids with no record are skipped, so results must be
// matched by m_entityId and not by position, and finding none still returns true.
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

// Gathers the ids of known projects at or below the root, deleted ones included. An unknown root
// gives an empty set unless some project names it as a parent.
std::unordered_set<int64_t> CEngineDataDouble::TreeProjects(int64_t rootProjectId) const {
  std::unordered_set<int64_t> tree;
  for (const auto& [id, project] : m_projects) {
    if (InTree(rootProjectId, id)) tree.insert(id);
  }
  return tree;
}

// Adds each project and file id below the root, mapped to itself. Projects and files share the one
// map, so their ids need to be distinct.
bool CEngineDataDouble::ListProjectTreeIds(int64_t projectId, CCoreOptimizedMap* ids) {
  if (Call("ListProjectTreeIds") || ids == nullptr) return false;
  const std::unordered_set<int64_t> tree = TreeProjects(projectId);
  for (const int64_t id : tree) {
    // The root itself is left out, unlike in ListOriginIdPairs.
    if (id != projectId) (void)ids->AddInt64(id, id);
  }
  for (const auto& [id, file] : m_files) {
    if (tree.count(file.project) != 0) (void)ids->AddInt64(id, id);
  }
  return true;
}

// Maps origin id to the id of its copy in this tree, for projects and files alike. Entities with
// origin -1 have no source and are skipped.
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

// A deleted project is still found, as deletion only sets a flag.
bool CEngineDataDouble::FindProject(int64_t projectId) {
  if (Call("FindProject")) return false;
  return GetProject(projectId) != nullptr;
}

// Returns -1 for a top project, an unknown project and a forced failure alike. GetParentProjectId
// tells these apart through its return value.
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
  // Logs the time under which the name was read, so a test can check that the caller had set the
  // right one beforehand.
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

// A project without a branch record reports its entry time instead.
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

// A pair that was never set returns false and leaves both outputs untouched.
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

// Follows the same rule as ResolveName, but for a given time and without regard to
// m_nameResolutionTime.
CCoreString CEngineDataDouble::NameAt(const std::vector<std::pair<QVFileTime, CCoreString>>& names, QVFileTime time) {
  CCoreString name;
  for (const auto& [from, text] : names) {
    if (from > time && !name.IsEmpty()) break;
    name = text;
  }
  return name;
}

namespace {

// The parent id comes first and holds no "|", so two different parents can never produce the same
// key. Names that fold alike share a key and are found by either spelling.
std::string NameKey(int64_t parent, const CCoreString& name) {
  return std::to_string(parent) + "|" + FoldEntityName(name);
}

}  // namespace

// Rebuilds the name, origin and branch indexes if setup or a rename changed something since the
// last build. Code that changes an indexed field must set m_indexesDirty, or the lookups keep
// answering from the old state.
void CEngineDataDouble::EnsureIndexes() {
  if (!m_indexesDirty) return;
  m_indexesDirty = false;
  m_subprojectsByName.clear();
  m_filesByName.clear();
  m_projectsByOrigin.clear();
  m_filesByOrigin.clear();
  m_branchBases.clear();
  for (const auto& [id, project] : m_projects) {
    // Indexed under the name with the latest start time, so name searches ignore the resolution
    // time and do not find former names.
    if (!project.names.empty()) m_subprojectsByName[NameKey(project.parent, project.names.back().second)].push_back(id);
    if (project.originId != -1) m_projectsByOrigin[project.originId].push_back(id);
    if (project.hasBranchRecord) {
      m_branchBases.insert(id);
      // The source of a branch is a base even if it has no branch record of its own.
      if (project.originId != -1) m_branchBases.insert(project.originId);
    }
  }
  for (const auto& [id, file] : m_files) {
    if (!file.names.empty()) m_filesByName[NameKey(file.project, file.names.back().second)].push_back(id);
    if (file.originId != -1) m_filesByOrigin[file.originId].push_back(id);
  }
  // Sorting makes lookups that take the first match return the lowest id, whatever order the maps
  // are walked in.
  for (auto* index : {&m_subprojectsByName, &m_filesByName}) {
    for (auto& [key, ids] : *index) std::sort(ids.begin(), ids.end());
  }
  for (auto* index : {&m_projectsByOrigin, &m_filesByOrigin}) {
    for (auto& [key, ids] : *index) std::sort(ids.begin(), ids.end());
  }
}

// Finds the counterpart of an entity inside a project tree: first the entity itself, then a copy
// made from it, then its own origin. If file 20 has origin 10, asking for 10 in the tree of 20
// gives 20, and asking for 20 in the tree of 10 gives 10. Two copies of one origin are not matched
// with each other. The origin index must be current, so callers run EnsureIndexes first.
template <typename Map>
int64_t CEngineDataDouble::Related(const Map& entities, const std::unordered_map<int64_t, std::vector<int64_t>>& byOrigin,
                                   int64_t projectId, int64_t id) const {
  auto inTree = [&](int64_t candidate) {
    auto found = entities.find(candidate);
    if (found == entities.end()) return false;
    // A file is placed by the project that holds it, a project by its own id. The compile-time
    // test builds just the branch that fits the map.
    if constexpr (std::is_same_v<typename Map::mapped_type, File>) {
      return InTree(projectId, found->second.project);
    } else {
      return InTree(projectId, candidate);
    }
  };
  if (id == -1) return -1;
  if (inTree(id)) return id;
  auto copies = byOrigin.find(id);
  if (copies != byOrigin.end()) {
    // Copies are in ascending order, so the lowest id in the tree wins.
    for (const int64_t copy : copies->second) {
      if (inTree(copy)) return copy;
    }
  }
  auto found = entities.find(id);
  if (found != entities.end() && found->second.originId != -1 && inTree(found->second.originId)) {
    return found->second.originId;
  }
  return -1;
}

// Returns true with -1 for a top project, but false for an unknown one.
bool CEngineDataDouble::GetParentProjectId(int64_t projectId, int64_t* parentId) {
  if (parentId != nullptr) *parentId = -1;
  if (Call("GetParentProjectId") || parentId == nullptr) return false;
  const Project* project = GetProject(projectId);
  if (project == nullptr) return false;
  *parentId = project->parent;
  return true;
}

int64_t CEngineDataDouble::FindRelatedProject(int64_t projectId, int64_t id, int64_t /*otherId*/) {
  if (Call("FindRelatedProject")) return -1;
  auto scripted = m_relatedProjects.find({projectId, id});
  // The scripted answer is returned as it is, without checking that the id exists or lies in the
  // tree.
  if (scripted != m_relatedProjects.end()) return scripted->second;
  EnsureIndexes();
  return Related(m_projects, m_projectsByOrigin, projectId, id);
}

int64_t CEngineDataDouble::FindRelatedFile(int64_t projectId, int64_t fileId, int64_t /*id*/, int64_t /*otherId*/) {
  if (Call("FindRelatedFile")) return -1;
  auto scripted = m_relatedFiles.find({projectId, fileId});
  if (scripted != m_relatedFiles.end()) return scripted->second;
  EnsureIndexes();
  return Related(m_files, m_filesByOrigin, projectId, fileId);
}

// Fills in the counterpart and the two flags. The record's m_entityId is left as the caller had
// it, unlike in GetUnbasedDataList, which copies the whole record.
bool CEngineDataDouble::GetUnbasedData(int64_t entityId, int64_t projectId,
                                       CHierarchyComparisonUnbasedDataEntry* record) {
  if (Call("GetUnbasedData") || record == nullptr) return false;
  auto found = m_unbased.find({entityId, projectId});
  if (found == m_unbased.end()) return false;
  record->m_counterpartId = found->second.m_counterpartId;
  record->m_firstFlag = found->second.m_firstFlag;
  record->m_secondFlag = found->second.m_secondFlag;
  return true;
}

int64_t CEngineDataDouble::GetProjectDatabaseId(int64_t projectId) {
  if (Call("GetProjectDatabaseId")) return -1;
  // Projects are not tied to a database here: a known project reports the current one, so the
  // answer changes after SelectDatabase.
  return GetProject(projectId) == nullptr ? -1 : m_databaseId;
}

bool CEngineDataDouble::GetProjectName(int64_t projectId, CCoreString* name) {
  if (Call("GetProjectName") || name == nullptr) return false;
  const Project* project = GetProject(projectId);
  if (project == nullptr || project->names.empty()) return false;
  *name = project->names.back().second;
  return true;
}

bool CEngineDataDouble::GetProjectNameAtTime(int64_t projectId, QVFileTime time, CCoreString* name) {
  if (Call("GetProjectNameAtTime") || name == nullptr) return false;
  const Project* project = GetProject(projectId);
  if (project == nullptr) return false;
  *name = NameAt(project->names, time);
  return true;
}

bool CEngineDataDouble::IsBranchBaseOrBranch(int64_t projectId) {
  if (Call("IsBranchBaseOrBranch")) return false;
  EnsureIndexes();
  return m_branchBases.count(projectId) != 0;
}

bool CEngineDataDouble::IsProjectDeleted(int64_t projectId) {
  if (Call("IsProjectDeleted")) return false;
  const Project* project = GetProject(projectId);
  return project != nullptr && project->deleted;
}

bool CEngineDataDouble::FindSubprojectInTree(int64_t rootProjectId, int64_t subprojectId) {
  if (Call("FindSubprojectInTree")) return false;
  // The lookup is needed because InTree accepts an unknown id when it equals the root.
  return GetProject(subprojectId) != nullptr && InTree(rootProjectId, subprojectId);
}

int64_t CEngineDataDouble::FindSubprojectByName(int64_t projectId, const CCoreString& name) {
  if (Call("FindSubprojectByName")) return -1;
  EnsureIndexes();
  auto found = m_subprojectsByName.find(NameKey(projectId, name));
  // A key exists only with at least one id, so front() has a value. Deleted projects can match as
  // well.
  return found == m_subprojectsByName.end() ? -1 : found->second.front();
}

// With ids 4 (deleted) and 9 under one name, skipDeleted gives 9, and without it the result is 4.
int64_t CEngineDataDouble::FindFileByName(int64_t projectId, const CCoreString& name, bool skipDeleted) {
  if (Call("FindFileByName")) return -1;
  EnsureIndexes();
  auto found = m_filesByName.find(NameKey(projectId, name));
  if (found == m_filesByName.end()) return -1;
  for (const int64_t id : found->second) {
    // The flag is read from the file and not from the index, so deleting a file needs no rebuild.
    if (!skipDeleted || !m_files.at(id).deleted) return id;
  }
  return -1;
}

bool CEngineDataDouble::GetFileName(int64_t fileId, CCoreString* name) {
  if (Call("GetFileName") || name == nullptr) return false;
  const File* file = GetFile(fileId);
  if (file == nullptr || file->names.empty()) return false;
  *name = file->names.back().second;
  return true;
}

int64_t CEngineDataDouble::GetFileProject(int64_t fileId) {
  if (Call("GetFileProject")) return -1;
  const File* file = GetFile(fileId);
  return file == nullptr ? -1 : file->project;
}

// Versions need not be stored in time order: with times 10, 30 and 20, asking for 25 gives the one
// at 20. If two share a time, the one added later wins. A time before the first version gives -1.
int64_t CEngineDataDouble::FindVersionAtTime(int64_t fileId, QVFileTime time) {
  if (Call("FindVersionAtTime")) return -1;
  const File* file = GetFile(fileId);
  if (file == nullptr) return -1;
  const Version* latest = nullptr;
  for (const Version& version : file->versions) {
    if (version.time <= time && (latest == nullptr || version.time >= latest->time)) latest = &version;
  }
  return latest == nullptr ? -1 : latest->id;
}

bool CEngineDataDouble::GetVersionContentCrc32(int64_t fileId, int64_t versionId, uint32_t* crc32) {
  if (Call("GetVersionContentCrc32") || crc32 == nullptr) return false;
  const File* file = GetFile(fileId);
  if (file == nullptr) return false;
  for (const Version& version : file->versions) {
    if (version.id == versionId) {
      *crc32 = version.crc32;
      return true;
    }
  }
  return false;
}

std::unique_ptr<CHierarchyComparisonResultEntry> CEngineDataDouble::NewResultEntry() {
  if (Call("NewResultEntry")) return nullptr;
  return std::make_unique<CHierarchyComparisonResultEntry>();
}

CCoreString CEngineDataDouble::GetMergeDataFolder() {
  Call("GetMergeDataFolder");
  return m_mergeDataFolder;
}

bool CEngineDataDouble::IsCurrentDatabaseOnline() {
  if (Call("IsCurrentDatabaseOnline")) return false;
  return m_online && m_databaseId != -1;
}

bool CEngineDataDouble::HasDatabase(int64_t databaseId) {
  if (Call("HasDatabase")) return false;
  return m_knownDatabases.count(databaseId) != 0;
}

bool CEngineDataDouble::IsDatabaseBlocked(int64_t databaseId) {
  // A forced failure reports the database as blocked, so callers see the restrictive answer rather
  // than the permissive one.
  if (Call("IsDatabaseBlocked")) return true;
  return m_blockedDatabases.count(databaseId) != 0;
}

bool CEngineDataDouble::SelectDatabase(int64_t databaseId) {
  if (Call("SelectDatabase")) return false;
  // A refused selection leaves the current database unchanged.
  if (m_knownDatabases.count(databaseId) == 0 || m_unselectableDatabases.count(databaseId) != 0) return false;
  m_databaseId = databaseId;
  return true;
}

bool CEngineDataDouble::IsMergeInProgress(int64_t projectId, int64_t mergeId) {
  if (Call("IsMergeInProgress")) return false;
  return m_mergesInProgress.count({projectId, mergeId}) != 0;
}

// --- working folders, gets and versions -------------------------------------

void CEngineDataDouble::DeleteProject(int64_t id, QVFileTime time) {
  // The project stays in the maps and keeps its children and files. No index depends on the
  // deleted flag, so nothing is marked dirty.
  Project& project = m_projects[id];
  project.deleted = true;
  project.deletionTime = time;
}

// Overrides stack up per project: the newest one applies, and each call needs its own
// RestoreWorkingFolder to bring back the one before.
bool CEngineDataDouble::OverrideWorkingFolder(int64_t projectId, const CCoreString& folder) {
  if (Call("OverrideWorkingFolder") || GetProject(projectId) == nullptr) return false;
  CCoreString copy(folder);
  AddTrailingPathSeparator(copy);
  m_overrides[projectId].push_back(copy);
  return true;
}

void CEngineDataDouble::RestoreWorkingFolder(int64_t projectId) {
  Call("RestoreWorkingFolder");
  auto found = m_overrides.find(projectId);
  if (found == m_overrides.end()) return;
  found->second.pop_back();
  // Empty stacks are removed because GetProjectWorkingFolder calls back() on whatever stack it
  // finds.
  if (found->second.empty()) m_overrides.erase(found);
}

// Builds the path from the nearest anchor folder plus the resolved names of the projects below it.
// With 7 under 3 under 1 and an override /x/ on 1, project 7 gets /x/, then the name of 3, then
// the name of 7. An override on a distant parent beats a recorded folder on a nearer one.
CCoreString CEngineDataDouble::GetProjectWorkingFolder(int64_t projectId) {
  if (Call("GetProjectWorkingFolder")) return CCoreString();
  // An override holds for the subprojects too; else the nearest recorded folder.
  std::vector<int64_t> chain;
  // Lists the project first and its top parent last. A missing parent makes the whole result
  // empty, and the size limit stops a loop of parents.
  for (int64_t id = projectId; id != -1 && chain.size() < 1000;) {
    const Project* project = GetProject(id);
    if (project == nullptr) return CCoreString();
    chain.push_back(id);
    id = project->parent;
  }
  // An index equal to the chain size means that no anchor was found yet. Once an override sets it,
  // the loop over recorded folders does not run.
  size_t anchor = chain.size();
  CCoreString folder;
  for (size_t n = 0; n < chain.size() && anchor == chain.size(); ++n) {
    auto overridden = m_overrides.find(chain[n]);
    if (overridden != m_overrides.end()) {
      anchor = n;
      folder = overridden->second.back();
    }
  }
  for (size_t n = 0; n < chain.size() && anchor == chain.size(); ++n) {
    auto recorded = m_workingFolders.find(chain[n]);
    if (recorded != m_workingFolders.end()) {
      anchor = n;
      folder = recorded->second;
    }
  }
  // An empty folder on the nearest anchor ends the search with no result, and parents further up
  // are not tried.
  if (anchor == chain.size() || folder.IsEmpty()) return CCoreString();
  AddTrailingPathSeparator(folder);
  // Runs from just below the anchor down to the project itself. The anchor's own name is not
  // added, because its folder already stands for it. For anchor 2 it visits 1, then 0.
  for (size_t n = anchor; n-- > 0;) {
    folder += ResolveName(m_projects.at(chain[n]).names);
    AddTrailingPathSeparator(folder);
  }
  return folder;
}

// The pointer refers into the file's version list, so it must not be kept across an AddVersion for
// that file.
const CEngineDataDouble::Version* CEngineDataDouble::GetVersion(int64_t fileId, int64_t versionId) const {
  const File* file = GetFile(fileId);
  if (file == nullptr) return nullptr;
  for (const Version& version : file->versions) {
    if (version.id == versionId) return &version;
  }
  return nullptr;
}

// Returns the version with the greatest time not after the given one, or null if there is none. On
// equal times the later added version wins.
const CEngineDataDouble::Version* CEngineDataDouble::VersionAt(const File& file, QVFileTime time) const {
  const Version* latest = nullptr;
  for (const Version& version : file.versions) {
    if (version.time <= time && (latest == nullptr || version.time >= latest->time)) latest = &version;
  }
  return latest;
}

// Replaces or creates one file with the version's bytes and reports success only if all of them
// were written and the close succeeded. An empty folder or unacceptable name is refused before the
// disk is touched.
bool CEngineDataDouble::WriteInto(const CCoreString& folder, const CCoreString& name, const Version& version,
                                  bool readOnly) {
  if (folder.IsEmpty() || !IsAcceptableEntityName(name)) return false;
  CCoreString folderPath(folder);
  AddTrailingPathSeparator(folderPath);
  CreateFolderPath(folderPath);
  CCoreString pathText = folderPath;
  pathText += name;
  const std::string path(pathText.GetBuffer(), static_cast<size_t>(pathText.GetLength()));
  struct stat info {};
  // lstat looks at the entry itself, so a symbolic link or directory at this path fails the write
  // instead of being followed or replaced.
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return false;
    // The old file is removed, not truncated, so a read-only copy left by an earlier get can be
    // replaced. O_EXCL below would also fail if it were still there.
    if (unlink(path.c_str()) != 0) return false;
  }
  // The mode applies to the new file, not to this descriptor, so writing works even with 0444.
  // O_EXCL and O_NOFOLLOW make the open fail if something appeared at the path after the unlink.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, readOnly ? 0444 : 0644);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop continues from where it stopped. Empty
  // content skips the loop and leaves an empty file, which counts as success.
  while (done < version.bytes.size()) {
    const ssize_t n = write(fd, version.bytes.data() + done, version.bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Some write errors are first reported by close, so its result is part of the outcome.
  const bool closed = close(fd) == 0;
  // Logged once the file has been created, even when its content was cut short.
  if (m_recordCalls) m_written.push_back(path);
  return closed && done == version.bytes.size();
}

// Creates the folders of the tree, then writes each file's version as of the given time. Returns 0
// when done, 5 for a missing root or a deleted one in an undated get, 3 without a working folder,
// and 2 for cancellation, an unacceptable project name or a failed write. Work done before a
// failure stays on disk.
int32_t CEngineDataDouble::GetTree(int64_t projectId, QVFileTime time, CEngineProgressInterface* progress) {
  const Project* root = GetProject(projectId);
  // A dated get may restore a project deleted since.
  if (root == nullptr || (root->deleted && time == INT64_MAX)) return 5;
  // GetProjectWorkingFolder goes through Call itself, so a get adds entries for it to the log, and
  // forcing it to fail gives 3 here.
  if (GetProjectWorkingFolder(projectId).IsEmpty()) return 3;
  std::vector<int64_t> projects;
  for (const int64_t id : TreeProjects(projectId)) projects.push_back(id);
  // Sorted ids make the order of folders and files, and so the log of written paths, the same on
  // each run.
  std::sort(projects.begin(), projects.end());
  for (const int64_t id : projects) {
    // The root is exempt, since a dated get may start from a deleted one.
    if (id != projectId && m_projects.at(id).deleted) continue;
    const CCoreString folder = GetProjectWorkingFolder(id);
    if (!IsAcceptableEntityName(ResolveName(m_projects.at(id).names))) return 2;
    CreateFolderPath(folder);
  }
  std::vector<int64_t> files;
  const std::unordered_set<int64_t> tree(projects.begin(), projects.end());
  for (const auto& [id, file] : m_files) {
    if (!file.deleted && tree.count(file.project) != 0 && !m_projects.at(file.project).deleted) files.push_back(id);
  }
  std::sort(files.begin(), files.end());
  for (const int64_t id : files) {
    // Checked before each file, so cancelling keeps the files already written.
    if (progress != nullptr && progress->IsCancelled()) return 2;
    const File& file = m_files.at(id);
    const Version* version = VersionAt(file, time);
    // A file with no version as early as the requested time is left out and is not an error.
    if (version == nullptr) continue;
    // Files from a get are read-only, while WriteVersionToWorkingFolder makes them writable.
    if (!WriteInto(GetProjectWorkingFolder(file.project), ResolveName(file.names), *version, true)) return 2;
  }
  // The hook runs only after a complete get, not after an early return.
  if (m_afterGet) m_afterGet();
  return 0;
}

int32_t CEngineDataDouble::GetLatestVersion(int64_t projectId, CEngineProgressInterface* progress,
                                            bool /*includeHidden*/) {
  if (Call("GetLatestVersion")) return 2;
  // INT64_MAX selects the newest version of each file and also tells GetTree that the get is
  // undated, so a deleted root is refused.
  return GetTree(projectId, INT64_MAX, progress);
}

int32_t CEngineDataDouble::GetVersionsAtTime(int64_t projectId, QVFileTime time, CEngineProgressInterface* progress,
                                             bool /*includeHidden*/) {
  if (Call("GetVersionsAtTime")) return 2;
  return GetTree(projectId, time, progress);
}

bool CEngineDataDouble::GetProjectDeletionTime(int64_t projectId, QVFileTime* time) {
  if (Call("GetProjectDeletionTime") || time == nullptr) return false;
  const Project* project = GetProject(projectId);
  if (project == nullptr || !project->deleted) return false;
  *time = project->deletionTime;
  return true;
}

// Starts with the project itself, then tries its parents, and returns the nearest one that is a
// branch or the origin of a branch.
int64_t CEngineDataDouble::FindBranchAncestor(int64_t projectId) {
  if (Call("FindBranchAncestor")) return -1;
  EnsureIndexes();
  for (int64_t id = projectId, depth = 0; id != -1 && depth < 1000; ++depth) {
    const Project* project = GetProject(id);
    if (project == nullptr) return -1;
    if (m_branchBases.count(id) != 0) return id;
    id = project->parent;
  }
  return -1;
}

bool CEngineDataDouble::GetLatestMergeTime(int64_t projectId, QVFileTime* time) {
  if (Call("GetLatestMergeTime") || time == nullptr) return false;
  const Project* project = GetProject(projectId);
  if (project == nullptr) return false;
  *time = project->latestMergeTime != 0 ? project->latestMergeTime : project->branchCreationTime;
  return true;
}

// Replaces the whole name history with one entry from time 0, so earlier times resolve to the new
// name too. RenameProject adds to the history instead, and unlike it this method does not create
// unknown projects.
bool CEngineDataDouble::SetProjectName(int64_t projectId, const CCoreString& name) {
  if (Call("SetProjectName")) return false;
  auto found = m_projects.find(projectId);
  if (found == m_projects.end()) return false;
  m_indexesDirty = true;
  found->second.names.assign(1, {0, name});
  return true;
}

bool CEngineDataDouble::SetFileName(int64_t fileId, const CCoreString& name) {
  if (Call("SetFileName")) return false;
  auto found = m_files.find(fileId);
  if (found == m_files.end()) return false;
  m_indexesDirty = true;
  // As with projects, the former names are lost and the new one holds for all times.
  found->second.names.assign(1, {0, name});
  return true;
}

bool CEngineDataDouble::GetFileNameAtTime(int64_t fileId, QVFileTime time, CCoreString* name) {
  if (Call("GetFileNameAtTime") || name == nullptr) return false;
  const File* file = GetFile(fileId);
  if (file == nullptr) return false;
  *name = NameAt(file->names, time);
  return true;
}

// Both the folder and the file name follow the resolution time, so the path matches where a get
// under the same time writes the file.
CCoreString CEngineDataDouble::GetWorkingFilePath(int64_t fileId) {
  if (Call("GetWorkingFilePath")) return CCoreString();
  const File* file = GetFile(fileId);
  if (file == nullptr) return CCoreString();
  CCoreString path = GetProjectWorkingFolder(file->project);
  // Without a folder the result stays empty, so a bare file name is never returned as a path.
  if (path.IsEmpty()) return path;
  path += ResolveName(file->names);
  return path;
}

// Current means the latest version time, which need not be the highest version number if versions
// were added out of time order.
int64_t CEngineDataDouble::GetCurrentVersion(int64_t fileId) {
  if (Call("GetCurrentVersion")) return -1;
  const File* file = GetFile(fileId);
  const Version* version = file == nullptr ? nullptr : VersionAt(*file, INT64_MAX);
  return version == nullptr ? -1 : version->id;
}

int64_t CEngineDataDouble::FindVersionAsOf(int64_t fileId, QVFileTime time) {
  if (Call("FindVersionAsOf")) return -1;
  const File* file = GetFile(fileId);
  const Version* version = file == nullptr ? nullptr : VersionAt(*file, time);
  return version == nullptr ? -1 : version->id;
}

// Looks for the number given by AddVersion, which starts at 1, so 0 finds nothing.
int64_t CEngineDataDouble::FindVersionByNumber(int64_t fileId, int32_t number) {
  if (Call("FindVersionByNumber")) return -1;
  const File* file = GetFile(fileId);
  if (file == nullptr) return -1;
  for (const Version& version : file->versions) {
    if (version.number == number) return version.id;
  }
  return -1;
}

bool CEngineDataDouble::FindVersionById(int64_t fileId, int64_t versionId) {
  if (Call("FindVersionById")) return false;
  return GetVersion(fileId, versionId) != nullptr;
}

bool CEngineDataDouble::GetVersionTime(int64_t fileId, int64_t versionId, QVFileTime* time) {
  if (Call("GetVersionTime") || time == nullptr) return false;
  const Version* version = GetVersion(fileId, versionId);
  if (version == nullptr) return false;
  *time = version->time;
  return true;
}

// Writes under the file's resolved name and leaves the copy writable. Returns false if the project
// has no working folder, as WriteInto refuses an empty one.
bool CEngineDataDouble::WriteVersionToWorkingFolder(int64_t fileId, int64_t versionId) {
  if (Call("WriteVersionToWorkingFolder")) return false;
  const File* file = GetFile(fileId);
  const Version* version = GetVersion(fileId, versionId);
  if (file == nullptr || version == nullptr) return false;
  return WriteInto(GetProjectWorkingFolder(file->project), ResolveName(file->names), *version, false);
}

// The caller chooses the folder, so working folders and overrides play no part, but the file name
// still follows the resolution time.
bool CEngineDataDouble::WriteVersionToFolder(int64_t fileId, int64_t versionId, const CCoreString& folder,
                                             bool readOnly) {
  if (Call("WriteVersionToFolder")) return false;
  const File* file = GetFile(fileId);
  const Version* version = GetVersion(fileId, versionId);
  if (file == nullptr || version == nullptr) return false;
  return WriteInto(folder, ResolveName(file->names), *version, readOnly);
}

bool CEngineDataDouble::ReadVersionContent(int64_t fileId, int64_t versionId, CReadOnlyTextFileManager* text) {
  if (Call("ReadVersionContent") || text == nullptr) return false;
  const Version* version = GetVersion(fileId, versionId);
  if (version == nullptr) return false;
  const TextFileReadResult read = text->Parse(version->bytes.data(), static_cast<int64_t>(version->bytes.size()));
  // Binary content counts as read, so true does not mean that the version is text.
  return read == TextFileReadResult::kOk || read == TextFileReadResult::kBinary;
}

bool CEngineDataDouble::LoadVersionImage(int64_t fileId, int64_t versionId, CCoreImage* image) {
  if (Call("LoadVersionImage") || image == nullptr) return false;
  const Version* version = GetVersion(fileId, versionId);
  if (version == nullptr) return false;
  return LoadImageBuffer(*image, reinterpret_cast<const uint8_t*>(version->bytes.data()), version->bytes.size());
}

// Returns the kind stored by AddVersion, 0 for content not recognised as an image, while -1 means
// an unknown version or a forced failure.
int32_t CEngineDataDouble::GetVersionContentKind(int64_t fileId, int64_t versionId) {
  if (Call("GetVersionContentKind")) return -1;
  const Version* version = GetVersion(fileId, versionId);
  return version == nullptr ? -1 : version->kind;
}

bool CEngineDataDouble::IsVersionImage(int64_t fileId, int64_t versionId) {
  if (Call("IsVersionImage")) return false;
  const Version* version = GetVersion(fileId, versionId);
  return version != nullptr &&
         IsImageBuffer(reinterpret_cast<const uint8_t*>(version->bytes.data()), version->bytes.size());
}

int32_t CEngineDataDouble::GetVersionImageFormat(int64_t fileId, int64_t versionId) {
  if (Call("GetVersionImageFormat")) return -1;
  const Version* version = GetVersion(fileId, versionId);
  if (version == nullptr) return -1;
  const auto* bytes = reinterpret_cast<const uint8_t*>(version->bytes.data());
  // The format is identified only for bytes that pass the image test, and other content gives -1
  // like an unknown version.
  if (!IsImageBuffer(bytes, version->bytes.size())) return -1;
  return IdentifyBufferFormat(bytes, version->bytes.size());
}
