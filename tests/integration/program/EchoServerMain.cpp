// qv_echo_server: the loopback echo server of the integration tests. Prints
// the port it listens on (127.0.0.1), answers until its standard input
// ends, then prints "answered N refused M" and exits with 0.

#include <iostream>
#include <string>

#include "foundation/KeySettings.h"
#include "integration/LoopbackEchoServer.h"

int main() {
  if (CKeySettings::Get() == nullptr) {
    std::cerr << "qv_echo_server: " << CKeySettings::GetLoadError() << std::endl;
    return 2;
  }
  CLoopbackEchoServer server;
  if (!server.Start()) {
    std::cerr << "qv_echo_server: cannot listen on 127.0.0.1" << std::endl;
    return 1;
  }
  std::cout << server.GetPort() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.Stop();
  std::cout << "answered " << server.GetAnsweredCount() << " refused " << server.GetRefusedCount() << std::endl;
  return 0;
}
