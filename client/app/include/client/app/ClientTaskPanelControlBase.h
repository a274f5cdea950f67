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
};
