/*
 * Runs a comparison of project trees through the data interface and holds the result entries,
 * which the list owns and deletes. Compare clears the list, hands this object to the data
 * interface for the run, then fills in origin ids and moves parents ahead of their children. Walks
 * go through a stack of cursors, so each GetFirstResult needs its own EndResultIteration, and
 * walks can nest. Whatever reorders or shrinks the list puts the open cursors back to the start.
 */
#include "client/engines/HierarchyComparisonManager.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "client/engines/EngineDataInterface.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreTime.h"
#include "gui/sort/SortManager.h"

CHierarchyComparisonManager::CHierarchyComparisonManager()
    : m_windowStart(GetCurrentUtcFileTime()), m_windowEnd(m_windowStart) {}

CHierarchyComparisonManager::~CHierarchyComparisonManager() { ClearResults(); }

// The two early returns come before the list is touched, so earlier results survive a call that
// could not start. After that the old results are gone, and Complete runs whatever code the data
// interface returned.
int32_t CHierarchyComparisonManager::Compare(bool localOnly) {
  if (m_project == -1) return kNoProject;
  if (m_dataManager == nullptr) return kNoDataManager;
  ClearResults();
  const int32_t result = m_dataManager->CompareProjectTrees(m_project, m_otherProject, m_thirdProject, m_windowStart,
                                                            m_windowEnd, localOnly, this);
  Complete();
  return result;
}

void CHierarchyComparisonManager::Complete() {
  UpdateOriginIds();
  OrderParentsFirst();
}

// Parent ordering comes last because a sort by name can put a child ahead of its parent.
void CHierarchyComparisonManager::CompleteSorted() {
  UpdateOriginIds();
  SortByName();
  OrderParentsFirst();
}

void CHierarchyComparisonManager::UpdateOriginIds() {
  for (auto* entry = GetFirstResult(); entry != nullptr; entry = GetNextResult()) {
    // Set before the look-up: LookUpSecondOriginId reaches the data interface through the entry's
    // manager and gives -1 without one.
    entry->m_manager = this;
    if (entry->IsRename() || entry->IsContentChange()) entry->m_secondOriginId = entry->LookUpSecondOriginId();
  }
  EndResultIteration();
}

// Pulls an entry's parent, if the list has one, up to just before the first child that needs it.
// With the list c, x, p, where subproject p is the parent of c, the loop emits p, c, x and skips p
// at its own turn.
void CHierarchyComparisonManager::OrderParentsFirst() {
  if (m_results.empty()) return;
  const std::vector<CHierarchyComparisonResultEntry*>& entries = m_results;

  const auto count = static_cast<int32_t>(entries.size());
  // A: the first entry of each entity id.
  CCoreOptimizedMap byEntity;
  byEntity.ReserveBuckets(count);
  byEntity.ReserveEntries(count);
  for (auto* entry : entries) {
    if (byEntity.Lookup(entry->GetEntityId()) == nullptr) (void)byEntity.Add(entry->GetEntityId(), entry);
  }
  // B: the new order.
  CCoreOptimizedMap ordered;
  ordered.ReserveBuckets(count);
  ordered.ReserveEntries(count);
  std::vector<CHierarchyComparisonResultEntry*> order;
  order.reserve(entries.size());
  bool moved = false;
  for (auto* entry : entries) {
    auto* parent = static_cast<CHierarchyComparisonResultEntry*>(byEntity.Lookup(entry->m_parentId));
    if (parent != nullptr && parent != entry && ordered.Lookup(entry->m_parentId) == nullptr) {
      if (ordered.Add(entry->m_parentId, parent)) order.push_back(parent);
      moved = true;
    }
    if (entry->m_itemType == CHierarchyComparisonResultEntry::kSubproject &&
        ordered.Lookup(entry->GetEntityId()) != nullptr) {
      continue;
    }
    if (ordered.Add(entry->GetEntityId(), entry)) order.push_back(entry);
  }
  // When nothing moved there is nothing to apply. A different size means an entry is missing from
  // the new order, as when two subproject entries share an entity id and the second is skipped;
  // the old order then stays, so that no owned entry is lost.
  if (!moved || order.size() != entries.size()) return;
  // The list owns its entries: a new order that named one twice would lose
  // another and delete the first twice.
  std::vector<CHierarchyComparisonResultEntry*> distinct(order);
  std::sort(distinct.begin(), distinct.end());
  if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end()) return;
  SetOrder(std::move(order));
}

// Deletes nothing: the caller passes the same entries in another order, or has deleted them first
// as ClearResults does.
void CHierarchyComparisonManager::SetOrder(std::vector<CHierarchyComparisonResultEntry*> order) {
  m_results = std::move(order);
  for (size_t& cursor : m_cursors) cursor = 0;
}

// Sorts key objects that carry the entry pointers and reads the entries back from them. The list
// is replaced only at the end, so a failed allocation or sort leaves the old order in place.
void CHierarchyComparisonManager::SortByName() {
  const int32_t count = GetResultCount();
  if (count < 2) return;
  CSortManager sorter;
  sorter.UseDefaultCompare();
  sorter.SetDirection(CSortManager::kAscending);
  // Owns the keys. The array holds plain pointers to them, so they have to live until the sorted
  // slots have been read.
  std::vector<std::unique_ptr<CSortManagerElementListSortEntry>> keys;
  keys.reserve(static_cast<size_t>(count));
  CSortManagerElementArray array;
  if (!array.Allocate(count)) return;
  // The array's slots run from 1 to count, both here and when they are read back.
  int32_t slot = 1;
  for (auto* entry = GetFirstResult(); entry != nullptr && slot <= count; entry = GetNextResult()) {
    auto key = std::unique_ptr<CSortManagerElementListSortEntry>(new (std::nothrow)
                                                                     CSortManagerElementListSortEntry(&sorter, entry));
    if (!key) {
      EndResultIteration();
      return;
    }
    key->SetText(entry->m_newName);
    array.Slot(slot++) = key.get();
    keys.push_back(std::move(key));
  }
  EndResultIteration();
  if (!sorter.HeapSort(&array)) return;
  std::vector<CHierarchyComparisonResultEntry*> order;
  order.reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) {
    order.push_back(static_cast<CHierarchyComparisonResultEntry*>(
        static_cast<CSortManagerElementListSortEntry*>(array.Slot(i))->m_object));
  }
  SetOrder(std::move(order));
}

// Pushes a cursor even when the list is empty, so EndResultIteration is due after a null return
// too.
CHierarchyComparisonResultEntry* CHierarchyComparisonManager::GetFirstResult() {
  m_cursors.push_back(0);
  return GetNextResult();
}

CHierarchyComparisonResultEntry* CHierarchyComparisonManager::GetNextResult() {
  if (m_cursors.empty() || m_cursors.back() >= m_results.size()) return nullptr;
  return m_results[m_cursors.back()++];
}

void CHierarchyComparisonManager::EndResultIteration() {
  if (!m_cursors.empty()) m_cursors.pop_back();
}

CHierarchyComparisonResultEntry* CHierarchyComparisonManager::GetResultAt(int32_t position) {
  if (position < 0 || position >= GetResultCount()) return nullptr;
  return m_results[static_cast<size_t>(position)];
}

// Takes ownership only on success. After false the caller still owns the entry, which is why the
// merge passes keep theirs in a unique_ptr until this returns.
bool CHierarchyComparisonManager::AddResult(CHierarchyComparisonResultEntry* entry) {
  if (entry == nullptr) return false;
  try {
    m_results.push_back(entry);
  } catch (const std::bad_alloc&) {
    return false;
  }
  entry->m_manager = this;
  return true;
}

bool CHierarchyComparisonManager::DeleteResult(CHierarchyComparisonResultEntry* entry) {
  // Membership first: an entry of another list keeps its manager and its life.
  auto found = std::find(m_results.begin(), m_results.end(), entry);
  if (entry == nullptr || found == m_results.end()) return false;
  entry->m_manager = this;
  m_results.erase(found);
  // Positions after the erased entry have shifted, so open walks start over. Code that deletes
  // while it loops should walk a copy of the list.
  for (size_t& cursor : m_cursors) cursor = 0;
  delete entry;
  return true;
}

// Matches the id together with the change kind, since entries of different kinds may carry the
// same first id. The first match in list order wins.
CHierarchyComparisonResultEntry* CHierarchyComparisonManager::FindResult(int64_t id, int32_t kind) {
  CHierarchyComparisonResultEntry* found = nullptr;
  for (auto* entry = GetFirstResult(); entry != nullptr && found == nullptr; entry = GetNextResult()) {
    if (entry->m_firstId == id && entry->m_changeKind == kind) found = entry;
  }
  EndResultIteration();
  return found;
}

CHierarchyComparisonResultEntry* CHierarchyComparisonManager::FindResultBySecondId(int64_t id, int32_t kind) {
  CHierarchyComparisonResultEntry* found = nullptr;
  for (auto* entry = GetFirstResult(); entry != nullptr && found == nullptr; entry = GetNextResult()) {
    if (entry->m_secondId == id && entry->m_changeKind == kind) found = entry;
  }
  EndResultIteration();
  return found;
}

CHierarchyComparisonResultEntry* CHierarchyComparisonManager::FindResultByEntityId(int64_t id) {
  CHierarchyComparisonResultEntry* found = nullptr;
  for (auto* entry = GetFirstResult(); entry != nullptr && found == nullptr; entry = GetNextResult()) {
    if (entry->GetEntityId() == id) found = entry;
  }
  EndResultIteration();
  return found;
}

void CHierarchyComparisonManager::ClearResults() {
  if (m_results.empty()) return;
  for (auto* entry : m_results) delete entry;
  SetOrder({});
}

void CHierarchyComparisonManager::Reset() {
  // With the project at -1, Compare returns kNoProject until a project is set again.
  m_project = -1;
  m_windowStart = GetCurrentUtcFileTime();
  m_windowEnd = m_windowStart;
  ClearResults();
}

void CHierarchyComparisonManager::ResetHandledFlags() {
  for (auto* entry = GetFirstResult(); entry != nullptr; entry = GetNextResult()) entry->m_handled = 0;
  EndResultIteration();
}

int64_t CHierarchyComparisonManager::GetDatabaseId() const {
  return m_dataManager == nullptr ? -1 : m_dataManager->GetCurrentDatabaseId();
}
