#pragma once
// The small records of a project-tree merge (CHierarchyMergeManager owns
// them all):
// - CHierarchyMergeResultEntry: the target comparison entries that share one
//   origin id (a group); it borrows them from the target comparison.
// - CHierarchyMergeFileConflictResult: one text conflict of a merged file as
//   the merge editor reports it; the control file stores these.
// - CHierarchyMergeFileEntry: a merged file and its text conflicts by number.
// - CHierarchyMergeRenamedWorkingFolderEntry: a working folder that staging
//   moved from an old to a new path.
//
// Thread safety: none; the records belong to their merge's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"

class CHierarchyComparisonResultEntry;

class CHierarchyMergeResultEntry {
 public:
  CHierarchyMergeResultEntry() = default;
  virtual ~CHierarchyMergeResultEntry();

  CHierarchyMergeResultEntry(const CHierarchyMergeResultEntry&) = delete;
  CHierarchyMergeResultEntry& operator=(const CHierarchyMergeResultEntry&) = delete;

  // In the target comparison's order.
  std::vector<CHierarchyComparisonResultEntry*> m_entries;
};

class CHierarchyMergeFileConflictResult {
 public:
  CHierarchyMergeFileConflictResult() = default;
  virtual ~CHierarchyMergeFileConflictResult();

  CHierarchyMergeFileConflictResult(const CHierarchyMergeFileConflictResult&) = delete;
  CHierarchyMergeFileConflictResult& operator=(const CHierarchyMergeFileConflictResult&) = delete;

  int32_t m_number = 0;
  int32_t m_firstValue = 0;
  int32_t m_secondValue = 0;
  uint8_t m_resolved = 0;
};

class CHierarchyMergeFileEntry {
 public:
  CHierarchyMergeFileEntry() = default;
  virtual ~CHierarchyMergeFileEntry();

  CHierarchyMergeFileEntry(const CHierarchyMergeFileEntry&) = delete;
  CHierarchyMergeFileEntry& operator=(const CHierarchyMergeFileEntry&) = delete;

  int64_t m_fileId = -1;
  // By conflict number, sign-extended.
  std::map<int64_t, std::unique_ptr<CHierarchyMergeFileConflictResult>> m_results;
};

class CHierarchyMergeRenamedWorkingFolderEntry {
 public:
  CHierarchyMergeRenamedWorkingFolderEntry() = default;
  virtual ~CHierarchyMergeRenamedWorkingFolderEntry();

  CHierarchyMergeRenamedWorkingFolderEntry(const CHierarchyMergeRenamedWorkingFolderEntry&) = delete;
  CHierarchyMergeRenamedWorkingFolderEntry& operator=(const CHierarchyMergeRenamedWorkingFolderEntry&) = delete;

  CCoreString m_oldFolder;
  CCoreString m_newFolder;
};
