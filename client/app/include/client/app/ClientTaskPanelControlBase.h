#pragma once
// The base of the panes the main display hosts beside its task panel
// (projects and files, change sets, Veltmark activity): it reaches the
// frame's data manager and options through its owner frame, fits itself to
// the rectangle its host offers only when the size differs, and takes its
// host's background colour (white without a host). Every query answers
// false or null while no frame is set.
//
// Thread safety: GUI thread only.

#include "gui/TaskPanelControlContainer.h"

class CClientDataManager;
class CClientInterfaceOptions;
class CMainFrame;

class CClientTaskPanelControlBase : public CTaskPanelControlBase {
  Q_OBJECT

 public:
  CClientTaskPanelControlBase();
  ~CClientTaskPanelControlBase() override;

  // False without a frame or host, and when the pane already has the size
  // its host offers; else fitted, true.
  bool UpdateLayout() override;
  [[nodiscard]] QColor GetBackgroundColor() const override;
  [[nodiscard]] virtual CClientDataManager* GetDataManager() const;
  [[nodiscard]] virtual bool IsConnected() const;
  [[nodiscard]] virtual bool IsCurrentDatabaseOpen() const;
  [[nodiscard]] virtual CClientInterfaceOptions* GetOptions() const;
  [[nodiscard]] CMainFrame* GetMainFrame() const;

  // --- the hooks of the main display and the views ---------------------------
  // After the display hosted the pane (frame, container and parent set):
  // the pane builds its window contents. True in the base.
  virtual bool CreateInDisplay() { return true; }
  // Before the display removes the pane to show another one. Nothing in
  // the base.
  virtual void ReleasePane() {}
  // The views call these: the side that the pane's commands go to. False
  // (0) in the base.
  virtual bool SetProjectSideActive() { return false; }
  virtual int SetFileSideActive() { return 0; }
  // The main display's views taken into the pane and given back; false in
  // the base.
  virtual bool AttachViews() { return false; }
  virtual void DetachViews() {}
};
