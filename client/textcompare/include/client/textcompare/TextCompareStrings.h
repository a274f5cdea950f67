/*
 * Pairs a compile-time array of ids and texts with a lookup that scans the array first and asks
 * the platform's string loader only on a miss, so an id listed here wins over the same id in the
 * program's table. MergeEditText falls back to this lookup in turn, after its own array. Texts
 * come back as raw patterns; %s and %ld are still to be filled in by the caller.
 */
#pragma once
// The numbered texts of the text comparison views. The client's string
// table includes them; tests register them with
// PlatformRegisterStringTable(nullptr, ...).
//
// Thread safety: constant data.

#include <array>
#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/StringTable.h"

// The size is spelled out, so it has to change with the rows: one row too many does not compile,
// one too few leaves a value-initialised entry at the end.
inline constexpr std::array<PlatformStringEntry, 38> kTextCompareStrings = {{
    {8031, "The selected contribution was contributed entirely in version %ld."},
    {8032, "There are no intermediate versions between version %ld and %ld involving the selected source lines."},
    {8033, "Check In Date:"},
    {8034, "Description:"},
    {8035, "Modified Lines:"},
    {8036, "Check In User:"},
    {8037, "Version:"},
    {8038, "Block Comparison Information"},
    {8039, "Contribution Information"},
    {8040, "Contribution View for %s"},
    {8041, "Block Comparison View for %s"},
    {8042, "Block Comparison View Toolbar"},
    {8196, "Conflicts:"},
    {8277, "Adds:"},
    {8278, "Changes:"},
    {8279, "Deletes:"},
    {8280, "Total Lines Involved:"},
    {8281, "Total Modifications:"},
    {8282, "Moves:"},
    {8283, "A problem was encountered while creating the display for '%s'."},
    {8284, "No more occurrences of the text '%s' were found."},
    {8285, "The text '%s' was not found."},
    {8286, " (Changes Only Shown)"},
    {8287, " (Magnification View)"},
    {8288, "File Comparison View for %s (Base View Not Shown)"},
    {8289, "File Comparison View for %s"},
    {8290, "File Comparison View Toolbar"},
    {8291, "File Comparison View for %s"},
    {8292, "File Comparison View Toolbar"},
    {8293, "File Comparison View Toolbar"},
    {8294, "[%s - Base]"},
    {8298, "[%s]"},
    {8300, "[%s - Latest Version]"},
    {8305, "Unchanged Line %ld"},
    {8306, "Unchanged Lines %ld - %ld"},
    {8315, "Enter a line number between %ld and %ld."},
    {8316, "Enter Line Number (%ld - %ld):"},
    {8355, "Comparison Statistics"},
}};

// Text id of these views, else of the program's table; empty when neither
// has it.
[[nodiscard]] inline CCoreString TextCompareText(int32_t id) {
  // Id 8306 returns here without touching the loader; 8197 is not in this array and goes on to it.
  for (const PlatformStringEntry& entry : kTextCompareStrings) {
    if (entry.id == id) return CCoreString(entry.text);
  }
  char buffer[1024];
  const size_t length = PlatformLoadString(nullptr, id, buffer, sizeof(buffer));
  // Building from the length means only the characters the loader reported are read from the
  // uninitialised buffer; length 0 gives an empty text.
  return CCoreString(std::string(buffer, length).c_str());
}
