#include "administration/program/AdministratorOptions.h"

#include "foundation/PathHelpers.h"

CAdministratorOptions::CAdministratorOptions() {
  // The base starts in a section of the login name, which the
  // administrator never uses.
  (void)RemoveAllUsers();
  (void)SelectDefaultSection();
  CCoreString path = GetUserDataFolder();
  path += kAdministratorOptionsFileName;
  SetFilePath(path);
}

bool CAdministratorOptions::GetCentralServerAddress(CCoreString& address) const {
  return GetString(kOptionCentralServerAddress, address);
}

bool CAdministratorOptions::SetCentralServerAddress(const CCoreString& address) {
  return SetString(kOptionCentralServerAddress, address);
}

bool CAdministratorOptions::SelectDefaultSection() { return SelectUser(kAdministratorDefaultSection); }
