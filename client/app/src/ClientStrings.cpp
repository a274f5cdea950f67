/*
 * Keeps the client's texts by number and hands them to the platform string table, joined with the
 * GUI framework's texts and any added tables. AddClientStrings() collects such tables in a shared
 * list, and RegisterClientStrings() copies the list as it stands, so a table added later stays out
 * until the next registration. After that ClientText() looks a text up by number, and
 * ClientFormat() also fills in its %s places.
 */
#include "client/app/ClientStrings.h"

#include <string>
#include <vector>

#include "gui/GuiStrings.h"
#include "gui/GuiText.h"
#include "platform/StringTable.h"

namespace {

// The numbers do not run strictly upwards (8192 stands before 8191), so no search may assume
// sorted entries. In command texts such as 6042 the line break parts a short name from a sentence
// about the command; in messages such as 8175 it just breaks the text. The placeholders fix the
// order and type of the arguments: %s takes text, %ld a long, %I64d a 64-bit number and %d an int.
// Whoever changes a text has to keep them in step with its callers.
constexpr PlatformStringEntry kClientStrings[] = {
    {1000, "Quindralvestone Client"},
    {6000, "Add New Projects and Files\nAdds new projects and files to the selected project"},
    {6008, "Add Project Tree\nAdds a folder tree as projects and files"},
    {6027, "Change Password\nChanges your password on the Connection Point Server"},
    {6028, "Change Set Activity for Period\nShows the change set activity of a period"},
    {6030, "Change Set Activity for User\nShows the change set activity of a user"},
    {6032, "Change Set Management\nManage your change sets"},
    {6042, "Check In\nChecks in the selected files"},
    {6043, "Check Out\nChecks out the selected files"},
    {6050, "Colour Profiles\nSets up the colours of the text comparison"},
    {6090, "Merge Editor\nSets up the merge editor"},
    {6099, "File Paths\nSets the folders of the merge and staging data"},
    {6108, "File Version Cache\nSets up the local cache of file versions"},
    {6114, "Support Mail\nWrites a mail to support"},
    {6152, "Log In\nLogs in to a Connection Point Server"},
    {6153, "Log Out\nLogs out of the Connection Point Server"},
    {6154, "Manage Veltmark Item Activity\nManage the activity of Veltmark items"},
    {6170, "Projects and Files\nManage your projects and files"},
    {6178, "Refresh\nRefreshes the display"},
    {6181, "Reset View Positions\nPuts every window back to its first place"},
    {6182, "Resource Normalization\nSets up the normalisation of resource files"},
    {6185, "Setup Veltmark Integration\nSets up the connection to Veltmark"},
    {6186, "Setup Network\nSets the address of the Connection Point Server"},
    {6191, "Help\nShows the help"},
    {6196, "Help Contents\nShows the contents of the help"},
    {6198, "&Collapse All"},
    {6199, "&Expand All"},
    {8091, "Select the folder to contain merge control information."},
    {8092, "Select the folder to temporarily stage source files for viewing."},
    {8095, "Select working folder for '%s'."},
    {8099, "An error occurred changing the password for '%s'."},
    {8100, "The password for '%s' was changed successfully."},
    {8138, "No Change Set Selected"},
    {8139, "<< Change Set Selection Required >>"},
    {8140, "Change Set : %s"},
    {8148, "An error occurred checking in '%s'."},
    {8149, "The selected checked out files are exclusively locked by another application. Quindralvestone cannot access the files in order to check them in."},
    {8150, "Your file selection contains checked out files that are exclusively locked by another application. Quindralvestone cannot access the files in order to check them in.\n\nDo you want to continue to check in those files that are not locked?"},
    {8151, "Your file selection contains checked out files that have no working file.\n\nDo you want to undo the check out on those files?"},
    {8157, "An error occurred checking out '%s'."},
    {8158, "Your file selection contains files that are renegaded.\n\nDo you want to check out the selected files and replace them with the latest version?"},
    {8160, "Veltmark"},
    {8161, "The Veltmark integration could not be loaded."},
    {8162, "The user '%s' could not be logged into Veltmark.\n\nMake sure the name and password are correct for your Veltmark user account."},
    {8163, "The Veltmark credentials have been set up in Quindralvestone but the Veltmark Client application could not be found on the local computer. The Veltmark features will not be present in Quindralvestone.\n\nMake sure Veltmark Client has been installed on your computer."},
    {8165, "No Veltmark Item Selected"},
    {8166, "<< Veltmark Item Selection Required >>"},
    {8167, "(%I64d)    %s"},
    {8169, "Select Veltmark Item..."},
    {8170, "Associated Veltmark Item"},
    {8171, "Are you sure you want to reset all view window positions to their default locations?"},
    {8172, "Are you sure you want to clear the file version cache?"},
    {8173, "The user '%s' is already logged in to '%s'."},
    {8174, "The user name and/or password were incorrect to log into '%s'."},
    {8175, "The user name and/or password were incorrect to log into '%s'.\n\nThe name and password are case sensitive and your caps lock key is on.\nYou may wish to turn caps lock off and try again."},
    {8176, "Unable to log into the Connection Point server %s with user name %s."},
    {8177, "The log-in to '%s' failed (code %d)."},
    {8192, "The network connection with the Connection Point Server closed unexpectedly."},
    {8191, "The network connection with Veltmark close unexpectedly."},
    {8193, "Base"},
    {8216, "(Not Specified)"},
    {8217, "The database '%s' is offline."},
    {8226, "FileVersionCache"},
    {8227, "*.rc"},
    {8232, "Delete Selected Files"},
    {8233, "Delete Project"},
    {8234, "An error occurred deleting one or more of the selected files."},
    {8235, "Please confirm you want to delete all selected files."},
    {8238, "Do you want to delete the local files also?"},
    {8266, "The folder '%s' cannot be used for file cache data."},
    {8268, "The drive specified in working folder '%s' could not be found."},
    {8269, "The UNC share specified in working folder '%s' could not be found."},
    {8270, "Check Out Date"},
    {8271, "Date Added"},
    {8272, "File Name"},
    {8273, "Status"},
    {8274, "User"},
    {8275, "Latest Version Date"},
    {8276, "Local File Date"},
    {8294, "[%s - Base]"},
    {8295, "%s - %s"},
    {8296, "[%s - Merged Version]"},
    {8297, "The selected versions are identical."},
    {8299, "%s - %s"},
    {8301, "%s - %s"},
    {8302, "%s - %s"},
    {8303, "Edited"},
    {8305, "Unchanged Line %ld"},
    {8306, "Unchanged Lines %ld - %ld"},
    {8331, "Missing"},
    {8332, "File Properties"},
    {8333, "Local File Matches Latest Version"},
    {8336, "Renegade"},
    {8340, "Stale"},
    {8341, "Checked Out"},
    {8343, "Not Checked Out"},
    {8348, "ANSI Text"},
    {8349, "Binary"},
    {8350, "Unicode Text"},
    {8351, "Not Edited"},
    {8352, "Select the folder to contain the file version cache."},
    {8353, "Version %ld"},
    {8354, "File Version Properties"},
    {8364, "The folder '%s' is in the installation folder and cannot be used."},
    {8366, "An error occurred getting the latest version for '%s'."},
    {8367, "The file '%s' has been deleted by another user and could not be retrieved.\n\nPress F5 to refresh the display."},
    {8368, "The file '%s' could not be retrieved because its parent project has been deleted by another user.\n\nPress F5 to refresh the display."},
    {8369, "Your file selection contains files that are writable.\n\nDo you want to replace the selected working files with the latest version?"},
    {8370, "The drive specified in working folder '%s' could not be found."},
    {8371, "The UNC share specified in working folder '%s' could not be found."},
    {8388, "Help"},
    {8390, "Login"},
    {8391, "Setup"},
    {8392, "File and Cache Options"},
    {8393, "Editor Options"},
    {8402, "View"},
    {8551, "The drive specified in '%s' could not be found."},
    {8552, "<< Invalid Timestamp >>"},
    {8553, "The UNC share specified in '%s' could not be found."},
    {8559, "Latest Version - %s"},
    {8560, "Local - %s"},
    {8562, "An error occurred connecting to Connection Point server '%s'."},
    {8563, "The currently specified Connection Point Server\ncould not be contacted.\n\nDo you want to configure network settings?"},
    {8564, "The currently specified Connection Point Server is a different version than this Quindralvestone Client and the two cannot connect.\n\nMake sure all Quindralvestone components in your system are all the same version."},
    {8565, "The Connection Point Server log out failed."},
    {8568, "Change Sets"},
    {8570, "Projects and Files"},
    {8629, "Quindralvestone Client"},
    {8646, "Generating Report for %s"},
    {8647, "Processing line %ld of %ld"},
    {8648, "Generating File Changes Report"},
    {8651, "Generating Project Changes Report"},
    {8669, "Latest Version"},
    {8673, "The working folder '%s' is empty."},
    {8680, "%s (Local)"},
    {8681, "%s [%s]"},
    {8688, "Project Properties"},
    {8712, "File Comparison for %s"},
    {8713, "Add"},
    {8714, "Change"},
    {8715, "Delete"},
    {8716, "Move"},
    {8717, "Rename"},
    {8718, "Page %ld"},
    {8719, "Project Comparison for %s"},
    {8724, "%s"},
    {8725, "The file '%s' already exists in %s."},
    {8726, "Rename File"},
    {8727, "The project '%s' already exists in %s."},
    {8728, "Rename Project"},
    {8729, "Date"},
    {8730, "Name"},
    {8731, "User"},
    {8733, "An error occurred generating the change report for '%s'."},
    {8734, "The file '%s' already exists.\n\nDo you want to overwrite it?"},
    {8735, "Report Changes For: %s"},
    {8736, "An error occurred generating the change report for '%s'."},
    {8737, "The file '%s' already exists.\n\nDo you want to overwrite it?"},
    {8738, "Report Changes For: %s"},
    {8741, "Specify the working folder for %s"},
    {8761, "Initializing display..."},
    {8762, "Logging into Veltmark..."},
    {8763, "Logging into server..."},
    {8764, "Logging out of server..."},
    {8765, "Move %s to %s"},
    {8769, "Refreshing the display..."},
    {8770, "%s"},
    {8771, "%ld File"},
    {8772, "%ld Files"},
    {8773, "%s"},
    {8774, "User: %s"},
    {8775, "<Not Logged In>"},
    {8778, "&Help"},
    {8780, "&Network"},
    {8781, "&Options"},
    {8784, "&View"},
    {8786, "An error occurred attempting to edit the file '%s'."},
    {8788, "An error occurred attempting to view file '%s'."},
    {8789, "An error occurred undoing the checking out for '%s'."},
    {8790, "Do you want to undo the check out for '%s'?"},
    {8791, "Do you want to undo the check out for all the selected files?"},
    {8800, "File_%s"},
    {8802, "Your current connection with %s:%ld will be closed.\n\nDo you want to continue?"},
    {8804, "An error occurred updating the description for '%s'."},
    {8805, "The name '%s' cannot be used."},
    {8806, "The help pages for this topic are not installed."},
    {57664, "About\nShows the program's version"},
    {57665, "E&xit\nCloses the program"},
    {59393, "Status Bar\nShows or hides the status bar"},
};

// The list is a local static, created on first use, so AddClientStrings() works even when called
// while another source file's static objects are being set up. It holds spans, not copies of the
// entries.
std::vector<std::span<const PlatformStringEntry>>& AddedTables() {
  static std::vector<std::span<const PlatformStringEntry>> tables;
  return tables;
}

}  // namespace

// Keeps just a view of the entries, so the caller's array has to live for as long as
// RegisterClientStrings() may still be called. Nothing checks for repeats: a table added twice is
// registered twice.
void AddClientStrings(std::span<const PlatformStringEntry> entries) { AddedTables().push_back(entries); }

// Joins the client's own texts, the framework's and the added tables, in that order, and registers
// them in one call. Numbers that occur twice are passed on as they are, so added tables should use
// numbers of their own.
void RegisterClientStrings() {
  std::vector<PlatformStringEntry> entries(std::begin(kClientStrings), std::end(kClientStrings));
  entries.insert(entries.end(), kGuiFrameworkStrings.begin(), kGuiFrameworkStrings.end());
  // The list is not emptied here, so a second registration passes the same tables again, together
  // with those added since.
  for (const std::span<const PlatformStringEntry> added : AddedTables()) {
    entries.insert(entries.end(), added.begin(), added.end());
  }
  // The table copies the entries; their texts are constant data.
  PlatformRegisterStringTable(nullptr, entries);
}

// Looks in the table registered under the null module, the same one RegisterClientStrings() fills,
// so it has to run after that. A lookup that reports length 0 gives an empty text.
CCoreString ClientText(int32_t id) {
  // Sets the upper limit for a text: one of more than 1024 bytes cannot come back whole. The limit
  // counts bytes, so characters outside ASCII take up more of it in UTF-8.
  char buffer[1024];
  const size_t length = PlatformLoadString(nullptr, id, buffer, sizeof(buffer));
  // The detour through std::string uses just the reported length and adds the closing zero that
  // c_str() needs, whether or not the buffer holds one.
  return CCoreString(std::string(buffer, length).c_str());
}

// Replaces the %s places from left to right, one for each argument. Places left over stay in the
// text as %s, and other placeholders such as %ld are not touched.
QString FillTextArguments(QString text, std::initializer_list<QString> arguments) {
  qsizetype from = 0;
  for (const QString& argument : arguments) {
    const qsizetype at = text.indexOf(QStringLiteral("%s"), from);
    // There are more arguments than places; the rest are dropped.
    if (at < 0) break;
    text.replace(at, 2, argument);
    // The search goes on behind the inserted text, so a %s inside an argument is not taken for a
    // place. With "%s [%s]" and the arguments "a%s" and "b", the first insert ends at index 3, the
    // next place is found at 5, and the result is "a%s [b]".
    from = at + argument.size();
  }
  return text;
}

// Suits texts whose placeholders are all %s. For 8725 the arguments "a.txt" and "Main" give "The
// file 'a.txt' already exists in Main." A text such as 8802 would keep its %ld, so it needs a
// formatter that takes numbers.
QString ClientFormat(int32_t id, std::initializer_list<QString> arguments) {
  return FillTextArguments(ToQString(ClientText(id)), arguments);
}
