#pragma once
// The base of the client's owner-drawn panes outside the task panel's
// host (the project files control, the change-set management control): a
// CNativeDisplayControl that reaches the frame's data manager through its
// owner frame; null while none is set.
//
// Thread safety: GUI thread only.

#include "gui/NativeDisplayControl.h"

class CClientDataManager;
class CMainFrame;

class CClientNativeDisplayControl : public CNativeDisplayControl {
  Q_OBJECT

 public:
  CClientNativeDisplayControl();
  ~CClientNativeDisplayControl() override;

  [[nodiscard]] virtual CClientDataManager* GetDataManager() const;
  [[nodiscard]] CMainFrame* GetMainFrame() const;
};
