#pragma once
// The texts of the project view's delete, rename, move, hide and show
// commands, joined to the program's table (AddClientStrings) the first
// time one of them runs, and read with ClientFormat.
//
// Thread safety: GUI thread; RegisterProjectEditStrings runs once.

#include <cstdint>

inline constexpr int32_t kStringDeleteBranchBase = 8240;
inline constexpr int32_t kStringDeleteInMerge = 8241;
inline constexpr int32_t kStringDeleteNoRights = 8242;
inline constexpr int32_t kStringDeleteFailed = 8243;
inline constexpr int32_t kStringDeleteChildBase = 8244;
inline constexpr int32_t kStringDeleteMergeData = 8245;
inline constexpr int32_t kStringDeleteAsk = 8246;
inline constexpr int32_t kStringDeletePrompt = 8247;
inline constexpr int32_t kStringDeleteMergeAsk = 8248;
inline constexpr int32_t kStringHideRelatedAsk = 8404;
inline constexpr int32_t kStringHideBaseAsk = 8405;
inline constexpr int32_t kStringHideUnrelatedAsk = 8406;
inline constexpr int32_t kStringHideCheckedOutAsk = 8407;
inline constexpr int32_t kStringHiddenMany = 8408;
inline constexpr int32_t kStringHiddenNone = 8409;
inline constexpr int32_t kStringHiddenOneRelated = 8410;
inline constexpr int32_t kStringHiddenOne = 8411;
inline constexpr int32_t kStringMoveNoRights = 8609;
inline constexpr int32_t kStringMoveAsk = 8610;
inline constexpr int32_t kStringRenameFailed = 8689;
inline constexpr int32_t kStringRenameNoRights = 8690;
inline constexpr int32_t kStringTreeRenameAllFailed = 8706;
inline constexpr int32_t kStringTreeRenameCheckedOut = 8707;
inline constexpr int32_t kStringTreeRenameRightsAsk = 8708;
inline constexpr int32_t kStringTreeRenameNoMatch = 8709;
inline constexpr int32_t kStringTreeRenameSomeFailed = 8710;
inline constexpr int32_t kStringTreeRenameDone = 8711;
// In the program's table already.
inline constexpr int32_t kStringRenameExists = 8727;

void RegisterProjectEditStrings();
