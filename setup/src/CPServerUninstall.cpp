/*
 * Stops and removes the connection point server's service. Where the service control is a
 * CServiceRegistry, the registered program must be the one in programFolder, so another
 * installation's entry stays. The result is 0 when nothing was tried and 1 after the attempt.
 */
#include "setup/CPServerUninstall.h"

#include "administration/library/AdminInterface.h"
#include "administration/library/AdminServerPrograms.h"
#include "platform/Folder.h"
#include "platform/ServiceControl.h"
#include "platform/ServiceRegistry.h"

int RunCPServerUninstall(CAdminInterface& admin, const std::string& programFolder) {
  admin.SetProgramFolder(CCoreString(programFolder.c_str()));
  const CCoreString thisComputer("");
  if (!admin.IsCPServerServiceInstalled(thisComputer)) return 0;
  auto* registry = dynamic_cast<CServiceRegistry*>(&admin.GetLocalServiceControl());
  if (registry != nullptr) {
    CServiceEntry entry;
    if (registry->ReadEntry(kCPServerProgramName, &entry) != EServiceResult::kOk ||
        entry.program != PlatformGetCanonicalPath(programFolder + kCPServerProgramName)) {
      return 0;
    }
  }
  admin.StopCPServerService(thisComputer);
  admin.RemoveCPServerService();
  return 1;
}
