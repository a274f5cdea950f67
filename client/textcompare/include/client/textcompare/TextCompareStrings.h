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

inline constexpr std::array<PlatformStringEntry, 21> kTextCompareStrings = {{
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
    {8291, "File Comparison View for %s"},
    {8292, "File Comparison View Toolbar"},
    {8293, "File Comparison View Toolbar"},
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
  for (const PlatformStringEntry& entry : kTextCompareStrings) {
    if (entry.id == id) return CCoreString(entry.text);
  }
  char buffer[1024];
  const size_t length = PlatformLoadString(nullptr, id, buffer, sizeof(buffer));
  return CCoreString(std::string(buffer, length).c_str());
}
