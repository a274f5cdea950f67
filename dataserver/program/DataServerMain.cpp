// QVDataServer: the data server. Every argument goes to the service shell
// (ServiceCommandLine.h) except two that stand for options for this run:
//
//   --port N            listen on port N (0: the system chooses) instead of
//                       option 37, which is left as it is
//   --listen-address A  listen on address A instead of option 105
//
// Once listening it prints "QVDataServer listening on <address>:<port>".

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataserver/DataServerServiceInterface.h"
#include "dataserver/shell/DataServerServiceTables.h"
#include "dataserver/shell/ServiceCommandLine.h"
#include "dataserver/shell/ServiceShell.h"

namespace {

// A decimal port of 0 to 65535; false for anything else.
bool ParsePort(const std::string& text, int32_t* port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > 65535) {
    return false;
  }
  *port = static_cast<int32_t>(value);
  return true;
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "QVDataServer: %s\nusage: QVDataServer [--port N] [--listen-address A] %s\n", problem.c_str(),
               GetServiceCommandLineUsage());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int32_t> port;
  std::optional<std::string> address;
  std::vector<std::string> shellArguments;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--port") {
      int32_t value = 0;
      if (port.has_value() || i + 1 >= argc || !ParsePort(argv[i + 1], &value)) {
        return Usage("--port needs one port from 0 to 65535");
      }
      port = value;
      ++i;
    } else if (argument == "--listen-address") {
      if (address.has_value() || i + 1 >= argc || std::string(argv[i + 1]).empty()) {
        return Usage("--listen-address needs one address");
      }
      address = argv[++i];
    } else {
      shellArguments.push_back(argument);
    }
  }

  CServiceShell shell(GetDataServerServiceDescription(), [&port, &address]() -> std::unique_ptr<CServiceShellServer> {
    auto server = std::make_unique<CDataServerServiceInterface>();
    if (port.has_value()) {
      server->SetListenPortOverride(*port);
    }
    if (address.has_value()) {
      server->SetListenAddressOverride(CCoreString(address->c_str()));
    }
    server->SetListeningCallback([](const std::string& listeningAddress, int32_t listeningPort) {
      std::printf("QVDataServer listening on %s:%d\n", listeningAddress.c_str(), static_cast<int>(listeningPort));
      std::fflush(stdout);
    });
    return server;
  });
  return shell.Run(shellArguments);
}
