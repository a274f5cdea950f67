/*
 * Maps transaction type numbers to database handlers and back. A single list of pairs is the
 * source for both directions: a byte table built from it at compile time answers type to handler,
 * and the list itself, indexed by handler number, answers handler to type. A static_assert checks
 * the list's order, range and uniqueness, so a mistake in it stops the build. Nothing changes at
 * run time, so lookups need no lock.
 */
#include "dataserver/DataServerDatabaseDispatch.h"

#include <array>
#include <cstddef>

namespace {

// One pair of request type and handler. The position in kEntries matters as much as the content,
// because GetRequestType finds a pair by its index alone.
struct TypeEntry {
  int32_t type;
  EDataServerDatabaseHandler handler;
};

// In the order of the handlers, so that entry i is handler i + 1.
constexpr TypeEntry kEntries[] = {
    {77, EDataServerDatabaseHandler::kEditDatabase},
    {87, EDataServerDatabaseHandler::kGetDatabaseProperties},
    {106, EDataServerDatabaseHandler::kGetDatabaseDetails},
    {164, EDataServerDatabaseHandler::kGetUserNames},
    {241, EDataServerDatabaseHandler::kListDatabaseUsers},
    {302, EDataServerDatabaseHandler::kListDatabaseUserAssignments},
    {110, EDataServerDatabaseHandler::kCreateProject},
    {112, EDataServerDatabaseHandler::kListVisibleProjects},
    {116, EDataServerDatabaseHandler::kGetProjectContents},
    {280, EDataServerDatabaseHandler::kGetHierarchyComparison},
    {196, EDataServerDatabaseHandler::kApplyHierarchyMerge},
    {229, EDataServerDatabaseHandler::kRecordCheckInProjectActivity},
    {230, EDataServerDatabaseHandler::kRecordAddProjectTreeActivity},
    {231, EDataServerDatabaseHandler::kRecordMergeActivity},
    {246, EDataServerDatabaseHandler::kFinishChangeSetActivity},
    {79, EDataServerDatabaseHandler::kAnalyseDatabaseIntegrity},
    {267, EDataServerDatabaseHandler::kScheduleDatabaseMaintenance},
    {268, EDataServerDatabaseHandler::kStartDatabaseBackup},
    {271, EDataServerDatabaseHandler::kGetBackupSettings},
    {273, EDataServerDatabaseHandler::kSetBackupSettings},
    {114, EDataServerDatabaseHandler::kGetProject},
    {118, EDataServerDatabaseHandler::kListSubprojects},
    {120, EDataServerDatabaseHandler::kQueryProjectExists},
    {121, EDataServerDatabaseHandler::kListProjectAncestors},
    {123, EDataServerDatabaseHandler::kQueryProjectIsBranchBase},
    {124, EDataServerDatabaseHandler::kQueryProjectIsBranch},
    {125, EDataServerDatabaseHandler::kQueryProjectBranchState},
    {126, EDataServerDatabaseHandler::kQueryProjectBranchTime},
    {129, EDataServerDatabaseHandler::kGetProjectTotals},
    {131, EDataServerDatabaseHandler::kEditProjectProperties},
    {133, EDataServerDatabaseHandler::kDeleteProject},
    {135, EDataServerDatabaseHandler::kRenameProject},
    {137, EDataServerDatabaseHandler::kMoveProject},
    {141, EDataServerDatabaseHandler::kQueryProjectIsDescendant},
    {142, EDataServerDatabaseHandler::kCheckMoveBranchConflict},
    {143, EDataServerDatabaseHandler::kGetProjectNameText},
    {153, EDataServerDatabaseHandler::kGetProjectLabelCount},
    {166, EDataServerDatabaseHandler::kQueryProjectHasLaterLabel},
    {237, EDataServerDatabaseHandler::kCheckParentProjectAccess},
    {238, EDataServerDatabaseHandler::kCheckFileProjectAccess},
    {139, EDataServerDatabaseHandler::kMoveFile},
    {154, EDataServerDatabaseHandler::kAddFile},
    {156, EDataServerDatabaseHandler::kEditFileComment},
    {158, EDataServerDatabaseHandler::kDeleteFile},
    {167, EDataServerDatabaseHandler::kQueryFileHasLaterLabel},
    {172, EDataServerDatabaseHandler::kRenameFile},
    {174, EDataServerDatabaseHandler::kGetFileRenameData},
    {178, EDataServerDatabaseHandler::kGetFileModifiedTime},
    {198, EDataServerDatabaseHandler::kListProjectFiles},
    {310, EDataServerDatabaseHandler::kQueryFileExists},
    {160, EDataServerDatabaseHandler::kCheckInFile},
    {162, EDataServerDatabaseHandler::kEditFileVersionComment},
    {176, EDataServerDatabaseHandler::kGetVersionContent},
    {180, EDataServerDatabaseHandler::kListFileVersions},
    {182, EDataServerDatabaseHandler::kCheckOutFile},
    {184, EDataServerDatabaseHandler::kUndoCheckOutFile},
    {200, EDataServerDatabaseHandler::kCheckOutProject},
    {202, EDataServerDatabaseHandler::kUndoCheckOutProject},
    {309, EDataServerDatabaseHandler::kCountProjectTreeFiles},
    {145, EDataServerDatabaseHandler::kCreateLabel},
    {147, EDataServerDatabaseHandler::kListLabels},
    {149, EDataServerDatabaseHandler::kDeleteLabel},
    {151, EDataServerDatabaseHandler::kEditLabel},
    {185, EDataServerDatabaseHandler::kCreateBranch},
    {187, EDataServerDatabaseHandler::kCheckProjectCanBranch},
    {188, EDataServerDatabaseHandler::kStartMerge},
    {190, EDataServerDatabaseHandler::kCompleteMerge},
    {192, EDataServerDatabaseHandler::kCancelMerge},
    {194, EDataServerDatabaseHandler::kUndoLastMerge},
    {245, EDataServerDatabaseHandler::kGetMergeRecordProject},
    {247, EDataServerDatabaseHandler::kCopyBranch},
    {249, EDataServerDatabaseHandler::kCreateWorkspace},
    {286, EDataServerDatabaseHandler::kGetMergeFileState},
    {288, EDataServerDatabaseHandler::kResolveMergeProject},
    {289, EDataServerDatabaseHandler::kGetMergeFileData},
    {291, EDataServerDatabaseHandler::kGetUnbasedData},
    {293, EDataServerDatabaseHandler::kResetMergeRelations},
    {204, EDataServerDatabaseHandler::kListChangeSetCategories},
    {206, EDataServerDatabaseHandler::kAddChangeSetCategory},
    {208, EDataServerDatabaseHandler::kEditChangeSetCategory},
    {210, EDataServerDatabaseHandler::kDeleteChangeSetCategory},
    {211, EDataServerDatabaseHandler::kAddChangeSet},
    {213, EDataServerDatabaseHandler::kListChangeSets},
    {215, EDataServerDatabaseHandler::kDeleteChangeSet},
    {216, EDataServerDatabaseHandler::kEditChangeSet},
    {218, EDataServerDatabaseHandler::kMoveChangeSetCategory},
    {220, EDataServerDatabaseHandler::kMoveChangeSet},
    {222, EDataServerDatabaseHandler::kMoveChangeSetActivity},
    {226, EDataServerDatabaseHandler::kListChangeSetActivities},
    {232, EDataServerDatabaseHandler::kAddChangeSetAssociation},
    {233, EDataServerDatabaseHandler::kDeleteChangeSetAssociation},
    {234, EDataServerDatabaseHandler::kRemoveChangeSetAssociations},
    {235, EDataServerDatabaseHandler::kListChangeSetAssociations},
    {239, EDataServerDatabaseHandler::kListProjectTreeIds},
    {168, EDataServerDatabaseHandler::kGetDatabaseProjectCount},
    {169, EDataServerDatabaseHandler::kGetDatabaseLabelCount},
    {170, EDataServerDatabaseHandler::kGetDatabaseFileCount},
    {171, EDataServerDatabaseHandler::kGetDatabaseCheckedOutFileCount},
    {259, EDataServerDatabaseHandler::kListDatabaseProjects},
    {264, EDataServerDatabaseHandler::kResetProjectRights},
    {275, EDataServerDatabaseHandler::kUndoAllCheckOuts},
    {276, EDataServerDatabaseHandler::kCancelProjectMerge},
    {277, EDataServerDatabaseHandler::kListWorkspaces},
    {279, EDataServerDatabaseHandler::kMoveWorkspace},
    {284, EDataServerDatabaseHandler::kEnableProjectOnly},
    {297, EDataServerDatabaseHandler::kReassignWorkspaceOnDataServer},
    {304, EDataServerDatabaseHandler::kUpdateUserAssignments},
    {243, EDataServerDatabaseHandler::kRenameProjectTreeNames},
    {266, EDataServerDatabaseHandler::kCheckProjectTreeRenameRights},
    {306, EDataServerDatabaseHandler::kFinishProjectTreeAdd},
    {307, EDataServerDatabaseHandler::kHideProject},
};

// Smallest and largest type in kEntries. A new entry outside this range needs the matching bound
// moved, or the static_assert fails.
constexpr int32_t kFirstType = 77;
constexpr int32_t kLastType = 310;
// Both ends are included, so 310 - 77 + 1 gives 234 slots.
constexpr int32_t kTableSize = kLastType - kFirstType + 1;

// The switch's dense form: one byte per type from 77 to 310.
constexpr std::array<uint8_t, kTableSize> BuildTable() {
  // The braces set all slots to 0. Types without an entry keep that value, and no entry can be
  // confused with it because handler numbers start at 1.
  std::array<uint8_t, kTableSize> table{};
  for (const TypeEntry& entry : kEntries) {
    // Type 110 goes to slot 110 - 77 = 33, which receives 7, the number of its handler. A slot is
    // one byte, so handler numbers must stay at or below 255; the 111 entries fit.
    table[static_cast<size_t>(entry.type - kFirstType)] = static_cast<uint8_t>(entry.handler);
  }
  return table;
}

// Checks the rules that both lookups rely on without testing them again. It runs only in the
// static_assert, so it costs nothing at run time.
constexpr bool EntriesAreWellFormed() {
  // One flag per possible type, used to catch a type that is listed twice.
  std::array<bool, kTableSize> seen{};
  int32_t index = 0;
  for (const TypeEntry& entry : kEntries) {
    ++index;
    // The index is raised before the comparison, so the first entry must carry handler 1, the
    // second handler 2 and so on. The range test has to come before the slot is computed, as a
    // type below 77 would give a negative index.
    if (static_cast<int32_t>(entry.handler) != index || entry.type < kFirstType || entry.type > kLastType) {
      return false;
    }
    auto& slot = seen[static_cast<size_t>(entry.type - kFirstType)];
    // Without this test a repeated type would go unnoticed in BuildTable: the later entry would
    // overwrite the earlier one, and the first handler could no longer be reached.
    if (slot) return false;
    slot = true;
  }
  // Catches entries missing at the end of the list, which the loop alone cannot see.
  // GetRequestType uses kHandlerCount as its upper bound, so a shorter list would let it read past
  // the end.
  return index == CDataServerDatabaseDispatch::kHandlerCount;
}

// A new handler therefore needs its enum value, its pair at the same position in the list and a
// raised kHandlerCount together.
static_assert(EntriesAreWellFormed(), "one entry per handler, in handler order, each type once");

// Being constexpr, the table is complete before any code runs and does not depend on the order in
// which static objects are initialised.
constexpr std::array<uint8_t, kTableSize> kTable = BuildTable();

}  // namespace

// Takes any number, including one straight from a request. A type outside the range gives
// kNoHandler; one inside it costs a single table read, so type 87 reads slot 10 and gives handler
// 2.
EDataServerDatabaseHandler CDataServerDatabaseDispatch::GetHandler(int32_t transactionType) {
  // Must come before the subtraction: type 76 would give -1, which the cast to size_t turns into a
  // huge index.
  if (transactionType < kFirstType || transactionType > kLastType) {
    return EDataServerDatabaseHandler::kNoHandler;
  }
  // A gap such as type 78 passes the range check and yields the value 0 from the table, not a
  // handler from the list.
  return static_cast<EDataServerDatabaseHandler>(kTable[static_cast<size_t>(transactionType - kFirstType)]);
}

// The reverse of GetHandler for listed handlers: handler 7 reads kEntries[6] and gives 110, and
// GetHandler(110) leads back to 7.
int32_t CDataServerDatabaseDispatch::GetRequestType(EDataServerDatabaseHandler handler) {
  const auto index = static_cast<int32_t>(handler);
  // Handler 0 and numbers above the count have no pair, so they give -1, which is not a type in
  // the list.
  if (index < 1 || index > kHandlerCount) {
    return -1;
  }
  // Handlers count from 1 and the array from 0, hence the minus one. This direct read is correct
  // only while the list stays in handler order.
  return kEntries[index - 1].type;
}
