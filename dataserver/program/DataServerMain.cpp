// QVDataServer: the data server as a service of this system. Once listening
// it prints "QVDataServer listening on <address>:<port>".

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dataserver/DataServerCommandLine.h"
#include "dataserver/DataServerServiceInterface.h"
#include "dataserver/shell/DataServerServiceTables.h"
#include "dataserver/shell/ServiceCommandLine.h"
#include "dataserver/shell/ServiceShell.h"

// Parses the arguments before anything else is built, so a rejected command line ends with exit
// code 1 before a shell exists; otherwise the exit code is what the shell's Run returns.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  DataServerListenOverrides overrides;
  std::vector<std::string> shellArguments;
  std::string error;
  if (!ParseDataServerArguments(arguments, &overrides, &shellArguments, &error)) {
    std::fprintf(stderr, "%s: %s\nusage: %s %s %s\n", kDataServerServiceName, error.c_str(), kDataServerServiceName,
                 GetServiceCommandLineUsage(), GetDataServerCommandLineUsage());
    return 1;
  }
  // The factory captures overrides by reference; overrides is declared before the shell in main
  // and so outlives it.
  CServiceShell shell(GetDataServerServiceDescription(), [&overrides]() -> std::unique_ptr<CServiceShellServer> {
    auto server = std::make_unique<CDataServerServiceInterface>();
    // Port 0 still counts as an override; only a negative port leaves the server's own setting
    // alone.
    if (overrides.port >= 0) server->SetListenPortOverride(overrides.port);
    if (!overrides.address.empty()) server->SetListenAddressOverride(CCoreString(overrides.address.c_str()));
    server->SetListeningCallback([](const std::string& address, int32_t port) {
      std::printf("%s listening on %s:%d\n", kDataServerServiceName, address.c_str(), static_cast<int>(port));
      // Without the flush the line could sit in the buffer when stdout is a pipe or a file.
      std::fflush(stdout);
    });
    return server;
  });
  return shell.Run(shellArguments);
}
