#pragma once
// The framework's numbered texts. Each program's string table includes
// them (the administrator's the administrator's set); tests register them
// with PlatformRegisterStringTable(nullptr, ...).
//
// Thread safety: constant data.

#include <array>

#include "platform/StringTable.h"

inline constexpr std::array<PlatformStringEntry, 9> kGuiFrameworkStrings = {{
    {8597, "&Yes to All"},
    {8598, "&Cancel"},
    {8599, "&No"},
    {8600, "&OK"},
    {8601, "&Yes"},
    {8627, "'%s'"},
    {8801, "The server has not responded yet. You can continue to wait\nor press Cancel to cancel the operation."},
    {9325, "Sort Ascending"},
    {9326, "Sort Descending"},
}};

// The administrator's numbers for the message box and the wait box.
inline constexpr std::array<PlatformStringEntry, 5> kGuiAdministratorStrings = {{
    {6177, "&Cancel"},
    {6178, "&No"},
    {6179, "&OK"},
    {6180, "&Yes"},
    {6261, "The server has not responded yet. You can continue to wait\nor press Cancel to cancel the operation."},
}};
