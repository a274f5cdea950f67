#pragma once
// The data server's own options on its command line, before the shell's
// (ServiceCommandLine.h):
//   --port N             listen on port N for this run (0: the system
//                        chooses)
//   --listen-address A   the address the listener uses for this run
// Options 37 and 105 keep what they hold. Every other argument is the
// shell's.
//
// Thread safety: pure function; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct DataServerListenOverrides {
  // -1: option 37.
  int32_t port = -1;
  // Empty: option 105.
  std::string address;
};

// Takes the server's options out of arguments into *overrides and the rest,
// in order, into *shellArguments. False for a value that is missing, not a
// port (0 and 2 to 65534), empty or given twice; *error then says what was
// wrong. REQUIRES: the outputs are not null.
[[nodiscard]] bool ParseDataServerArguments(std::span<const std::string> arguments,
                                            DataServerListenOverrides* overrides,
                                            std::vector<std::string>* shellArguments, std::string* error);

// "[--port N] [--listen-address A]".
[[nodiscard]] const char* GetDataServerCommandLineUsage();
