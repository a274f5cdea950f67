#include "MergeStrings.h"

#include "client/app/ClientStrings.h"
#include "platform/StringTable.h"

namespace {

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
    {kStringStagingFolderRefused, "The staging folder '%s' cannot be used for a merge."},
};

}  // namespace

void RegisterMergeStrings() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  AddClientStrings(kMergeStrings);
  RegisterClientStrings();
}
