#pragma once
// CDataServerDatabaseDispatch: the database-level switch's table, from the
// transaction type of a request queued on a database to the handler that
// answers it. Exactly 111 request types have a handler; every other type
// (reply types such as 78 included) has none and is answered "not handled"
// (generic reply 6). The database interface dispatches through it, and
// each handler checks with GetRequestType that it was given its own type.
//
// Thread safety: pure functions over a constant table.

#include <cstdint>

// The handlers, grouped by what they serve, each named as the handler
// operation is.
enum class EDataServerDatabaseHandler : uint8_t {
  kNoHandler = 0,
  // Database information and properties.
  kEditDatabase,                   // 77
  kGetDatabaseProperties,          // 87
  kGetDatabaseDetails,             // 106
  kGetUserNames,                   // 164
  kListDatabaseUsers,              // 241
  kListDatabaseUserAssignments,    // 302
  // Project listing and contents.
  kCreateProject,                  // 110
  kListVisibleProjects,            // 112
  kGetProjectContents,             // 116
  kGetHierarchyComparison,         // 280
  // Change-set activity recording and merge results.
  kApplyHierarchyMerge,            // 196
  kRecordCheckInProjectActivity,   // 229
  kRecordAddProjectTreeActivity,   // 230
  kRecordMergeActivity,            // 231
  kFinishChangeSetActivity,        // 246
  // Integrity, maintenance and backup.
  kAnalyseDatabaseIntegrity,       // 79
  kScheduleDatabaseMaintenance,    // 267
  kStartDatabaseBackup,            // 268
  kGetBackupSettings,              // 271
  kSetBackupSettings,              // 273
  // Projects.
  kGetProject,                     // 114
  kListSubprojects,                // 118
  kQueryProjectExists,             // 120
  kListProjectAncestors,           // 121
  kQueryProjectIsBranchBase,       // 123
  kQueryProjectIsBranch,           // 124
  kQueryProjectBranchState,        // 125
  kQueryProjectBranchTime,         // 126
  kGetProjectTotals,               // 129
  kEditProjectProperties,          // 131
  kDeleteProject,                  // 133
  kRenameProject,                  // 135
  kMoveProject,                    // 137
  kQueryProjectIsDescendant,       // 141
  kCheckMoveBranchConflict,        // 142
  kGetProjectNameText,             // 143
  kGetProjectLabelCount,           // 153
  kQueryProjectHasLaterLabel,      // 166
  kCheckParentProjectAccess,       // 237
  kCheckFileProjectAccess,         // 238
  // Files.
  kMoveFile,                       // 139
  kAddFile,                        // 154
  kEditFileComment,                // 156
  kDeleteFile,                     // 158
  kQueryFileHasLaterLabel,         // 167
  kRenameFile,                     // 172
  kGetFileRenameData,              // 174
  kGetFileModifiedTime,            // 178
  kListProjectFiles,               // 198
  kQueryFileExists,                // 310
  // Versions, check-out and check-in.
  kCheckInFile,                    // 160
  kEditFileVersionComment,         // 162
  kGetVersionContent,              // 176
  kListFileVersions,               // 180
  kCheckOutFile,                   // 182
  kUndoCheckOutFile,               // 184
  kCheckOutProject,                // 200
  kUndoCheckOutProject,            // 202
  kCountProjectTreeFiles,          // 309
  // Labels.
  kCreateLabel,                    // 145
  kListLabels,                     // 147
  kDeleteLabel,                    // 149
  kEditLabel,                      // 151
  // Branches, workspaces and merges.
  kCreateBranch,                   // 185
  kCheckProjectCanBranch,          // 187
  kStartMerge,                     // 188
  kCompleteMerge,                  // 190
  kCancelMerge,                    // 192
  kUndoLastMerge,                  // 194
  kGetMergeRecordProject,          // 245
  kCopyBranch,                     // 247
  kCreateWorkspace,                // 249
  kGetMergeFileState,              // 286
  kResolveMergeProject,            // 288
  kGetMergeFileData,               // 289
  kGetUnbasedData,                 // 291
  kResetMergeRelations,            // 293
  // Change sets.
  kListChangeSetCategories,        // 204
  kAddChangeSetCategory,           // 206
  kEditChangeSetCategory,          // 208
  kDeleteChangeSetCategory,        // 210
  kAddChangeSet,                   // 211
  kListChangeSets,                 // 213
  kDeleteChangeSet,                // 215
  kEditChangeSet,                  // 216
  kMoveChangeSetCategory,          // 218
  kMoveChangeSet,                  // 220
  kMoveChangeSetActivity,          // 222
  kListChangeSetActivities,        // 226
  kAddChangeSetAssociation,        // 232
  kDeleteChangeSetAssociation,     // 233
  kRemoveChangeSetAssociations,    // 234
  kListChangeSetAssociations,      // 235
  kListProjectTreeIds,             // 239
  // Database-level administration and counts.
  kGetDatabaseProjectCount,        // 168
  kGetDatabaseLabelCount,          // 169
  kGetDatabaseFileCount,           // 170
  kGetDatabaseCheckedOutFileCount, // 171
  kListDatabaseProjects,           // 259
  kResetProjectRights,             // 264
  kUndoAllCheckOuts,               // 275
  kCancelProjectMerge,             // 276
  kListWorkspaces,                 // 277
  kMoveWorkspace,                  // 279
  kEnableProjectOnly,              // 284
  kReassignWorkspaceOnDataServer,  // 297
  kUpdateUserAssignments,          // 304
  // Project-wide rename, hide and tree add.
  kRenameProjectTreeNames,         // 243
  kCheckProjectTreeRenameRights,   // 266
  kFinishProjectTreeAdd,           // 306
  kHideProject,                    // 307
  kCount,
};

class CDataServerDatabaseDispatch {
 public:
  // The number of handlers, kNoHandler not counted.
  static constexpr int32_t kHandlerCount = static_cast<int32_t>(EDataServerDatabaseHandler::kCount) - 1;

  // The handler of a request type; kNoHandler for every type without one
  // (any int32 may be given).
  [[nodiscard]] static EDataServerDatabaseHandler GetHandler(int32_t transactionType);
  // The request type a handler answers; -1 for kNoHandler and kCount.
  [[nodiscard]] static int32_t GetRequestType(EDataServerDatabaseHandler handler);
};
