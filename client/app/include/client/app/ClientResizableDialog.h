#pragma once
// The base of every resizable window of the client: its resizable
// dialogs and the comparison, merge, history and change-set windows. As
// CClientNonResizableDialog it knows the main frame, registers with it and
// closes when the connection is lost; besides, Enter never closes it (OnOK
// does nothing; derived windows close through AcceptAndClose), closing it
// brings the frame forward and minimising it minimises the frame too.
//
// Thread safety: GUI thread only.

#include "gui/ResizableDialog.h"

class CClientDataManager;
class CMainFrame;

class CClientResizableDialog : public CResizableDialog {
  Q_OBJECT

 public:
  CClientResizableDialog(QWidget* parent, int templateId);
  // Gives the focus back to the frame before it unregisters.
  ~CClientResizableDialog() override;

  bool OnInitDialog() override;
  void OnOK() override {}
  // Activates the frame.
  void OnClosing() override;
  [[nodiscard]] virtual CClientDataManager* GetDataManager() const;
  // Shows the frame minimised; true when it was visible before, false
  // without a frame.
  virtual bool MinimizeMainFrame();
  [[nodiscard]] CMainFrame* GetMainFrame() const;
  [[nodiscard]] bool IsConnected() const;
  [[nodiscard]] bool IsCurrentDatabaseOpen() const;
  // The base's OK: hidden, placement saved unless minimised, OnClosing,
  // ended with 1.
  void AcceptAndClose();

 protected:
  void changeEvent(QEvent* event) override;
};
