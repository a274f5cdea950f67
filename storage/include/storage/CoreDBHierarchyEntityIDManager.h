#pragma once
// The correspondence of source-side and target-side ids that a project-tree
// merge builds in its analysis and extends while it applies: each entry
// names an item of the source side (or the shared base item), the id it was
// made under, and the item of the target side. Owned by one
// CCoreDBHierarchyMergeManager for the life of one merge.
// Thread safety: none; it belongs to its merge manager.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/EntityId.h"

class CCoreDBComparisonResultsConflict;
class CCoreDBHierarchyMergeManager;

class CCoreDBHierarchyEntityIDEntry {
 public:
  CCoreDBHierarchyEntityIDEntry() = default;
  virtual ~CCoreDBHierarchyEntityIDEntry();

  int64_t m_firstId = kNoneId;
  int64_t m_keyId = kNoneId;
  int64_t m_targetId = kNoneId;
};

class CCoreDBHierarchyEntityIDManager {
 public:
  explicit CCoreDBHierarchyEntityIDManager(CCoreDBHierarchyMergeManager* merge) : m_merge(merge) {}
  virtual ~CCoreDBHierarchyEntityIDManager();
  CCoreDBHierarchyEntityIDManager(const CCoreDBHierarchyEntityIDManager&) = delete;
  CCoreDBHierarchyEntityIDManager& operator=(const CCoreDBHierarchyEntityIDManager&) = delete;

  // Drops every entry, index and conflict map.
  void Clear();

  // The target-side id of the entry indexed under id; none when no entry is.
  [[nodiscard]] int64_t GetTargetId(int64_t id) const;
  [[nodiscard]] bool IsIndexed(int64_t id) const { return id != kNoneId && m_index.count(id) != 0; }
  // The entry found under key (a new one when none) takes the three ids and
  // is indexed under each of them that no entry holds yet. Null only when
  // no entry could be made.
  CCoreDBHierarchyEntityIDEntry* LinkIds(int64_t firstId, int64_t keyId, int64_t targetId);
  // The entry found under sourceId, else under targetId (a new one keyed by
  // sourceId when neither is indexed), loses its index on its first and
  // target ids, takes sourceId as first and targetId as target id, keeps its
  // key and is indexed under both. False only when no entry could be made.
  bool Rekey(int64_t sourceId, int64_t targetId);
  // Indexes the entry under id unless id is none or already indexed.
  void Index(int64_t id, CCoreDBHierarchyEntityIDEntry* entry);

  // Keys of the two entries of the conflicts whose source entry is new.
  std::unordered_map<int64_t, int64_t>& SourceToTarget() { return m_sourceToTarget; }
  std::unordered_map<int64_t, int64_t>& TargetToSource() { return m_targetToSource; }
  // A conflict under the key of each of its entries (the first one wins).
  void IndexConflict(int64_t key, CCoreDBComparisonResultsConflict* conflict);
  [[nodiscard]] CCoreDBComparisonResultsConflict* FindConflictByKey(int64_t key) const;

  [[nodiscard]] size_t GetEntryCount() const { return m_entries.size(); }
  [[nodiscard]] CCoreDBHierarchyMergeManager* GetMergeManager() const { return m_merge; }

 private:
  [[nodiscard]] CCoreDBHierarchyEntityIDEntry* Find(int64_t id) const;
  void Unindex(int64_t id, const CCoreDBHierarchyEntityIDEntry* entry);

  CCoreDBHierarchyMergeManager* m_merge;
  std::unordered_map<int64_t, CCoreDBHierarchyEntityIDEntry*> m_index;
  std::vector<std::unique_ptr<CCoreDBHierarchyEntityIDEntry>> m_entries;
  std::unordered_map<int64_t, int64_t> m_sourceToTarget;
  std::unordered_map<int64_t, int64_t> m_targetToSource;
  std::unordered_map<int64_t, CCoreDBComparisonResultsConflict*> m_conflictByKey;
};
