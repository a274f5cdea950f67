/*
 * Holds a compile-time table of id and text pairs and one lookup over it. A caller passes an id to
 * the lookup, which searches this table first and asks the platform's string table only when the
 * id isn't here, so an entry here wins over one with the same id there. Texts come back raw:
 * placeholders and line feeds are still in them, and filling or splitting them is left to the
 * caller.
 */
#pragma once
// The numbered texts of the image comparison windows: their commands
// (caption, line feed, tool-tip), statistics labels, captions, titles and
// messages. The client's string table includes them; tests register them
// with PlatformRegisterStringTable(nullptr, ...).
//
// Thread safety: constant data.

#include <array>
#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/StringTable.h"

// The count is part of the type and must change with the list: with more entries than 68 it
// doesn't compile, while a count that is too large compiles and leaves blank entries at the end.
// The number, order and type of the placeholders bind the callers, as arguments are matched by
// position: 8506 filled with 12 and 7 reads "x: 12 y: 7".
inline constexpr std::array<PlatformStringEntry, 68> kImageComparisonStrings = {{
    {6136, "Changes Only\nShow only the change highlights"},
    {6137, "Composite\nShow the composite of the images and the change highlights"},
    {6138, "Conflicts Only\nShow only the conflicting pixels"},
    {6139, "Images Only\nShow only the images"},
    {6140, "Next File\nShow the next changed file"},
    {6141, "Previous File\nShow the previous changed file"},
    {6142, "Show Base\nShow the base image"},
    {6143, "Show Source\nShow the source image"},
    {6144, "Show Target\nShow the target image"},
    {6145, "Zoom Extents\nZoom the display to one screen pixel per image pixel"},
    {6146, "Fit Screen\nFit the whole image into the window"},
    {6147, "Zoom In\nZoom the display in"},
    {6148, "Zoom Max\nZoom the display to the maximum zoom amount"},
    {6149, "Zoom Out\nZoom the display out"},
    {6150, "Save\nSave the merged image"},
    {6151, "Toggle Source Pane\nShow or hide the source images"},
    {8196, "Conflicts:"},
    {8197, "Unresolved Conflicts:"},
    {8298, "[%s]"},
    {8312, "The changes made to '%s' have not been saved.\n\nDo you want to save your changes?"},
    {8323, "An error occurred writing to '%s'."},
    {8501, "Adds:"},
    {8502, "Changes:"},
    {8503, "Deletes:"},
    {8504, "Total Modifications:"},
    {8505, "A problem was encountered while creating the display for '%s'."},
    {8506, "x: %ld y: %ld"},
    {8507, "x: %ld y: %ld width: %ld height: %ld"},
    {8508, "%s"},
    {8509, "%s (%s)"},
    {8510, "%s to %s"},
    {8511, "%s to %s"},
    {8512, " (Changes Only Shown)"},
    {8513, " (Conflicts Only Shown)"},
    {8514, " (Images Only Shown)"},
    {8515, "Three-Way Image Comparison View Toolbar"},
    {8516, "Image Comparison View for %s"},
    {8517, "Image Comparison View Toolbar"},
    {8518, "Image Comparison View Toolbar"},
    {8519, "Select the pencil tool"},
    {8520, "Select the line tool"},
    {8521, "Select the hollow rectangle tool"},
    {8522, "Select the filled rectangle tool"},
    {8523, "Select the color selection tool"},
    {8524, "Select the cut and paste tool"},
    {8525, "Select the brush tool"},
    {8526, "Select the erase tool"},
    {8527, "Select the color replace tool"},
    {8528, "Resize the merge image"},
    {8529, "Select single pixel cursor size"},
    {8530, "Select small cursor size"},
    {8531, "Select medium cursor size"},
    {8532, "Select large cursor size"},
    {8533, "Select extra large cursor size"},
    {8534, "Foreground color (double click to choose a color)"},
    {8535, "Background color (double click to choose a color)"},
    {8536, "Swap the foreground and background colors"},
    {8537, "Set color to transparent"},
    {8539,
     "The merge file '%s' has been modified outside of Quindralvestone.\n\nConflicts will not be tracked in the "
     "merged file and all conflicts will be marked as resolved."},
    {8540, "Alpha:"},
    {8541, "Blue:"},
    {8542, "Green:"},
    {8543, "HTML: #"},
    {8544, "Red:"},
    {8547, "Image Merge View Toolbar"},
    {8548, "An error occurred resizing the image '%s'."},
    {8549, "Comparison Statistics"},
    {8553, "Image Merge View for %s"},
}};

// Text id of these windows, else of the program's table; empty when neither
// has it.
[[nodiscard]] inline CCoreString ImageComparisonText(int32_t id) {
  // A linear scan that doesn't need the ids sorted. With a duplicate id the first entry wins.
  for (const PlatformStringEntry& entry : kImageComparisonStrings) {
    // Id 6147 returns both its parts, "Zoom In", the line feed and "Zoom the display in".
    if (entry.id == id) return CCoreString(entry.text);
  }
  // Limits only texts from the platform's table; those above never pass through it.
  char buffer[1024];
  const size_t length = PlatformLoadString(nullptr, id, buffer, sizeof(buffer));
  // The buffer starts uninitialized, so just the reported length is read from it. A length of 0
  // gives an empty string without touching its contents.
  return CCoreString(std::string(buffer, length).c_str());
}
