#include "dataserver/DataServerDatabaseDispatch.h"

#include <array>
#include <cstddef>

namespace {

using H = EDataServerDatabaseHandler;

struct TypeEntry {
  int32_t type;
  EDataServerDatabaseHandler handler;
};

// In the order of the handlers, so that entry i is handler i + 1.
constexpr TypeEntry kEntries[] = {
    {77, H::kEditDatabase},
    {87, H::kGetDatabaseProperties},
    {106, H::kGetDatabaseDetails},
    {164, H::kGetUserNames},
    {241, H::kListDatabaseUsers},
    {302, H::kListDatabaseUserAssignments},
    {110, H::kCreateProject},
    {112, H::kListVisibleProjects},
    {116, H::kGetProjectContents},
    {280, H::kGetHierarchyComparison},
    {196, H::kApplyHierarchyMerge},
    {229, H::kRecordCheckInProjectActivity},
    {230, H::kRecordAddProjectTreeActivity},
    {231, H::kRecordMergeActivity},
    {246, H::kFinishChangeSetActivity},
    {79, H::kAnalyseDatabaseIntegrity},
    {267, H::kScheduleDatabaseMaintenance},
    {268, H::kStartDatabaseBackup},
    {271, H::kGetBackupSettings},
    {273, H::kSetBackupSettings},
    {114, H::kGetProject},
    {118, H::kListSubprojects},
    {120, H::kQueryProjectExists},
    {121, H::kListProjectAncestors},
    {123, H::kQueryProjectIsBranchBase},
    {124, H::kQueryProjectIsBranch},
    {125, H::kQueryProjectBranchState},
    {126, H::kQueryProjectBranchTime},
    {129, H::kGetProjectTotals},
    {131, H::kEditProjectProperties},
    {133, H::kDeleteProject},
    {135, H::kRenameProject},
    {137, H::kMoveProject},
    {141, H::kQueryProjectIsDescendant},
    {142, H::kCheckMoveBranchConflict},
    {143, H::kGetProjectNameText},
    {153, H::kGetProjectLabelCount},
    {166, H::kQueryProjectHasLaterLabel},
    {237, H::kCheckParentProjectAccess},
    {238, H::kCheckFileProjectAccess},
    {139, H::kMoveFile},
    {154, H::kAddFile},
    {156, H::kEditFileComment},
    {158, H::kDeleteFile},
    {167, H::kQueryFileHasLaterLabel},
    {172, H::kRenameFile},
    {174, H::kGetFileRenameData},
    {178, H::kGetFileModifiedTime},
    {198, H::kListProjectFiles},
    {310, H::kQueryFileExists},
    {160, H::kCheckInFile},
    {162, H::kEditFileVersionComment},
    {176, H::kGetVersionContent},
    {180, H::kListFileVersions},
    {182, H::kCheckOutFile},
    {184, H::kUndoCheckOutFile},
    {200, H::kCheckOutProject},
    {202, H::kUndoCheckOutProject},
    {309, H::kCountProjectTreeFiles},
    {145, H::kCreateLabel},
    {147, H::kListLabels},
    {149, H::kDeleteLabel},
    {151, H::kEditLabel},
    {185, H::kCreateBranch},
    {187, H::kCheckProjectCanBranch},
    {188, H::kStartMerge},
    {190, H::kCompleteMerge},
    {192, H::kCancelMerge},
    {194, H::kUndoLastMerge},
    {245, H::kGetMergeRecordProject},
    {247, H::kCopyBranch},
    {249, H::kCreateWorkspace},
    {286, H::kGetMergeFileState},
    {288, H::kResolveMergeProject},
    {289, H::kGetMergeFileData},
    {291, H::kGetUnbasedData},
    {293, H::kResetMergeRelations},
    {204, H::kListChangeSetCategories},
    {206, H::kAddChangeSetCategory},
    {208, H::kEditChangeSetCategory},
    {210, H::kDeleteChangeSetCategory},
    {211, H::kAddChangeSet},
    {213, H::kListChangeSets},
    {215, H::kDeleteChangeSet},
    {216, H::kEditChangeSet},
    {218, H::kMoveChangeSetCategory},
    {220, H::kMoveChangeSet},
    {222, H::kMoveChangeSetActivity},
    {226, H::kListChangeSetActivities},
    {232, H::kAddChangeSetAssociation},
    {233, H::kDeleteChangeSetAssociation},
    {234, H::kRemoveChangeSetAssociations},
    {235, H::kListChangeSetAssociations},
    {239, H::kListProjectTreeIds},
    {168, H::kGetDatabaseProjectCount},
    {169, H::kGetDatabaseLabelCount},
    {170, H::kGetDatabaseFileCount},
    {171, H::kGetDatabaseCheckedOutFileCount},
    {259, H::kListDatabaseProjects},
    {264, H::kResetProjectRights},
    {275, H::kUndoAllCheckOuts},
    {276, H::kCancelProjectMerge},
    {277, H::kListWorkspaces},
    {279, H::kMoveWorkspace},
    {284, H::kEnableProjectOnly},
    {297, H::kReassignWorkspaceOnDataServer},
    {304, H::kUpdateUserAssignments},
    {243, H::kRenameProjectTreeNames},
    {266, H::kCheckProjectTreeRenameRights},
    {306, H::kFinishProjectTreeAdd},
    {307, H::kHideProject},
};

constexpr int32_t kFirstType = 77;
constexpr int32_t kLastType = 310;
constexpr int32_t kTableSize = kLastType - kFirstType + 1;

// The switch's dense form: one byte per type from 77 to 310.
constexpr std::array<uint8_t, kTableSize> BuildTable() {
  std::array<uint8_t, kTableSize> table{};
  for (const TypeEntry& entry : kEntries) {
    table[static_cast<size_t>(entry.type - kFirstType)] = static_cast<uint8_t>(entry.handler);
  }
  return table;
}

constexpr bool EntriesAreWellFormed() {
  std::array<bool, kTableSize> seen{};
  int32_t index = 0;
  for (const TypeEntry& entry : kEntries) {
    ++index;
    if (static_cast<int32_t>(entry.handler) != index || entry.type < kFirstType || entry.type > kLastType) {
      return false;
    }
    auto& slot = seen[static_cast<size_t>(entry.type - kFirstType)];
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
  return kEntries[index - 1].type;
}
