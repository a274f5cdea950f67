#pragma once
// The readiness messages a server sends to systemd when systemd runs it as
// a unit of type notify: the datagram socket that NOTIFY_SOCKET names (a
// path, or an abstract name written with a leading '@'). Without
// NOTIFY_SOCKET nothing is sent, so the servers call it on every system.
//
// Thread safety: may run on any thread.

#include <string_view>

inline constexpr const char* kServiceManagerNotifyVariable = "NOTIFY_SOCKET";

// Sends message ("READY=1", "STOPPING=1") as one datagram to the socket of
// NOTIFY_SOCKET. True when it was sent; false when the variable is unset or
// empty, names no socket that fits an address, or the send fails.
[[nodiscard]] bool PlatformNotifyServiceManager(std::string_view message);
