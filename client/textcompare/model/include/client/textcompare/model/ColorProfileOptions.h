#pragma once
// The colour profiles in the client options: option 91, one record per
// profile with every field. The client shell lies below this library, so
// these are free functions over its options store; CFileColorProfileManager
// calls them when it loads and saves.
//
// Thread safety: as the options store's.

#include "client/textcompare/model/FileColorProfileManager.h"
#include "foundation/ApplicationOptions.h"

// Replaces the manager's profiles by those stored in option 91, in stored
// order. False, the manager untouched, when option 91 is missing; false with
// the manager emptied when it holds no record; else true when the manager
// took at least one profile.
bool GetColorProfiles(const CApplicationOptions& options, CFileColorProfileManager& manager);

// Replaces option 91 (created when missing) by the manager's profiles and
// saves the options file. All or nothing: when a profile cannot be made a
// record (a face name longer than the record's 31 bytes), nothing is
// replaced or saved and the result is false. False also when the file
// cannot be saved.
bool SetColorProfiles(CApplicationOptions& options, const CFileColorProfileManager& manager);
