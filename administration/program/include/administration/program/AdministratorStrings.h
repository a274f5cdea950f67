/*
 * Gives the administrator's user-visible texts their numbers, so that other code can refer to a
 * message or caption by id and the wording stays in one place. The table is a compile-time
 * constant, and being inline it is one shared object however many sources include this header.
 * Including the header registers nothing: the rows join the program's string table only when
 * RegisterAdministratorStrings runs, together with two framework tables. That has to happen before
 * a window that shows these texts is built, which is why CAdministratorApp counts the string table
 * among the resources installed first.
 */
#pragma once
// QVAdministrator's numbered texts: messages, status texts, captions, the
// ribbon's tabs and groups, and each command's "<caption>\n<tool-tip>".
// RegisterAdministratorStrings makes them, with the framework's
// administrator texts and its own, the program's string table.
//
// Thread safety: constant data; RegisterAdministratorStrings at start-up.

#include <array>

#include "platform/StringTable.h"

// The size is written out: a row too many does not compile, but one too few leaves an empty entry
// at the end, so change 123 with the rows. Rows are grouped by use, not sorted (4054 precedes
// 4050). Placeholders fix the order and type of the arguments: 6033 with 3, 1 and Main reads "3
// database backups started successfully, 1 failed for 'Main'." In a command row the first line
// break parts caption from tool-tip; in a message it only breaks the line. 6185 and 6229 carry the
// same words, and 6027 repeats kAdministratorOptionsFileName, so edit each pair together.
inline constexpr std::array<PlatformStringEntry, 123> kAdministratorStrings = {{
    // Commands.
    {4002, "Add Connection Point Server\nAdd a Connection Point server"},
    {4003, "Add Data Server\nAdd a Data server"},
    {4004, "Properties\nConnection Point Server properties"},
    {4005, "Create Database\nCreate a database"},
    {4006, "Backup All Databases\nPerform backup of all databases"},
    {4007, "Properties\nData Server properties"},
    {4008, "Backup\nPerform database backup operations"},
    {4009, "Database Integrity Analysis\nPerform an integrity check on the selected database."},
    {4010, "Properties\nDatabase properties"},
    {4011, "Restore Database\nPerform database restore operations"},
    {4012, "Manage User Assignments\nAssign users to database activity"},
    {4014, "Edit\nEdit the selected Connection Point Server"},
    {4015, "Edit\nEdit the selected Data Server"},
    {4016, "Edit\nEdit the selected database"},
    {4017, "Send E-mail Message to Customer Support\nSend an e-mail message to Customer Support"},
    {4018, "Log In\nLog in to the Central Server"},
    {4019, "Log Out\nLog out of the Central Server"},
    {4020, "Manage Administrators\nManage administrator accounts"},
    {4024, "Manage Security Groups\nManage user security groups"},
    {4030, "Manage Individual Local Servers\nIndividually manage the servers installed on the local computer"},
    {4031, "Manage Individual Remote Servers\nIndividually manage servers installed on remote computers"},
    {4032, "Manage Projects\nManage merge and checkout status for projects"},
    {4037, "Manage Users\nManage user accounts and security"},
    {4043, "Manage Workspaces\nManage workspace ownership"},
    {4049, "Open Database\nOpen a database"},
    {4054, "Remove\nThis removes the selected Connection Point Server"},
    {4055, "Remove\nThis removes the selected Data Server"},
    {4056, "Remove\nThis removes the selected database"},
    {4050, "Place All Local Servers Into Service\nPlace all the locally installed servers into service"},
    {4053, "Refresh\nRefresh the display"},
    {4057, "Remove All Local Servers From Service\nRemove all the locally installed servers from service"},
    {4058, "Reset View Positions to Defaults\nReset all view window positions to defaults"},
    {4062, "Global Options\nSet global system options"},
    {4067, "Setup Network\nSetup network connection information to communicate with the Central Server"},
    {4068, "Help\nHelp"},
    {4069, "Quindralvestone Administrator Help\nShow help for the Quindralvestone Administrator"},
    {4070, "Start Server\nStart the selected Connection Point Server"},
    {4071, "Start Server\nStart the selected Data Server"},
    {4072, "Start All Local Servers\nStart all servers installed on the local computer"},
    {4073, "Stop Server\nStop the selected Connection Point Server"},
    {4074, "Stop Server\nStop the selected Data Server"},
    {4075, "Stop All Locally Running Servers\nStop all the servers currently running on the local computer"},
    {4076, "Perform Time Synchronization\nPerform time synchronization"},
    {57664, "About\nDisplay program information, version number and copyright"},
    {57665, "Exit\nQuit the application"},
    {59393, "Status Bar\nShow or hide the status bar"},
    // Files.
    {6027, "QVAdministrator.cfg"},
    // Messages.
    {6030, "All database backups failed to start for '%s'."},
    {6031, "All database backups were started successfully for '%s'."},
    {6032, "There are no databases in '%s' that have backup settings specified."},
    {6033, "%ld database backups started successfully, %ld failed for '%s'."},
    {6034, "Are you sure you want to start the backups for all databases contained in '%s'?"},
    {6038, "Are you sure you want to reset all view window positions to their default locations?"},
    {6039, "The network connection with the Central Server closed unexpectedly."},
    {6043, "The Connection Point Server '%s' cannot be contacted to start or stop."},
    {6055, "The Data Server '%s' cannot be contacted to start or stop."},
    {6065, "%s [Performing Backup...]"},
    {6066, "%s [Converting Database...]"},
    {6067, "%s [Performing Deleted Data Removal...]"},
    {6068, "%s [Failed To Open]"},
    {6069, "%s [Integrity Check Failed]"},
    {6070, "%s [Performing Integrity Analysis...]"},
    {6123, "The administrator '%s' is already logged in to '%s'."},
    {6124, "The user name and/or password were incorrect to log into '%s'."},
    {6125,
     "The user name and/or password were incorrect to log into '%s'.\n\nThe name and password are case sensitive "
     "and your caps lock key is on.\nYou may wish to turn caps lock off and try again."},
    {6126,
     "Unable to log into the Central Server %s with user name %s.\n\nMake sure the Central Server is installed and "
     "running."},
    {6127, "The Central Server log out failed."},
    {6182, "Quindralvestone Administrator"},
    {6185,
     "You are currently logged in to the locally running Central Server.\nYou will be logged out of the server.\n\nDo "
     "you want to continue?"},
    {6229,
     "You are currently logged in to the locally running Central Server.\nYou will be logged out of the server.\n\nDo "
     "you want to continue?"},
    {6231, "You are not logged in to the Central Server."},
    {6232, "Select Log In to log into the Central Server."},
    {6233, "Select Place All Local Servers Into Service"},
    {6234, "or"},
    {6235, "Select Setup Network to specify the address of the Central Server"},
    {6236, "on another computer and then"},
    {6237, "Select Log In to log into the server."},
    {6238, "Select Start All Local Servers then log into the server."},
    {6245, "One or more of the local servers could not be placed into service and started."},
    {6247, "One or more of the local servers did not stop in the allotted time."},
    {6250, "One or more of the local servers failed to start."},
    {6252, "One or more of the local servers failed to stop."},
    {6263, "Another administrator is currently editing user information."},
    {6264, "Your current connection with %s:%ld will be closed.\n\nDo you want to continue?"},
    {6265, "Are you sure you want to remove Connection Point Server '%s'?"},
    {6266, "An error occurred removing Connection Point Server '%s'."},
    {6267,
     "The network connection with Connection Point Server '%s' is not currently active.\nIf you remove the server you "
     "will need to manually uninstall the service on the\nremote computer using the Administrator program on that "
     "computer if you\nhave not already done so.\n\nDo you want to remove '%s'?"},
    {6270, "Are you sure you want to remove Data Server '%s'?"},
    {6271, "An error occurred removing Data Server '%s'."},
    {6272,
     "One or more databases are offline due to integrity check failures and are not available to users.\n\nThis may "
     "be due to corrupted database files.\n\nRefer to the Main View help for information regarding how to resolve "
     "the issue."},
    {6281,
     "The files for database '%s' will not be deleted.\nOnly the association of %s with %s will be removed.\n\nIf you "
     "wish to destroy the database folder and its files you will need to do that manually.\n\nDo you want to "
     "continue?"},
    {6282, "An error occurred removing database '%s'."},
    {6286, "An error occurred setting the time synchronization on data server '%s'."},
    {6290, "The server failed to start."},
    {6291, "The server failed to stop."},
    // Status texts.
    {6214, "Central Server: %s"},
    {6215, "Logging into server..."},
    {6216, "Logging out of server..."},
    {6217, "Opening database..."},
    {6218, "Placing local servers into service..."},
    {6219, "Regenerating view..."},
    {6220, "Removing Connection Point Server..."},
    {6221, "Removing Data Server..."},
    {6222, "Removing database..."},
    {6223, "Removing local servers from service..."},
    {6225, "Starting local servers..."},
    {6226, "Stopping local servers..."},
    {6227, "<Not Logged In>"},
    {6228, "Administrator: %s"},
    // Ribbon tabs and groups.
    {6093, "&Help"},
    {6096, "Individual Servers"},
    {6097, "Local Servers"},
    {6098, "&Options"},
    {6099, "&Projects"},
    {6100, "&Users and Security"},
    {6101, "&Login"},
    {6102, "&Setup"},
    {6103, "&View"},
    {6239, "&Administration Tools"},
    {6240, "&Help"},
    {6242, "&Network"},
    {6243, "&Servers"},
    {6244, "&View"},
}};

// kAdministratorStrings, kGuiAdministratorStrings and kGuiFrameworkStrings
// as the program's table (PlatformRegisterStringTable (nullptr, ...)).
void RegisterAdministratorStrings();
