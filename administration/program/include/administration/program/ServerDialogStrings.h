#pragma once
// The texts of the server, folder and database dialogs (connection point
// and data server add, edit and properties; the data-server folder
// dialogs and their name dialogs), registered with the program's table by
// RegisterAdministratorStrings.
//
// Thread safety: constant data.

#include <array>

#include "platform/StringTable.h"

inline constexpr std::array<PlatformStringEntry, 22> kServerDialogStrings = {{
    {4059, "Delete Folder\nDelete the selected folder"},
    {4060, "New Folder\nCreate a new folder"},
    {4061, "Rename Folder\nRename the selected folder"},
    {6016, "The display name '%s' is already used for a Data server."},
    {6017, "An error occurred adding Data server '%s'."},
    {6018, "The host name '%s' is already used for a Data server."},
    {6019, "The host '%s' could not be found."},
    {6035, "Select a folder on server %s in which to write backup files."},
    {6046, "Select a folder on server %s in which to create the new database."},
    {6048, "The creation of folder '%s' failed."},
    {6080, "The deletion of the folder '%s' failed."},
    {6087, "An error occurred updating Data server '%s'."},
    {6181, "Select the folder on server %s containing the database to open."},
    {6186, "The rename of folder '%s' failed."},
    {6187, "Select a folder on server %s in which to restore the archive."},
    {6190, "Select an archive on server %s to restore."},
    {6191, "Disk (%s:)"},
    {6204, "Adding Data Server..."},
    {6210, "Updating Data Server..."},
    {6224, "Retrieving properties data..."},
    {6273, "An error occurred opening the database located at '%s' on %s."},
    {6278, "Are you sure you want to delete folder '%s'?"},
}};
