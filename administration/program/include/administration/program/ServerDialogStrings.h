/*
 * Pairs numeric ids with English texts in one compile-time table, so that dialog code can name a
 * text by its id alone; CServerPropertiesDialog::RunFetch, for one, gives 6224 as its status text.
 * The entries mix whole messages, prompts, progress lines, short result words and patterns such as
 * "%s.dat", which turns "Sales" into "Sales.dat". Being inline, the table is one object however
 * many sources include it, and being constexpr it is ready before any dynamic initialization runs.
 */
#pragma once
// The texts of the server, folder and database dialogs (connection point
// and data server add, edit and properties; the data-server folder
// dialogs and their name dialogs; database create, edit, properties,
// backup, restore and integrity analysis), registered with the program's table by
// RegisterAdministratorStrings.
//
// Thread safety: constant data.

#include <array>

#include "platform/StringTable.h"

// The size must follow the list: a row beyond 51 does not compile, while a removed row leaves an
// empty-initialized entry at the end unless 51 is lowered too. Ids here are unique and ascending;
// equal wording may stand under several ids (6045, 6075 and 6090), so changing one leaves the
// others as they were. Placeholders are part of each text's contract with its caller: 6273 takes
// the location and then the server, and 6107 a name and then a long, so neither fits
// ShowServerDialogMessage, which passes a single value. The analysis result has three forms: 6109
// for no errors, 6108 for exactly 1, 6107 for a larger count.
inline constexpr std::array<PlatformStringEntry, 51> kServerDialogStrings = {{
    {4059, "Delete Folder\nDelete the selected folder"},
    {4060, "New Folder\nCreate a new folder"},
    {4061, "Rename Folder\nRename the selected folder"},
    {6016, "The display name '%s' is already used for a Data server."},
    {6017, "An error occurred adding Data server '%s'."},
    {6018, "The host name '%s' is already used for a Data server."},
    {6019, "The host '%s' could not be found."},
    {6035, "Select a folder on server %s in which to write backup files."},
    {6044, "An error occurred creating database '%s'."},
    {6045, "The database name '%s' already exists."},
    {6046, "Select a folder on server %s in which to create the new database."},
    {6047, "The database folder '%s' is a UNC (Universal Naming Convention) path.\n\nUNC references to databases is not allowed due to network reliability issues."},
    {6048, "The creation of folder '%s' failed."},
    {6056, "%s.dat"},
    {6057, "An error occurred performing the backup of database '%s'."},
    {6058, "Unspecified Error"},
    {6059, "Integrity Check Failed"},
    {6060, "No Backup Performed"},
    {6061, "An error occurred setting the automatic backup data for '%s'."},
    {6062, "Completed Successfully"},
    {6063, "Database Backup Settings For %s"},
    {6064, "Could Not Create Output File"},
    {6071, "The archive '%s' could not be restored."},
    {6072, "Could not open archive '%s'."},
    {6073, "The restored database '%s' could not be opened."},
    {6074, "An error occurred restoring database '%s'."},
    {6075, "The database name '%s' already exists."},
    {6076, "The database name '%s' is invalid."},
    {6077, "The database folder '%s' could not be created."},
    {6080, "The deletion of the folder '%s' failed."},
    {6087, "An error occurred updating Data server '%s'."},
    {6089, "An error occurred updating database '%s'."},
    {6090, "The database name '%s' already exists."},
    {6106, "An error occurred performing the integrity check for database '%s'."},
    {6107, "The integrity analysis of database '%s' discovered and fixed %ld inconsistencies."},
    {6108, "The integrity analysis of database '%s' discovered and fixed 1 inconsistency."},
    {6109, "The integrity analysis of database '%s' completed and found no errors."},
    {6181, "Select the folder on server %s containing the database to open."},
    {6186, "The rename of folder '%s' failed."},
    {6187, "Select a folder on server %s in which to restore the archive."},
    {6188, "Restore Database Archive to %s"},
    {6189, "The database folder '%s' is a UNC (Universal Naming Convention) path.\n\nUNC references to databases is not allowed due to network reliability issues."},
    {6190, "Select an archive on server %s to restore."},
    {6191, "Disk (%s:)"},
    {6204, "Adding Data Server..."},
    {6208, "Creating database..."},
    {6210, "Updating Data Server..."},
    {6211, "Updating database..."},
    {6224, "Retrieving properties data..."},
    {6273, "An error occurred opening the database located at '%s' on %s."},
    {6278, "Are you sure you want to delete folder '%s'?"},
}};
