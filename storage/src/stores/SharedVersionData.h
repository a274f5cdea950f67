#pragma once
// Removing versions of a project whose version data file may be read by
// other projects too: a branch project before its first check-in reads its
// base's file, and the copy a labelled move makes reads the old project's.
// Contents that another project reads must stay; the sizes of the removed
// versions still leave the totals when the project owns the file, since
// only the owner's versions were ever counted there.
//
// Thread safety: as the file manager; the database's transaction thread only.

#include <cstdint>

#include "storage/CoreDBFileManager.h"

// The number of the version data file the project owns; -1 when it only
// reads another project's.
[[nodiscard]] inline int32_t OwnVersionDataFileNumber(const CCoreDBProjectRecord& project) {
  return project.versionDataFileFlag != 0 ? project.versionDataFileNumber : -1;
}

// Removes one live version. ownNumber: the owner's file, or -1 (contents
// and totals left alone); keepContents: the owned file is shared, so only
// the totals lose the version's sizes. True when the version was removed.
inline bool RemoveVersionOfProject(CCoreDBFileManager& manager, int32_t ownNumber, bool keepContents,
                                   int64_t versionId) {
  if (ownNumber == -1 || !keepContents) {
    return manager.RemoveFileVersion(ownNumber, versionId);
  }
  CCoreDBFileVersionRecord version;
  if (!manager.ReadFileVersionRecord(versionId, &version) || !manager.RemoveFileVersion(-1, versionId)) {
    return false;
  }
  manager.SubtractFromDatabaseTotals(version.originalSize, version.storedSize);
  return true;
}

// PurgeFile with the project's own file number and whether another project
// reads that file already known, so that a caller purging many files asks
// once.
bool PurgeFileOfProject(CCoreDBFileManager& manager, int64_t fileId, const CCoreDBFileRecord& file, int32_t ownNumber,
                        bool shared);
