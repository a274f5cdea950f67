#pragma once
// The colour profiles command (6050) as the window factory hands it to the
// frame: runs CColorProfileManagementDialog over the profile manager that
// QVClient's main owns and the client options it was loaded from.
//
// Thread safety: GUI thread only.

#include "client/app/ClientCommandDialog.h"

class CApplicationOptions;
class CFileColorProfileManager;

class CColorProfileCommand : public CClientCommandDialog {
 public:
  static constexpr int kCommandId = 6050;

  // Both borrowed; either may be set later.
  explicit CColorProfileCommand(CFileColorProfileManager* manager = nullptr, CApplicationOptions* options = nullptr)
      : m_manager(manager), m_options(options) {}

  void SetProfiles(CFileColorProfileManager* manager, CApplicationOptions* options) {
    m_manager = manager;
    m_options = options;
  }
  // The dialog's result; 0, showing nothing, without a profile manager.
  int Run(CMainFrame& frame) override;

 private:
  CFileColorProfileManager* m_manager;
  CApplicationOptions* m_options;
};
