#pragma once
// Network helpers of the transport and the programs: starting and stopping
// the socket layer, telling and formatting dotted IPv4 addresses, this
// computer's host name and first address, resolving host names, the port
// check, and deciding whether an address belongs to this computer (the
// basis of the sockets' idle check and listen restart). Also the rule that
// combines access-right levels. Addresses are IPv4 only; texts are narrow.
//
// Failures come back as false or an empty text; the calling thread's last
// socket error (PlatformGetLastSocketError) then says why where a system
// call failed.
//
// Thread safety: every function may run on any thread; name resolution is
// thread-safe.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/ServerAndPort.h"  // IsValidPort
#include "platform/Network.h"

// Nothing needs starting on this system: true, and StopWinsock true as well,
// so that every socket may call them once each as it is made and destroyed.
[[nodiscard]] bool StartWinsock();
[[nodiscard]] bool StopWinsock();

// True for four decimal numbers of 0 to 255 joined by '.', written without
// leading zeros or anything else ("10.1.2.3"; not "10.01.2.3", "10.1.2",
// "10.1.2.300" or a host name).
[[nodiscard]] bool IsDottedAddress(const CCoreString& text);

// True when four numbers can be read from the start of text as "a.b.c.d"
// and the address is one to bind or connect to: a first number other than
// 0 and 127, or 0 followed by a number other than 0. So 0.0.0.0 and every
// 127 address are refused.
[[nodiscard]] bool IsUsableAddress(CCoreString text);

// Fills *address with the first IPv4 address of text (numeric, such as
// "255.255.255.255", or a host name) and port. *address is zeroed on entry
// and stays so on failure: an empty or unresolvable text, or a port above
// 65535. REQUIRES: address is not null.
[[nodiscard]] bool FillSocketAddress(const CCoreString& text, PlatformIPv4SocketAddress* address, uint32_t port);

// The first of addresses (as PlatformResolveIPv4 gives them) in dotted
// form; empty when there is none.
[[nodiscard]] CCoreString FormatHostAddress(const std::vector<uint32_t>& addresses);

// This computer's host name; empty on failure.
[[nodiscard]] CCoreString GetLocalHostName();

// This computer's first address in dotted form: the first address of an
// interface that is up and not a loopback, else "127.0.0.1".
[[nodiscard]] CCoreString GetLocalHostAddress();

// The first IPv4 address of a host name or address text in dotted form;
// empty for an empty text or a name that cannot be resolved.
[[nodiscard]] CCoreString ResolveHostAddress(CCoreString host);

// True when text names this computer: a dotted address of the loopback
// network (127.0.0.0/8), a usable dotted address of one of its interfaces
// that is up, or (any other text) its host name ignoring case. False for an
// empty text.
[[nodiscard]] bool IsLocalMachineAddress(const CCoreString& text);

// True when text names this computer for controlling its services: the
// empty text, its host name ignoring case (also where the name resolves to
// a loopback address), or a text that is, or resolves to, an address of one
// of its interfaces outside 127.0.0.0/8. False for every other text,
// "127.0.0.1" and "localhost" included.
[[nodiscard]] bool IsThisComputerHost(const CCoreString& text);

// Access-right levels: 0 full, 1 read and write, 2 read only, 3 none. The
// more restrictive of the own and the inherited level, where the inherited
// one is 1, 2 or 3; any other inherited value leaves the own level.
[[nodiscard]] int32_t CombineInheritedLevel(int32_t ownLevel, int32_t inheritedLevel);
