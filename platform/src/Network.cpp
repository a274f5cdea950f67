/*
 * Answers IPv4 questions about hosts and local interfaces through the system's socket library, and
 * reports failures as Winsock-style codes. The lookups return false on failure, and the failing
 * system calls leave a translated code in a per-thread slot that callers read afterwards. Name
 * lookup can be diverted to one process-wide resolver, which is consulted only when the host text
 * is not a numeric address. Addresses are handed out in host byte order.
 */
#include "platform/Network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

// Each thread has its own slot, so a failure on one thread cannot overwrite the code another is
// about to read.
thread_local int32_t t_lastSocketError = kSocketErrorNone;
std::atomic<CPlatformHostResolver*> s_hostResolver{nullptr};

// The errno value is used only for EAI_SYSTEM, where getaddrinfo leaves the real cause in errno;
// the other codes speak for themselves.
int32_t FromResolverError(int error, int savedErrno) {
  switch (error) {
    case EAI_NONAME:
      return kWsaHostNotFound;
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_FAIL:
      return kWsaNoRecovery;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return kWsaNoData;
    case EAI_MEMORY:
      return kWsaNotEnoughMemory;
    case EAI_SYSTEM:
      return PlatformSocketErrorFromErrno(savedErrno);
    default:
      return kWsaNoRecovery;
  }
}

}  // namespace

// Several errno values can share one result, so the mapping cannot be reversed: EMFILE and ENFILE,
// for example, both become kWsaEMFile. Values not listed come out as kWsaEFault.
int32_t PlatformSocketErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kSocketErrorNone;
    case ENOMEM:
      return kWsaNotEnoughMemory;
    case EINTR:
      return kWsaEIntr;
    case EBADF:
      return kWsaEBadF;
    case EACCES:
    case EPERM:
      return kWsaEAcces;
    case EFAULT:
      return kWsaEFault;
    case EINVAL:
      return kWsaEInval;
    case EMFILE:
    case ENFILE:
      return kWsaEMFile;
    // On Linux EWOULDBLOCK has the same value as EAGAIN; a separate case for it would be a
    // duplicate and not compile.
    case EAGAIN:
      return kWsaEWouldBlock;
    case EINPROGRESS:
      return kWsaEInProgress;
    case EALREADY:
      return kWsaEAlready;
    case ENOTSOCK:
      return kWsaENotSock;
    case EDESTADDRREQ:
      return kWsaEDestAddrReq;
    case EMSGSIZE:
      return kWsaEMsgSize;
    case EPROTOTYPE:
      return kWsaEProtoType;
    case ENOPROTOOPT:
      return kWsaENoProtoOpt;
    case EPROTONOSUPPORT:
      return kWsaEProtoNoSupport;
    case ESOCKTNOSUPPORT:
      return kWsaESocktNoSupport;
    case EOPNOTSUPP:
      return kWsaEOpNotSupp;
    case EPFNOSUPPORT:
      return kWsaEPfNoSupport;
    case EAFNOSUPPORT:
      return kWsaEAfNoSupport;
    case EADDRINUSE:
      return kWsaEAddrInUse;
    case EADDRNOTAVAIL:
      return kWsaEAddrNotAvail;
    case ENETDOWN:
      return kWsaENetDown;
    case ENETUNREACH:
      return kWsaENetUnreach;
    case ENETRESET:
      return kWsaENetReset;
    case ECONNABORTED:
      return kWsaEConnAborted;
    case ECONNRESET:
      return kWsaEConnReset;
    case ENOBUFS:
      return kWsaENoBufs;
    case EISCONN:
      return kWsaEIsConn;
    case ENOTCONN:
      return kWsaENotConn;
    // A send on a connection the peer has shut down.
    case EPIPE:
    case ESHUTDOWN:
      return kWsaEShutdown;
    case ETIMEDOUT:
      return kWsaETimedOut;
    case ECONNREFUSED:
      return kWsaEConnRefused;
    case ELOOP:
      return kWsaELoop;
    case ENAMETOOLONG:
      return kWsaENameTooLong;
    case EHOSTDOWN:
      return kWsaEHostDown;
    case EHOSTUNREACH:
      return kWsaEHostUnreach;
    default:
      return kWsaEFault;
  }
}

// Reading does not clear the code, and the successful paths here do not reset it, so it means
// something only right after a failure.
int32_t PlatformGetLastSocketError() { return t_lastSocketError; }

void PlatformSetLastSocketError(int32_t error) { t_lastSocketError = error; }

bool PlatformResolveIPv4(const std::string& host, std::vector<uint32_t>* addresses) {
  addresses->clear();
  if (host.empty()) {
    t_lastSocketError = kWsaHostNotFound;
    return false;
  }
  // Loaded once, so that the lookup flags and the fallback below agree even if another thread
  // swaps the resolver meanwhile.
  CPlatformHostResolver* resolver = s_hostResolver.load();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type, so that each address comes once per protocol at most.
  hints.ai_socktype = SOCK_STREAM;
  // With a resolver installed the system only reads numeric texts.
  hints.ai_flags = resolver != nullptr ? AI_NUMERICHOST : 0;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  // With AI_NUMERICHOST this error means the text is not a numeric address, so it is a name for
  // the resolver. Its result is passed on unchanged, and no error code is set here.
  if (error == EAI_NONAME && resolver != nullptr) {
    return resolver->Resolve(host, addresses);
  }
  if (error != 0) {
    t_lastSocketError = FromResolverError(error, errno);
    return false;
  }
  for (const addrinfo* item = found; item != nullptr; item = item->ai_next) {
    if (item->ai_family != AF_INET || item->ai_addr == nullptr || item->ai_addrlen < sizeof(sockaddr_in)) {
      continue;
    }
    sockaddr_in address{};
    // Copying the bytes into a real sockaddr_in avoids reading through a cast pointer; the length
    // check above ensures that enough bytes are there.
    std::copy_n(reinterpret_cast<const unsigned char*>(item->ai_addr), sizeof address,
                reinterpret_cast<unsigned char*>(&address));
    const uint32_t value = ntohl(address.sin_addr.s_addr);
    // Repeats are dropped while the order getaddrinfo gave is kept.
    if (std::find(addresses->begin(), addresses->end(), value) == addresses->end()) {
      addresses->push_back(value);
    }
  }
  freeaddrinfo(found);
  if (addresses->empty()) {
    t_lastSocketError = kWsaNoData;
    return false;
  }
  return true;
}

// Null restores system lookup. Only the pointer is stored, so the resolver must outlive every
// lookup that may already have loaded it.
void PlatformSetHostResolver(CPlatformHostResolver* resolver) { s_hostResolver.store(resolver); }

bool PlatformGetHostName(std::string* name) {
  name->clear();
  char buffer[256] = {};
  // The last byte stays zero, because a truncated name need not be terminated by gethostname.
  if (gethostname(buffer, sizeof buffer - 1) != 0) {
    t_lastSocketError = PlatformSocketErrorFromErrno(errno);
    return false;
  }
  *name = buffer;
  return !name->empty();
}

bool PlatformGetInterfaceAddresses(std::vector<PlatformInterfaceAddress>* addresses) {
  addresses->clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    t_lastSocketError = PlatformSocketErrorFromErrno(errno);
    return false;
  }
  for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    // An interface without an address is listed with a null ifa_addr.
    if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    sockaddr_in address{};
    std::copy_n(reinterpret_cast<const unsigned char*>(item->ifa_addr), sizeof address,
                reinterpret_cast<unsigned char*>(&address));
    PlatformInterfaceAddress entry;
    entry.address = ntohl(address.sin_addr.s_addr);
    entry.up = (item->ifa_flags & IFF_UP) != 0;
    entry.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
    // Interfaces that are down and loopback ones are kept and flagged for the caller to filter; an
    // interface with two IPv4 addresses gives two entries.
    addresses->push_back(entry);
  }
  freeifaddrs(list);
  return true;
}
