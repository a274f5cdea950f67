#pragma once
// The numbered texts of the merge editor (the merge edit control, its
// marker menus and its two dialogs). Tests register them with
// PlatformRegisterStringTable(nullptr, ...).
//
// Thread safety: constant data.

#include <array>
#include <cstdint>

#include "client/textcompare/TextCompareStrings.h"

inline constexpr std::array<PlatformStringEntry, 9> kMergeEditStrings = {{
    {6159, "&Add Source Contribution"},
    {6160, "&Replace With Source Contribution"},
    {6161, "&Add Target Contribution"},
    {6162, "&Replace With Target Contribution"},
    {6163, "Restore Original Source Contribution"},
    {6164, "Restore Original Target Contribution"},
    {8313, "Made %ld replacements."},
    {8314, "Made 1 replacement."},
    {8325, "You are about to undo past the last save.\n\nDo you want to continue?"},
}};

// Text id of the merge editor, else of the comparison views or the
// program's table.
[[nodiscard]] inline CCoreString MergeEditText(int32_t id) {
  for (const PlatformStringEntry& entry : kMergeEditStrings) {
    if (entry.id == id) return CCoreString(entry.text);
  }
  return TextCompareText(id);
}
