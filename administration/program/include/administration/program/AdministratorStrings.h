#pragma once
// QVAdministrator's numbered texts: messages, status texts, captions, the
// ribbon's tabs and groups, and each command's "<caption>\n<tool-tip>".
// RegisterAdministratorStrings makes them, with the framework's
// administrator texts and its own, the program's string table.
//
// Thread safety: constant data; RegisterAdministratorStrings at start-up.

#include <array>

#include "platform/StringTable.h"

inline constexpr std::array<PlatformStringEntry, 52> kAdministratorStrings = {{
    // Commands.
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
    {4050, "Place All Local Servers Into Service\nPlace all the locally installed servers into service"},
    {4053, "Refresh\nRefresh the display"},
    {4057, "Remove All Local Servers From Service\nRemove all the locally installed servers from service"},
    {4058, "Reset View Positions to Defaults\nReset all view window positions to defaults"},
    {4062, "Global Options\nSet global system options"},
    {4067, "Setup Network\nSetup network connection information to communicate with the Central Server"},
    {4068, "Help\nHelp"},
    {4069, "Quindralvestone Administrator Help\nShow help for the Quindralvestone Administrator"},
    {4072, "Start All Local Servers\nStart all servers installed on the local computer"},
    {4075, "Stop All Locally Running Servers\nStop all the servers currently running on the local computer"},
    {57664, "About\nDisplay program information, version number and copyright"},
    {57665, "Exit\nQuit the application"},
    {59393, "Status Bar\nShow or hide the status bar"},
    // Files.
    {6027, "QVAdministrator.cfg"},
    // Messages.
    {6039, "The network connection with the Central Server closed unexpectedly."},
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
    {6264, "Your current connection with %s:%ld will be closed.\n\nDo you want to continue?"},
    {6272,
     "One or more databases are offline due to integrity check failures and are not available to users.\n\nThis may "
     "be due to corrupted database files.\n\nRefer to the Main View help for information regarding how to resolve "
     "the issue."},
    // Status texts.
    {6214, "Central Server: %s"},
    {6215, "Logging into server..."},
    {6216, "Logging out of server..."},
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
