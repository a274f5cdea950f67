/*
 * Builds an index that leads from any one of an entity's ids to a record of its source-side id,
 * own id and target-side id. Build gathers the pairs step by step from conflicts, branch origins,
 * new entries and parent projects, and later steps consult what earlier ones stored. The index
 * keeps the first record added under an id, so the order of the steps decides which pairing a
 * look-up finds. The look-ups return -1 for an unknown id.
 */
#include "client/engines/HierarchyEntityIDManager.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "client/engines/EngineDataInterface.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/engines/HierarchyMergeManager.h"

CHierarchyEntityIDEntry::~CHierarchyEntityIDEntry() = default;

CHierarchyEntityIDManager::~CHierarchyEntityIDManager() { Clear(); }

void CHierarchyEntityIDManager::Clear() {
  // The index points into m_entries, so it is emptied before the records are destroyed.
  m_idIndex.RemoveAll();
  m_conflictForward.RemoveAll();
  m_conflictBackward.RemoveAll();
  m_conflictsByEntity.RemoveAll();
  m_entries.clear();
}

CHierarchyEntityIDEntry* CHierarchyEntityIDManager::Find(int64_t id) const {
  return static_cast<CHierarchyEntityIDEntry*>(m_idIndex.Lookup(id));
}

// Reuses and overwrites a record already found under the second id, whichever of its three ids
// that was, and otherwise makes a new one. Nothing is indexed here: callers pass the result to
// IndexEntry, which also accepts the null returned when memory runs out.
CHierarchyEntityIDEntry* CHierarchyEntityIDManager::SetEntry(int64_t first, int64_t second, int64_t third) {
  CHierarchyEntityIDEntry* entry = Find(second);
  if (entry == nullptr) {
    try {
      // The index keeps this address, so m_entries has to be a container that leaves its elements
      // in place as it grows.
      entry = &m_entries.emplace_back();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  entry->m_sourceSideId = first;
  entry->m_ownId = second;
  entry->m_targetSideId = third;
  return entry;
}

void CHierarchyEntityIDManager::IndexEntry(CHierarchyEntityIDEntry* entry) {
  if (entry == nullptr) return;
  // Ids 5, 5 and 9 make the record reachable under 5 and 9; the repeated 5 finds its key present
  // and is skipped. An id of -1 stands for no entity and is not indexed.
  for (const int64_t id : {entry->m_sourceSideId, entry->m_ownId, entry->m_targetSideId}) {
    if (id != -1 && m_idIndex.Lookup(id) == nullptr) (void)m_idIndex.Add(id, entry);
  }
}

int64_t CHierarchyEntityIDManager::LookupFirstId(int64_t id) const {
  const CHierarchyEntityIDEntry* entry = Find(id);
  return entry == nullptr ? -1 : entry->m_sourceSideId;
}

int64_t CHierarchyEntityIDManager::LookupSecondId(int64_t id) const {
  const CHierarchyEntityIDEntry* entry = Find(id);
  return entry == nullptr ? -1 : entry->m_ownId;
}

int64_t CHierarchyEntityIDManager::LookupThirdId(int64_t id) const {
  const CHierarchyEntityIDEntry* entry = Find(id);
  return entry == nullptr ? -1 : entry->m_targetSideId;
}

bool CHierarchyEntityIDManager::IsConflictEntity(int64_t id) const { return id != -1 && InConflictMaps(id); }

bool CHierarchyEntityIDManager::InConflictMaps(int64_t id) const {
  return m_conflictForward.Lookup(id) != nullptr || m_conflictBackward.Lookup(id) != nullptr;
}

int32_t CHierarchyEntityIDManager::GetConflictCategory(int64_t id) const {
  if (!IsConflictEntity(id)) return 0;
  const auto* conflict = static_cast<const CHierarchyComparisonResultsConflict*>(m_conflictsByEntity.Lookup(id));
  if (conflict == nullptr) return 0;
  const int32_t first = conflict->GetFirstEntryKind();
  const int32_t second = conflict->GetSecondEntryKind();
  auto either = [&](int32_t kind) { return first == kind || second == kind; };
  // The tests run in order of precedence: a deletion paired with a rename gives 2, a content
  // change paired with a rename gives 3. Past them, two non-zero kinds give 0 and anything else
  // gives 1.
  if (either(CHierarchyComparisonResultEntry::kDeleted)) return 2;
  if (either(CHierarchyComparisonResultEntry::kContentChanged)) return 3;
  if (either(CHierarchyComparisonResultEntry::kRenamed)) return 4;
  if (first != 0 && second != 0) return 0;
  return 1;
}

void CHierarchyEntityIDManager::AddConflictIdPairs() {
  if (!m_owner->FillConflictIdMaps(&m_conflictForward, &m_conflictBackward)) return;
  // The two maps have to mirror each other. If their counts differ, both are emptied, and
  // IsConflictEntity then answers false for every id.
  if (m_conflictForward.GetCount() != m_conflictBackward.GetCount()) {
    m_conflictForward.RemoveAll();
    m_conflictBackward.RemoveAll();
  }
}

void CHierarchyEntityIDManager::AddConflictsByEntity() {
  for (auto* conflict = m_owner->GetFirstConflict(); conflict != nullptr; conflict = m_owner->GetNextConflict()) {
    if (conflict->m_first == nullptr || conflict->m_second == nullptr) continue;
    // The ids of both sides lead to the same conflict, so a look-up works from either side.
    for (const int64_t id : {conflict->m_first->GetEntityId(), conflict->m_second->GetEntityId()}) {
      if (id != -1) (void)m_conflictsByEntity.Add(id, conflict);
    }
  }
  m_owner->EndConflictIteration();
}

bool CHierarchyEntityIDManager::AddBranchPairs() {
  CEngineDataInterface* data = m_owner->m_dataManager;
  const bool sourceIsBase = m_owner->m_branchBaseProject == m_owner->m_sourceProject;
  // When neither project of the merge is the branch base there are no branch pairs to add, which
  // counts as success.
  if (!sourceIsBase && m_owner->m_branchBaseProject != m_owner->m_targetProject) return true;
  const int64_t baseSide = sourceIsBase ? m_owner->m_sourceProject : m_owner->m_targetProject;
  const int64_t branchSide = sourceIsBase ? m_owner->m_targetProject : m_owner->m_sourceProject;
  CCoreOptimizedMap treeIds;
  if (!data->ListProjectTreeIds(baseSide, &treeIds)) return false;
  (void)treeIds.AddInt64(baseSide, baseSide);
  CCoreOptimizedMap pairs;
  if (!data->ListOriginIdPairs(branchSide, &pairs)) return false;
  if (treeIds.GetCount() == 0 || pairs.GetCount() == 0) return true;
  // Most tree ids become an entry indexed under three ids: one block for
  // them instead of an allocation each.
  m_idIndex.ReserveEntries(3 * std::min(treeIds.GetCount(), pairs.GetCount()));
  for (void* value = treeIds.IterFirst(); value != nullptr; value = treeIds.IterNext()) {
    int64_t k = 0;
    if (!treeIds.GetCurrentKey(k)) continue;
    const auto* counterpart = static_cast<const int64_t*>(pairs.Lookup(k));
    if (counterpart == nullptr) continue;
    // The base side's id also serves as the own id. For tree id 5 with counterpart 9, the record
    // is 5, 5, 9 if the source is the base and 9, 5, 5 if the target is.
    IndexEntry(sourceIsBase ? SetEntry(k, k, *counterpart) : SetEntry(*counterpart, k, k));
  }
  treeIds.IterEnd();
  return true;
}

void CHierarchyEntityIDManager::AddNewEntities(bool sourceSide) {
  CHierarchyComparisonManager& comparison = sourceSide ? m_owner->m_sourceComparison : m_owner->m_targetComparison;
  for (auto* entry = comparison.GetFirstResult(); entry != nullptr; entry = comparison.GetNextResult()) {
    if (entry->m_newSinceBase == 0) continue;
    const int64_t e = entry->GetEntityId();
    // Entities in a conflict or with a record already are left alone, so that the pairing made
    // below cannot overwrite a better founded one.
    if (InConflictMaps(e) || Find(e) != nullptr) continue;
    // A new entity without a counterpart stands for itself on both sides.
    const int64_t c = entry->HasCounterpart() ? entry->m_unbasedData.m_counterpartId : e;
    IndexEntry(sourceSide ? SetEntry(e, e, c) : SetEntry(c, e, e));
  }
  comparison.EndResultIteration();
}

void CHierarchyEntityIDManager::AddConflictsWithNewEntries() {
  for (auto* conflict = m_owner->GetFirstConflict(); conflict != nullptr; conflict = m_owner->GetNextConflict()) {
    if (conflict->m_first == nullptr || conflict->m_second == nullptr) continue;
    if (conflict->m_first->m_newSinceBase == 0 && conflict->m_second->m_newSinceBase == 0) continue;
    const int64_t first = conflict->m_first->GetEntityId();
    // There is no Find check here: SetEntry rewrites a record already present under the first id,
    // so the conflict's pairing replaces the one AddNewEntities gave it.
    IndexEntry(SetEntry(first, first, conflict->m_second->GetEntityId()));
  }
  m_owner->EndConflictIteration();
}

bool CHierarchyEntityIDManager::AddAncestors(bool sourceSide) {
  CEngineDataInterface* data = m_owner->m_dataManager;
  CHierarchyComparisonManager& comparison = sourceSide ? m_owner->m_sourceComparison : m_owner->m_targetComparison;
  std::vector<int64_t> ids;
  std::unordered_set<int64_t> collected;
  for (auto* entry = comparison.GetFirstResult(); entry != nullptr; entry = comparison.GetNextResult()) {
    if (!data->FindProject(entry->m_parentId)) continue;
    // Each chain is walked once: a project already collected has had its
    // ancestors collected too.
    for (int64_t project = entry->m_parentId; project != -1 && collected.insert(project).second;
         project = data->GetProjectParent(project)) {
      // Only projects without a record are asked about, so pairs from the earlier steps stand.
      if (Find(project) == nullptr) ids.push_back(project);
    }
  }
  comparison.EndResultIteration();
  if (ids.empty()) return true;
  const int64_t other = sourceSide ? m_owner->m_targetProject : m_owner->m_sourceProject;
  std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>> records;
  if (!data->GetUnbasedDataList(ids, other, &records)) return false;
  for (const auto& record : records) {
    // The record's entity id belongs to the side being walked, so the two calls are mirrored. In
    // both, the source-side id becomes the own id as well.
    IndexEntry(sourceSide ? SetEntry(record->m_entityId, record->m_entityId, record->m_counterpartId)
                          : SetEntry(record->m_counterpartId, record->m_counterpartId, record->m_entityId));
  }
  return true;
}

// AddNewEntities relies on the conflict maps and the branch pairs being filled before it. Build
// adds to what the maps already hold, so a rebuild needs Clear first, also after a false return,
// which leaves the steps done so far in place.
bool CHierarchyEntityIDManager::Build() {
  if (m_owner == nullptr || m_owner->m_dataManager == nullptr) return false;
  AddConflictIdPairs();
  AddConflictsByEntity();
  if (!AddBranchPairs()) return false;
  AddNewEntities(true);
  AddNewEntities(false);
  AddConflictsWithNewEntries();
  return AddAncestors(true) && AddAncestors(false);
}
