#pragma once
// Removal for good of projects and files that the move and branch
// operations made themselves and could not finish, or that a move leaves
// behind without history: every record that hangs on them (versions and
// their own stored contents, texts, labels, renames, move pairs, branch
// pairs, merges, unbased relations, counters, change-set references) goes,
// and their index entries are flagged deleted for the next compaction.
// Contents in a version data file that the project does not own are left
// alone.
//
// Thread safety: as the file manager; the database's transaction thread only.

#include <cstdint>

#include "storage/CoreDBFileManager.h"

// Removes the file of projectNumber's version data file (-1: contents not
// the project's). True when its index entry was flagged deleted.
bool RemoveFileForGood(CCoreDBFileManager& manager, int64_t fileId, int32_t projectNumber);
// The version data file number whose contents the project owns; -1 when
// it still reads another project's file.
[[nodiscard]] int32_t OwnedVersionDataFileNumber(const CCoreDBProjectRecord& project);
// Removes the project and every live project below it; with
// adjustCounters the tree's counts first leave the parent. True when the
// project's own index entry was flagged deleted.
bool RemoveProjectTreeForGood(CCoreDBFileManager& manager, int64_t projectId, bool adjustCounters);
