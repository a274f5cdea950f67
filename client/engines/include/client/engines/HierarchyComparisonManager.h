#pragma once
// CHierarchyComparisonManager: one project-tree comparison: its inputs
// (the compared project, the related projects whose ids the server
// receives, the time window), its owned result list and the local work on
// the list after the data layer filled it: completing origin ids, putting a
// project's entry ahead of the entries inside it, sorting by name, finding,
// adding and removing entries. The comparison windows, the change-set and
// branch-history views and the project-tree merge (two of them, one per
// side) own managers.
//
// Projects are named by their ids (-1 none). The owner sets the public
// fields directly before Compare. The data interface is borrowed.
//
// Thread safety: none; a manager belongs to the thread that uses it, and
// Compare blocks that thread while the data layer asks the server.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/engines/HierarchyComparisonResultEntry.h"
#include "platform/Clock.h"

class CEngineDataInterface;

class CHierarchyComparisonManager {
 public:
  // Results of Compare besides the data layer's own codes.
  static constexpr int32_t kCompared = 0;
  static constexpr int32_t kNoProject = 1;
  static constexpr int32_t kNothingListed = 3;  // local-only comparison without a changed file
  static constexpr int32_t kNoDataManager = 4;  // also: no current database, or the request failed

  // No projects, both times now, no results, no data interface.
  CHierarchyComparisonManager();
  // Deletes every entry.
  virtual ~CHierarchyComparisonManager();

  CHierarchyComparisonManager(const CHierarchyComparisonManager&) = delete;
  CHierarchyComparisonManager& operator=(const CHierarchyComparisonManager&) = delete;

  // kNoProject without a project and kNoDataManager without a data
  // interface, both before the list is touched. Otherwise clears the list,
  // has the data layer compare (entries arrive through AddResult), then
  // Complete; the data layer's result: kCompared, kNoDataManager, the
  // server's result code, or with localOnly kNothingListed.
  [[nodiscard]] int32_t Compare(bool localOnly);
  // UpdateOriginIds, then OrderParentsFirst.
  void Complete();
  // UpdateOriginIds, SortByName, OrderParentsFirst: for owners that fill
  // the list themselves.
  void CompleteSorted();
  // Each entry's manager becomes this one; renames and content changes get
  // their SecondOriginId looked up.
  void UpdateOriginIds();
  // Moves a subproject's entry ahead of the first entry inside it and
  // otherwise keeps the order. The list stays as it was when nothing moved
  // or the reordering would not hold every entry exactly once (as when one
  // subproject has two entries).
  void OrderParentsFirst();
  // Natural ascending order of NewName, stable; nothing for fewer than two
  // entries or when the sort cannot allocate.
  void SortByName();

  // Iteration in list order; every GetFirstResult needs its
  // EndResultIteration. Null at the end. Walks nest; deleting an entry
  // moves every open walk back to the first entry.
  [[nodiscard]] CHierarchyComparisonResultEntry* GetFirstResult();
  [[nodiscard]] CHierarchyComparisonResultEntry* GetNextResult();
  void EndResultIteration();
  [[nodiscard]] int32_t GetResultCount() const { return static_cast<int32_t>(m_results.size()); }
  // The entry at a 0-based position; null outside the list.
  [[nodiscard]] CHierarchyComparisonResultEntry* GetResultAt(int32_t position);

  // Sets the entry's manager and appends it; the list then owns it. False
  // for null or when appending fails: the entry stays with the caller.
  [[nodiscard]] bool AddResult(CHierarchyComparisonResultEntry* entry);
  // Removes and deletes an entry of this list. False for null or an entry
  // of no list or another list; nothing changes then, not even its manager.
  bool DeleteResult(CHierarchyComparisonResultEntry* entry);
  // First entry with that FirstId (SecondId) and ChangeKind; null when none.
  [[nodiscard]] CHierarchyComparisonResultEntry* FindResult(int64_t id, int32_t kind);
  [[nodiscard]] CHierarchyComparisonResultEntry* FindResultBySecondId(int64_t id, int32_t kind);
  // First entry whose GetEntityId is id; null when none.
  [[nodiscard]] CHierarchyComparisonResultEntry* FindResultByEntityId(int64_t id);
  // Deletes every entry.
  void ClearResults();
  // Forgets the project, both times now, ClearResults; the related
  // projects and the data interface stay.
  void Reset();
  void ResetHandledFlags();
  // The data layer's current database, -1 without a data interface.
  [[nodiscard]] int64_t GetDatabaseId() const;

  int64_t m_project = -1;
  int64_t m_otherProject = -1;
  int64_t m_thirdProject = -1;
  // Exclusive start and inclusive end of the window.
  QVFileTime m_windowStart;
  QVFileTime m_windowEnd;
  CEngineDataInterface* m_dataManager = nullptr;

 private:
  // Replaces the order of the entries; every open walk starts over.
  void SetOrder(std::vector<CHierarchyComparisonResultEntry*> order);

  // Owned, in list order: a flat array, since the merge walks each list
  // many times.
  std::vector<CHierarchyComparisonResultEntry*> m_results;
  // The next position of each open walk, innermost last.
  std::vector<size_t> m_cursors;
};
