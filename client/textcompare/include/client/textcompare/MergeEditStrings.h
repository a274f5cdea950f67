#pragma once
// The numbered texts of the merge editor (the merge edit control, its
// marker menus, its two dialogs and the text merge window). Tests register them with
// PlatformRegisterStringTable(nullptr, ...).
//
// Thread safety: constant data.

#include <array>
#include <cstdint>

#include "client/textcompare/TextCompareStrings.h"

inline constexpr std::array<PlatformStringEntry, 27> kMergeEditStrings = {{
    {6094, "Resolve All Conflicts With Source Version"},
    {6095, "Resolve All Conflicts With Target Version"},
    {6159, "&Add Source Contribution"},
    {6160, "&Replace With Source Contribution"},
    {6161, "&Add Target Contribution"},
    {6162, "&Replace With Target Contribution"},
    {6163, "Restore Original Source Contribution"},
    {6164, "Restore Original Target Contribution"},
    {8197, "Unresolved Conflicts:"},
    {8310, "The merge file '%s' has been modified outside of Quindralvestone.\n\nSource and target contributions will not be tracked in the merged file."},
    {8311, "The merge file '%s' has been modified outside of Quindralvestone.\n\nSource and target contributions will not be tracked in the merged file and all conflicts in the merged file\nwill be marked resolved."},
    {8312, "The changes made to '%s' have not been saved.\n\nDo you want to save your changes?"},
    {8313, "Made %ld replacements."},
    {8314, "Made 1 replacement."},
    {8317, "(Overwrite) Line: %ld of %ld  Column: %ld"},
    {8318, "Line: %ld of %ld  Column: %ld"},
    {8319, "source"},
    {8320, "target"},
    {8321, "Are you sure you want to replace all unresolved conflicts with their %s contributions?"},
    {8322, "Could not open the file '%s' for writing."},
    {8323, "An error occurred writing to '%s'."},
    {8324, "There is no data to write out to '%s'."},
    {8325, "You are about to undo past the last save.\n\nDo you want to continue?"},
    {8327, "File Merge View for %s (Base View Not Shown)"},
    {8328, "File Merge View for %s"},
    {8329, "*"},
    {8330, "File Merge View Toolbar"},
}};

// Text id of the merge editor, else of the comparison views or the
// program's table.
[[nodiscard]] inline CCoreString MergeEditText(int32_t id) {
  for (const PlatformStringEntry& entry : kMergeEditStrings) {
    if (entry.id == id) return CCoreString(entry.text);
  }
  return TextCompareText(id);
}
