#pragma once
// CHierarchyComparisonResultsConflict: a pair of changes of a project-tree
// merge that cannot both be applied: the entry of the source comparison
// (First) and the entry of the target comparison (Second), the kind of
// conflict and its resolution. The merge makes conflicts only through
// CHierarchyMergeManager::CreateConflict and owns them; the entries belong
// to the two comparisons. Staging applies the resolutions, and the merge's
// control file stores kind, entity and resolution.
//
// Kinds: 0 rename, 1 deletion, 2 add, 3 delete-and-readd, 4 unbased file,
// 5 content conflict between counterpart files.
//
// Thread safety: none; a conflict belongs to its merge's thread.

#include <cstdint>

#include "foundation/CoreString.h"

class CHierarchyComparisonResultEntry;

class CHierarchyComparisonResultsConflict {
 public:
  static constexpr int32_t kRename = 0;
  static constexpr int32_t kDeletion = 1;
  static constexpr int32_t kAdd = 2;
  static constexpr int32_t kDeleteAndReadd = 3;
  static constexpr int32_t kUnbasedFile = 4;
  static constexpr int32_t kCounterpartContent = 5;

  CHierarchyComparisonResultsConflict() = default;
  virtual ~CHierarchyComparisonResultsConflict();

  CHierarchyComparisonResultsConflict(const CHierarchyComparisonResultsConflict&) = delete;
  CHierarchyComparisonResultsConflict& operator=(const CHierarchyComparisonResultsConflict&) = delete;

  // The key under which the merge stores the conflict: First's FirstId, or
  // its SecondId when that is -1; -1 without a First.
  [[nodiscard]] int64_t GetEntityId() const;
  // The entry's ItemType and ChangeKind; 0 without the entry.
  [[nodiscard]] int32_t GetFirstEntryType() const;
  [[nodiscard]] int32_t GetSecondEntryType() const;
  [[nodiscard]] int32_t GetFirstEntryKind() const;
  [[nodiscard]] int32_t GetSecondEntryKind() const;

  int32_t m_kind = 0;
  // Borrowed from the source and the target comparison.
  CHierarchyComparisonResultEntry* m_first = nullptr;
  CHierarchyComparisonResultEntry* m_second = nullptr;
  // 0 unresolved.
  int32_t m_resolution = 0;
  CCoreString m_resolvedName;
  uint8_t m_readded = 0;
};
