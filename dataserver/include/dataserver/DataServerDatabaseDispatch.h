#pragma once
// CDataServerDatabaseDispatch: the database-level switch's table, from the
// transaction type of a request queued on a database to the handler that
// answers it and the type of that handler's reply. Exactly 111 request
// types have a handler, each named as its request; every other type (reply
// types such as EditDatabaseReply included) has none and is answered "not
// handled" (TransactionNotHandledReply). The database interface dispatches
// through it, and each handler checks with GetRequestType that it was
// given its own type.
//
// Thread safety: pure functions over a constant table.

#include <cstdint>

// The handlers, grouped by what they serve, each named as the request it
// answers (ETransactionType).
enum class EDataServerDatabaseHandler : uint8_t {
  kNoHandler = 0,
  // Database information and properties.
  kEditDatabase,
  kGetDatabaseProperties,
  kGetDatabaseDetails,
  kGetUserNames,
  kListDatabaseUsers,
  kListDatabaseUserAssignments,
  // Project listing and contents.
  kCreateProject,
  kListVisibleProjects,
  kGetProjectContents,
  kGetHierarchyComparison,
  // Change-set activity recording and merge results.
  kApplyHierarchyMerge,
  kRecordCheckInProjectActivity,
  kRecordAddProjectTreeActivity,
  kRecordMergeActivity,
  kFinishChangeSetActivity,
  // Integrity, maintenance and backup.
  kAnalyseDatabaseIntegrity,
  kScheduleDatabaseMaintenance,
  kStartDatabaseBackup,
  kGetBackupSettings,
  kSetBackupSettings,
  // Projects.
  kGetProject,
  kListSubprojects,
  kQueryProjectExists,
  kListProjectAncestors,
  kQueryProjectIsBranchBase,
  kQueryProjectIsBranch,
  kQueryProjectBranchState,
  kQueryProjectBranchTime,
  kGetProjectTotals,
  kEditProjectProperties,
  kDeleteProject,
  kRenameProject,
  kMoveProject,
  kQueryProjectIsDescendant,
  kCheckMoveBranchConflict,
  kGetProjectNameText,
  kGetProjectLabelCount,
  kQueryProjectHasLaterLabel,
  kCheckParentProjectAccess,
  kCheckFileProjectAccess,
  // Files.
  kMoveFile,
  kAddFile,
  kEditFileComment,
  kDeleteFile,
  kQueryFileHasLaterLabel,
  kRenameFile,
  kGetFileRenameData,
  kGetFileModifiedTime,
  kListProjectFiles,
  kQueryFileExists,
  // Versions, check-out and check-in.
  kCheckInFile,
  kEditFileVersionComment,
  kGetVersionContent,
  kListFileVersions,
  kCheckOutFile,
  kUndoCheckOutFile,
  kCheckOutProject,
  kUndoCheckOutProject,
  kCountProjectTreeFiles,
  // Labels.
  kCreateLabel,
  kListLabels,
  kDeleteLabel,
  kEditLabel,
  // Branches, workspaces and merges.
  kCreateBranch,
  kCheckProjectCanBranch,
  kStartMerge,
  kCompleteMerge,
  kCancelMerge,
  kUndoLastMerge,
  kGetMergeRecordProject,
  kCopyBranch,
  kCreateWorkspace,
  kGetMergeFileState,
  kResolveMergeProject,
  kGetMergeFileData,
  kGetUnbasedData,
  kResetMergeRelations,
  // Change sets.
  kListChangeSetCategories,
  kAddChangeSetCategory,
  kEditChangeSetCategory,
  kDeleteChangeSetCategory,
  kAddChangeSet,
  kListChangeSets,
  kDeleteChangeSet,
  kEditChangeSet,
  kMoveChangeSetCategory,
  kMoveChangeSet,
  kMoveChangeSetActivity,
  kListChangeSetActivities,
  kAddChangeSetAssociation,
  kDeleteChangeSetAssociation,
  kRemoveChangeSetAssociations,
  kListChangeSetAssociations,
  kListProjectTreeIds,
  // Database-level administration and counts.
  kGetDatabaseProjectCount,
  kGetDatabaseLabelCount,
  kGetDatabaseFileCount,
  kGetDatabaseCheckedOutFileCount,
  kListDatabaseProjects,
  kResetProjectRights,
  kUndoAllCheckOuts,
  kCancelProjectMerge,
  kListWorkspaces,
  kMoveWorkspace,
  kEnableProjectOnly,
  kReassignWorkspaceOnDataServer,
  kUpdateUserAssignments,
  // Project-wide rename, hide and tree add.
  kRenameProjectTreeNames,
  kCheckProjectTreeRenameRights,
  kFinishProjectTreeAdd,
  kHideProject,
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
  // The type of the reply a handler sends when it can use the request: its
  // own reply type, or StatusReply or ValueReply; -1 for kNoHandler and
  // kCount.
  [[nodiscard]] static int32_t GetReplyType(EDataServerDatabaseHandler handler);
};
