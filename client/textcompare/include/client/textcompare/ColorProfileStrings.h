#pragma once
// The texts of the colour profile dialogs, kept as a string table of their
// own (module kColorProfileStringModule) so that registering them leaves
// the program's table alone. The dialogs register it when they start.
//
// Thread safety: constant data; RegisterColorProfileStrings on the GUI
// thread.

#include <array>
#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/StringTable.h"

inline constexpr const char* kColorProfileStringModule = "qv_colorprofiles";

inline constexpr std::array<PlatformStringEntry, 21> kColorProfileStrings = {{
    {4033, "Add Colorization Profile"},
    {4034, "Add Keyword"},
    {4035, "Copy Colorization Profile"},
    {4036, "Colorization Profile Management"},
    {6046, "&Add...\nAdd a colorization profile"},
    {6047, "&Copy...\nCopy the selected colorization profile"},
    {6048, "&Delete\nDelete the selected colorization profile"},
    {6049, "&Edit...\nEdit the selected colorization profile"},
    {8005, "An error occurred adding the profile '%s'."},
    {8178, "Are you sure you want to cancel?"},
    {8179, "Another profile is already using the file extension '%s'."},
    {8180, "An error occurred copying the profile '%s' to '%s'."},
    {8181, "The profile name '%s' already exists."},
    {8182, "Are you sure you want to delete profile '%s'?"},
    {8183, "There are no colorization profiles to display"},
    {8184, "Edit Colorization Profile"},
    {8185, "Update"},
    {8186, "The keyword '%s' already exists."},
    {8187, "Are you sure you want to delete keyword '%s'?"},
    {8188, "Colorization Profile Toolbar"},
    {8189, "The font name '%s' is too long to be stored."},
}};

// Registers the table under its module; later calls do nothing.
void RegisterColorProfileStrings();
// Text id of the table; empty when missing.
[[nodiscard]] CCoreString ColorProfileText(int32_t id);
