/*
 * Reads the listen options of the central server from the command line, starting from default
 * overrides so that no value of an earlier call remains.
 */
#include "centralserver/CentralServerCommandLine.h"

#include <array>

#include "dataserver/shell/ServerListenArguments.h"

bool ParseCentralServerArguments(std::span<const std::string> arguments, CentralServerListenOverrides* overrides,
                                 std::vector<std::string>* shellArguments, std::string* error) {
  *overrides = CentralServerListenOverrides();
  // The table points into the caller's overrides, so the shared parser stores both ports there
  // directly.
  const std::array<CServerPortFlag, 2> flags = {{{"--cp-port", &overrides->cpPort},
                                                 {"--admin-port", &overrides->adminPort}}};
  return TakeServerListenArguments(arguments, flags, &overrides->address, shellArguments, error);
}

const char* GetCentralServerCommandLineUsage() { return "[--cp-port N] [--admin-port N] [--listen-address A]"; }
