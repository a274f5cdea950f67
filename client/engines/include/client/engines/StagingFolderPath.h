#pragma once
// A merge's staging folder by staging's own rules (canonical folder, one
// name per component, no links below it, the marker at its top): the merge
// windows write merged files only inside it, whatever path they were
// handed, and delete only a folder that staging made.
//
// Thread safety: any thread.

#include "foundation/CoreString.h"

// False for an empty or relative folder, an empty path, the folder itself
// and anything outside it.
[[nodiscard]] bool IsInsideStagingFolder(const CCoreString& stagingFolder, const CCoreString& path);

// Deletes the staging folder with everything in it, in its canonical form,
// only when its top carries CHierarchyMergeManager::kStagingMarkerName as a
// regular file (not a link) and it is neither the root nor the program's
// folder, one of its ancestors or a folder inside it. Links inside are
// removed, not followed. True when it was removed; false when it was
// refused, missing or could not be removed whole.
bool RemoveStagingFolder(const CCoreString& stagingFolder);
