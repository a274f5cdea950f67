/*
 * Compares a source and a target project over the time since they last met and turns the two lists
 * of changes into conflicts and an id map. Merge drives this in a fixed order: times, comparisons,
 * marking what is new since the branch, dropping additions that have a counterpart, building
 * conflicts, then the map. The project ids and the data manager must be set beforehand. Conflicts
 * and target groups point at entries held by the two comparisons, so they are cleared before those
 * are reset. Walks use a cursor kept in the container and finish with an End call.
 */
#include "client/engines/HierarchyMergeManager.h"

#include <new>
#include <unordered_map>
#include <unordered_set>

#include "TextMergeWork.h"
#include "client/engines/EngineDataInterface.h"
#include "foundation/CoreTime.h"
#include "platform/Clock.h"

// The other three times copy m_baseTime, so the class must declare it before them. The id map
// keeps a pointer back to this object, which therefore has to stay at one address.
CHierarchyMergeManager::CHierarchyMergeManager()
    : m_baseTime(GetCurrentUtcFileTime()),
      m_sourceChangesFrom(m_baseTime),
      m_sourceTime(m_baseTime),
      m_targetChangesFrom(m_baseTime) {
  m_resolvedNames.UseStringValues();
  m_mergePathCache.UseStringValues();
  m_idMap.m_owner = this;
  Reset();
}

CHierarchyMergeManager::~CHierarchyMergeManager() { Reset(); }

// The map holds untyped pointers, so each conflict is cast back and deleted by hand. The map is
// emptied after the walk, which still needs its nodes.
void CHierarchyMergeManager::DeleteConflicts() {
  for (void* conflict = m_conflicts.IterFirst(); conflict != nullptr; conflict = m_conflicts.IterNext()) {
    delete static_cast<CHierarchyComparisonResultsConflict*>(conflict);
  }
  m_conflicts.IterEnd();
  m_conflicts.RemoveAll();
}

void CHierarchyMergeManager::Reset() {
  m_resolvedNames.RemoveAll();
  m_mergePathCache.RemoveAll();
  DeleteConflicts();
  for (void* entry = m_fileEntries.IterFirst(); entry != nullptr; entry = m_fileEntries.IterNext()) {
    delete static_cast<CHierarchyMergeFileEntry*>(entry);
  }
  m_fileEntries.IterEnd();
  m_fileEntries.RemoveAll();
  // Groups were added with AddOwned, so the map frees them itself, unlike the conflicts and file
  // entries above.
  m_targetGroups.RemoveAll();
  ClearRenamedFolders();
  if (m_textWork) m_textWork->Clear();
  m_idMap.Clear();
  // Here -1 means not set; Merge refuses to run until all three projects are given.
  m_branchBaseProject = -1;
  m_sourceProject = -1;
  m_targetProject = -1;
  m_baseTime = GetCurrentUtcFileTime();
  m_sourceChangesFrom = m_baseTime;
  m_sourceTime = m_baseTime;
  m_targetChangesFrom = m_baseTime;
  m_stagingFolder.AssignNarrow("");
  m_sourceComparisonResult = kNotCompared;
  m_targetComparisonResult = kNotCompared;
  m_sourceComparison.Reset();
  m_targetComparison.Reset();
}

// Clears a merge that failed midway: conflicts, groups and the id map go, while projects, times
// and both comparisons remain.
void CHierarchyMergeManager::DiscardMergeWork() {
  DeleteConflicts();
  m_targetGroups.RemoveAll();
  m_idMap.Clear();
}

bool CHierarchyMergeManager::Merge() {
  if (m_dataManager == nullptr || m_branchBaseProject == -1 || m_sourceProject == -1 || m_targetProject == -1) {
    return false;
  }
  // Unrelated projects have no common state to merge from.
  if (!SetUpTimes()) return false;

  RunComparisons();
  if (!ResultsUsable()) return false;

  // Without the unbased data or the map the merge would pair and stage
  // entities wrongly; a half-made merge is worse than none.
  if (!MarkNewSinceBase()) {
    DiscardMergeWork();
    return false;
  }
  // Relies on the marks set just above, and must come before BuildMergeResults so that no group or
  // conflict points at an entry deleted here.
  DropRelatedAdditions(m_sourceComparison);
  DropRelatedAdditions(m_targetComparison);
  BuildMergeResults();
  if (!m_idMap.Build()) {
    DiscardMergeWork();
    return false;
  }
  return true;
}

// The two comparisons mirror each other. The source window closes at m_sourceTime, while the
// target's end is not set here and keeps the value its comparison holds.
void CHierarchyMergeManager::RunComparisons() {
  m_sourceComparison.m_project = m_sourceProject;
  m_sourceComparison.m_otherProject = m_targetProject;
  m_sourceComparison.m_thirdProject = m_targetProject;
  m_sourceComparison.m_windowStart = m_sourceChangesFrom;
  m_sourceComparison.m_windowEnd = m_sourceTime;
  m_sourceComparison.m_dataManager = m_dataManager;
  m_targetComparison.m_project = m_targetProject;
  m_targetComparison.m_otherProject = m_sourceProject;
  m_targetComparison.m_thirdProject = m_sourceProject;
  m_targetComparison.m_windowStart = m_targetChangesFrom;
  m_targetComparison.m_dataManager = m_dataManager;
  m_sourceComparisonResult = m_sourceComparison.Compare(false);
  m_targetComparisonResult = m_targetComparison.Compare(false);
}

bool CHierarchyMergeManager::SetUpTimes() {
  if (m_dataManager == nullptr || m_branchBaseProject == -1 || m_sourceProject == -1 || m_targetProject == -1) {
    return false;
  }
  QVFileTime a = GetCurrentUtcFileTime();
  QVFileTime b = a;
  if (!m_dataManager->GetLastMergeTimes(m_sourceProject, m_targetProject, &a, &b)) return false;
  // The source's changes start at the base time in both cases, and the target's at the other time.
  // With a = 100 and b = 140, a source that is the branch base gives base 100, source 100, target
  // 140; otherwise they are 140, 140 and 100.
  if (m_branchBaseProject == m_sourceProject) {
    m_baseTime = a;
    m_sourceChangesFrom = a;
    m_targetChangesFrom = b;
  } else {
    m_baseTime = b;
    m_sourceChangesFrom = b;
    m_targetChangesFrom = a;
  }
  return true;
}

// Each side has its own limit: the branch uses its creation time, the base project the branch's
// second time. Both start at the present, so a limit that a call leaves untouched counts nothing
// earlier as new.
bool CHierarchyMergeManager::MarkNewSinceBase() {
  if (m_dataManager == nullptr) return false;
  const bool sourceIsBase = m_sourceProject == m_branchBaseProject;
  const int64_t branch = sourceIsBase ? m_targetProject : m_sourceProject;
  QVFileTime creation = GetCurrentUtcFileTime();
  QVFileTime second = creation;
  m_dataManager->GetBranchCreationTime(branch, &creation);
  m_dataManager->GetBranchSecondTime(branch, &second);
  const QVFileTime sourceLimit = sourceIsBase ? second : creation;
  const QVFileTime targetLimit = sourceIsBase ? creation : second;
  return MarkNewSinceBase(m_sourceComparison, sourceLimit, m_targetProject) &&
         MarkNewSinceBase(m_targetComparison, targetLimit, m_sourceProject);
}

// Works in two walks. The first marks entries that came in after the limit and gathers their ids;
// the second copies the unbased data fetched for those ids onto the entries. False means the fetch
// failed, while finding nothing new or getting no records is a success.
bool CHierarchyMergeManager::MarkNewSinceBase(CHierarchyComparisonManager& comparison, QVFileTime limit,
                                              int64_t relativeTo) {
  CEngineDataInterface* data = m_dataManager;
  std::vector<int64_t> newIds;
  std::unordered_set<int64_t> asked;
  // A branch time kept to the millisecond covers its millisecond: entry
  // times are finer, and what the branch copied within it is not new.
  const QVFileTime through = limit != 0 && limit % kFileTimeTicksPerMs == 0 ? limit + kFileTimeTicksPerMs - 1 : limit;
  for (auto* entry = comparison.GetFirstResult(); entry != nullptr; entry = comparison.GetNextResult()) {
    const int64_t id = entry->GetEntityId();
    QVFileTime entered = 0;
    bool found = false;
    if (entry->m_itemType == CHierarchyComparisonResultEntry::kSubproject) {
      found = data->FindProject(id) && data->GetProjectEntryTime(id, &entered);
    } else if (entry->m_itemType == CHierarchyComparisonResultEntry::kFile) {
      found = data->FindFile(id) && data->GetFileEntryTime(id, &entered);
    }
    // With T ticks to the millisecond, a limit of 5T reaches to 6T - 1, so an entry time of 6T is
    // new and 6T - 1 is not. A limit of 5T + 1 is used as it stands.
    if (!found || entered <= through) continue;
    entry->m_newSinceBase = 1;
    // An entity can have several entries: all that qualify are marked, but the id is asked for
    // once.
    if (asked.insert(id).second) newIds.push_back(id);
  }
  comparison.EndResultIteration();
  if (newIds.empty()) return true;
  std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>> records;
  if (!data->GetUnbasedDataList(newIds, relativeTo, &records)) return false;
  if (records.empty()) return true;
  // Every entry of the entity takes the record, not only the marked ones.
  std::unordered_map<int64_t, const CHierarchyComparisonUnbasedDataEntry*> byEntity;
  for (const auto& record : records) byEntity[record->m_entityId] = record.get();
  for (auto* entry = comparison.GetFirstResult(); entry != nullptr; entry = comparison.GetNextResult()) {
    auto found = byEntity.find(entry->GetEntityId());
    if (found != byEntity.end()) entry->m_unbasedData = *found->second;
  }
  comparison.EndResultIteration();
  return true;
}

// Keeps additions that already have a counterpart out of the pairing. They are gathered first and
// deleted afterwards, because deleting during the walk would remove entries from under the
// comparison's cursor.
void CHierarchyMergeManager::DropRelatedAdditions(CHierarchyComparisonManager& comparison) {
  std::vector<CHierarchyComparisonResultEntry*> related;
  for (auto* entry = comparison.GetFirstResult(); entry != nullptr; entry = comparison.GetNextResult()) {
    if (entry->m_newSinceBase != 0 && entry->HasCounterpart() && entry->m_changeKind == CHierarchyComparisonResultEntry::kAdded) {
      related.push_back(entry);
    }
  }
  comparison.EndResultIteration();
  for (auto* entry : related) comparison.DeleteResult(entry);
}

// Groups the target's changes by origin id, then holds each source change against the group it
// belongs to.
void CHierarchyMergeManager::PairGroupedChanges() {
  for (auto* entry = m_targetComparison.GetFirstResult(); entry != nullptr; entry = m_targetComparison.GetNextResult()) {
    const int64_t origin = entry->GetOriginId();
    if (origin == -1) continue;
    auto* group = static_cast<CHierarchyMergeResultEntry*>(m_targetGroups.Lookup(origin));
    if (group == nullptr) {
      auto made = std::unique_ptr<CHierarchyMergeResultEntry>(new (std::nothrow) CHierarchyMergeResultEntry());
      if (!made) continue;
      group = made.get();
      // The raw pointer was taken before the move and is used further only if the map accepts the
      // group.
      if (!m_targetGroups.AddOwned(origin, std::move(made))) continue;
    }
    group->m_entries.push_back(entry);
  }
  m_targetComparison.EndResultIteration();

  if (m_sourceComparison.GetResultCount() != 0) {
    for (auto* source = m_sourceComparison.GetFirstResult(); source != nullptr;
         source = m_sourceComparison.GetNextResult()) {
      // No group has the key -1, so a source entry without an origin falls through to its own id.
      // If source file 7 is the origin of target file 52, the group's key is 7 and the second
      // lookup finds it.
      auto* group = static_cast<CHierarchyMergeResultEntry*>(m_targetGroups.Lookup(source->GetOriginId()));
      if (group == nullptr) group = static_cast<CHierarchyMergeResultEntry*>(m_targetGroups.Lookup(source->GetEntityId()));
      if (group == nullptr) continue;
      for (auto* target : group->m_entries) {
        // Two renames clash when the resulting names differ, and a target deletion clashes with a
        // source change that is not itself a deletion. Two deletions agree; a source deletion
        // against another target change raises nothing here.
        if (target->IsRename() && source->IsRename() && !NamesAgree(source, target)) {
          CreateConflict(source, target, CHierarchyComparisonResultsConflict::kRename);
        } else if (target->IsDelete() && !source->IsDelete()) {
          CreateConflict(source, target, CHierarchyComparisonResultsConflict::kDeletion);
        }
      }
    }
    m_sourceComparison.EndResultIteration();
  }
}

// Pairing by origin comes first, so the later passes see entries already flagged as in conflict.
// The passes are skipped when the source lists no changes.
void CHierarchyMergeManager::BuildMergeResults() {
  PairGroupedChanges();
  if (m_sourceComparison.GetResultCount() != 0) {
    RunDeleteAndReaddPass(true);
    RunDeleteAndReaddPass(false);
    RunAddAddPass();
    RunCounterpartPass();
    RunRenameClashPass(true);
    RunRenameClashPass(false);
    MarkReaddedDeletions();
  }
  m_sourceComparison.ResetHandledFlags();
  m_targetComparison.ResetHandledFlags();
}

// The target may list nothing, because an untouched target can still take the source's changes. A
// source that lists nothing leaves nothing to bring over, so Merge then returns false.
bool CHierarchyMergeManager::ResultsUsable() const {
  return m_sourceComparisonResult == CHierarchyComparisonManager::kCompared &&
         (m_targetComparisonResult == CHierarchyComparisonManager::kCompared ||
          m_targetComparisonResult == CHierarchyComparisonManager::kNothingListed);
}

bool CHierarchyMergeManager::HasChanges() const {
  return ResultsUsable() && (m_sourceComparison.GetResultCount() != 0 || m_targetComparison.GetResultCount() != 0);
}

// Gathers the target's added files and projects, each id serving as both key and value.
// Conflicting entries are left out, which works once the merge has set m_inConflict.
bool CHierarchyMergeManager::CollectTargetAdditions(CCoreOptimizedMap* set) {
  if (set == nullptr || m_targetComparison.GetResultCount() == 0) return false;
  bool any = false;
  for (auto* entry = m_targetComparison.GetFirstResult(); entry != nullptr; entry = m_targetComparison.GetNextResult()) {
    if ((entry->IsFileAdd() || entry->IsProjectAdd()) && entry->m_inConflict == 0 &&
        set->AddInt64(entry->m_firstId, entry->m_firstId)) {
      any = true;
    }
  }
  m_targetComparison.EndResultIteration();
  return any;
}

CHierarchyComparisonResultsConflict* CHierarchyMergeManager::CreateConflict(CHierarchyComparisonResultEntry* first,
                                                                            CHierarchyComparisonResultEntry* second,
                                                                            int32_t kind) {
  if (first == nullptr || second == nullptr) return nullptr;
  // Both entries are flagged before the allocation, so they count as conflicting even if no record
  // can be made.
  first->m_inConflict = 1;
  second->m_inConflict = 1;
  auto conflict = std::unique_ptr<CHierarchyComparisonResultsConflict>(new (std::nothrow)
                                                                           CHierarchyComparisonResultsConflict());
  if (!conflict) return nullptr;
  conflict->m_kind = kind;
  conflict->m_first = first;
  conflict->m_second = second;
  // The map stores a bare pointer, so ownership is released to it after Add succeeds; on refusal
  // the unique_ptr frees the conflict.
  if (!m_conflicts.Add(conflict->GetEntityId(), conflict.get())) return nullptr;
  return conflict.release();
}

// Lists conflicts whose first entry is new since the base. First id 12 and second id 40 go in as
// 12 to 40 forward and 40 to 12 backward; true means at least one map took a pair.
bool CHierarchyMergeManager::FillConflictIdMaps(CCoreOptimizedMap* forward, CCoreOptimizedMap* backward) {
  if (forward == nullptr || backward == nullptr) return false;
  bool any = false;
  for (auto* conflict = GetFirstConflict(); conflict != nullptr; conflict = GetNextConflict()) {
    if (conflict->m_first == nullptr || conflict->m_first->m_newSinceBase == 0 || conflict->m_second == nullptr) continue;
    const int64_t first = conflict->m_first->GetEntityId();
    const int64_t second = conflict->m_second->GetEntityId();
    if (forward->AddInt64(first, second)) any = true;
    if (backward->AddInt64(second, first)) any = true;
  }
  EndConflictIteration();
  return any;
}

// Returns -1 for an entry it cannot place. Renamed and changed files have their project looked up
// by m_secondId, while other files and subprojects use m_parentId; either way the project must
// still be found.
int64_t CHierarchyMergeManager::ProjectOf(const CHierarchyComparisonResultEntry* entry) {
  if (entry == nullptr || m_dataManager == nullptr) return -1;
  int64_t project = -1;
  if (entry->m_itemType == CHierarchyComparisonResultEntry::kSubproject) {
    project = entry->m_parentId;
  } else if (entry->m_itemType == CHierarchyComparisonResultEntry::kFile) {
    if (entry->m_changeKind > CHierarchyComparisonResultEntry::kContentChanged) return -1;
    if (entry->IsRename() || entry->IsContentChange()) {
      if (!m_dataManager->GetFileProjectId(entry->m_secondId, &project)) return -1;
    } else {
      project = entry->m_parentId;
    }
  } else {
    return -1;
  }
  return project != -1 && m_dataManager->FindProject(project) ? project : -1;
}

// Expects an entry and a data manager that NamesAgree has checked, and reads the name as of the
// resolution time set there. A file must also be in its project's tree.
bool CHierarchyMergeManager::ResolvedNameOf(const CHierarchyComparisonResultEntry* entry, CCoreString* name) {
  const int64_t id = entry->m_secondId;
  if (entry->m_itemType == CHierarchyComparisonResultEntry::kFile) {
    const int64_t project = ProjectOf(entry);
    return project != -1 && m_dataManager->FindFileInTree(project, id) && m_dataManager->GetFileResolvedName(id, name);
  }
  return m_dataManager->FindProject(id) && m_dataManager->GetProjectResolvedName(id, name);
}

bool CHierarchyMergeManager::NamesAgree(const CHierarchyComparisonResultEntry* source,
                                        const CHierarchyComparisonResultEntry* target) {
  if (source == nullptr || target == nullptr || m_dataManager == nullptr || source->m_itemType != target->m_itemType) {
    return false;
  }
  // The resolution time is state shared through the data manager. The source's name is read at
  // m_sourceTime and the target's at the present, and the saved time is put back before returning.
  const QVFileTime saved = m_dataManager->GetNameResolutionTime();
  CCoreString sourceName;
  CCoreString targetName;
  m_dataManager->SetNameResolutionTime(m_sourceTime);
  const bool sourceFound = ResolvedNameOf(source, &sourceName);
  m_dataManager->SetNameResolutionTime(GetCurrentUtcFileTime());
  const bool targetFound = ResolvedNameOf(target, &targetName);
  m_dataManager->SetNameResolutionTime(saved);
  // A name that cannot be found counts as disagreement, so PairGroupedChanges reports a conflict
  // instead of passing over the rename.
  return sourceFound && targetFound && sourceName == targetName;
}

// The cursor lives in m_conflicts, and FillConflictIdMaps and DeleteConflicts move it too, so
// neither may be called in the middle of a walk.
CHierarchyComparisonResultsConflict* CHierarchyMergeManager::GetFirstConflict() {
  return static_cast<CHierarchyComparisonResultsConflict*>(m_conflicts.IterFirst());
}

CHierarchyComparisonResultsConflict* CHierarchyMergeManager::GetNextConflict() {
  return static_cast<CHierarchyComparisonResultsConflict*>(m_conflicts.IterNext());
}

void CHierarchyMergeManager::EndConflictIteration() { m_conflicts.IterEnd(); }

CHierarchyComparisonResultsConflict* CHierarchyMergeManager::FindConflict(int64_t key) const {
  return static_cast<CHierarchyComparisonResultsConflict*>(m_conflicts.Find(key));
}

CHierarchyMergeFileEntry* CHierarchyMergeManager::GetFirstFileEntry() {
  return static_cast<CHierarchyMergeFileEntry*>(m_fileEntries.IterFirst());
}

CHierarchyMergeFileEntry* CHierarchyMergeManager::GetNextFileEntry() {
  return static_cast<CHierarchyMergeFileEntry*>(m_fileEntries.IterNext());
}

void CHierarchyMergeManager::EndFileEntryIteration() { m_fileEntries.IterEnd(); }

CHierarchyMergeFileEntry* CHierarchyMergeManager::FindFileEntry(int64_t fileId) const {
  return static_cast<CHierarchyMergeFileEntry*>(m_fileEntries.Find(fileId));
}

// The entry stays in m_fileEntries until Reset deletes it, so the returned pointer lasts no longer
// than that.
CHierarchyMergeFileEntry* CHierarchyMergeManager::GetOrAddFileEntry(int64_t fileId) {
  if (CHierarchyMergeFileEntry* found = FindFileEntry(fileId)) return found;
  auto entry = std::unique_ptr<CHierarchyMergeFileEntry>(new (std::nothrow) CHierarchyMergeFileEntry());
  if (!entry) return nullptr;
  entry->m_fileId = fileId;
  if (!m_fileEntries.Add(fileId, entry.get())) return nullptr;
  return entry.release();
}

bool CHierarchyMergeManager::AddFileConflictResult(int64_t fileId, int32_t number, int32_t firstValue,
                                                   int32_t secondValue, uint8_t resolved) {
  CHierarchyMergeFileEntry* entry = GetOrAddFileEntry(fileId);
  if (entry == nullptr) return false;
  const auto key = static_cast<int64_t>(number);
  // A number already stored for the file is refused and the first result kept. The file entry
  // itself stays even when this returns false.
  if (entry->m_results.count(key) != 0) return false;
  auto result = std::unique_ptr<CHierarchyMergeFileConflictResult>(new (std::nothrow) CHierarchyMergeFileConflictResult());
  if (!result) return false;
  result->m_number = number;
  result->m_firstValue = firstValue;
  result->m_secondValue = secondValue;
  result->m_resolved = resolved;
  entry->m_results.emplace(key, std::move(result));
  return true;
}
