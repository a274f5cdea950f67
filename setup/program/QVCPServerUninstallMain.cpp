/*
 * Gives the admin library's program folder, closed with a slash, to RunCPServerUninstall and exits
 * with the 0 or 1 it returns.
 */
#include <string>

#include "administration/library/AdminInterface.h"
#include "platform/Process.h"
#include "setup/CPServerUninstall.h"

int main() {
  CAdminInterface admin;
  std::string folder = admin.GetProgramFolder().IsEmpty() ? std::string() : std::string(
      const_cast<CCoreString&>(admin.GetProgramFolder()).GetBuffer());
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return RunCPServerUninstall(admin, folder);
}
