#pragma once
// CHierarchyComparisonUnbasedDataEntry: the counterpart of an entity in the
// other project of a merge, as the server records it. One is embedded in
// every project-tree comparison entry; the data layer also returns
// free-standing ones for a list of ids.
//
// Thread safety: none; a record belongs to the thread that uses it.

#include <cstdint>

class CHierarchyComparisonUnbasedDataEntry {
 public:
  CHierarchyComparisonUnbasedDataEntry() = default;
  virtual ~CHierarchyComparisonUnbasedDataEntry();

  // Copying copies the ids and both flags.
  CHierarchyComparisonUnbasedDataEntry(const CHierarchyComparisonUnbasedDataEntry&) = default;
  CHierarchyComparisonUnbasedDataEntry& operator=(const CHierarchyComparisonUnbasedDataEntry&) = default;

  int64_t m_entityId = -1;
  // -1 when the entity has no counterpart.
  int64_t m_counterpartId = -1;
  // When set on a changed file, the merge merges the counterpart separately
  // instead of making a content conflict of the pair.
  uint8_t m_firstFlag = 0;
  uint8_t m_secondFlag = 1;
};
