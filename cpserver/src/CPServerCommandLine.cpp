/*
 * Parses the server's listen port and address into overrides that start from their defaults, using
 * the helper shared with the data server, which also fills the arguments meant for the shell.
 */
#include "cpserver/CPServerCommandLine.h"

#include <array>

#include "dataserver/shell/ServerListenArguments.h"

bool ParseCPServerArguments(std::span<const std::string> arguments, CPServerListenOverrides* overrides,
                            std::vector<std::string>* shellArguments, std::string* error) {
  *overrides = CPServerListenOverrides();
  const std::array<CServerPortFlag, 1> flags = {{{"--port", &overrides->port}}};
  return TakeServerListenArguments(arguments, flags, &overrides->address, shellArguments, error);
}

const char* GetCPServerCommandLineUsage() { return "[--port N] [--listen-address A]"; }
