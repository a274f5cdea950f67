/*
 * Holds the texts of the merge windows and messages and adds them to the client's string table.
 * RegisterMergeStrings does this once per run, however often it is called, so code that needs a
 * merge text can call it first without checking whether another caller already did. The ids come
 * from the header and pair with the texts here, so a new message needs both an id and an entry in
 * this table.
 */
#include "MergeStrings.h"

#include "client/app/ClientStrings.h"
#include "platform/StringTable.h"

namespace {

// The texts are printf-style patterns, so the number, order and type of the placeholders are a
// contract with the code that fills them in. For example, kStringCompleteMergeDone with "Dev" and
// "Main" gives "The merge of Dev to Main completed successfully." kStringCreateLabelAsk has four
// %s, and kStringProcessingProjectOf takes two numbers as %ld rather than strings. When rewording
// an entry, keep its placeholders in the same order, since plain %s carries no position. Blank
// lines are part of the text and separate the statement from the question or advice that follows
// it.
constexpr PlatformStringEntry kMergeStrings[] = {
    {kStringCancelMergeAsk, "Are you sure you want to cancel the merge for %s?"},
    {kStringCommitMergedTo, "Commit merged content to %s"},
    {kStringBaseHidden, "The base project '%s' is hidden.\n\nWould you like to restore the visibility of the base project?"},
    {kStringBeforeMergeComment, "This label marks the point before the merge of %s was applied to this branch."},
    {kStringBeforeMergeLabel, "Before %s of %s"},
    {kStringCancelMergeFailed, "An error occurred cancelling the merge for %s."},
    {kStringCancelMergeDone, "The merge of %s to %s was cancelled successfully."},
    {kStringStagedFilesMissing,
     "One or more files involved in the merge are missing from the merge staging folder '%s'. If you continue to "
     "commit the merge the changes in those missing files will be lost.\r\n\r\nAre you sure you want to continue "
     "with the merge committal?"},
    {kStringCheckingStaging, "Checking merge staging folder..."},
    {kStringMergeNotStarted,
     "The start merge operation did not complete successfully for this project.\n\nThe merge will be cancelled."},
    {kStringCompleteMergeFailed, "An error ocurred completing the merge for %s."},
    {kStringCompleteMergeDone, "The merge of %s to %s completed successfully."},
    {kStringInMerge, "In Merge"},
    {kStringOutMerge, "Out Merge"},
    {kStringProcessingProjectOf, "Processing Project %ld of %ld"},
    {kStringCompleteMergeTitle, "Complete Merge"},
    {kStringRemovingStaged, "Removing temporary staged files..."},
    {kStringUndoMergeDone, "The latest merge of %s was removed successfully."},
    {kStringUndoMergeFailed, "An error occurred undoing the last merge in %s."},
    {kStringUndoMergeAsk,
     "Do you want to undo all the changes made in %s after the last merge of project %s?\n\nAll project and file "
     "additions, deletions, labels, and file versions from the point of the merge onward will be removed "
     "permanently."},
    {kStringCommitFeature, "Commit Feature Branch To Base"},
    {kStringCommitWorkspace, "Commit Workspace To Parent"},
    {kStringDeliverBranch, "Deliver Branch Changes To Base"},
    {kStringMergeParentToWorkspace, "Merge Parent Changes To Workspace"},
    {kStringMaintenanceNoRebase,
     "The branch '%s' is a maintenance branch and cannot be rebased.\n\nThere are no labels available for performing "
     "a merge between %s and %s.\n\nCreate a label in the source branch before you select to perform the merge."},
    {kStringNoMergeLabels,
     "There are no labels available for performing a merge between %s and %s.\n\nCreate a label in the source "
     "branch before you select to perform the merge."},
    {kStringSelectBranchLabel, "Select Branch Label To Merge To The Base"},
    {kStringSelectBaseLabel, "Select Base Label To Merge To The Branch"},
    {kStringStagingNotEmpty, "The staging folder '%s' is not empty.\n\nDo you want to overwrite it?"},
    {kStringStagingInMergeOf,
     "The staging folder '%s' is currently being used in a merge between '%s' and '%s'.\n\nPlease specify a "
     "different staging folder."},
    {kStringStagingInMerge,
     "The staging folder '%s' is currently being used in a merge.\n\nPlease specify a different staging folder."},
    {kStringRebaseAsk,
     "Rebasing branches is not recommended. Rebasing a branch and then subsequently merging those changes back into "
     "the parent branch can create merge conflicts. Refer to the Best Practices topic in the help.\n\nAre you sure "
     "you want to rebase %s?"},
    {kStringSelectStagingFolder, "Select the staging folder for the merge of branch '%s'."},
    {kStringMergeCheckedOut,
     "There are files checked out in the merge branches. There can be no files checked out when merging."},
    {kStringCreateLabelAsk,
     "There have been changes made to %s after the last label was created.\n\nIf you plan to use the %s branch as "
     "the source of the merge you will need to create a label in order to include these changes. If you do not plan "
     "to use %s as the source of the merge no label needs to be created.\n\nDo you want to create a label for %s?"},
    {kStringNoChangesToMerge, "There are no changes to merge for '%s'."},
    {kStringStartMergeNoRights, "You no longer have sufficient rights to modify project '%s'."},
    {kStringStartMergeNoParent, "The parent project '%s' does not exist."},
    {kStringStartMergeCheckedOut,
     "The project '%s' currently has files checked out.\n\nA merge cannot be done unless all files are not checked "
     "out."},
    {kStringStartMergeInMerge, "The project '%s' currently has a merge in progress."},
    {kStringStartMergeCommitted, "The project '%s' is feature committed and cannot accept a merge."},
    {kStringStartMergeFailed, "An error occurred starting the merge into '%s'."},
    {kStringStagingFolderRefused, "The staging folder '%s' cannot be used for a merge."},
};

}  // namespace

// Call this before looking up a merge text by its id. Repeated calls cost only the test of the
// flag. The flag is a plain bool without a lock, so calls must not overlap on different threads.
void RegisterMergeStrings() {
  static bool registered = false;
  if (registered) return;
  // Set before the registration calls, so that a call arriving while they are still running
  // returns at once instead of adding the table a second time.
  registered = true;
  // The table is constexpr at namespace scope and its texts are literals, so both last for the
  // whole run and nothing has to be released or kept alive by the caller.
  AddClientStrings(kMergeStrings);
  RegisterClientStrings();
}
