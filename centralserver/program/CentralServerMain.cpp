// QVCentralServer: the central server as a service of this system.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "centralserver/CentralServerCommandLine.h"
#include "centralserver/CentralServerInterface.h"
#include "centralserver/CentralServerServiceTables.h"
#include "dataserver/shell/ServiceCommandLine.h"
#include "dataserver/shell/ServiceShell.h"

// Lets ParseCentralServerArguments split the command line into the central server's listen
// overrides and the arguments for the service shell, then runs the shell, whose result is the exit
// code. Arguments that do not parse print the error and the usage to stderr and return 1 before a
// shell exists.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  CentralServerListenOverrides overrides;
  std::vector<std::string> shellArguments;
  std::string error;
  if (!ParseCentralServerArguments(arguments, &overrides, &shellArguments, &error)) {
    std::fprintf(stderr, "%s: %s\nusage: %s %s %s\n", kCentralServerServiceName, error.c_str(),
                 kCentralServerServiceName, GetServiceCommandLineUsage(), GetCentralServerCommandLineUsage());
    return 1;
  }
  // The factory borrows overrides by reference, so overrides must stay declared before shell.
  CServiceShell shell(GetCentralServerServiceDescription(), [&overrides]() -> std::unique_ptr<CServiceShellServer> {
    auto server = std::make_unique<CCentralServerInterface>();
    server->SetListenOverrides(overrides);
    server->SetAnnounceListening(true);
    return server;
  });
  return shell.Run(shellArguments);
}
