#include "client/engines/HierarchyComparisonResultsConflict.h"

#include "client/engines/HierarchyComparisonResultEntry.h"

CHierarchyComparisonResultsConflict::~CHierarchyComparisonResultsConflict() = default;

int64_t CHierarchyComparisonResultsConflict::GetEntityId() const {
  if (m_first == nullptr) return -1;
  return m_first->m_firstId != -1 ? m_first->m_firstId : m_first->m_secondId;
}

int32_t CHierarchyComparisonResultsConflict::GetFirstEntryType() const {
  return m_first == nullptr ? 0 : m_first->m_itemType;
}

int32_t CHierarchyComparisonResultsConflict::GetSecondEntryType() const {
  return m_second == nullptr ? 0 : m_second->m_itemType;
}

int32_t CHierarchyComparisonResultsConflict::GetFirstEntryKind() const {
  return m_first == nullptr ? 0 : m_first->m_changeKind;
}

int32_t CHierarchyComparisonResultsConflict::GetSecondEntryKind() const {
  return m_second == nullptr ? 0 : m_second->m_changeKind;
}
