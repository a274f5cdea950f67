#include "dataserver/DataServerDatabaseDispatch.h"

#include <array>
#include <cstddef>

#include "transport/TransactionTypes.h"

namespace {

struct TypeEntry {
  ETransactionType type;
  ETransactionType reply;
  EDataServerDatabaseHandler handler;
};

// In the order of the handlers, so that entry i is handler i + 1.
constexpr TypeEntry kEntries[] = {
    {ETransactionType::kEditDatabase, ETransactionType::kEditDatabaseReply, EDataServerDatabaseHandler::kEditDatabase},
    {ETransactionType::kGetDatabaseProperties, ETransactionType::kGetDatabasePropertiesReply,
     EDataServerDatabaseHandler::kGetDatabaseProperties},
    {ETransactionType::kGetDatabaseDetails, ETransactionType::kGetDatabaseDetailsReply,
     EDataServerDatabaseHandler::kGetDatabaseDetails},
    {ETransactionType::kGetUserNames, ETransactionType::kGetUserNamesReply, EDataServerDatabaseHandler::kGetUserNames},
    {ETransactionType::kListDatabaseUsers, ETransactionType::kListDatabaseUsersReply,
     EDataServerDatabaseHandler::kListDatabaseUsers},
    {ETransactionType::kListDatabaseUserAssignments, ETransactionType::kListDatabaseUserAssignmentsReply,
     EDataServerDatabaseHandler::kListDatabaseUserAssignments},
    {ETransactionType::kCreateProject, ETransactionType::kCreateProjectReply,
     EDataServerDatabaseHandler::kCreateProject},
    {ETransactionType::kListVisibleProjects, ETransactionType::kListVisibleProjectsReply,
     EDataServerDatabaseHandler::kListVisibleProjects},
    {ETransactionType::kGetProjectContents, ETransactionType::kGetProjectContentsReply,
     EDataServerDatabaseHandler::kGetProjectContents},
    {ETransactionType::kGetHierarchyComparison, ETransactionType::kGetHierarchyComparisonReply,
     EDataServerDatabaseHandler::kGetHierarchyComparison},
    {ETransactionType::kApplyHierarchyMerge, ETransactionType::kApplyHierarchyMergeReply,
     EDataServerDatabaseHandler::kApplyHierarchyMerge},
    {ETransactionType::kRecordCheckInProjectActivity, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kRecordCheckInProjectActivity},
    {ETransactionType::kRecordAddProjectTreeActivity, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kRecordAddProjectTreeActivity},
    {ETransactionType::kRecordMergeActivity, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kRecordMergeActivity},
    {ETransactionType::kFinishChangeSetActivity, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kFinishChangeSetActivity},
    {ETransactionType::kAnalyseDatabaseIntegrity, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kAnalyseDatabaseIntegrity},
    {ETransactionType::kScheduleDatabaseMaintenance, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kScheduleDatabaseMaintenance},
    {ETransactionType::kStartDatabaseBackup, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kStartDatabaseBackup},
    {ETransactionType::kGetBackupSettings, ETransactionType::kGetBackupSettingsReply,
     EDataServerDatabaseHandler::kGetBackupSettings},
    {ETransactionType::kSetBackupSettings, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kSetBackupSettings},
    {ETransactionType::kGetProject, ETransactionType::kGetProjectReply, EDataServerDatabaseHandler::kGetProject},
    {ETransactionType::kListSubprojects, ETransactionType::kListSubprojectsReply,
     EDataServerDatabaseHandler::kListSubprojects},
    {ETransactionType::kQueryProjectExists, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kQueryProjectExists},
    {ETransactionType::kListProjectAncestors, ETransactionType::kListProjectAncestorsReply,
     EDataServerDatabaseHandler::kListProjectAncestors},
    {ETransactionType::kQueryProjectIsBranchBase, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kQueryProjectIsBranchBase},
    {ETransactionType::kQueryProjectIsBranch, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kQueryProjectIsBranch},
    {ETransactionType::kQueryProjectBranchState, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kQueryProjectBranchState},
    {ETransactionType::kQueryProjectBranchTime, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kQueryProjectBranchTime},
    {ETransactionType::kGetProjectTotals, ETransactionType::kGetProjectTotalsReply,
     EDataServerDatabaseHandler::kGetProjectTotals},
    {ETransactionType::kEditProjectProperties, ETransactionType::kEditProjectPropertiesReply,
     EDataServerDatabaseHandler::kEditProjectProperties},
    {ETransactionType::kDeleteProject, ETransactionType::kDeleteProjectReply,
     EDataServerDatabaseHandler::kDeleteProject},
    {ETransactionType::kRenameProject, ETransactionType::kRenameProjectReply,
     EDataServerDatabaseHandler::kRenameProject},
    {ETransactionType::kMoveProject, ETransactionType::kMoveProjectReply, EDataServerDatabaseHandler::kMoveProject},
    {ETransactionType::kQueryProjectIsDescendant, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kQueryProjectIsDescendant},
    {ETransactionType::kCheckMoveBranchConflict, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kCheckMoveBranchConflict},
    {ETransactionType::kGetProjectNameText, ETransactionType::kGetProjectNameTextReply,
     EDataServerDatabaseHandler::kGetProjectNameText},
    {ETransactionType::kGetProjectLabelCount, ETransactionType::kValueReply,
     EDataServerDatabaseHandler::kGetProjectLabelCount},
    {ETransactionType::kQueryProjectHasLaterLabel, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kQueryProjectHasLaterLabel},
    {ETransactionType::kCheckParentProjectAccess, ETransactionType::kValueReply,
     EDataServerDatabaseHandler::kCheckParentProjectAccess},
    {ETransactionType::kCheckFileProjectAccess, ETransactionType::kValueReply,
     EDataServerDatabaseHandler::kCheckFileProjectAccess},
    {ETransactionType::kMoveFile, ETransactionType::kMoveFileReply, EDataServerDatabaseHandler::kMoveFile},
    {ETransactionType::kAddFile, ETransactionType::kAddFileReply, EDataServerDatabaseHandler::kAddFile},
    {ETransactionType::kEditFileComment, ETransactionType::kEditFileCommentReply,
     EDataServerDatabaseHandler::kEditFileComment},
    {ETransactionType::kDeleteFile, ETransactionType::kDeleteFileReply, EDataServerDatabaseHandler::kDeleteFile},
    {ETransactionType::kQueryFileHasLaterLabel, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kQueryFileHasLaterLabel},
    {ETransactionType::kRenameFile, ETransactionType::kRenameFileReply, EDataServerDatabaseHandler::kRenameFile},
    {ETransactionType::kGetFileRenameData, ETransactionType::kGetFileRenameDataReply,
     EDataServerDatabaseHandler::kGetFileRenameData},
    {ETransactionType::kGetFileModifiedTime, ETransactionType::kGetFileModifiedTimeReply,
     EDataServerDatabaseHandler::kGetFileModifiedTime},
    {ETransactionType::kListProjectFiles, ETransactionType::kListProjectFilesReply,
     EDataServerDatabaseHandler::kListProjectFiles},
    {ETransactionType::kQueryFileExists, ETransactionType::kStatusReply, EDataServerDatabaseHandler::kQueryFileExists},
    {ETransactionType::kCheckInFile, ETransactionType::kCheckInFileReply, EDataServerDatabaseHandler::kCheckInFile},
    {ETransactionType::kEditFileVersionComment, ETransactionType::kEditFileVersionCommentReply,
     EDataServerDatabaseHandler::kEditFileVersionComment},
    {ETransactionType::kGetVersionContent, ETransactionType::kGetVersionContentReply,
     EDataServerDatabaseHandler::kGetVersionContent},
    {ETransactionType::kListFileVersions, ETransactionType::kListFileVersionsReply,
     EDataServerDatabaseHandler::kListFileVersions},
    {ETransactionType::kCheckOutFile, ETransactionType::kCheckOutFileReply, EDataServerDatabaseHandler::kCheckOutFile},
    {ETransactionType::kUndoCheckOutFile, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kUndoCheckOutFile},
    {ETransactionType::kCheckOutProject, ETransactionType::kCheckOutProjectReply,
     EDataServerDatabaseHandler::kCheckOutProject},
    {ETransactionType::kUndoCheckOutProject, ETransactionType::kUndoCheckOutProjectReply,
     EDataServerDatabaseHandler::kUndoCheckOutProject},
    {ETransactionType::kCountProjectTreeFiles, ETransactionType::kValueReply,
     EDataServerDatabaseHandler::kCountProjectTreeFiles},
    {ETransactionType::kCreateLabel, ETransactionType::kCreateLabelReply, EDataServerDatabaseHandler::kCreateLabel},
    {ETransactionType::kListLabels, ETransactionType::kListLabelsReply, EDataServerDatabaseHandler::kListLabels},
    {ETransactionType::kDeleteLabel, ETransactionType::kDeleteLabelReply, EDataServerDatabaseHandler::kDeleteLabel},
    {ETransactionType::kEditLabel, ETransactionType::kEditLabelReply, EDataServerDatabaseHandler::kEditLabel},
    {ETransactionType::kCreateBranch, ETransactionType::kCreateBranchReply, EDataServerDatabaseHandler::kCreateBranch},
    {ETransactionType::kCheckProjectCanBranch, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kCheckProjectCanBranch},
    {ETransactionType::kStartMerge, ETransactionType::kStartMergeReply, EDataServerDatabaseHandler::kStartMerge},
    {ETransactionType::kCompleteMerge, ETransactionType::kCompleteMergeReply,
     EDataServerDatabaseHandler::kCompleteMerge},
    {ETransactionType::kCancelMerge, ETransactionType::kCancelMergeReply, EDataServerDatabaseHandler::kCancelMerge},
    {ETransactionType::kUndoLastMerge, ETransactionType::kUndoLastMergeReply,
     EDataServerDatabaseHandler::kUndoLastMerge},
    {ETransactionType::kGetMergeRecordProject, ETransactionType::kValueReply,
     EDataServerDatabaseHandler::kGetMergeRecordProject},
    {ETransactionType::kCopyBranch, ETransactionType::kCopyBranchReply, EDataServerDatabaseHandler::kCopyBranch},
    {ETransactionType::kCreateWorkspace, ETransactionType::kCreateWorkspaceReply,
     EDataServerDatabaseHandler::kCreateWorkspace},
    {ETransactionType::kGetMergeFileState, ETransactionType::kGetMergeFileStateReply,
     EDataServerDatabaseHandler::kGetMergeFileState},
    {ETransactionType::kResolveMergeProject, ETransactionType::kValueReply,
     EDataServerDatabaseHandler::kResolveMergeProject},
    {ETransactionType::kGetMergeFileData, ETransactionType::kGetMergeFileDataReply,
     EDataServerDatabaseHandler::kGetMergeFileData},
    {ETransactionType::kGetUnbasedData, ETransactionType::kGetUnbasedDataReply,
     EDataServerDatabaseHandler::kGetUnbasedData},
    {ETransactionType::kResetMergeRelations, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kResetMergeRelations},
    {ETransactionType::kListChangeSetCategories, ETransactionType::kListChangeSetCategoriesReply,
     EDataServerDatabaseHandler::kListChangeSetCategories},
    {ETransactionType::kAddChangeSetCategory, ETransactionType::kAddChangeSetCategoryReply,
     EDataServerDatabaseHandler::kAddChangeSetCategory},
    {ETransactionType::kEditChangeSetCategory, ETransactionType::kEditChangeSetCategoryReply,
     EDataServerDatabaseHandler::kEditChangeSetCategory},
    {ETransactionType::kDeleteChangeSetCategory, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kDeleteChangeSetCategory},
    {ETransactionType::kAddChangeSet, ETransactionType::kAddChangeSetReply, EDataServerDatabaseHandler::kAddChangeSet},
    {ETransactionType::kListChangeSets, ETransactionType::kListChangeSetsReply,
     EDataServerDatabaseHandler::kListChangeSets},
    {ETransactionType::kDeleteChangeSet, ETransactionType::kStatusReply, EDataServerDatabaseHandler::kDeleteChangeSet},
    {ETransactionType::kEditChangeSet, ETransactionType::kEditChangeSetReply,
     EDataServerDatabaseHandler::kEditChangeSet},
    {ETransactionType::kMoveChangeSetCategory, ETransactionType::kMoveChangeSetCategoryReply,
     EDataServerDatabaseHandler::kMoveChangeSetCategory},
    {ETransactionType::kMoveChangeSet, ETransactionType::kMoveChangeSetReply,
     EDataServerDatabaseHandler::kMoveChangeSet},
    {ETransactionType::kMoveChangeSetActivity, ETransactionType::kMoveChangeSetActivityReply,
     EDataServerDatabaseHandler::kMoveChangeSetActivity},
    {ETransactionType::kListChangeSetActivities, ETransactionType::kListChangeSetActivitiesReply,
     EDataServerDatabaseHandler::kListChangeSetActivities},
    {ETransactionType::kAddChangeSetAssociation, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kAddChangeSetAssociation},
    {ETransactionType::kDeleteChangeSetAssociation, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kDeleteChangeSetAssociation},
    {ETransactionType::kRemoveChangeSetAssociations, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kRemoveChangeSetAssociations},
    {ETransactionType::kListChangeSetAssociations, ETransactionType::kListChangeSetAssociationsReply,
     EDataServerDatabaseHandler::kListChangeSetAssociations},
    {ETransactionType::kListProjectTreeIds, ETransactionType::kListProjectTreeIdsReply,
     EDataServerDatabaseHandler::kListProjectTreeIds},
    {ETransactionType::kGetDatabaseProjectCount, ETransactionType::kValueReply,
     EDataServerDatabaseHandler::kGetDatabaseProjectCount},
    {ETransactionType::kGetDatabaseLabelCount, ETransactionType::kValueReply,
     EDataServerDatabaseHandler::kGetDatabaseLabelCount},
    {ETransactionType::kGetDatabaseFileCount, ETransactionType::kValueReply,
     EDataServerDatabaseHandler::kGetDatabaseFileCount},
    {ETransactionType::kGetDatabaseCheckedOutFileCount, ETransactionType::kValueReply,
     EDataServerDatabaseHandler::kGetDatabaseCheckedOutFileCount},
    {ETransactionType::kListDatabaseProjects, ETransactionType::kListDatabaseProjectsReply,
     EDataServerDatabaseHandler::kListDatabaseProjects},
    {ETransactionType::kResetProjectRights, ETransactionType::kResetProjectRightsReply,
     EDataServerDatabaseHandler::kResetProjectRights},
    {ETransactionType::kUndoAllCheckOuts, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kUndoAllCheckOuts},
    {ETransactionType::kCancelProjectMerge, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kCancelProjectMerge},
    {ETransactionType::kListWorkspaces, ETransactionType::kListWorkspacesReply,
     EDataServerDatabaseHandler::kListWorkspaces},
    {ETransactionType::kMoveWorkspace, ETransactionType::kStatusReply, EDataServerDatabaseHandler::kMoveWorkspace},
    {ETransactionType::kEnableProjectOnly, ETransactionType::kEnableProjectOnlyReply,
     EDataServerDatabaseHandler::kEnableProjectOnly},
    {ETransactionType::kReassignWorkspaceOnDataServer, ETransactionType::kReassignWorkspaceOnDataServerReply,
     EDataServerDatabaseHandler::kReassignWorkspaceOnDataServer},
    {ETransactionType::kUpdateUserAssignments, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kUpdateUserAssignments},
    {ETransactionType::kRenameProjectTreeNames, ETransactionType::kRenameProjectTreeNamesReply,
     EDataServerDatabaseHandler::kRenameProjectTreeNames},
    {ETransactionType::kCheckProjectTreeRenameRights, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kCheckProjectTreeRenameRights},
    {ETransactionType::kFinishProjectTreeAdd, ETransactionType::kStatusReply,
     EDataServerDatabaseHandler::kFinishProjectTreeAdd},
    {ETransactionType::kHideProject, ETransactionType::kHideProjectReply, EDataServerDatabaseHandler::kHideProject},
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
