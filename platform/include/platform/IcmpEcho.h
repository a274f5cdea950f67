#pragma once
// One ICMP echo to an IPv4 address: the reachability test of another
// computer that the administration tools make before they try its
// services. Sent through an unprivileged ICMP socket where the system
// allows one (net.ipv4.ping_group_range), else through a raw socket (which
// needs CAP_NET_RAW), with the system's default time-to-live and the
// don't-fragment flag.
//
// Thread safety: any thread; each call has its own socket.

#include <cstddef>
#include <cstdint>

enum class EPlatformEchoResult {
  kReplied,
  // Sent, but no fitting reply came within the time.
  kNoReply,
  // Neither kind of socket could be opened, or the echo could not be sent.
  kCannotSend,
};

// Sends one echo request carrying the size bytes at data to address (host
// order, as platform/Network.h keeps addresses) and waits at most timeoutMs
// for the reply with the same sequence number and data.
// REQUIRES: size is at most 1024; data is not null when size is above 0.
[[nodiscard]] EPlatformEchoResult PlatformSendIcmpEcho(uint32_t address, const void* data, size_t size,
                                                       uint32_t timeoutMs);
