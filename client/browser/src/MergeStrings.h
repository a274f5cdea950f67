#pragma once
// The texts of the merge dialogs and of the project view's merge, branch
// and history commands, joined to the program's table (AddClientStrings)
// the first time one of them runs, and read with ClientFormat.
//
// Thread safety: GUI thread; RegisterMergeStrings runs once.

#include <cstdint>

inline constexpr int32_t kStringBaseHidden = 8384;
inline constexpr int32_t kStringBeforeMergeComment = 8572;
inline constexpr int32_t kStringBeforeMergeLabel = 8573;
inline constexpr int32_t kStringCancelMergeFailed = 8574;
inline constexpr int32_t kStringCancelMergeDone = 8575;
inline constexpr int32_t kStringStagedFilesMissing = 8576;
inline constexpr int32_t kStringCheckingStaging = 8579;
inline constexpr int32_t kStringMergeNotStarted = 8580;
inline constexpr int32_t kStringCompleteMergeFailed = 8581;
inline constexpr int32_t kStringCompleteMergeDone = 8582;
inline constexpr int32_t kStringInMerge = 8593;
inline constexpr int32_t kStringOutMerge = 8594;
inline constexpr int32_t kStringProcessingProjectOf = 8640;
inline constexpr int32_t kStringCompleteMergeTitle = 8641;
inline constexpr int32_t kStringRemovingStaged = 8722;
inline constexpr int32_t kStringUndoMergeDone = 8792;
inline constexpr int32_t kStringUndoMergeFailed = 8793;
inline constexpr int32_t kStringUndoMergeAsk = 8794;
inline constexpr int32_t kStringCancelMergeAsk = 8199;
inline constexpr int32_t kStringCommitMergedTo = 8200;
// A staging folder the rule refuses (a new text).
inline constexpr int32_t kStringStagingFolderRefused = 8899;

void RegisterMergeStrings();
