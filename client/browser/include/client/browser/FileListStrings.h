/*
 * Gives compile-time names to text numbers, so that callers hold only an int32_t and the wording
 * stays in the table; a number changed here without its table entry no longer selects the same
 * text.
 */
#pragma once
// The numbered texts of the file list and of the create-project and delete
// dialogs; they live in the client's table (ClientText).
//
// Thread safety: constant data.

#include <cstdint>

inline constexpr int32_t kStringCheckInFailed = 8148;
inline constexpr int32_t kStringAllLocked = 8149;
inline constexpr int32_t kStringSomeLocked = 8150;
inline constexpr int32_t kStringNoWorkingFile = 8151;
inline constexpr int32_t kStringCheckOutFailed = 8157;
inline constexpr int32_t kStringRenegadedSelection = 8158;
inline constexpr int32_t kStringDeleteFilesCaption = 8232;
inline constexpr int32_t kStringDeleteProjectCaption = 8233;
inline constexpr int32_t kStringDeleteFailed = 8234;
inline constexpr int32_t kStringDeleteFilesPrompt = 8235;
inline constexpr int32_t kStringDeleteLocalFiles = 8238;
inline constexpr int32_t kStringCheckOutDriveMissing = 8268;
inline constexpr int32_t kStringCheckOutShareMissing = 8269;
inline constexpr int32_t kStringColumnCheckOutDate = 8270;
inline constexpr int32_t kStringColumnDateAdded = 8271;
inline constexpr int32_t kStringColumnFileName = 8272;
inline constexpr int32_t kStringColumnStatus = 8273;
inline constexpr int32_t kStringColumnUser = 8274;
inline constexpr int32_t kStringColumnLatestDate = 8275;
inline constexpr int32_t kStringColumnLocalDate = 8276;
// Status numbers can't be computed from a row's state code: stale is state 5 but text 8340,
// missing is state 6 but text 8331. State 2 has no single text either: the local copy decides
// between 8303, 8351 and 8331.
inline constexpr int32_t kStringStatusEdited = 8303;
inline constexpr int32_t kStringStatusMissing = 8331;
inline constexpr int32_t kStringStatusRenegade = 8336;
// The gap before this number is not free: 8337 to 8339 are texts of the file status search dialog,
// as 8332 is the file properties caption.
inline constexpr int32_t kStringStatusStale = 8340;
inline constexpr int32_t kStringStatusNotEdited = 8351;
inline constexpr int32_t kStringGetLatestFailed = 8366;
inline constexpr int32_t kStringFileDeletedByOther = 8367;
inline constexpr int32_t kStringProjectDeletedByOther = 8368;
inline constexpr int32_t kStringWritableSelection = 8369;
inline constexpr int32_t kStringGetDriveMissing = 8370;
inline constexpr int32_t kStringGetShareMissing = 8371;
inline constexpr int32_t kStringUndoCheckOutFailed = 8789;
inline constexpr int32_t kStringUndoCheckOutOne = 8790;
inline constexpr int32_t kStringUndoCheckOutAll = 8791;
