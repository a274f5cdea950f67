#pragma once
// The listen options a server program takes before the shell's arguments:
// one or more port flags and --listen-address A. The central server and the
// connection point server name their port flags; the rest is shared.
//
// Thread safety: pure function; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct CServerPortFlag {
  const char* name;  // "--port"
  int32_t* port;     // -1 until the flag is given
};

// Takes the port flags and --listen-address out of arguments (ports into
// their flags, the address into *address) and the rest, in order, into
// *shellArguments. False for a value that is missing, not a port (0 and 2
// to 65534), empty or given twice; *error then says what was wrong.
// REQUIRES: the outputs are not null; every flag's port starts at -1.
[[nodiscard]] bool TakeServerListenArguments(std::span<const std::string> arguments,
                                             std::span<const CServerPortFlag> portFlags, std::string* address,
                                             std::vector<std::string>* shellArguments, std::string* error);
