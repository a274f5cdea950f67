#pragma once
// The texts of the user dialogs (Manage Users, Add/Edit User), registered
// with the program's table by RegisterAdministratorStrings.
//
// Thread safety: constant data.

#include <array>

#include "platform/StringTable.h"

inline constexpr std::array<PlatformStringEntry, 26> kUserDialogStrings = {{
    {4038, "&Add User..."},
    {4039, "&Delete User"},
    {4040, "&Edit User..."},
    {4041, "&Force Log Out"},
    {4042, "Select &Group..."},
    {6023, "Add User"},
    {6024, "An error occurred processing the user request."},
    {6026, "The user name '%s' already exists."},
    {6092, "Edit User"},
    {6157, "Active Users:"},
    {6159, "Creation Date"},
    {6160, "Currently Logged In"},
    {6161, "Full Name"},
    {6162, "Group"},
    {6163, "Last Log In"},
    {6164, "Total Log Ins"},
    {6165, "User Name"},
    {6166, "User Information"},
    {6167, "Last Log In:"},
    {6169, "Logged In:"},
    {6170, "Logged Out:"},
    {6206, "Adding user..."},
    {6213, "Updating user..."},
    {6258, "Yes"},
    {6259, "Never Logged In"},
    {6260, "No"},
}};
