#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "SocketState.h"
#include "platform/Event.h"

namespace {

int32_t Fail(int32_t error) {
  PlatformSetLastSocketError(error);
  return error;
}

int32_t FailErrno(int error) { return Fail(PlatformSocketErrorFromErrno(error)); }

// Switches an option that takes an int of 0 or 1.
int32_t SetSwitchOption(int fd, int level, int name, bool on) {
  const int value = on ? 1 : 0;
  if (setsockopt(fd, level, name, &value, sizeof(value)) != 0) {
    return FailErrno(errno);
  }
  return kSocketErrorNone;
}

sockaddr_in ToSockaddr(const PlatformIPv4SocketAddress& address) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_addr.s_addr = htonl(address.address);
  out.sin_port = htons(address.port);
  return out;
}

PlatformIPv4SocketAddress FromSockaddr(const sockaddr_in& address) {
  PlatformIPv4SocketAddress out;
  out.address = ntohl(address.sin_addr.s_addr);
  out.port = ntohs(address.sin_port);
  return out;
}

// The local or the peer address of fd, as query (getsockname or
// getpeername) gives it; *out is left as it was on failure.
int32_t QueryAddress(int fd, int (*query)(int, sockaddr*, socklen_t*), PlatformIPv4SocketAddress* out) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (query(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return FailErrno(errno);
  }
  *out = FromSockaddr(address);
  return kSocketErrorNone;
}

bool IsNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Errors after which the TCP connection is gone; the waiter's close event
// carries them even when the kernel's pending error was taken by this call.
bool EndsConnection(int error) { return error == ECONNRESET || error == ECONNABORTED || error == ETIMEDOUT; }

void NoteConnectionError(PlatformSocketState* state, PlatformSocketType type, int error) {
  if (type == PlatformSocketType::kTcp && EndsConnection(error)) {
    int32_t none = 0;
    state->connectionError.compare_exchange_strong(none, PlatformSocketErrorFromErrno(error));
  }
}

// Waits for events on fd; 0 when they came (or the descriptor reports an
// error, which the next call on it returns), else the errno of the failure,
// or ETIMEDOUT once the deadline has passed.
int PollFor(int fd, short events, bool hasDeadline, PlatformSteadyTime deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int result = poll(&entry, 1, PlatformPollTimeout(hasDeadline, deadline));
    if (result > 0) {
      return (entry.revents & POLLNVAL) != 0 ? EBADF : 0;
    }
    // poll's time-out is cut to what an int holds; a longer one goes on.
    if (result == 0) {
      if (hasDeadline && std::chrono::steady_clock::now() < deadline) {
        continue;
      }
      return ETIMEDOUT;
    }
    if (errno != EINTR) {
      return errno;
    }
  }
}

int PendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return errno;
  }
  return error;
}

}  // namespace

CPlatformSocket::CPlatformSocket(int fd, PlatformSocketType type, bool connected)
    : m_fd(fd), m_type(type), m_state(std::make_shared<PlatformSocketState>()) {
  m_state->fd.store(fd);
  if (type == PlatformSocketType::kUdp) {
    m_state->phase.store(PlatformSocketPhase::kDatagram);
  } else if (connected) {
    m_state->phase.store(PlatformSocketPhase::kConnected);
  }
}

CPlatformSocket::~CPlatformSocket() { Close(); }

CPlatformSocket::CPlatformSocket(CPlatformSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_type(other.m_type), m_state(std::move(other.m_state)) {}

CPlatformSocket& CPlatformSocket::operator=(CPlatformSocket&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_type = other.m_type;
    m_state = std::move(other.m_state);
  }
  return *this;
}

int32_t CPlatformSocket::Create(PlatformSocketType type, CPlatformSocket* out) {
  out->Close();
  const bool tcp = type == PlatformSocketType::kTcp;
  const int fd = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, tcp ? IPPROTO_TCP : IPPROTO_UDP);
  if (fd < 0) {
    return FailErrno(errno);
  }
  *out = CPlatformSocket(fd, type, false);
  return kSocketErrorNone;
}

int32_t CPlatformSocket::SetNonBlocking(bool nonBlocking) {
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  const int flags = fcntl(m_fd, F_GETFL);
  if (flags < 0) {
    return FailErrno(errno);
  }
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && fcntl(m_fd, F_SETFL, wanted) != 0) {
    return FailErrno(errno);
  }
  return kSocketErrorNone;
}

int32_t CPlatformSocket::SetReuseAddress(bool reuse) {
  return IsValid() ? SetSwitchOption(m_fd, SOL_SOCKET, SO_REUSEADDR, reuse) : Fail(kWsaENotSock);
}

int32_t CPlatformSocket::SetNoDelay(bool noDelay) {
  return IsValid() ? SetSwitchOption(m_fd, IPPROTO_TCP, TCP_NODELAY, noDelay) : Fail(kWsaENotSock);
}

int32_t CPlatformSocket::Bind(const PlatformIPv4SocketAddress& local) {
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  const sockaddr_in address = ToSockaddr(local);
  if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return FailErrno(errno);
  }
  return kSocketErrorNone;
}

int32_t CPlatformSocket::Listen() {
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  // The kernel cuts the backlog down to its own limit (net.core.somaxconn).
  if (listen(m_fd, std::numeric_limits<int>::max()) != 0) {
    return FailErrno(errno);
  }
  m_state->phase.store(PlatformSocketPhase::kListening);
  return kSocketErrorNone;
}

int32_t CPlatformSocket::Accept(CPlatformSocket* accepted, PlatformIPv4SocketAddress* peer) {
  accepted->Close();
  *peer = PlatformIPv4SocketAddress();
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  const int flags = SOCK_CLOEXEC | (IsNonBlocking(m_fd) ? SOCK_NONBLOCK : 0);
  for (;;) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    const int fd = accept4(m_fd, reinterpret_cast<sockaddr*>(&address), &length, flags);
    if (fd >= 0) {
      *accepted = CPlatformSocket(fd, PlatformSocketType::kTcp, true);
      *peer = FromSockaddr(address);
      return kSocketErrorNone;
    }
    if (errno != EINTR) {
      return FailErrno(errno);
    }
  }
}

int32_t CPlatformSocket::Connect(const PlatformIPv4SocketAddress& remote) {
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  const bool tcp = m_type == PlatformSocketType::kTcp;
  const bool nonBlocking = IsNonBlocking(m_fd);
  const sockaddr_in address = ToSockaddr(remote);
  // The phase changes only after the call: before it, an unconnected socket
  // polls as hung up, which a waiter must not take for a failed connect.
  if (connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    if (tcp) {
      // Non-blocking: the waiter reports the connection made at once as a
      // connect event like any other.
      m_state->phase.store(nonBlocking ? PlatformSocketPhase::kConnecting : PlatformSocketPhase::kConnected);
    }
    return kSocketErrorNone;
  }
  int error = errno;
  if (tcp && (error == EINPROGRESS || error == EINTR)) {
    if (nonBlocking) {
      m_state->phase.store(PlatformSocketPhase::kConnecting);
      return Fail(kWsaEWouldBlock);
    }
    // An interrupted blocking connect goes on in the kernel; wait for it.
    error = PollFor(m_fd, POLLOUT, false, PlatformSteadyTime());
    if (error == 0) {
      error = PendingError(m_fd);
    }
    if (error == 0) {
      m_state->phase.store(PlatformSocketPhase::kConnected);
      return kSocketErrorNone;
    }
  }
  if (tcp) {
    m_state->phase.store(PlatformSocketPhase::kIdle);
  }
  return FailErrno(error);
}

int32_t CPlatformSocket::GetBytesAvailable(uint32_t* count) const {
  *count = 0;
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  int bytes = 0;
  if (ioctl(m_fd, FIONREAD, &bytes) != 0) {
    return FailErrno(errno);
  }
  *count = bytes > 0 ? static_cast<uint32_t>(bytes) : 0;
  return kSocketErrorNone;
}

int32_t CPlatformSocket::Receive(void* buffer, size_t size, size_t* received) {
  *received = 0;
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  if (size == 0) {
    return Fail(kWsaEInval);
  }
  for (;;) {
    const ssize_t result = recv(m_fd, buffer, size, 0);
    if (result >= 0) {
      *received = static_cast<size_t>(result);
      return kSocketErrorNone;
    }
    if (errno != EINTR) {
      const int error = errno;
      NoteConnectionError(m_state.get(), m_type, error);
      return FailErrno(error);
    }
  }
}

int32_t CPlatformSocket::SendAll(const void* data, size_t size, size_t* sent) {
  if (sent != nullptr) {
    *sent = 0;
  }
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  int32_t result = kSocketErrorNone;
  while (done < size) {
    const ssize_t count = send(m_fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (count >= 0) {
      done += static_cast<size_t>(count);
      continue;
    }
    int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
      m_state->sendBlocked.store(true);
      // A hang-up or error also ends the poll; the next send reports it.
      error = PollFor(m_fd, POLLOUT, false, PlatformSteadyTime());
      if (error == 0) {
        continue;
      }
    }
    NoteConnectionError(m_state.get(), m_type, error);
    result = FailErrno(error);
    break;
  }
  if (sent != nullptr) {
    *sent = done;
  }
  return result;
}

int32_t CPlatformSocket::SendTo(const void* data, size_t size, const PlatformIPv4SocketAddress& to) {
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  const sockaddr_in address = ToSockaddr(to);
  for (;;) {
    if (sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) >= 0) {
      return kSocketErrorNone;
    }
    int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
      m_state->sendBlocked.store(true);
      error = PollFor(m_fd, POLLOUT, false, PlatformSteadyTime());
      if (error == 0) {
        continue;
      }
    }
    return FailErrno(error);
  }
}

int32_t CPlatformSocket::ReceiveFrom(void* buffer, size_t size, uint32_t timeoutMs, size_t* received,
                                     PlatformIPv4SocketAddress* from) {
  *received = 0;
  *from = PlatformIPv4SocketAddress();
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  if (size == 0) {
    return Fail(kWsaEInval);
  }
  const bool hasDeadline = timeoutMs != kPlatformInfinite;
  const PlatformSteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int error = PollFor(m_fd, POLLIN, hasDeadline, deadline);
    if (error == ETIMEDOUT) {
      return Fail(kWsaETimedOut);
    }
    if (error != 0) {
      return FailErrno(error);
    }
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // MSG_TRUNC: the result is the datagram's whole length, so a cut one is
    // told apart from one that fitted exactly.
    const ssize_t result =
        recvfrom(m_fd, buffer, size, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&address), &length);
    if (result >= 0) {
      *from = FromSockaddr(address);
      if (static_cast<size_t>(result) > size) {
        *received = size;
        return Fail(kWsaEMsgSize);
      }
      *received = static_cast<size_t>(result);
      return kSocketErrorNone;
    }
    error = errno;
    // Readiness without a datagram (one with a bad checksum is dropped late):
    // wait again for the rest of the time.
    if (error != EINTR && error != EAGAIN && error != EWOULDBLOCK) {
      return FailErrno(error);
    }
  }
}

int32_t CPlatformSocket::Shutdown(PlatformShutdownHow how) {
  if (!IsValid()) {
    return Fail(kWsaENotSock);
  }
  int mode = SHUT_RDWR;
  if (how == PlatformShutdownHow::kReceive) {
    mode = SHUT_RD;
  } else if (how == PlatformShutdownHow::kSend) {
    mode = SHUT_WR;
  }
  if (shutdown(m_fd, mode) != 0) {
    return FailErrno(errno);
  }
  return kSocketErrorNone;
}

void CPlatformSocket::Close() {
  if (m_fd < 0) {
    return;
  }
  // The waiter stops polling the number before it can be given to another
  // descriptor.
  m_state->fd.store(-1);
  // Linux frees the descriptor even when close is interrupted, so it is
  // never closed twice.
  (void)close(m_fd);
  m_fd = -1;
  m_state.reset();
}

int32_t CPlatformSocket::GetLocalAddress(PlatformIPv4SocketAddress* out) const {
  *out = PlatformIPv4SocketAddress();
  return IsValid() ? QueryAddress(m_fd, getsockname, out) : Fail(kWsaENotSock);
}

int32_t CPlatformSocket::GetPeerAddress(PlatformIPv4SocketAddress* out) const {
  *out = PlatformIPv4SocketAddress();
  return IsValid() ? QueryAddress(m_fd, getpeername, out) : Fail(kWsaENotSock);
}

uint16_t CPlatformSocket::GetLocalPort() const {
  PlatformIPv4SocketAddress local;
  return GetLocalAddress(&local) == kSocketErrorNone ? local.port : 0;
}
