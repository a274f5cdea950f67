/*
 * Implements one row of the comparison tree. A row owns its children, while its result, conflicts
 * and manager are plain pointers that it never frees. Questions about the change are answered from
 * the result, and a row without one gives a neutral answer such as false or -1. File lookups go
 * through the manager to its data manager.
 */
#include "client/treeimagecompare/HierarchyDisplayEntry.h"

#include <algorithm>

#include "client/data/DataManager.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/treeimagecompare/HierarchyDisplayManager.h"

CHierarchyDisplayEntry::~CHierarchyDisplayEntry() = default;

// Takes ownership and returns a pointer that stays good while the child is held here: a growing
// vector moves the unique_ptrs, not the rows.
CHierarchyDisplayEntry* CHierarchyDisplayEntry::AddChild(std::unique_ptr<CHierarchyDisplayEntry> child) {
  if (child == nullptr) return nullptr;
  child->m_parent = this;
  m_children.push_back(std::move(child));
  return m_children.back().get();
}

CFileEntity* CHierarchyDisplayEntry::GetFileEntity(int64_t id) const {
  if (m_result == nullptr || m_manager == nullptr || m_manager->m_dataManager == nullptr) return nullptr;
  return m_manager->m_dataManager->FindFileInDatabaseById(m_result->m_databaseId, id);
}

bool CHierarchyDisplayEntry::IsMoved() const { return m_result != nullptr && m_result->m_moved != 0; }

bool CHierarchyDisplayEntry::IsShowable() const { return m_result != nullptr && m_result->m_showable != 0; }

int32_t CHierarchyDisplayEntry::GetChangeKind() const { return m_result != nullptr ? m_result->m_changeKind : -1; }

CHierarchyComparisonResultsConflict* CHierarchyDisplayEntry::GetFirstConflict() const {
  return m_conflicts.empty() ? nullptr : m_conflicts.front();
}

CHierarchyComparisonResultsConflict* CHierarchyDisplayEntry::FindConflictOfKind(int32_t kind) const {
  const auto found = std::find_if(m_conflicts.begin(), m_conflicts.end(),
                                  [kind](const CHierarchyComparisonResultsConflict* c) { return c->m_kind == kind; });
  return found != m_conflicts.end() ? *found : nullptr;
}

bool CHierarchyDisplayEntry::HasBothRenameAndFileConflicts() const {
  return m_conflicts.size() >= 2 && HasConflictOfKind(CHierarchyComparisonResultsConflict::kRename) &&
         HasConflictOfKind(CHierarchyComparisonResultsConflict::kCounterpartContent);
}

bool CHierarchyDisplayEntry::HasUnresolvedConflict() const {
  return std::any_of(m_conflicts.begin(), m_conflicts.end(), [](const CHierarchyComparisonResultsConflict* c) {
    return c->m_resolution == CHierarchyComparisonResultsConflict::kUnresolved;
  });
}

// A snapshot that AddConflict does not renew. A row without conflicts counts as all resolved.
void CHierarchyDisplayEntry::UpdateConflictsAllResolved() { m_conflictsAllResolved = HasUnresolvedConflict() ? 0 : 1; }

// Holds one conflict per entity id: a second one with the same id is refused, even when its kind
// differs.
bool CHierarchyDisplayEntry::AddConflict(CHierarchyComparisonResultsConflict* conflict) {
  if (conflict == nullptr) return false;
  const int64_t id = conflict->GetEntityId();
  const bool taken = std::any_of(m_conflicts.begin(), m_conflicts.end(),
                                 [id](const CHierarchyComparisonResultsConflict* c) { return c->GetEntityId() == id; });
  if (taken) return false;
  m_conflicts.push_back(conflict);
  return true;
}

// Clears the caller's mark first, so it is defined (0) even when the row has no result and false
// is returned.
bool CHierarchyDisplayEntry::GetMergeMark(uint8_t* mark) const {
  if (mark != nullptr) *mark = 0;
  if (m_result == nullptr || mark == nullptr) return false;
  *mark = m_result->m_mergeMark;
  return true;
}

void CHierarchyDisplayEntry::SetMergeMark(uint8_t mark) {
  if (m_result != nullptr) m_result->m_mergeMark = mark;
}
