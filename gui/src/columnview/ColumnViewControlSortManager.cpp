/*
 * Orders two rows by keys they already carry, so BuildSortKeys must have run on both. The primary
 * keys decide; the secondary ones are consulted only on a tie. Null rows or a missing owner
 * compare as equal.
 */
#include "gui/ColumnViewControlSortManager.h"

#include "gui/ColumnViewControl.h"
#include "gui/ColumnViewControlEntry.h"

CColumnViewControlSortManager::~CColumnViewControlSortManager() = default;

namespace {

int32_t CompareKeys(const CColumnTextSortContext& a, const CColumnTextSortContext& b, int32_t kind) {
  switch (kind) {
    case CColumnViewControlSortManager::kKindText:
    case CColumnViewControlSortManager::kKindNumber:
      return a.Compare(b);
    case CColumnViewControlSortManager::kKindDate:
      // The times are compared, not subtracted, because a difference narrowed to int32_t could
      // change its sign.
      return a.m_time < b.m_time ? -1 : (a.m_time > b.m_time ? 1 : 0);
    default:
      return 0;
  }
}

}  // namespace

int32_t CColumnViewControlSortManager::Compare(void* a, void* b) {
  if (a == nullptr || b == nullptr || m_owner == nullptr) {
    return 0;
  }
  const auto* first = static_cast<const CColumnViewControlEntry*>(a);
  const auto* second = static_cast<const CColumnViewControlEntry*>(b);
  const int32_t result = CompareKeys(first->m_primaryKey, second->m_primaryKey, m_sortKind);
  if (result != 0) {
    return result;
  }
  // The tie stands if there is no separate secondary column or either row lacks that key.
  if (m_secondaryColumn == -1 || m_secondaryColumn == m_owner->GetSortColumn() || first->m_secondaryKey == nullptr ||
      second->m_secondaryKey == nullptr) {
    return 0;
  }
  const CColumnViewControlColumnEntry* column = m_owner->GetColumn(m_secondaryColumn);
  const int32_t kind = column != nullptr ? column->m_kind : kKindText;
  return CompareKeys(*first->m_secondaryKey, *second->m_secondaryKey, kind);
}
