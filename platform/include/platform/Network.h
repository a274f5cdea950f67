#pragma once
// The network facts the transport needs from the system: the socket error
// numbers the system compares (Winsock's values, so that stored and logged
// codes keep their meaning) with their mapping from errno, the calling
// thread's last socket error, IPv4 name resolution (with a seam for a
// resolver of the tests' own), this computer's host
// name and the IPv4 addresses of its interfaces. The transport's network
// helpers are built on it.
//
// IPv4 addresses are uint32_t in host order: a.b.c.d is
// a << 24 | b << 16 | c << 8 | d.
//
// Thread safety: every function may run on any thread; the last socket error
// belongs to the calling thread.

#include <cstdint>
#include <string>
#include <vector>

// An IPv4 socket address, both parts in host order; the socket layer puts
// them into network order.
struct PlatformIPv4SocketAddress {
  uint32_t address = 0;
  uint16_t port = 0;
};

// Socket error numbers, with the values Winsock gives them.
inline constexpr int32_t kSocketErrorNone = 0;
inline constexpr int32_t kWsaNotEnoughMemory = 8;
inline constexpr int32_t kWsaEIntr = 10004;
inline constexpr int32_t kWsaEBadF = 10009;
inline constexpr int32_t kWsaEAcces = 10013;
inline constexpr int32_t kWsaEFault = 10014;
inline constexpr int32_t kWsaEInval = 10022;
inline constexpr int32_t kWsaEMFile = 10024;
inline constexpr int32_t kWsaEWouldBlock = 10035;
inline constexpr int32_t kWsaEInProgress = 10036;
inline constexpr int32_t kWsaEAlready = 10037;
inline constexpr int32_t kWsaENotSock = 10038;
inline constexpr int32_t kWsaEDestAddrReq = 10039;
inline constexpr int32_t kWsaEMsgSize = 10040;
inline constexpr int32_t kWsaEProtoType = 10041;
inline constexpr int32_t kWsaENoProtoOpt = 10042;
inline constexpr int32_t kWsaEProtoNoSupport = 10043;
inline constexpr int32_t kWsaESocktNoSupport = 10044;
inline constexpr int32_t kWsaEOpNotSupp = 10045;
inline constexpr int32_t kWsaEPfNoSupport = 10046;
inline constexpr int32_t kWsaEAfNoSupport = 10047;
inline constexpr int32_t kWsaEAddrInUse = 10048;
inline constexpr int32_t kWsaEAddrNotAvail = 10049;
inline constexpr int32_t kWsaENetDown = 10050;
inline constexpr int32_t kWsaENetUnreach = 10051;
inline constexpr int32_t kWsaENetReset = 10052;
inline constexpr int32_t kWsaEConnAborted = 10053;
inline constexpr int32_t kWsaEConnReset = 10054;
inline constexpr int32_t kWsaENoBufs = 10055;
inline constexpr int32_t kWsaEIsConn = 10056;
inline constexpr int32_t kWsaENotConn = 10057;
inline constexpr int32_t kWsaEShutdown = 10058;
inline constexpr int32_t kWsaETimedOut = 10060;
inline constexpr int32_t kWsaEConnRefused = 10061;
inline constexpr int32_t kWsaELoop = 10062;
inline constexpr int32_t kWsaENameTooLong = 10063;
inline constexpr int32_t kWsaEHostDown = 10064;
inline constexpr int32_t kWsaEHostUnreach = 10065;
inline constexpr int32_t kWsaSysNotReady = 10091;
inline constexpr int32_t kWsaNotInitialised = 10093;
inline constexpr int32_t kWsaHostNotFound = 11001;
inline constexpr int32_t kWsaTryAgain = 11002;
inline constexpr int32_t kWsaNoRecovery = 11003;
inline constexpr int32_t kWsaNoData = 11004;

// The socket error number of an errno value: 0 for 0, kWsaEFault for a
// value without a counterpart. EAGAIN is kWsaEWouldBlock, EPIPE kWsaEShutdown.
[[nodiscard]] int32_t PlatformSocketErrorFromErrno(int error);

// The calling thread's last socket error, as the last failing network call
// of this layer (or the socket layer) left it.
[[nodiscard]] int32_t PlatformGetLastSocketError();
void PlatformSetLastSocketError(int32_t error);

// The IPv4 addresses of host (a name, or a numeric text such as
// "255.255.255.255"), in the resolver's order without repeats, into
// *addresses, which is emptied first. False when host is empty or cannot be
// resolved; the last socket error then says why (kWsaHostNotFound,
// kWsaTryAgain, ...). REQUIRES: addresses is not null.
[[nodiscard]] bool PlatformResolveIPv4(const std::string& host, std::vector<uint32_t>* addresses);

// A resolver of host names in place of the system's, for tests: no name a
// test looks up may reach a DNS server. It answers as PlatformResolveIPv4
// does and sets the last socket error on false. Numeric texts never reach
// it. Installed by PlatformSetHostResolver (null restores the system's);
// REQUIRES: it stays alive and callable on any thread while installed.
class CPlatformHostResolver {
 public:
  virtual ~CPlatformHostResolver() = default;
  [[nodiscard]] virtual bool Resolve(const std::string& host, std::vector<uint32_t>* addresses) = 0;
};
void PlatformSetHostResolver(CPlatformHostResolver* resolver);

// This computer's host name into *name (emptied first); false on failure.
// REQUIRES: name is not null.
[[nodiscard]] bool PlatformGetHostName(std::string* name);

struct PlatformInterfaceAddress {
  uint32_t address = 0;
  bool up = false;        // the interface is up
  bool loopback = false;  // the interface is a loopback interface
};

// The IPv4 address of every interface, in the system's order, into
// *addresses (emptied first); false when the list cannot be read.
// REQUIRES: addresses is not null.
[[nodiscard]] bool PlatformGetInterfaceAddresses(std::vector<PlatformInterfaceAddress>* addresses);
