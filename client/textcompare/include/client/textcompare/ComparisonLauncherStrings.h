#pragma once
// The comparison launcher's messages. The client's string table includes
// them; tests register them with PlatformRegisterStringTable(nullptr, ...).
//
// Thread safety: constant data.

#include <array>

#include "platform/StringTable.h"

inline constexpr std::array<PlatformStringEntry, 7> kComparisonLauncherStrings = {{
    {8198,
     "'%s' is a binary file and cannot be shown in a comparison.\n\nThe working version differs from the latest "
     "version."},
    {8262, "'%s' is a binary file and cannot be compared to '%s'."},
    {8309, "'%s' is identical to the latest version."},
    {8796, "'%s' is a binary file and cannot be shown in a comparison."},
    {8797, "An error occurred retrieving the version data for '%s'."},
    {8798, "An error occurred retrieving the contents of the merged file '%s'."},
    {8799, "Version %ld '%s' is binary and cannot be shown in a comparison."},
}};
