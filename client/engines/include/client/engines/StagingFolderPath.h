#pragma once
// Whether a path names a file inside a merge's staging folder, by staging's
// own rules (canonical folder, one name per component, no links below it):
// the merge windows write merged files only there, whatever path they were
// handed.
//
// Thread safety: any thread.

#include "foundation/CoreString.h"

// False for an empty or relative folder, an empty path, the folder itself
// and anything outside it.
[[nodiscard]] bool IsInsideStagingFolder(const CCoreString& stagingFolder, const CCoreString& path);
