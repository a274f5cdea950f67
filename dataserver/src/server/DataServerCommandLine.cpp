/*
 * Parses the server's listen arguments: the overrides are reset first, then the port and address
 * are filled in, while shellArguments and error are handed on to the shared parser, whose result
 * is returned.
 */
#include "dataserver/DataServerCommandLine.h"

#include <array>

#include "dataserver/shell/ServerListenArguments.h"

bool ParseDataServerArguments(std::span<const std::string> arguments, DataServerListenOverrides* overrides,
                              std::vector<std::string>* shellArguments, std::string* error) {
  *overrides = DataServerListenOverrides();
  const std::array<CServerPortFlag, 1> flags = {{{"--port", &overrides->port}}};
  return TakeServerListenArguments(arguments, flags, &overrides->address, shellArguments, error);
}

const char* GetDataServerCommandLineUsage() { return "[--port N] [--listen-address A]"; }
