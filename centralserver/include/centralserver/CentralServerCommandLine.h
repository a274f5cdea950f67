#pragma once
// The central server's own options on its command line, before the shell's
// (ServiceCommandLine.h):
//   --cp-port N          listen for connection point servers on port N for
//                        this run (0: the system chooses)
//   --admin-port N       the same for administrators
//   --listen-address A   the address both listen on for this run
// Options 42 and 43 keep what they hold. Every other argument is the
// shell's.
//
// Thread safety: pure function; any thread.

#include <span>
#include <string>
#include <vector>

#include "centralserver/CentralServerInterface.h"

// Takes the central server's options out of arguments into *overrides and
// the rest, in order, into *shellArguments. False for a value that is
// missing, not a port (0 and 2 to 65534), empty or given twice; *error then
// says what was wrong. REQUIRES: the outputs are not null.
[[nodiscard]] bool ParseCentralServerArguments(std::span<const std::string> arguments,
                                               CentralServerListenOverrides* overrides,
                                               std::vector<std::string>* shellArguments, std::string* error);

// "[--cp-port N] [--admin-port N] [--listen-address A]".
[[nodiscard]] const char* GetCentralServerCommandLineUsage();
