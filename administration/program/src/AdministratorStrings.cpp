/*
 * Joins six tables of user interface texts into one list and registers that list in a single call,
 * so the texts of the dialogs, the framework and the program itself become available together.
 */
#include "administration/program/AdministratorStrings.h"

#include <vector>

#include "administration/program/ServerDialogStrings.h"
#include "administration/program/ServerManagementStrings.h"
#include "administration/program/UserDialogStrings.h"
#include "gui/GuiStrings.h"

void RegisterAdministratorStrings() {
  // The table keeps the entries' copies; the texts are literals.
  std::vector<PlatformStringEntry> entries;
  entries.insert(entries.end(), kAdministratorStrings.begin(), kAdministratorStrings.end());
  entries.insert(entries.end(), kGuiAdministratorStrings.begin(), kGuiAdministratorStrings.end());
  entries.insert(entries.end(), kGuiFrameworkStrings.begin(), kGuiFrameworkStrings.end());
  entries.insert(entries.end(), kServerDialogStrings.begin(), kServerDialogStrings.end());
  entries.insert(entries.end(), kServerManagementStrings.begin(), kServerManagementStrings.end());
  entries.insert(entries.end(), kUserDialogStrings.begin(), kUserDialogStrings.end());
  // The call comes last because it takes the finished list; a table appended after it would not be
  // registered.
  PlatformRegisterStringTable(nullptr, entries);
}
