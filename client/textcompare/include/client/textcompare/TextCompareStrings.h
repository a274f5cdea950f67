#pragma once
// The numbered texts of the text comparison views. The client's string
// table includes them; tests register them with
// PlatformRegisterStringTable(nullptr, ...).
//
// Thread safety: constant data.

#include <array>

#include "platform/StringTable.h"

inline constexpr std::array<PlatformStringEntry, 2> kTextCompareStrings = {{
    {8305, "Unchanged Line %ld"},
    {8306, "Unchanged Lines %ld - %ld"},
}};
