#pragma once
// The base of every fixed-size dialog of both programs (message boxes,
// log-in, label, rename, find, options and property dialogs). Every
// child's Tab, Enter and Esc are dialog keys: Enter presses the default
// button even in a multi-line edit. See CDialogBase for the rest.
//
// Thread safety: GUI thread only.

#include "gui/DialogBase.h"

class CNonResizableDialog : public CDialogBase {
  Q_OBJECT

 public:
  CNonResizableDialog(int templateId, QWidget* parent);
  ~CNonResizableDialog() override;

  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override;
};
