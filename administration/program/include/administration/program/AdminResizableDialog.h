#pragma once
// CAdminResizableDialog: the base of the administrator's resizable
// dialogs (the list dialogs). As CAdminNonResizableDialog, and the main
// frame takes the keyboard focus back before the dialog is unregistered
// and is activated when the dialog closes.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "gui/ResizableDialog.h"

class CMainFrame;

class CAdminResizableDialog : public CResizableDialog {
  Q_OBJECT

 public:
  CAdminResizableDialog(QWidget* parent, int templateId);
  ~CAdminResizableDialog() override;

  void SetFrame(CMainFrame* frame);
  [[nodiscard]] CMainFrame* GetFrame() const { return m_frame; }

  bool ShowHelp(int32_t topic);

  void done(int result) override;

 private:
  CMainFrame* m_frame = nullptr;
};
