#pragma once
// The texts of the branching dialogs, the project history window and the
// select-time dialog, joined to the program's table (AddClientStrings) the
// first time one of those windows is made, and read with ClientFormat.
//
// Thread safety: GUI thread; RegisterBranchingStrings runs once.

#include <cstdint>

inline constexpr int32_t kStringBranchCreationLabel = 8202;
inline constexpr int32_t kStringBranchCopiedComment = 8201;
inline constexpr int32_t kStringCopyNoRights = 8204;
inline constexpr int32_t kStringCopyFailed = 8203;
inline constexpr int32_t kStringBranchFromLabelComment = 8205;
inline constexpr int32_t kStringBranchFromLabelLabel = 8206;
inline constexpr int32_t kStringWorkspaceComment = 8209;
inline constexpr int32_t kStringWorkspaceLabel = 8210;
inline constexpr int32_t kStringWorkspaceFailed = 8211;
inline constexpr int32_t kStringWorkspaceNoRights = 8212;
inline constexpr int32_t kStringBranchFailed = 8087;
inline constexpr int32_t kStringBranchNoRights = 8088;
inline constexpr int32_t kStringDeleteLabelsFailed = 8236;
inline constexpr int32_t kStringDeleteLabel = 8237;
inline constexpr int32_t kStringDeleteLabels = 8239;
inline constexpr int32_t kStringGetLabelFailed = 8374;
inline constexpr int32_t kStringGetLabelProjectGone = 8377;
inline constexpr int32_t kStringCreateFolder = 8378;
inline constexpr int32_t kStringReplaceFolder = 8380;
inline constexpr int32_t kStringNoHistoryLabels = 8500;
inline constexpr int32_t kStringGetProjectLabel = 8643;
inline constexpr int32_t kStringProcessingFileOf = 8644;
inline constexpr int32_t kStringNameExistsIn = 8660;
inline constexpr int32_t kStringProjectHistoryCaption = 8682;
inline constexpr int32_t kStringProjectHistoryToolBar = 8683;
inline constexpr int32_t kStringDatabaseLabel = 8096;
inline constexpr int32_t kStringProjectLabel = 8097;
inline constexpr int32_t kStringSelectEndTime = 8115;
inline constexpr int32_t kStringSelectStartTime = 8116;
inline constexpr int32_t kStringSelectEndTimeOfPeriod = 8083;
inline constexpr int32_t kStringSelectStartTimeOfPeriod = 8084;

// Joins the texts to the program's table once.
void RegisterBranchingStrings();
