/*
 * Maps each request type to the type of the reply that answers it. The pairs sit in one constant
 * table, sorted by the wire value of the request, and a compile-time check enforces that order.
 * Callers either walk the whole table through a span or look up a single request by binary search,
 * which depends on the order. Nothing here changes at run time, so there is no setup call and no
 * order of calls to keep.
 */
#include "client/data/ClientRequestTypes.h"

#include <algorithm>
#include <iterator>

namespace {

// Rows are ordered by the number ToWire gives for the request, not by name or topic, so a new row
// belongs where its value falls. Each request appears once, but replies repeat: many requests are
// answered by kStatusReply or kValueReply, while others have a reply type of their own. The table
// can therefore be searched from request to reply only; a reply type alone does not identify its
// request.
constexpr CClientRequestType kRequests[] = {
    {ETransactionType::kChangePassword, ETransactionType::kStatusReply},
    {ETransactionType::kListDatabases, ETransactionType::kListDatabasesReply},
    {ETransactionType::kGetDatabaseDetails, ETransactionType::kGetDatabaseDetailsReply},
    {ETransactionType::kGetDatabaseInformation, ETransactionType::kGetDatabaseInformationReply},
    {ETransactionType::kCreateProject, ETransactionType::kCreateProjectReply},
    {ETransactionType::kListVisibleProjects, ETransactionType::kListVisibleProjectsReply},
    {ETransactionType::kGetProject, ETransactionType::kGetProjectReply},
    {ETransactionType::kGetProjectContents, ETransactionType::kGetProjectContentsReply},
    {ETransactionType::kListSubprojects, ETransactionType::kListSubprojectsReply},
    {ETransactionType::kQueryProjectExists, ETransactionType::kStatusReply},
    {ETransactionType::kListProjectAncestors, ETransactionType::kListProjectAncestorsReply},
    {ETransactionType::kQueryProjectIsBranchBase, ETransactionType::kStatusReply},
    {ETransactionType::kQueryProjectIsBranch, ETransactionType::kStatusReply},
    {ETransactionType::kQueryProjectBranchState, ETransactionType::kStatusReply},
    {ETransactionType::kQueryProjectBranchTime, ETransactionType::kStatusReply},
    {ETransactionType::kGetProjectTotals, ETransactionType::kGetProjectTotalsReply},
    {ETransactionType::kEditProjectProperties, ETransactionType::kEditProjectPropertiesReply},
    {ETransactionType::kDeleteProject, ETransactionType::kDeleteProjectReply},
    {ETransactionType::kRenameProject, ETransactionType::kRenameProjectReply},
    {ETransactionType::kMoveProject, ETransactionType::kMoveProjectReply},
    {ETransactionType::kMoveFile, ETransactionType::kMoveFileReply},
    {ETransactionType::kQueryProjectIsDescendant, ETransactionType::kStatusReply},
    {ETransactionType::kCheckMoveBranchConflict, ETransactionType::kStatusReply},
    {ETransactionType::kGetProjectNameText, ETransactionType::kGetProjectNameTextReply},
    {ETransactionType::kCreateLabel, ETransactionType::kCreateLabelReply},
    {ETransactionType::kListLabels, ETransactionType::kListLabelsReply},
    {ETransactionType::kDeleteLabel, ETransactionType::kDeleteLabelReply},
    {ETransactionType::kEditLabel, ETransactionType::kEditLabelReply},
    {ETransactionType::kGetProjectLabelCount, ETransactionType::kValueReply},
    {ETransactionType::kAddFile, ETransactionType::kAddFileReply},
    {ETransactionType::kEditFileComment, ETransactionType::kEditFileCommentReply},
    {ETransactionType::kDeleteFile, ETransactionType::kDeleteFileReply},
    {ETransactionType::kCheckInFile, ETransactionType::kCheckInFileReply},
    {ETransactionType::kEditFileVersionComment, ETransactionType::kEditFileVersionCommentReply},
    {ETransactionType::kGetUserNames, ETransactionType::kGetUserNamesReply},
    {ETransactionType::kQueryProjectHasLaterLabel, ETransactionType::kStatusReply},
    {ETransactionType::kQueryFileHasLaterLabel, ETransactionType::kStatusReply},
    {ETransactionType::kGetDatabaseProjectCount, ETransactionType::kValueReply},
    {ETransactionType::kGetDatabaseLabelCount, ETransactionType::kValueReply},
    {ETransactionType::kGetDatabaseFileCount, ETransactionType::kValueReply},
    {ETransactionType::kGetDatabaseCheckedOutFileCount, ETransactionType::kValueReply},
    {ETransactionType::kRenameFile, ETransactionType::kRenameFileReply},
    {ETransactionType::kGetFileRenameData, ETransactionType::kGetFileRenameDataReply},
    {ETransactionType::kGetVersionContent, ETransactionType::kGetVersionContentReply},
    {ETransactionType::kGetFileModifiedTime, ETransactionType::kGetFileModifiedTimeReply},
    {ETransactionType::kListFileVersions, ETransactionType::kListFileVersionsReply},
    {ETransactionType::kCheckOutFile, ETransactionType::kCheckOutFileReply},
    {ETransactionType::kUndoCheckOutFile, ETransactionType::kStatusReply},
    {ETransactionType::kCreateBranch, ETransactionType::kCreateBranchReply},
    {ETransactionType::kCheckProjectCanBranch, ETransactionType::kStatusReply},
    {ETransactionType::kStartMerge, ETransactionType::kStartMergeReply},
    {ETransactionType::kCompleteMerge, ETransactionType::kCompleteMergeReply},
    {ETransactionType::kCancelMerge, ETransactionType::kCancelMergeReply},
    {ETransactionType::kUndoLastMerge, ETransactionType::kUndoLastMergeReply},
    {ETransactionType::kApplyHierarchyMerge, ETransactionType::kApplyHierarchyMergeReply},
    {ETransactionType::kListProjectFiles, ETransactionType::kListProjectFilesReply},
    {ETransactionType::kCheckOutProject, ETransactionType::kCheckOutProjectReply},
    {ETransactionType::kUndoCheckOutProject, ETransactionType::kUndoCheckOutProjectReply},
    {ETransactionType::kListChangeSetCategories, ETransactionType::kListChangeSetCategoriesReply},
    {ETransactionType::kAddChangeSetCategory, ETransactionType::kAddChangeSetCategoryReply},
    {ETransactionType::kEditChangeSetCategory, ETransactionType::kEditChangeSetCategoryReply},
    {ETransactionType::kDeleteChangeSetCategory, ETransactionType::kStatusReply},
    {ETransactionType::kAddChangeSet, ETransactionType::kAddChangeSetReply},
    {ETransactionType::kListChangeSets, ETransactionType::kListChangeSetsReply},
    {ETransactionType::kDeleteChangeSet, ETransactionType::kStatusReply},
    {ETransactionType::kEditChangeSet, ETransactionType::kEditChangeSetReply},
    {ETransactionType::kMoveChangeSetCategory, ETransactionType::kMoveChangeSetCategoryReply},
    {ETransactionType::kMoveChangeSet, ETransactionType::kMoveChangeSetReply},
    {ETransactionType::kMoveChangeSetActivity, ETransactionType::kMoveChangeSetActivityReply},
    {ETransactionType::kSelectChangeSet, ETransactionType::kStatusReply},
    {ETransactionType::kUnselectChangeSet, ETransactionType::kStatusReply},
    {ETransactionType::kListChangeSetActivities, ETransactionType::kListChangeSetActivitiesReply},
    {ETransactionType::kPopChangeSetActivity, ETransactionType::kStatusReply},
    {ETransactionType::kRecordCheckInProjectActivity, ETransactionType::kStatusReply},
    {ETransactionType::kRecordAddProjectTreeActivity, ETransactionType::kStatusReply},
    {ETransactionType::kRecordMergeActivity, ETransactionType::kStatusReply},
    {ETransactionType::kAddChangeSetAssociation, ETransactionType::kStatusReply},
    {ETransactionType::kDeleteChangeSetAssociation, ETransactionType::kStatusReply},
    {ETransactionType::kListChangeSetAssociations, ETransactionType::kListChangeSetAssociationsReply},
    {ETransactionType::kCheckParentProjectAccess, ETransactionType::kValueReply},
    {ETransactionType::kCheckFileProjectAccess, ETransactionType::kValueReply},
    {ETransactionType::kListProjectTreeIds, ETransactionType::kListProjectTreeIdsReply},
    {ETransactionType::kListDatabaseUsers, ETransactionType::kListDatabaseUsersReply},
    {ETransactionType::kRenameProjectTreeNames, ETransactionType::kRenameProjectTreeNamesReply},
    {ETransactionType::kFinishChangeSetActivity, ETransactionType::kStatusReply},
    {ETransactionType::kCopyBranch, ETransactionType::kCopyBranchReply},
    {ETransactionType::kCreateWorkspace, ETransactionType::kCreateWorkspaceReply},
    {ETransactionType::kCheckProjectTreeRenameRights, ETransactionType::kStatusReply},
    {ETransactionType::kGetHierarchyComparison, ETransactionType::kGetHierarchyComparisonReply},
    {ETransactionType::kGetServerTime, ETransactionType::kGetServerTimeReply},
    {ETransactionType::kGetMergeFileState, ETransactionType::kGetMergeFileStateReply},
    {ETransactionType::kResolveMergeProject, ETransactionType::kValueReply},
    {ETransactionType::kGetMergeFileData, ETransactionType::kGetMergeFileDataReply},
    {ETransactionType::kGetUnbasedData, ETransactionType::kGetUnbasedDataReply},
    {ETransactionType::kResetMergeRelations, ETransactionType::kStatusReply},
    {ETransactionType::kFinishProjectTreeAdd, ETransactionType::kStatusReply},
    {ETransactionType::kHideProject, ETransactionType::kHideProjectReply},
    {ETransactionType::kCountProjectTreeFiles, ETransactionType::kValueReply},
    {ETransactionType::kQueryFileExists, ETransactionType::kStatusReply},
};

// Compares each row with the one before it and returns false at the first pair that does not rise.
// It is constexpr so that the assertion below can run it during compilation, which leaves no cost
// at run time.
constexpr bool IsSortedByRequest() {
  // Starts at 1 because each step looks back at row i - 1. A table with a single row would pass
  // without a comparison.
  for (size_t i = 1; i < std::size(kRequests); ++i) {
    // The test uses >= and not >, so equal neighbours fail as well. Values 10, 20, 20 are refused
    // at i = 2. In a rising sequence equal values could only be neighbours, so this also rules out
    // duplicates anywhere in the table.
    if (ToWire(kRequests[i - 1].request) >= ToWire(kRequests[i].request)) return false;
  }
  return true;
}

// A misplaced or repeated row stops the build here. Without this check, the binary search could
// miss a request that is in the table, and the lookup would report it as unknown.
static_assert(IsSortedByRequest(), "one row per request, in the order of the types");

}  // namespace

// The span points at the static table itself and not at a copy, so it stays valid for the whole
// run of the program and callers need not free anything. The rows come in the order of their wire
// values.
std::span<const CClientRequestType> GetClientRequestTypes() { return kRequests; }

// Returns false for a request that has no row and then leaves the reply as it was, so the caller
// must test the result before using it. The reply pointer must be valid whenever the request can
// be found, since it is written without a check.
bool FindClientReplyType(ETransactionType request, ETransactionType* reply) {
  // Finds the first row whose wire value is not below that of the request. The comparison must use
  // ToWire just as the order check does; a different ordering here would break the search. About a
  // hundred rows need some seven comparisons.
  const auto* found = std::lower_bound(
      std::begin(kRequests), std::end(kRequests), request,
      [](const CClientRequestType& row, ETransactionType type) { return ToWire(row.request) < ToWire(type); });
  // The search yields a position even if the request is absent, so both tests are needed. With
  // rows 10, 20 and 40, a request of 30 stops at 40 and fails the equality test, while 50 gives
  // the end, which must not be dereferenced. The end test therefore comes first.
  if (found == std::end(kRequests) || found->request != request) return false;
  *reply = found->reply;
  return true;
}
