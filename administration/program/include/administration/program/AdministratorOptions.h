#pragma once
// CAdministratorOptions: QVAdministrator's options, "QVAdministrator.cfg"
// in the user's data folder. The section "Administrator" is current while
// nobody is logged in; after a log-in the administrator's own section
// (lower-cased) is, until log-out. So window positions and the ribbon's
// state are kept per administrator, and the central server's address
// (option 45) is written to both at log-in so that the next start offers
// the last server used. A file that does not load leaves the defaults and
// is kept beside itself as "<path>.damaged" before the next Save.
//
// The main frame creates it and owns it for the program's life.
//
// Thread safety: as COptions; the main frame uses it on the GUI thread.

#include <cstdint>

#include "foundation/ApplicationOptions.h"
#include "foundation/CoreString.h"

class CMainFrame;

inline constexpr const char* kAdministratorOptionsFileName = "QVAdministrator.cfg";
inline constexpr const char* kAdministratorDefaultSection = "Administrator";

inline constexpr int32_t kOptionCentralServerAddress = 45;
// The first of the sixteen quick-access visibility options (113-128).
inline constexpr int32_t kOptionFirstQuickAccessCommand = 113;

class CAdministratorOptions : public CApplicationOptions {
 public:
  // Selects "Administrator" and names the file GetUserDataFolder +
  // "QVAdministrator.cfg" (the name alone when there is no such folder).
  CAdministratorOptions();

  void SetOwner(CMainFrame* owner) { m_owner = owner; }
  [[nodiscard]] CMainFrame* GetOwner() const { return m_owner; }

  // Option 45 of the current section: "host:port". False, address
  // unchanged, when it is missing.
  [[nodiscard]] bool GetCentralServerAddress(CCoreString& address) const;
  bool SetCentralServerAddress(const CCoreString& address);

  // SelectUser ("Administrator").
  bool SelectDefaultSection();

 private:
  CMainFrame* m_owner = nullptr;
};
