/*
 * Maps numeric ids to the English wording of the merge window as one compile-time table, with no
 * logic of its own. An id is the only link between a text and the code that shows it: the command
 * entries carry the same numbers as the kCommand constants of CHierarchyMergeView, and 8426 and
 * 8654 match its kToolBarTitle and kProgressTitle. Renumbering an entry here therefore means
 * changing the constant there as well. CHierarchyMergeView's Ask and Say take such an id with a
 * list of arguments, so the wording also fixes how many values a caller has to supply and in which
 * order.
 */
#pragma once
// The numbered texts of the project merge window: its commands, toolbar
// title, statistics labels, questions and the messages of staging, remerge
// and completion. The client's string table includes them (QVClient's main
// adds them, tests too); the window reads them through HierarchyViewText.
//
// Thread safety: constant data.

#include <array>
#include <cstdint>

#include "platform/StringTable.h"

// The size is written out, so a new entry needs the 41 raised: too many initializers do not
// compile, while too few leave empty entries with id 0 at the end. Entries stand in ascending id
// order. The placeholders are part of the contract with the callers: 8589 takes the total, the
// unresolved count and the folder, so 5, 2 and a path read "There are 5 conflicts of which 2 must
// be resolved", and swapping them would still format but mislead. 8752 takes a path and a count,
// whereas 8753 is the wording for exactly one file and takes the path alone. Command texts hold
// two parts split by a newline.
inline constexpr std::array<PlatformStringEntry, 41> kHierarchyMergeViewStrings = {{
    {6118, "Resolve All Conflicts With Source Version\nResolve every open conflict with the source version"},
    {6119, "Resolve All Conflicts With Target Version\nResolve every open conflict with the target version"},
    {6121, "Complete Merge\nComplete the merge"},
    {6124, "Edit Merged File\nEdit the merged file"},
    {6128, "Next Unresolved Conflict\nGo to the next unresolved conflict"},
    {6132, "Remerge File\nRegenerate the merged file"},
    {6133, "Resolve Conflict\nResolve the selected conflict"},
    {6134, "Stage Merge\nStage the merged content"},
    {8196, "Conflicts:"},
    {8197, "Unresolved Conflicts:"},
    {8323, "An error occurred writing to '%s'."},
    {8334, "An error occurred remerging the file '%s'."},
    {8335,
     "Performing a remerge will regenerate the original merged file content.\nAll edits made to the local merged file "
     "will be lost.\n\nDo you want to perform the remerge for '%s'?"},
    {8412, "The staging of the merged content to '%s' has been cancelled."},
    {8413, "Unresolved conflicts exist.\n\nThe merge cannot be staged until all conflicts have been resolved."},
    {8414, "Some conflicts could not be resolved in the staging folder."},
    {8415, "An error occurred staging the merged content to '%s'."},
    {8416, "The merge folder '%s' is invalid."},
    {8417, "There is no data to stage for the merge."},
    {8418, "No folder has been specified to stage the merged content into."},
    {8419, "The source branch changes could not be applied to the staging folder."},
    {8420, "The target project could not be localized into '%s'."},
    {8421, "One or more rename conflicts could not be resolved using the %s version."},
    {8422, "source"},
    {8423, "target"},
    {8424, "Are you sure you want to replace all unresolved hierarchy conflicts with their %s contributions?"},
    {8425,
     "One or more files or projects have been deleted from the target branch and then subsequently added back\nin and "
     "there are changes in the source branch involving the deleted entry(s). If you continue with the merge the source "
     "changes for these conflicts will not be preserved.\n\nDo you want to continue with the merge?"},
    {8426, "Project Merge View Toolbar"},
    {8447, "The Project Merge View will be closed to perform the complete merge.\n\nDo you want to continue?"},
    {8482, "Merge Staging Path:\t%s"},
    {8589,
     "There are %ld conflicts of which %ld must be resolved before the merged\ncontent can be staged to the local "
     "computer.\n\nOnce the conflicts have been resolved the merged content will be staged\nto '%s'."},
    {8652, "Performing Process %ld of %ld"},
    {8653, "Removing Merge Folder: %s"},
    {8654, "Staging Project to Merge Output Folder"},
    {8685, "Project Merge View [%s to %s]"},
    {8749,
     "There are no project hierarchy conflicts involved in the merge and the\nmerged content can be staged now.\n\nDo "
     "you want to stage the merged files?"},
    {8750,
     "All project hierarchy conflicts have been resolved and the merged content can be staged now.\n\nDo you want to "
     "stage the merged files?"},
    {8751, "The staging of the merged content to '%s' completed successfully."},
    {8752,
     "The staging of the merged content to '%s' completed successfully.\n\nThere are %ld files containing conflicts "
     "that still must be resolved before the merge can be committed."},
    {8753,
     "The staging of the merged content to '%s' completed successfully.\n\nThere is one file containing conflicts that "
     "still must be resolved before the merge can be committed."},
    {8796, "'%s' is a binary file and cannot be shown in a comparison."},
}};
