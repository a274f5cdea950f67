#pragma once
// A group of target comparison entries that share one base-or-key id, made
// by the project-tree merge's analysis to match them with source entries.
// The entries are borrowed from the target comparison.
// Thread safety: none; it belongs to its merge manager.

#include <vector>

class CCoreDBComparisonResultsBase;

class CCoreDBHierarchyMergeResultEntry {
 public:
  CCoreDBHierarchyMergeResultEntry() = default;
  virtual ~CCoreDBHierarchyMergeResultEntry();

  std::vector<CCoreDBComparisonResultsBase*> m_entries;
};
