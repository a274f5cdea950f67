/*
 * Opens the database dialogs of the system view in answer to its commands.
 * InstallDatabaseDialogCommands ties one function to each command; each function reads the current
 * selection, returns silently when a part of it is missing, and runs a dialog that lives on its
 * own stack. Creating and restoring start from a selected data server, while the others need a
 * selected database. What follows the dialog differs: a rebuild of the tree, a plain update of the
 * view, or nothing.
 */
#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/program/CreateDatabaseDialog.h"
#include "administration/program/DatabaseBackupDialog.h"
#include "administration/program/DatabasePropertiesDialog.h"
#include "administration/program/DatabaseRestoreDialog.h"
#include "administration/program/EditDatabaseDialog.h"
#include "administration/program/IntegrityCheckDialog.h"
#include "administration/program/MainFrame.h"
#include "administration/program/ServerDialogCommands.h"
#include "administration/program/SystemView.h"
#include "gui/DialogBase.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

// The selected database with its two servers; false when one is missing.
bool SelectedDatabase(CSystemView& view, CAdminDataCPServer** cp, CAdminDataDataServer** ds, CAdminDataDatabase** db) {
  *cp = view.GetSelectedDatabaseCPServer();
  *ds = view.GetSelectedDatabaseDataServer();
  *db = view.GetSelectedDatabase();
  // The frame is tested along with the records, so callers that get true may use view.GetFrame()
  // unchecked. The three output pointers are written even when the result is false, and some of
  // them may then be null.
  return view.GetFrame() != nullptr && *cp != nullptr && *ds != nullptr && *db != nullptr;
}

void OnCreateDatabase(CSystemView& view) {
  CMainFrame* frame = view.GetFrame();
  // Taken from the data server selection rather than through SelectedDatabase, because the
  // database to create does not exist yet.
  CAdminDataDataServer* server = view.GetSelectedDataServer();
  CAdminDataCPServer* cp = view.GetSelectedDataServerCPServer();
  if (frame == nullptr || server == nullptr || cp == nullptr) {
    return;
  }
  CCreateDatabaseDialog dialog(frame);
  dialog.SetView(&view);
  dialog.SetServers(cp, server);
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId) {
    view.Regenerate();
  }
}

void OnEditDatabase(CSystemView& view) {
  CAdminDataCPServer* cp = nullptr;
  CAdminDataDataServer* ds = nullptr;
  CAdminDataDatabase* db = nullptr;
  if (!SelectedDatabase(view, &cp, &ds, &db)) {
    return;
  }
  CEditDatabaseDialog dialog(view.GetFrame());
  dialog.SetFrame(view.GetFrame());
  dialog.SetRecords(cp, ds, db);
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId) {
    view.Regenerate();
  }
}

void OnDatabaseProperties(CSystemView& view) {
  CAdminDataCPServer* cp = nullptr;
  CAdminDataDataServer* ds = nullptr;
  CAdminDataDatabase* db = nullptr;
  if (!SelectedDatabase(view, &cp, &ds, &db)) {
    return;
  }
  CDatabasePropertiesDialog dialog(view.GetFrame());
  dialog.SetFrame(view.GetFrame());
  dialog.SetRecords(cp, ds, db);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
}

void OnBackupDatabase(CSystemView& view) {
  CAdminDataCPServer* cp = nullptr;
  CAdminDataDataServer* ds = nullptr;
  CAdminDataDatabase* db = nullptr;
  if (!SelectedDatabase(view, &cp, &ds, &db)) {
    return;
  }
  CDatabaseBackupDialog dialog(view.GetFrame());
  dialog.SetView(&view);
  dialog.SetRecords(cp, ds, db);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  // Runs however the dialog ended, and does not rebuild the tree as a confirmed edit does.
  view.update();
}

void OnRestoreDatabase(CSystemView& view) {
  CMainFrame* frame = view.GetFrame();
  CAdminDataDataServer* server = view.GetSelectedDataServer();
  CAdminDataCPServer* cp = view.GetSelectedDataServerCPServer();
  if (frame == nullptr || server == nullptr || cp == nullptr) {
    return;
  }
  CDatabaseRestoreDialog dialog(frame);
  dialog.SetView(&view);
  dialog.SetServers(cp, server);
  // The restored database shows once the tree is built again.
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId) {
    view.Regenerate();
  }
}

void OnIntegrityAnalysis(CSystemView& view) {
  CAdminDataCPServer* cp = nullptr;
  CAdminDataDataServer* ds = nullptr;
  CAdminDataDatabase* db = nullptr;
  if (!SelectedDatabase(view, &cp, &ds, &db)) {
    return;
  }
  CMainFrame* frame = view.GetFrame();
  CIntegrityCheckDialog dialog(frame);
  dialog.SetFrame(frame);
  dialog.SetDatabase(static_cast<int32_t>(cp->id), static_cast<int32_t>(ds->id), db->id, db->name);
  // The frame is given the address of this local dialog for as long as it runs. The target has to
  // be reset before the function returns, or the frame would be left with the address of a
  // destroyed object.
  frame->SetIntegrityCheckTarget(&dialog);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  frame->SetIntegrityCheckTarget(nullptr);
  // The dialog's own done state decides here and the result of RunDialog is ignored, so the tree
  // is rebuilt after a finished check whichever way the dialog was closed.
  if (dialog.IsDone()) {
    view.Regenerate();
  }
}

}  // namespace

// The handlers hold the view by reference, so none of them may run after the view is destroyed.
void InstallDatabaseDialogCommands(CSystemView& view) {
  view.SetCommandHandler(kCommandCreateDatabase, [&view] { OnCreateDatabase(view); });
  view.SetCommandHandler(kCommandEditDatabase, [&view] { OnEditDatabase(view); });
  view.SetCommandHandler(kCommandDatabaseProperties, [&view] { OnDatabaseProperties(view); });
  view.SetCommandHandler(kCommandBackupDatabase, [&view] { OnBackupDatabase(view); });
  view.SetCommandHandler(kCommandRestoreDatabase, [&view] { OnRestoreDatabase(view); });
  view.SetCommandHandler(kCommandIntegrityAnalysis, [&view] { OnIntegrityAnalysis(view); });
}
