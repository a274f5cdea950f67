/*
 * Holds the message texts for branching, labels, workspaces and project history, and adds them to
 * the client's string table on request. Callers refer to a text by its numeric id, so the table
 * here and the constants in the header have to stay in step.
 */
#include "BranchingStrings.h"

#include "client/app/ClientStrings.h"
#include "platform/StringTable.h"

namespace {

// The placeholders are filled in order, so rewording a text must keep their number, type and
// sequence. The copied-branch comment takes the new branch first and its source second, and the
// progress text takes two long values, as in "Processing File 3 of 12". Some texts appear under
// two ids, such as "Select End Time", and a change to one does not reach the other. Entries 6171
// to 6175 hold a short title and a longer sentence, separated by a line break.
constexpr PlatformStringEntry kBranchingStrings[] = {
    {6171, "Branch Project\nCreate a branch using the selected label"},
    {6172, "Delete Label\nDelete the Selected Label"},
    {6173, "Show Differences\nShow the differences between project versions"},
    {6174, "Get Label\nGet the version of the project for the selected label"},
    {6175, "Label Information\nShow information about the selected label"},
    {kStringSelectEndTimeOfPeriod, "Select End Time"},
    {kStringSelectStartTimeOfPeriod, "Select Start Time"},
    {kStringBranchFailed, "An error occurred creating the branch for %s."},
    {kStringBranchNoRights, "You do not have sufficient rights to branch project '%s'."},
    {kStringDatabaseLabel, "Database:"},
    {kStringProjectLabel, "Project:"},
    {kStringSelectEndTime, "Select End Time"},
    {kStringSelectStartTime, "Select Start Time"},
    {kStringBranchCopiedComment, "This marks the creation of the %s branch copied from %s"},
    {kStringBranchCreationLabel, "Creation of branch %s"},
    {kStringCopyFailed, "An error occurred copying branch %s."},
    {kStringCopyNoRights, "You do not have sufficient rights to copy branch '%s'."},
    {kStringBranchFromLabelComment, "This marks the creation of the %s branch"},
    {kStringBranchFromLabelLabel, "Creation of branch %s"},
    {kStringWorkspaceComment, "This marks the creation of workspace %s from parent branch %s"},
    {kStringWorkspaceLabel, "Creation of workspace %s"},
    {kStringWorkspaceFailed, "An error occurred creating workspace %s."},
    {kStringWorkspaceNoRights, "You do not have sufficient rights to create a workspace from branch '%s'."},
    {kStringDeleteLabelsFailed, "An error occurred deleting one or more of the selected labels."},
    {kStringDeleteLabel, "Do you want to delete the label '%s'?"},
    {kStringDeleteLabels, "Do you want to delete all the selected labels?"},
    {kStringGetLabelFailed, "An error occurred retrieving the label for '%s'."},
    {kStringGetLabelProjectGone,
     "The project '%s' has been deleted by another user and the label could not be localized.\n\nPress F5 to refresh "
     "the display."},
    {kStringCreateFolder, "The folder '%s' does not exist.\n\nDo you want to create it?"},
    {kStringReplaceFolder, "Do you want to replace all files in '%s' with the selected version?"},
    {kStringNoHistoryLabels, "There are no history labels for project '%s'."},
    {kStringGetProjectLabel, "Get Project Label"},
    {kStringProcessingFileOf, "Processing File %ld of %ld"},
    {kStringNameExistsIn, "A project with the name '%s' already exists in %s."},
    {kStringProjectHistoryCaption, "Project History for %s"},
    {kStringProjectHistoryToolBar, "Project History Toolbar"},
};

}  // namespace

// Any window that needs these texts can call this, since calls after the first return at once.
void RegisterBranchingStrings() {
  static bool registered = false;
  if (registered) return;
  // Set before the tables are joined, so a nested call would return instead of adding the entries
  // again. The flag is a plain bool without locking, which is enough on a single thread.
  registered = true;
  AddClientStrings(kBranchingStrings);
  RegisterClientStrings();
}
