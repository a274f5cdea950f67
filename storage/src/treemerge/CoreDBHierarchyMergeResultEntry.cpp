/*
 * Defines the entry's defaulted destructor out of line, so including files needn't generate it.
 */
#include "storage/CoreDBHierarchyMergeResultEntry.h"

CCoreDBHierarchyMergeResultEntry::~CCoreDBHierarchyMergeResultEntry() = default;
