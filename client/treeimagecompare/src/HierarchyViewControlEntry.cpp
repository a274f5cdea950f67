/*
 * Answers questions about one tree entry by reading its attached m_row, and falls back to -1 or
 * false when there is none. Expansion is the entry's own state, pushed up through m_parent and
 * down through m_children.
 */
#include "client/treeimagecompare/HierarchyViewControlEntry.h"

#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/treeimagecompare/HierarchyDisplayEntry.h"

CHierarchyViewControlEntry::~CHierarchyViewControlEntry() = default;

bool CHierarchyViewControlEntry::IsLastChild() const {
  // An entry without a parent counts as last; the empty check must come before back().
  return m_parent == nullptr || m_parent->m_children.empty() || m_parent->m_children.back().get() == this;
}

int32_t CHierarchyViewControlEntry::GetRowKind() const { return m_row != nullptr ? m_row->m_rowKind : -1; }

int32_t CHierarchyViewControlEntry::GetRowNumber() const { return m_row != nullptr ? m_row->m_rowNumber : -1; }

bool CHierarchyViewControlEntry::IsAddedFile() const {
  return m_row != nullptr && m_row->m_result != nullptr && m_row->m_result->IsFileAdd();
}

bool CHierarchyViewControlEntry::HasConflict() const { return m_row != nullptr && m_row->m_hasConflict != 0; }

bool CHierarchyViewControlEntry::ConflictsAllResolved() const {
  return m_row != nullptr && m_row->m_conflictsAllResolved != 0;
}

bool CHierarchyViewControlEntry::IsPlaceholder() const {
  if (m_row == nullptr || m_row->m_rowKind != CHierarchyDisplayEntry::RowAbsent) return false;
  // An absent row still shows its name when it is not the original and has either no result or a
  // non-zero change kind.
  const bool shownWithName =
      m_row->m_isOriginal == 0 && (m_row->m_result == nullptr || m_row->m_result->m_changeKind != 0);
  return !shownWithName;
}

void CHierarchyViewControlEntry::SetExpandedRecursive(bool expanded, bool recursive) {
  m_expanded = expanded ? 1 : 0;
  // Expanding also opens every ancestor; collapsing leaves them alone.
  if (expanded) {
    for (CHierarchyViewControlEntry* parent = m_parent; parent != nullptr; parent = parent->m_parent) {
      parent->m_expanded = 1;
    }
  }
  if (!recursive) return;
  for (const auto& child : m_children) child->SetExpandedRecursive(expanded, true);
}
