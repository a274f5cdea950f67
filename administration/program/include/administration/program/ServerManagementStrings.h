#pragma once
// The texts of the Manage Individual Local and Remote Servers dialogs,
// registered with the program's table by RegisterAdministratorStrings.
//
// Thread safety: constant data.

#include <array>

#include "platform/StringTable.h"

inline constexpr std::array<PlatformStringEntry, 3> kServerManagementStrings = {{
    {6029,
     "The specified authentication ID is considered weak. It is recommended\nthat authentication IDs contain a minimum "
     "of %ld characters, and should\ncontain upper and lower case, as well as numeric characters.\n\nDo you want to "
     "change the authentication ID?"},
    {6036, "Port settings have been changed and not applied.\n\nDo you want to apply those changes?"},
    {6300, "The settings of the %s could not be saved."},
}};
