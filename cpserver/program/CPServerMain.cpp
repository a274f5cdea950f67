// QVCPServer: the connection point server as a service of this system.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cpserver/CPServerCommandLine.h"
#include "cpserver/CPServerInterface.h"
#include "cpserver/CPServerServiceTables.h"
#include "dataserver/shell/ServiceCommandLine.h"
#include "dataserver/shell/ServiceShell.h"

// Parse errors end with status 1, the one the exit status table gives a bad command line.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  CPServerListenOverrides overrides;
  std::vector<std::string> shellArguments;
  std::string error;
  if (!ParseCPServerArguments(arguments, &overrides, &shellArguments, &error)) {
    std::fprintf(stderr, "%s: %s\nusage: %s %s %s\n", kCPServerServiceName, error.c_str(), kCPServerServiceName,
                 GetServiceCommandLineUsage(), GetCPServerCommandLineUsage());
    return 1;
  }
  // The factory captures overrides by reference, which holds because overrides lives in main until
  // Run has returned.
  CServiceShell shell(GetCPServerServiceDescription(), [&overrides]() -> std::unique_ptr<CServiceShellServer> {
    auto server = std::make_unique<CCPServerInterface>();
    // A negative port means no override; 0 is passed on like any other port.
    if (overrides.port >= 0) server->SetListenPortOverride(overrides.port);
    if (!overrides.address.empty()) server->SetListenAddressOverride(overrides.address);
    server->SetListeningCallback([](const std::string& address, int32_t port) {
      std::printf("%s listening on %s:%d\n", kCPServerServiceName, address.c_str(), static_cast<int>(port));
      // Flushed at once, so that whoever reads stdout through a pipe sees the line while the
      // server runs, not when the buffer fills.
      std::fflush(stdout);
    });
    return server;
  });
  return shell.Run(shellArguments);
}
