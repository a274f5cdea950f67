#pragma once
// CHierarchyEntityIDManager: the entity-id map of a project-tree merge. The
// two projects are branch-related, so one subproject or file has an id on
// each side; the map records, for every entity the merge follows across
// them, its source-side id, the id it was made under and its target-side
// id, and any of the three finds the others. It also keeps the conflict id
// pairs between new items and the conflicts by entity for the project merge
// window. Staging finds a source entity's counterpart through it.
//
// One map is a member of each CHierarchyMergeManager (its owner), built at
// the end of every Merge and emptied by the merge's Reset. After Build an
// indexed id finds the entry indexed first under it; an id already indexed
// is never re-pointed.
//
// Thread safety: none; the map belongs to its merge's thread.

#include <cstdint>
#include <deque>

#include "foundation/CoreOptimizedMap.h"

class CHierarchyComparisonResultsConflict;
class CHierarchyMergeManager;

class CHierarchyEntityIDEntry {
 public:
  CHierarchyEntityIDEntry() = default;
  virtual ~CHierarchyEntityIDEntry();

  CHierarchyEntityIDEntry(const CHierarchyEntityIDEntry&) = delete;
  CHierarchyEntityIDEntry& operator=(const CHierarchyEntityIDEntry&) = delete;

  int64_t m_sourceSideId = -1;
  // The entity's own id on the side the entry came from.
  int64_t m_ownId = -1;
  int64_t m_targetSideId = -1;
};

class CHierarchyEntityIDManager {
 public:
  CHierarchyEntityIDManager() = default;
  virtual ~CHierarchyEntityIDManager();

  CHierarchyEntityIDManager(const CHierarchyEntityIDManager&) = delete;
  CHierarchyEntityIDManager& operator=(const CHierarchyEntityIDManager&) = delete;

  // Adds the merge's pairs to the map (the owner clears it first). False,
  // with every step after the failing one left out, when a data-layer
  // request it needs fails: the tree ids, the origin pairs or the
  // ancestors' unbased data. True also when there was nothing to add; false
  // without an owner or the owner's data interface.
  [[nodiscard]] bool Build();
  // Empties the index and the conflict maps and deletes every entry.
  void Clear();
  // The entry indexed under second, else a new one; its ids become first,
  // second and third. Null when no memory. A found entry keeps its
  // old index keys.
  CHierarchyEntityIDEntry* SetEntry(int64_t first, int64_t second, int64_t third);
  // Indexes the entry under each of its ids not yet indexed (and not -1).
  void IndexEntry(CHierarchyEntityIDEntry* entry);
  // The source-side, own or target-side id of the entry indexed under id;
  // -1 when none.
  [[nodiscard]] int64_t LookupFirstId(int64_t id) const;
  [[nodiscard]] int64_t LookupSecondId(int64_t id) const;
  [[nodiscard]] int64_t LookupThirdId(int64_t id) const;
  // id is not -1 and either conflict map holds it.
  [[nodiscard]] bool IsConflictEntity(int64_t id) const;
  // For the project merge window: 0 unless id is a conflict entity with a
  // conflict; then by the two entries' change kinds 2 (a delete), 3 (a
  // content change), 4 (a rename), 0 (both other non-zero kinds), else 1.
  [[nodiscard]] int32_t GetConflictCategory(int64_t id) const;

  [[nodiscard]] int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
  [[nodiscard]] int32_t GetForwardConflictCount() const { return m_conflictForward.GetCount(); }
  [[nodiscard]] int32_t GetBackwardConflictCount() const { return m_conflictBackward.GetCount(); }
  CCoreOptimizedMap& ConflictForward() { return m_conflictForward; }
  CCoreOptimizedMap& ConflictBackward() { return m_conflictBackward; }

  // Set by the merge when it is made.
  CHierarchyMergeManager* m_owner = nullptr;

 private:
  [[nodiscard]] CHierarchyEntityIDEntry* Find(int64_t id) const;
  void AddConflictIdPairs();
  void AddConflictsByEntity();
  [[nodiscard]] bool AddBranchPairs();
  void AddNewEntities(bool sourceSide);
  void AddConflictsWithNewEntries();
  [[nodiscard]] bool AddAncestors(bool sourceSide);
  [[nodiscard]] bool InConflictMaps(int64_t id) const;

  // id -> entry, not owned through it.
  CCoreOptimizedMap m_idIndex;
  // The entries in the order they were made; a deque keeps their addresses.
  std::deque<CHierarchyEntityIDEntry> m_entries;
  CCoreOptimizedMap m_conflictForward;
  CCoreOptimizedMap m_conflictBackward;
  // id -> CHierarchyComparisonResultsConflict, owned by the merge.
  CCoreOptimizedMap m_conflictsByEntity;
};
