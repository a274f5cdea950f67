#pragma once
// CHierarchyComparisonResultsConflict: a pair of changes of a project-tree
// merge that cannot both be applied: the entry of the source comparison
// (First) and the entry of the target comparison (Second), the kind of
// conflict and its resolution. The merge makes conflicts only through
// CHierarchyMergeManager::CreateConflict and owns them; the entries belong
// to the two comparisons. Staging applies the resolutions, and the merge's
// control file stores kind, entity and resolution.
//
// Kinds and the resolutions staging understands (0 is unresolved):
//   0 rename                 3 with ResolvedName: use that name
//   1 deletion               1 keep the deletion, 2 keep the change, on
//                            whichever side each is (IsSourceDeletion)
//   2 add                    4 keep the source's, 5 the target's (subprojects
//                            are made with 4: the folders are merged)
//   3 delete-and-readd       made with 3 and the name taken over
//   4 unbased file           0 or 6 merge the contents, 4 source, 5 target
//   5 counterpart content    4 source, 5 target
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

  static constexpr int32_t kUnresolved = 0;
  static constexpr int32_t kKeepDeletion = 1;
  static constexpr int32_t kKeepChange = 2;
  static constexpr int32_t kUseResolvedName = 3;
  static constexpr int32_t kKeepSource = 4;
  static constexpr int32_t kKeepTarget = 5;
  static constexpr int32_t kMergeContents = 6;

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

  // Each setter is false and changes nothing unless both entries are there
  // and the conflict is of its kind. SetRenameResolution also refuses a
  // name that IsAcceptableEntityName refuses; otherwise Resolution becomes
  // 3 and ResolvedName the name. The others refuse a value outside their
  // kind's resolutions in the table above (deletion 1, 2; add 4, 5; unbased
  // 0, 4, 5, 6; content 4, 5).
  bool SetRenameResolution(const CCoreString& name);
  bool SetDeletionResolution(int32_t value);
  bool SetAddResolution(int32_t value);
  bool SetUnbasedResolution(int32_t value);
  bool SetContentResolution(int32_t value);

  // Both entries there, unresolved, and not an unbased file conflict of two
  // content changes that neither carries UnbasedConflictMark on: staging
  // waits for the user.
  [[nodiscard]] bool IsBlocking() const;
  // A deletion conflict of two entries neither of which is new since the base.
  [[nodiscard]] bool IsBasedDeletion() const;
  // A deletion conflict whose First (source) entry is the deletion; else
  // the target deleted and First is the source's change.
  [[nodiscard]] bool IsSourceDeletion() const;
  // Of a deletion conflict: the entry that deletes and the entry that
  // changes, whichever side each is on; null for another kind or without
  // the entries.
  [[nodiscard]] CHierarchyComparisonResultEntry* GetDeletionEntry() const;
  [[nodiscard]] CHierarchyComparisonResultEntry* GetChangedEntry() const;
  // A resolved deletion conflict keeps the deletion for every resolution
  // but kKeepChange; false while unresolved and for other kinds.
  [[nodiscard]] bool KeepsDeletion() const;

  int32_t m_kind = 0;
  // Borrowed from the source and the target comparison.
  CHierarchyComparisonResultEntry* m_first = nullptr;
  CHierarchyComparisonResultEntry* m_second = nullptr;
  // 0 unresolved.
  int32_t m_resolution = 0;
  CCoreString m_resolvedName;
  uint8_t m_readded = 0;
};
