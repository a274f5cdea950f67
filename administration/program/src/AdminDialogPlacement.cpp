/*
 * Restores and saves a resizable dialog's geometry in the main frame's options under a given
 * option id; without a frame both functions return false.
 */
#include "administration/program/AdminDialogPlacement.h"

#include "administration/program/AdminResizableDialog.h"
#include "administration/program/MainFrame.h"

bool RestoreAdminDialogPlacement(CAdminResizableDialog& dialog, int32_t optionId) {
  CMainFrame* frame = dialog.GetFrame();
  if (frame == nullptr) {
    return false;
  }
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  // A stored size of zero or less counts as none, and the dialog keeps the geometry it has.
  if (!frame->GetAdministratorOptions().GetWindowPosition(optionId, left, top, width, height) || width <= 0 ||
      height <= 0) {
    return false;
  }
  dialog.setGeometry(left, top, width, height);
  return true;
}

bool SaveAdminDialogPlacement(const CAdminResizableDialog& dialog, int32_t optionId) {
  CMainFrame* frame = dialog.GetFrame();
  if (frame == nullptr) {
    return false;
  }
  // The stored placement is kept, and this still reports success.
  if (dialog.isMinimized()) {
    return true;
  }
  const QRect placed = dialog.geometry();
  return frame->GetAdministratorOptions().SetWindowPosition(optionId, placed.x(), placed.y(), placed.width(),
                                                            placed.height());
}
