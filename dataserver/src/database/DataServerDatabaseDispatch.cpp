#include "dataserver/DataServerDatabaseDispatch.h"

#include <array>
#include <cstddef>

#include "transport/TransactionTypes.h"

namespace {

using H = EDataServerDatabaseHandler;

struct TypeEntry {
  ETransactionType type;
  ETransactionType reply;
  EDataServerDatabaseHandler handler;
};

// In the order of the handlers, so that entry i is handler i + 1.
constexpr TypeEntry kEntries[] = {
    {ETransactionType::kEditDatabase, ETransactionType::kEditDatabaseReply, H::kEditDatabase},
    {ETransactionType::kGetDatabaseProperties, ETransactionType::kGetDatabasePropertiesReply,
     H::kGetDatabaseProperties},
    {ETransactionType::kGetDatabaseDetails, ETransactionType::kGetDatabaseDetailsReply, H::kGetDatabaseDetails},
    {ETransactionType::kGetUserNames, ETransactionType::kGetUserNamesReply, H::kGetUserNames},
    {ETransactionType::kListDatabaseUsers, ETransactionType::kListDatabaseUsersReply, H::kListDatabaseUsers},
    {ETransactionType::kListDatabaseUserAssignments, ETransactionType::kListDatabaseUserAssignmentsReply,
     H::kListDatabaseUserAssignments},
    {ETransactionType::kCreateProject, ETransactionType::kCreateProjectReply, H::kCreateProject},
    {ETransactionType::kListVisibleProjects, ETransactionType::kListVisibleProjectsReply, H::kListVisibleProjects},
    {ETransactionType::kGetProjectContents, ETransactionType::kGetProjectContentsReply, H::kGetProjectContents},
    {ETransactionType::kGetHierarchyComparison, ETransactionType::kGetHierarchyComparisonReply,
     H::kGetHierarchyComparison},
    {ETransactionType::kApplyHierarchyMerge, ETransactionType::kApplyHierarchyMergeReply, H::kApplyHierarchyMerge},
    {ETransactionType::kRecordCheckInProjectActivity, ETransactionType::kStatusReply, H::kRecordCheckInProjectActivity},
    {ETransactionType::kRecordAddProjectTreeActivity, ETransactionType::kStatusReply, H::kRecordAddProjectTreeActivity},
    {ETransactionType::kRecordMergeActivity, ETransactionType::kStatusReply, H::kRecordMergeActivity},
    {ETransactionType::kFinishChangeSetActivity, ETransactionType::kStatusReply, H::kFinishChangeSetActivity},
    {ETransactionType::kAnalyseDatabaseIntegrity, ETransactionType::kStatusReply, H::kAnalyseDatabaseIntegrity},
    {ETransactionType::kScheduleDatabaseMaintenance, ETransactionType::kStatusReply, H::kScheduleDatabaseMaintenance},
    {ETransactionType::kStartDatabaseBackup, ETransactionType::kStatusReply, H::kStartDatabaseBackup},
    {ETransactionType::kGetBackupSettings, ETransactionType::kGetBackupSettingsReply, H::kGetBackupSettings},
    {ETransactionType::kSetBackupSettings, ETransactionType::kStatusReply, H::kSetBackupSettings},
    {ETransactionType::kGetProject, ETransactionType::kGetProjectReply, H::kGetProject},
    {ETransactionType::kListSubprojects, ETransactionType::kListSubprojectsReply, H::kListSubprojects},
    {ETransactionType::kQueryProjectExists, ETransactionType::kStatusReply, H::kQueryProjectExists},
    {ETransactionType::kListProjectAncestors, ETransactionType::kListProjectAncestorsReply, H::kListProjectAncestors},
    {ETransactionType::kQueryProjectIsBranchBase, ETransactionType::kStatusReply, H::kQueryProjectIsBranchBase},
    {ETransactionType::kQueryProjectIsBranch, ETransactionType::kStatusReply, H::kQueryProjectIsBranch},
    {ETransactionType::kQueryProjectBranchState, ETransactionType::kStatusReply, H::kQueryProjectBranchState},
    {ETransactionType::kQueryProjectBranchTime, ETransactionType::kStatusReply, H::kQueryProjectBranchTime},
    {ETransactionType::kGetProjectTotals, ETransactionType::kGetProjectTotalsReply, H::kGetProjectTotals},
    {ETransactionType::kEditProjectProperties, ETransactionType::kEditProjectPropertiesReply,
     H::kEditProjectProperties},
    {ETransactionType::kDeleteProject, ETransactionType::kDeleteProjectReply, H::kDeleteProject},
    {ETransactionType::kRenameProject, ETransactionType::kRenameProjectReply, H::kRenameProject},
    {ETransactionType::kMoveProject, ETransactionType::kMoveProjectReply, H::kMoveProject},
    {ETransactionType::kQueryProjectIsDescendant, ETransactionType::kStatusReply, H::kQueryProjectIsDescendant},
    {ETransactionType::kCheckMoveBranchConflict, ETransactionType::kStatusReply, H::kCheckMoveBranchConflict},
    {ETransactionType::kGetProjectNameText, ETransactionType::kGetProjectNameTextReply, H::kGetProjectNameText},
    {ETransactionType::kGetProjectLabelCount, ETransactionType::kValueReply, H::kGetProjectLabelCount},
    {ETransactionType::kQueryProjectHasLaterLabel, ETransactionType::kStatusReply, H::kQueryProjectHasLaterLabel},
    {ETransactionType::kCheckParentProjectAccess, ETransactionType::kValueReply, H::kCheckParentProjectAccess},
    {ETransactionType::kCheckFileProjectAccess, ETransactionType::kValueReply, H::kCheckFileProjectAccess},
    {ETransactionType::kMoveFile, ETransactionType::kMoveFileReply, H::kMoveFile},
    {ETransactionType::kAddFile, ETransactionType::kAddFileReply, H::kAddFile},
    {ETransactionType::kEditFileComment, ETransactionType::kEditFileCommentReply, H::kEditFileComment},
    {ETransactionType::kDeleteFile, ETransactionType::kDeleteFileReply, H::kDeleteFile},
    {ETransactionType::kQueryFileHasLaterLabel, ETransactionType::kStatusReply, H::kQueryFileHasLaterLabel},
    {ETransactionType::kRenameFile, ETransactionType::kRenameFileReply, H::kRenameFile},
    {ETransactionType::kGetFileRenameData, ETransactionType::kGetFileRenameDataReply, H::kGetFileRenameData},
    {ETransactionType::kGetFileModifiedTime, ETransactionType::kGetFileModifiedTimeReply, H::kGetFileModifiedTime},
    {ETransactionType::kListProjectFiles, ETransactionType::kListProjectFilesReply, H::kListProjectFiles},
    {ETransactionType::kQueryFileExists, ETransactionType::kStatusReply, H::kQueryFileExists},
    {ETransactionType::kCheckInFile, ETransactionType::kCheckInFileReply, H::kCheckInFile},
    {ETransactionType::kEditFileVersionComment, ETransactionType::kEditFileVersionCommentReply,
     H::kEditFileVersionComment},
    {ETransactionType::kGetVersionContent, ETransactionType::kGetVersionContentReply, H::kGetVersionContent},
    {ETransactionType::kListFileVersions, ETransactionType::kListFileVersionsReply, H::kListFileVersions},
    {ETransactionType::kCheckOutFile, ETransactionType::kCheckOutFileReply, H::kCheckOutFile},
    {ETransactionType::kUndoCheckOutFile, ETransactionType::kStatusReply, H::kUndoCheckOutFile},
    {ETransactionType::kCheckOutProject, ETransactionType::kCheckOutProjectReply, H::kCheckOutProject},
    {ETransactionType::kUndoCheckOutProject, ETransactionType::kUndoCheckOutProjectReply, H::kUndoCheckOutProject},
    {ETransactionType::kCountProjectTreeFiles, ETransactionType::kValueReply, H::kCountProjectTreeFiles},
    {ETransactionType::kCreateLabel, ETransactionType::kCreateLabelReply, H::kCreateLabel},
    {ETransactionType::kListLabels, ETransactionType::kListLabelsReply, H::kListLabels},
    {ETransactionType::kDeleteLabel, ETransactionType::kDeleteLabelReply, H::kDeleteLabel},
    {ETransactionType::kEditLabel, ETransactionType::kEditLabelReply, H::kEditLabel},
    {ETransactionType::kCreateBranch, ETransactionType::kCreateBranchReply, H::kCreateBranch},
    {ETransactionType::kCheckProjectCanBranch, ETransactionType::kStatusReply, H::kCheckProjectCanBranch},
    {ETransactionType::kStartMerge, ETransactionType::kStartMergeReply, H::kStartMerge},
    {ETransactionType::kCompleteMerge, ETransactionType::kCompleteMergeReply, H::kCompleteMerge},
    {ETransactionType::kCancelMerge, ETransactionType::kCancelMergeReply, H::kCancelMerge},
    {ETransactionType::kUndoLastMerge, ETransactionType::kUndoLastMergeReply, H::kUndoLastMerge},
    {ETransactionType::kGetMergeRecordProject, ETransactionType::kValueReply, H::kGetMergeRecordProject},
    {ETransactionType::kCopyBranch, ETransactionType::kCopyBranchReply, H::kCopyBranch},
    {ETransactionType::kCreateWorkspace, ETransactionType::kCreateWorkspaceReply, H::kCreateWorkspace},
    {ETransactionType::kGetMergeFileState, ETransactionType::kGetMergeFileStateReply, H::kGetMergeFileState},
    {ETransactionType::kResolveMergeProject, ETransactionType::kValueReply, H::kResolveMergeProject},
    {ETransactionType::kGetMergeFileData, ETransactionType::kGetMergeFileDataReply, H::kGetMergeFileData},
    {ETransactionType::kGetUnbasedData, ETransactionType::kGetUnbasedDataReply, H::kGetUnbasedData},
    {ETransactionType::kResetMergeRelations, ETransactionType::kStatusReply, H::kResetMergeRelations},
    {ETransactionType::kListChangeSetCategories, ETransactionType::kListChangeSetCategoriesReply,
     H::kListChangeSetCategories},
    {ETransactionType::kAddChangeSetCategory, ETransactionType::kAddChangeSetCategoryReply, H::kAddChangeSetCategory},
    {ETransactionType::kEditChangeSetCategory, ETransactionType::kEditChangeSetCategoryReply,
     H::kEditChangeSetCategory},
    {ETransactionType::kDeleteChangeSetCategory, ETransactionType::kStatusReply, H::kDeleteChangeSetCategory},
    {ETransactionType::kAddChangeSet, ETransactionType::kAddChangeSetReply, H::kAddChangeSet},
    {ETransactionType::kListChangeSets, ETransactionType::kListChangeSetsReply, H::kListChangeSets},
    {ETransactionType::kDeleteChangeSet, ETransactionType::kStatusReply, H::kDeleteChangeSet},
    {ETransactionType::kEditChangeSet, ETransactionType::kEditChangeSetReply, H::kEditChangeSet},
    {ETransactionType::kMoveChangeSetCategory, ETransactionType::kMoveChangeSetCategoryReply,
     H::kMoveChangeSetCategory},
    {ETransactionType::kMoveChangeSet, ETransactionType::kMoveChangeSetReply, H::kMoveChangeSet},
    {ETransactionType::kMoveChangeSetActivity, ETransactionType::kMoveChangeSetActivityReply,
     H::kMoveChangeSetActivity},
    {ETransactionType::kListChangeSetActivities, ETransactionType::kListChangeSetActivitiesReply,
     H::kListChangeSetActivities},
    {ETransactionType::kAddChangeSetAssociation, ETransactionType::kStatusReply, H::kAddChangeSetAssociation},
    {ETransactionType::kDeleteChangeSetAssociation, ETransactionType::kStatusReply, H::kDeleteChangeSetAssociation},
    {ETransactionType::kRemoveChangeSetAssociations, ETransactionType::kStatusReply, H::kRemoveChangeSetAssociations},
    {ETransactionType::kListChangeSetAssociations, ETransactionType::kListChangeSetAssociationsReply,
     H::kListChangeSetAssociations},
    {ETransactionType::kListProjectTreeIds, ETransactionType::kListProjectTreeIdsReply, H::kListProjectTreeIds},
    {ETransactionType::kGetDatabaseProjectCount, ETransactionType::kValueReply, H::kGetDatabaseProjectCount},
    {ETransactionType::kGetDatabaseLabelCount, ETransactionType::kValueReply, H::kGetDatabaseLabelCount},
    {ETransactionType::kGetDatabaseFileCount, ETransactionType::kValueReply, H::kGetDatabaseFileCount},
    {ETransactionType::kGetDatabaseCheckedOutFileCount, ETransactionType::kValueReply,
     H::kGetDatabaseCheckedOutFileCount},
    {ETransactionType::kListDatabaseProjects, ETransactionType::kListDatabaseProjectsReply, H::kListDatabaseProjects},
    {ETransactionType::kResetProjectRights, ETransactionType::kResetProjectRightsReply, H::kResetProjectRights},
    {ETransactionType::kUndoAllCheckOuts, ETransactionType::kStatusReply, H::kUndoAllCheckOuts},
    {ETransactionType::kCancelProjectMerge, ETransactionType::kStatusReply, H::kCancelProjectMerge},
    {ETransactionType::kListWorkspaces, ETransactionType::kListWorkspacesReply, H::kListWorkspaces},
    {ETransactionType::kMoveWorkspace, ETransactionType::kStatusReply, H::kMoveWorkspace},
    {ETransactionType::kEnableProjectOnly, ETransactionType::kEnableProjectOnlyReply, H::kEnableProjectOnly},
    {ETransactionType::kReassignWorkspaceOnDataServer, ETransactionType::kReassignWorkspaceOnDataServerReply,
     H::kReassignWorkspaceOnDataServer},
    {ETransactionType::kUpdateUserAssignments, ETransactionType::kStatusReply, H::kUpdateUserAssignments},
    {ETransactionType::kRenameProjectTreeNames, ETransactionType::kRenameProjectTreeNamesReply,
     H::kRenameProjectTreeNames},
    {ETransactionType::kCheckProjectTreeRenameRights, ETransactionType::kStatusReply, H::kCheckProjectTreeRenameRights},
    {ETransactionType::kFinishProjectTreeAdd, ETransactionType::kStatusReply, H::kFinishProjectTreeAdd},
    {ETransactionType::kHideProject, ETransactionType::kHideProjectReply, H::kHideProject},
};

constexpr int32_t kFirstType = ToWire(ETransactionType::kEditDatabase);
constexpr int32_t kLastType = ToWire(ETransactionType::kQueryFileExists);
constexpr int32_t kTableSize = kLastType - kFirstType + 1;

// The switch's dense form: one byte per type from the lowest to the highest.
constexpr std::array<uint8_t, kTableSize> BuildTable() {
  std::array<uint8_t, kTableSize> table{};
  for (const TypeEntry& entry : kEntries) {
    table[static_cast<size_t>(ToWire(entry.type) - kFirstType)] = static_cast<uint8_t>(entry.handler);
  }
  return table;
}

constexpr bool EntriesAreWellFormed() {
  std::array<bool, kTableSize> seen{};
  int32_t index = 0;
  for (const TypeEntry& entry : kEntries) {
    ++index;
    const int32_t type = ToWire(entry.type);
    if (static_cast<int32_t>(entry.handler) != index || type < kFirstType || type > kLastType) {
      return false;
    }
    auto& slot = seen[static_cast<size_t>(type - kFirstType)];
    if (slot) return false;
    slot = true;
  }
  return index == CDataServerDatabaseDispatch::kHandlerCount;
}

static_assert(EntriesAreWellFormed(), "one entry per handler, in handler order, each type once");

constexpr std::array<uint8_t, kTableSize> kTable = BuildTable();

}  // namespace

EDataServerDatabaseHandler CDataServerDatabaseDispatch::GetHandler(int32_t transactionType) {
  if (transactionType < kFirstType || transactionType > kLastType) {
    return EDataServerDatabaseHandler::kNoHandler;
  }
  return static_cast<EDataServerDatabaseHandler>(kTable[static_cast<size_t>(transactionType - kFirstType)]);
}

int32_t CDataServerDatabaseDispatch::GetRequestType(EDataServerDatabaseHandler handler) {
  const auto index = static_cast<int32_t>(handler);
  if (index < 1 || index > kHandlerCount) {
    return -1;
  }
  return ToWire(kEntries[index - 1].type);
}

int32_t CDataServerDatabaseDispatch::GetReplyType(EDataServerDatabaseHandler handler) {
  const auto index = static_cast<int32_t>(handler);
  if (index < 1 || index > kHandlerCount) {
    return -1;
  }
  return ToWire(kEntries[index - 1].reply);
}
