#pragma once
// Server-and-port texts ("host:8107"), as the client, the administrator and
// the servers keep their connection settings in the options, and the port
// range that every listener and connection accepts (the transport's network
// helpers use the same check, and read the numbers of dotted addresses as
// the port is read).
//
// Thread safety: pure functions, safe from any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/CoreString.h"

// Reads a decimal number at *position of text the way "%ld" would: blanks,
// a sign, digits. False when no digit follows, with both outputs as they
// were; otherwise *position is just past the digits. *value saturates far
// beyond the 32-bit range, so that the caller can refuse it.
// REQUIRES: position and value are not null.
[[nodiscard]] bool ReadDecimalNumber(const std::string& text, size_t* position, int64_t* value);

// True for 2 to 65534; 0, 1 and 65535 are refused.
[[nodiscard]] bool IsValidPort(uint32_t port);

// Splits text at its first ':' into *name and *port. An empty text gives
// false and leaves both outputs as they were. Otherwise both are first set
// to the empty text and 0; without a ':' the result is false. The name is
// the text before the colon; the port is read from the text after it as a
// decimal number (blanks and a sign before it allowed, anything after its
// digits ignored). True only when a port was read and IsValidPort accepts
// it; otherwise false with the name and any port read left in the outputs
// (a number beyond the 32-bit range leaves 0).
// REQUIRES: name and port are not null.
[[nodiscard]] bool SplitServerAndPort(const CCoreString& text, CCoreString* name, int32_t* port);

// name, ':' and the port in decimal.
[[nodiscard]] CCoreString JoinServerAndPort(const CCoreString& name, int32_t port);
