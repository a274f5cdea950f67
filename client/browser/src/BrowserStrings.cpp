/*
 * Holds the browser's command texts, captions, messages and progress lines and looks them up by
 * number. RegisterBrowserStrings puts the table under kBrowserStringModule; BrowserText reads from
 * that module, BrowserQText turns the result into a QString, and BrowserFormat and BrowserCaption
 * build on BrowserQText. Registration therefore has to come before the first lookup. Callers name
 * a text only by its number, so its wording can change here alone, while its number, placeholders
 * and line breaks are relied on elsewhere.
 */
#include "client/browser/BrowserStrings.h"

#include <string>

#include "client/app/ClientStrings.h"
#include "gui/GuiText.h"
#include "platform/StringTable.h"

namespace {

// In the command entries a line break separates two parts, and BrowserCaption returns the first.
// Messages use line breaks for paragraphs, so they belong with BrowserQText or BrowserFormat. Each
// %s or %ld is a place for an argument, and an edit that adds, drops or reorders one has to be
// matched at the calls: 8605 names the file first and the place second. Some texts are stored
// under several numbers, such as "Processing Project %ld of %ld" under 8634, 8636, 8638 and 8655,
// and changing one leaves the others as they are.
constexpr PlatformStringEntry kBrowserStrings[] = {
    {6000, "Add New Projects and Files...\nAdds new projects and files to the selected project"},
    {6008, "Add Project Tree...\nAdds a folder tree as projects and files"},
    {6042, "Check &In\nChecks in the files of the project tree"},
    {6043, "Check &Out\nChecks out the files of the project tree"},
    {6044, "Check out all files modified locally (renegaded) in the working folder\nCheck Out All Modified"},
    {6051, "Compare Branch To Base\nCompares the branch with its base"},
    {6052, "Complete Merge\nCompletes the merge in progress"},
    {6053, "Copy Branch...\nCopies the branch"},
    {6054, "Create Back Label...\nCreates a label at a past time"},
    {6055, "Create Label...\nCreates a label of the project"},
    {6056, "Create Project...\nCreates a project"},
    {6057, "Create Workspace...\nCreates a workspace of the branch"},
    {6060, "&Delete...\nDeletes the project"},
    {6105, "File Status Search...\nSearches the files by their state"},
    {6109, "Find &File...\nFinds files by name"},
    {6110, "Find &Project...\nFinds projects by name"},
    {6111, "Get Latest Version\nGets the latest version of the project tree"},
    {6112, "Go to Base Branch\nSelects the base of the branch"},
    {6113, "Go to First Checked Out File\nSelects your first checked-out file"},
    {6115, "Hide Project\nHides the project"},
    {6116, "Hide Related Projects\nHides the project and its related projects"},
    {6117, "Hide Unrelated Projects\nHides the projects not related to this one"},
    {6166, "Move...\nMoves the project"},
    {6176, "Project-Wide Rename...\nRenames names across the project tree"},
    {6177, "Properties...\nShows the project's properties"},
    {6179, "Rename...\nRenames the project"},
    {6183, "Resume Merge\nResumes the merge in progress"},
    {6184, "Set Working Folder...\nSets the project's working folder"},
    {6187, "Show Branch History\nShows the history of the branch"},
    {6188, "Show Local Differences\nCompares the project with its working folder"},
    {6189, "Show Differences for Period...\nShows the changes of a period"},
    {6190, "Show History\nShows the project's history"},
    {6192, "Show Project...\nShows hidden projects again"},
    {6193, "&Clear All...\nClears every check"},
    {6194, "Select &All...\nChecks every project"},
    {6195, "&Show\nShows the checked projects again"},
    {6197, "Start Merge...\nStarts a merge"},
    {6200, "Undo Check Out\nUndoes your check-outs of the project tree"},
    {6201, "Undo Check Out Not Modified\nUndoes your check-outs of unchanged files"},
    {6202, "Undo Merge\nUndoes the last merge"},
    {8028, "The selected timestamp is after the current time.\n\nFuture labels are not allowed.\n\nThe current time will be used for the label."},
    {8029, "The selected label timestamp is before the creation time of the branch.\n\nThe label's timestamp will be set to the branch creation time."},
    {8090, "Select target folder for '%s'."},
    {8147, "Check In File %s"},
    {8152, "Check In Selected Files"},
    {8153, "Check In Project %s"},
    {kStringCheckingInModified, "Checking in modified files: %s"},
    {kStringReconciling, "Reconciling added and removed entries..."},
    {kStringUpdatingMergeData, "Updating merge data records..."},
    {8154, "%s contains checked out files that are exclusively locked by another application. Quindralvestone cannot access the files in order to check them in.\n\nDo you want to continue to check in those files that are not locked?"},
    {8155, "%s contains checked out files that have no working file.\n\nDo you want to undo the check out on those files?"},
    {8156, "All the files contained in '%s' are hidden.\n\nUse Show Hidden Projects to restore the visibility of the files."},
    {8159, "The project '%s' contains files that are renegaded.\n\nDo you want to check out the selected files and replace them with the latest version?"},
    {kStringSourceDatabase, "Source Database"},
    {8304, "An error occurred getting the version data for '%s'."},
    {8307, "File History for %s"},
    {8372, "The project '%s' has been deleted by another user and could not be localized.\n\nPress F5 to refresh the display."},
    {8373, "An error occurred getting the latest version for '%s'."},
    {8375, "Get Label"},
    {8376, "Get Latest Version"},
    {8378, "The folder '%s' does not exist.\n\nDo you want to create it?"},
    {8379, "Specify the target folder to get %s into."},
    {8381, "Specify the target folder to get the latest version of %s into."},
    {8382, "The file '%s' is checked out.\n\nDo you want to overwrite it with the selected version?"},
    {8383, "The file '%s' is writeable.\n\nDo you want to overwrite it with the selected version?"},
    {8496, "Description"},
    {8497, "Name"},
    {8498, "Date"},
    {8499, "User"},
    {8604, "An error occurred moving the file '%s' to '%s'."},
    {8605, "A file with the name '%s' already exists in %s."},
    {8606, "Are you sure you want to permanently move the selected files to '%s'?"},
    {kStringProjectExists, "A project named '%s' already exists in %s."},
    {kStringMoveFailed, "An error occurred moving project '%s' to '%s'."},
    {kStringSharedManagedBranches, "Cannot move project %s to %s\n\nbecause they share related managed branches."},
    {kStringRenegadedFile, "The file '%s' has been renegaded.\n\nDo you want to overwrite it with the latest version?"},
    {8554, "The label '%s' already exists for project %s."},
    {8556, "Label Information"},
    {8557, "An error occurred updating the database for the label '%s'."},
    {8558, "You do not have rights to update label '%s'."},
    {kStringProcessingFolder, "Processing Folder: "},
    {kStringCheckingIn, "Checking In: %s"},
    {kStringCheckingOut, "Checking Out: %s"},
    {kStringLocalizingProject, "Localizing Project: %s"},
    {kStringMerging, "Merging: %s"},
    {kStringUndoingCheckOut, "Undoing Check Out For: %s"},
    {kStringUndoingMerge, "Undoing merge for %s"},
    {8619, "-NA-"},
    {8634, "Processing Project %ld of %ld"},
    {8635, "Check In Project"},
    {8636, "Processing Project %ld of %ld"},
    {8637, "Check Out All Locally Modified Files In Project"},
    {8638, "Processing Project %ld of %ld"},
    {8639, "Check Out Project"},
    {8644, "Processing File %ld of %ld"},
    {8645, "Get Latest Version"},
    {8655, "Processing Project %ld of %ld"},
    {8656, "Undo Check Out For Project"},
    {8657, "Undo Check Out For Unmodified Files In Project"},
    {8659, "Merge In Progress"},
    {8661, "An error occurred performing the check in for %s."},
    {8663, "No locally modified files were found to check out for %s."},
    {8664, "All files in %s that are not currently checked out and have been\nmodified locally will be checked out without overwriting the local files.\n\nDo you want to continue?"},
    {8665, "The check out of all the files in %s failed."},
    {8667, "The drive specified in working folder '%s' could not be found."},
    {8668, "The UNC share specified in working folder '%s' could not be found."},
    {8678, "Committed Feature"},
    {8687, "Active"},
    {8691, "Feature"},
    {8692, "Maintenance"},
    {8693, "Unmanaged"},
    {8694, "Workspace"},
    {8695, "No files were found to undo the check out for %s."},
    {8697, "Do you want to undo the check out for all unmodified files in %s and all subprojects?"},
    {8698, "Do you want to undo the check out for %s and all subprojects?"},
    {kStringNoDatabases, "There are no databases available"},
    {kStringNotLoggedInToServer, "You are not logged in to a Connection Point Server"},
    {kStringNoWorkingFolderForCheckOut, "A working folder must be specified in order to check out files."},
    {8700, "Full"},
    {8701, "None"},
    {8702, "Read Only"},
    {8703, "Read/Write"},
    {8742, "Show Hidden Projects in %s"},
    {8744, "Show Project Toolbar"},
};

}  // namespace

// Passes the array itself, which has static storage and so lives as long as the program. Its
// length is part of its type, so a new row needs no count to be changed here.
void RegisterBrowserStrings() { PlatformRegisterStringTable(kBrowserStringModule, kBrowserStrings); }

// Returns the text as stored, with placeholders, ampersands and line breaks still in it. The other
// lookups pass through here, so the buffer size limits them too, but only for the stored text:
// BrowserFormat puts its arguments in afterwards, and they may be longer.
CCoreString BrowserText(int32_t id) {
  // Has to hold the longest text of the table. That is 8154 with about 220 characters, so there is
  // ample room; an entry nearing 1024 bytes would need a larger buffer.
  char buffer[1024];
  const size_t length = PlatformLoadString(kBrowserStringModule, id, buffer, sizeof(buffer));
  // The reported length bounds the copy into the std::string, and c_str() then supplies the
  // terminating zero, so this step does not rely on one in the buffer. A length of 0 gives an
  // empty text.
  return CCoreString(std::string(buffer, length).c_str());
}

// The form for Qt widgets. It fills no placeholders, so a text with %s would be shown with the %s
// in it; BrowserFormat is for those.
QString BrowserQText(int32_t id) { return ToQString(BrowserText(id)); }

// Looks the text up and then fills its placeholders: 8307 with main.cpp becomes "File History for
// main.cpp". The arguments are strings even where the text has %ld, so a caller turns its numbers
// into text first, such as "3" and "12" for 8634. The list should have as many entries as the text
// has placeholders.
QString BrowserFormat(int32_t id, std::initializer_list<QString> arguments) {
  return FillTextArguments(BrowserQText(id), arguments);
}

// Takes the part before the first line break, so 6179 gives "Rename...". A text without a line
// break comes back whole, as 8376 does, while a message such as 8028 would be cut after its first
// sentence. Ampersands stay in: 6193 gives "&Clear All...", which suits a menu or button that
// turns them into access keys.
QString BrowserCaption(int32_t id) { return BrowserQText(id).section('\n', 0, 0); }
