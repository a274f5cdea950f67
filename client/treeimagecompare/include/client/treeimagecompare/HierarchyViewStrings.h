/*
 * Pairs a compile-time table of ids and English texts with three ways to read it: as a
 * CCoreString, as a QString, or as a QString with its placeholders filled. Ids are the only link
 * between this table and the windows, which name them as plain constants: CHierarchyViewThreeWay
 * takes 6127 and 6130 as conflict commands and 8493 as its toolbar title. Renumbering an entry
 * therefore means changing those constants too. The texts carry small formats of their own, tabs,
 * newlines and placeholders, that the code receiving them relies on. The table is constant, so no
 * call has to come first to fill it.
 */
#pragma once
// The numbered texts of the project-tree comparison windows: their
// commands, statistics labels, information strip lines, captions, titles
// and messages. The client's string table includes them (QVClient's main
// adds them); tests register them with PlatformRegisterStringTable.
//
// Thread safety: constant data.

#include <QString>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "foundation/CoreString.h"
#include "platform/StringTable.h"

// The count is part of the type: a 97th entry does not compile until 96 is raised, while removing
// one without lowering it leaves a zeroed entry at the end. Ids ascend with gaps, and equal texts
// may sit under separate ids (8449 and 8476), so the id, not the text, identifies an entry.
// Information strip lines need their tab, because CHierarchyViewInfoDisplay::AddLine splits there:
// 8459 filled with "7" becomes label "Starting Version:" and value "Version 7". A text without
// one, such as 8455, would give an empty line if added by itself. In the 61xx command texts a
// newline parts the short name from the longer description.
inline constexpr std::array<PlatformStringEntry, 96> kHierarchyViewStrings = {{
    {6120, "Collapse All\nCollapse every project"},
    {6122, "Expand All\nExpand every project"},
    {6123, "Show Differences\nShow the differences of the selected file"},
    {6125, "Find\nFind a project or file by name"},
    {6126, "Next Change\nGo to the next change"},
    {6127, "Next Conflict\nGo to the next conflict"},
    {6129, "Previous Change\nGo to the previous change"},
    {6130, "Previous Conflict\nGo to the previous conflict"},
    {6131, "Publish to PDF\nPublish the project changes to a PDF file"},
    {6135, "View File\nView the selected file"},
    {8106, "%s [%s]"},
    {8107, "Project Comparison View for Change Set Activity [%s]"},
    {8108, "Project Comparison View for Associated Change Set [%s/%s]"},
    {8109, "Project Comparison View for Change Set [%s]"},
    {8110, "Project Comparison View for Change Set Database [%s]"},
    {8194, "After Activity"},
    {8195, "Before Activity"},
    {8283, "A problem was encountered while creating the display for '%s'."},
    {8297, "The selected versions are identical."},
    {8430, "One or more files or projects have been deleted from the target branch and then subsequently added back\nin and there are changes in the source branch involving the deleted entry(s). Because of this if a merge were to be performed the source changes for these conflicts could not be preserved by undeleting the entry in the target.\n\nIn order to resolve this situation so the source branch changes can be preserved when merged, prior to performing a merge the effected file/project must be deleted or renamed in the target branch. If this is not done the source changes for the effected file/project will not be preserved in a merge."},
    {8431, "Adds:"},
    {8432, "Changed Files:"},
    {8433, "Deletes:"},
    {8434, "Added Lines:"},
    {8435, "Changed Lines:"},
    {8436, "Deleted Lines:"},
    {8437, "Total Lines Involved:"},
    {8438, "Moved Lines:"},
    {8439, "Added Pixels:"},
    {8440, "Changed Pixels:"},
    {8441, "Deleted Pixels:"},
    {8442, "Moved Pixels:"},
    {8443, "Total Pixels Involved:"},
    {8444, "Modifications:"},
    {8445, "Moves:"},
    {8446, "Renames:"},
    {8448, "The name '%s' was not found."},
    {8449, "Moved File:\t%s"},
    {8450, "Added File:\t%s"},
    {8451, "Moved Project:\t%s"},
    {8452, "Added Project:\t%s"},
    {8453, "Changed File:\t%s"},
    {8454, "Local File State:\t%s"},
    {8455, "Checked Out"},
    {8456, "Missing"},
    {8457, "Renegade"},
    {8458, "Stale"},
    {8459, "Starting Version:\tVersion %ld"},
    {8460, "Ending Version:\tVersion %ld"},
    {8461, "Ending Version:\tLocal File"},
    {8462, " ( %s )"},
    {8463, "Add File Conflict:\t%s"},
    {8464, "Add Project Conflict:\t%s"},
    {8465, "Deletion Conflict:\t%s"},
    {8466, "File Conflict:\t%s"},
    {8467, "Re-add File Conflict:\t%s"},
    {8468, "Re-add Project Conflict:\t%s"},
    {8469, "Rename Conflict:\t%s"},
    {8470, "Conflict Status:\t%s"},
    {8471, "Resolved"},
    {8472, "Not Resolved"},
    {8473, "Not Resolved. This conflict must be resolved before staging can be performed"},
    {8474, "Unbased File Conflict:\t%s"},
    {8475, "Date:\t%s"},
    {8476, "Moved File:\t%s"},
    {8477, "Deleted File:\t%s"},
    {8478, "Moved Project:\t%s"},
    {8479, "Deleted Project:\t%s"},
    {8480, "Selected Item Information"},
    {8481, "Image File Statistics"},
    {8483, "Missing File:\t%s"},
    {8484, "Parent:\t%s"},
    {8485, "Project Statistics"},
    {8486, "Renamed File:\t%s"},
    {8487, "New Name:\t%s"},
    {8488, "Old Name:\t%s"},
    {8489, "Renamed Project:\t%s"},
    {8490, "Text File Statistics"},
    {8491, "User Name:\t%s"},
    {8492, "There are no changes between '%s' and '%s'."},
    {8493, "Project Comparison View Toolbar"},
    {8494, "There are no changes between '%s' and '%s'."},
    {8495, "Project Comparison View Toolbar"},
    {8669, "Latest Version"},
    {8670, "Local"},
    {8671, "Project Comparison View [%s %s to %s]"},
    {8672, "Project Comparison to Base View [%s to %s]"},
    {8673, "The working folder '%s' is empty."},
    {8674, "%s [%s]"},
    {8675, "Project Comparison View [%s for Period %s to %s]"},
    {8680, "%s (Local)"},
    {8681, "%s [%s]"},
    {8766, "Collecting information for merge..."},
    {8767, "Performing comparison..."},
    {8768, "Performing comparison..."},
    {8788, "An error occurred attempting to view file '%s'."},
}};

// Text id of these windows, else of the program's table; empty when
// neither has it.
[[nodiscard]] CCoreString HierarchyViewText(int32_t id);
// Takes no arguments, so it suits texts without placeholders, such as 8480; one like 8671 goes
// through HierarchyViewFormat. Arguments there are matched by position: 8671 with "Main", "3" and
// "5" gives "Project Comparison View [Main 3 to 5]", so rewording a text must keep the order of
// its placeholders. Numbers for "%ld" are passed already converted to QString.
[[nodiscard]] QString HierarchyViewQText(int32_t id);
// Text id with each "%s" (and "%ld") in turn replaced by the next argument.
[[nodiscard]] QString HierarchyViewFormat(int32_t id, std::initializer_list<QString> arguments);
