/*
 * Names the message ids that the merge, branch and history commands use and declares the one
 * function that has to run before their texts can be read. The ids live in the same table as the
 * program's other texts. They are grouped loosely by use here, neither sorted nor free of gaps, so
 * a new number has to be compared with the whole list.
 */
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
inline constexpr int32_t kStringCommitFeature = 8189;
inline constexpr int32_t kStringCommitWorkspace = 8190;
inline constexpr int32_t kStringDeliverBranch = 8249;
inline constexpr int32_t kStringMergeParentToWorkspace = 8720;
inline constexpr int32_t kStringMaintenanceNoRebase = 8617;
inline constexpr int32_t kStringNoMergeLabels = 8618;
// 8584 and 8585 continue from 8583, which stands further down as kStringMergeCheckedOut; a number
// that seems free at one place may be taken at another.
inline constexpr int32_t kStringSelectBranchLabel = 8584;
inline constexpr int32_t kStringSelectBaseLabel = 8585;
inline constexpr int32_t kStringStagingNotEmpty = 8745;
inline constexpr int32_t kStringStagingInMergeOf = 8746;
inline constexpr int32_t kStringStagingInMerge = 8747;
inline constexpr int32_t kStringRebaseAsk = 8755;
inline constexpr int32_t kStringSelectStagingFolder = 8093;
inline constexpr int32_t kStringMergeCheckedOut = 8583;
inline constexpr int32_t kStringCreateLabelAsk = 8577;
inline constexpr int32_t kStringNoChangesToMerge = 8592;
// The start-merge refusals use 8754 and 8756 to 8760. The 8755 between them is kStringRebaseAsk,
// so the block can't be tested as a range.
inline constexpr int32_t kStringStartMergeNoRights = 8760;
inline constexpr int32_t kStringStartMergeNoParent = 8756;
inline constexpr int32_t kStringStartMergeCheckedOut = 8757;
inline constexpr int32_t kStringStartMergeInMerge = 8758;
inline constexpr int32_t kStringStartMergeCommitted = 8759;
inline constexpr int32_t kStringStartMergeFailed = 8754;
// A staging folder the rule refuses (a new text).
inline constexpr int32_t kStringStagingFolderRefused = 8899;

// Has to come before the first of these texts is read, whichever command happens to run first.
void RegisterMergeStrings();
