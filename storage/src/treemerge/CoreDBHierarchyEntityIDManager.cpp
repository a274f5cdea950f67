/*
 * Keeps the mapping from source ids to target ids that a merge works with, along with an index of
 * its conflicts. An entry can be reached by its key, first or target id through m_index, while
 * m_entries owns it, so pointers handed out last until Clear. LinkIds records the pairs and leaves
 * ids that are already indexed where they are; Rekey later points a source id at a new target and
 * takes both ids over from any other entry.
 */
#include "storage/CoreDBHierarchyEntityIDManager.h"

#include <new>

CCoreDBHierarchyEntityIDEntry::~CCoreDBHierarchyEntityIDEntry() = default;

CCoreDBHierarchyEntityIDManager::~CCoreDBHierarchyEntityIDManager() = default;

void CCoreDBHierarchyEntityIDManager::Clear() {
  m_index.clear();
  m_entries.clear();
  m_sourceToTarget.clear();
  m_targetToSource.clear();
  m_conflictByKey.clear();
}

CCoreDBHierarchyEntityIDEntry* CCoreDBHierarchyEntityIDManager::Find(int64_t id) const {
  if (id == kNoneId) {
    return nullptr;
  }
  const auto found = m_index.find(id);
  return found == m_index.end() ? nullptr : found->second;
}

int64_t CCoreDBHierarchyEntityIDManager::GetTargetId(int64_t id) const {
  const CCoreDBHierarchyEntityIDEntry* entry = Find(id);
  return entry == nullptr ? kNoneId : entry->m_targetId;
}

// An id that is already indexed keeps its entry, so the first link wins.
void CCoreDBHierarchyEntityIDManager::Index(int64_t id, CCoreDBHierarchyEntityIDEntry* entry) {
  if (id != kNoneId) {
    (void)m_index.try_emplace(id, entry);
  }
}

// The id is removed only while it leads to this entry; another entry may have taken it over
// through Rekey.
void CCoreDBHierarchyEntityIDManager::Unindex(int64_t id, const CCoreDBHierarchyEntityIDEntry* entry) {
  const auto found = id == kNoneId ? m_index.end() : m_index.find(id);
  if (found != m_index.end() && found->second == entry) {
    m_index.erase(found);
  }
}

// Reuses the entry that keyId leads to, or makes one. Returns null when memory runs out.
CCoreDBHierarchyEntityIDEntry* CCoreDBHierarchyEntityIDManager::LinkIds(int64_t firstId, int64_t keyId,
                                                                        int64_t targetId) {
  CCoreDBHierarchyEntityIDEntry* entry = Find(keyId);
  try {
    if (entry == nullptr) {
      m_entries.push_back(std::make_unique<CCoreDBHierarchyEntityIDEntry>());
      entry = m_entries.back().get();
    }
    entry->m_firstId = firstId;
    entry->m_keyId = keyId;
    entry->m_targetId = targetId;
    Index(keyId, entry);
    Index(firstId, entry);
    Index(targetId, entry);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return entry;
}

// After LinkIds(5, 5, 9), Rekey(5, 12) drops 5 and 9 from the index and enters 5 and 12, so
// GetTargetId(5) gives 12 and Find(9) gives null. If the source id is unknown, the target's entry
// is reused.
bool CCoreDBHierarchyEntityIDManager::Rekey(int64_t sourceId, int64_t targetId) {
  CCoreDBHierarchyEntityIDEntry* entry = Find(sourceId);
  if (entry == nullptr) {
    entry = Find(targetId);
  }
  try {
    if (entry == nullptr) {
      m_entries.push_back(std::make_unique<CCoreDBHierarchyEntityIDEntry>());
      entry = m_entries.back().get();
      entry->m_keyId = sourceId;
    }
    // The old ids must leave the index before the fields are overwritten, as they are known only
    // from there.
    Unindex(entry->m_firstId, entry);
    Unindex(entry->m_targetId, entry);
    entry->m_firstId = sourceId;
    entry->m_targetId = targetId;
    // A rekeyed id must reach this entry even when another held it.
    m_index[sourceId] = entry;
    m_index[targetId] = entry;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The first conflict filed under a key stays.
void CCoreDBHierarchyEntityIDManager::IndexConflict(int64_t key, CCoreDBComparisonResultsConflict* conflict) {
  if (key != kNoneId) {
    (void)m_conflictByKey.try_emplace(key, conflict);
  }
}

CCoreDBComparisonResultsConflict* CCoreDBHierarchyEntityIDManager::FindConflictByKey(int64_t key) const {
  const auto found = m_conflictByKey.find(key);
  return found == m_conflictByKey.end() ? nullptr : found->second;
}
