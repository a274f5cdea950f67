#pragma once
// CAdminNonResizableDialog: the base of the administrator's fixed-size
// dialogs (log-in, network setup, message and wait boxes, the property
// dialogs). It holds the main frame, which the code that opens a dialog
// sets; a dialog with a frame is registered with it from OnInitDialog to
// its destruction (the program's registration hook), so that it is told
// when the connection is lost, and its Help button opens its topic.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "gui/NonResizableDialog.h"

class CMainFrame;

class CAdminNonResizableDialog : public CNonResizableDialog {
  Q_OBJECT

 public:
  CAdminNonResizableDialog(int templateId, QWidget* parent);
  ~CAdminNonResizableDialog() override;

  // Also the dialog's owner frame, through which it is registered.
  void SetFrame(CMainFrame* frame);
  [[nodiscard]] CMainFrame* GetFrame() const { return m_frame; }

  // The frame's help at topic; false without a frame or page.
  bool ShowHelp(int32_t topic);

 private:
  CMainFrame* m_frame = nullptr;
};
