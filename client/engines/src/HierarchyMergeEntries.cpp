/*
 * Defines the defaulted destructors of the merge's result and record types out of line, in one
 * translation unit.
 */
#include "client/engines/HierarchyMergeEntries.h"

CHierarchyMergeResultEntry::~CHierarchyMergeResultEntry() = default;
CHierarchyMergeFileConflictResult::~CHierarchyMergeFileConflictResult() = default;
CHierarchyMergeFileEntry::~CHierarchyMergeFileEntry() = default;
CHierarchyMergeRenamedWorkingFolderEntry::~CHierarchyMergeRenamedWorkingFolderEntry() = default;
