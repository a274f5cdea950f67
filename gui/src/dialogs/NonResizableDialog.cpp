/*
 * Fixed-size dialog base that handles dialog keys unconditionally, with no switch to turn them
 * off.
 */
#include "gui/NonResizableDialog.h"

CNonResizableDialog::CNonResizableDialog(int templateId, QWidget* parent) : CDialogBase(templateId, parent) {}

CNonResizableDialog::~CNonResizableDialog() = default;

bool CNonResizableDialog::HandleDialogKey(QWidget* target, QKeyEvent& key) {
  return RunDialogKey(target, key, true, false);
}
