#pragma once
// The owner of one IPv4 TCP or UDP socket, as the transport's sockets use it:
// outgoing connections (blocking, or non-blocking with the completion
// reported by CPlatformSocketWaiter as a connect event), listening sockets
// and the connections they accept, byte streams with a send that never
// returns before everything is sent, and datagrams with a receive time-out
// for the time-synchronisation client. Not for name resolution or local
// addresses: platform/Network.h has those.
//
// Errors are the socket error numbers of platform/Network.h (Winsock's
// values): every call returning int32_t gives kSocketErrorNone (0) on
// success, otherwise the error, which it also leaves as the calling thread's
// last socket error. A call on a socket that holds nothing gives
// kWsaENotSock. No call raises SIGPIPE.
//
// Buffer sizes stay at the system's defaults, which tune themselves.
//
// Thread safety: one thread creates, moves, closes and destroys the object,
// while no other thread uses it. In between, Receive, SendAll, SendTo,
// ReceiveFrom, Shutdown and the getters may run on different threads at the
// same time (one receiver and one sender, say); Shutdown from another thread
// ends a SendAll or ReceiveFrom that is waiting.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Event.h"
#include "platform/Network.h"

enum class PlatformSocketType { kTcp, kUdp };

enum class PlatformShutdownHow { kReceive, kSend, kBoth };

struct PlatformSocketState;

class CPlatformSocket {
 public:
  // Holds no socket.
  CPlatformSocket() = default;
  // Closes the socket when it holds one.
  ~CPlatformSocket();

  CPlatformSocket(const CPlatformSocket&) = delete;
  CPlatformSocket& operator=(const CPlatformSocket&) = delete;
  // The moved-from object holds no socket; a waiter that selected the socket
  // keeps following it.
  CPlatformSocket(CPlatformSocket&& other) noexcept;
  CPlatformSocket& operator=(CPlatformSocket&& other) noexcept;

  // Creates a blocking socket of type into *out, closing what *out held
  // first; *out holds nothing on failure. REQUIRES: out is not null.
  [[nodiscard]] static int32_t Create(PlatformSocketType type, CPlatformSocket* out);

  [[nodiscard]] bool IsValid() const { return m_fd >= 0; }
  [[nodiscard]] PlatformSocketType GetType() const { return m_type; }

  // A number that tells this socket apart from every other open one (-1 when
  // it holds none), for use as a key. It may be reused after Close.
  [[nodiscard]] int64_t GetHandle() const { return m_fd; }

  // Non-blocking: Receive, Accept and ReceiveFrom without a time-out give
  // kWsaEWouldBlock when nothing is there, and Connect starts the connection
  // and returns (see Connect). CPlatformSocketWaiter::Select sets it.
  [[nodiscard]] int32_t SetNonBlocking(bool nonBlocking);

  // Lets a listener bind its port again while connections of an earlier
  // listener on it linger in TIME_WAIT; two listeners still cannot share a
  // port. Call before Bind.
  [[nodiscard]] int32_t SetReuseAddress(bool reuse);

  // TCP: sends small writes at once instead of gathering them.
  [[nodiscard]] int32_t SetNoDelay(bool noDelay);

  // Binds to one IPv4 address and port; port 0 takes a free port, which
  // GetLocalPort then tells.
  [[nodiscard]] int32_t Bind(const PlatformIPv4SocketAddress& local);

  // TCP: listens with the largest backlog the system allows.
  [[nodiscard]] int32_t Listen();

  // TCP: takes the next waiting connection into *accepted (closing what it
  // held first) and its peer's address into *peer. The new socket is
  // non-blocking when this one is. On failure *accepted holds nothing and
  // *peer is zero; a non-blocking listener without waiting connections gives
  // kWsaEWouldBlock. REQUIRES: accepted and peer are not null, accepted is
  // not this socket.
  [[nodiscard]] int32_t Accept(CPlatformSocket* accepted, PlatformIPv4SocketAddress* peer);

  // TCP: connects to remote. A blocking socket returns when the connection
  // is made or failed (kWsaEConnRefused, kWsaETimedOut, ...). A non-blocking
  // socket gives kWsaEWouldBlock while the connection is under way, or 0
  // when it was made at once, or an error when it failed at once; in the
  // first two cases a waiter that selects kPlatformNetworkConnect reports
  // the outcome as one connect event.
  // UDP: sets the default destination and the only source datagrams are
  // taken from.
  [[nodiscard]] int32_t Connect(const PlatformIPv4SocketAddress& remote);

  // Bytes that a Receive can take now without waiting (for UDP: the size of
  // the next datagram) into *count; 0 on failure. REQUIRES: count is not null.
  [[nodiscard]] int32_t GetBytesAvailable(uint32_t* count) const;

  // One receive of at most size bytes into buffer; *received holds the
  // bytes taken (0 on failure). TCP: 0 bytes with success means the peer
  // closed its side in order. REQUIRES: buffer and received are not null,
  // size > 0.
  [[nodiscard]] int32_t Receive(void* buffer, size_t size, size_t* received);

  // Sends all size bytes, over as many partial sends as it takes. On a
  // non-blocking socket it waits with poll(2), without limit, whenever the
  // send buffer is full; the waiter then reports a write event once the
  // buffer has room again. Ends early only when the connection fails or is
  // shut down (kWsaEShutdown, kWsaEConnReset, ...). *sent (when not null)
  // holds the bytes sent, on failure too. REQUIRES: data is not null when
  // size > 0.
  [[nodiscard]] int32_t SendAll(const void* data, size_t size, size_t* sent = nullptr);

  // UDP: sends one datagram of size bytes to to, waiting with poll(2) while
  // a non-blocking socket's buffer is full. A datagram too large for the
  // system gives kWsaEMsgSize. REQUIRES: data is not null when size > 0.
  [[nodiscard]] int32_t SendTo(const void* data, size_t size, const PlatformIPv4SocketAddress& to);

  // UDP: waits at most timeoutMs milliseconds (kPlatformInfinite: without
  // limit, 0: only what is there) for one datagram and takes it into buffer,
  // its length into *received and its sender into *from. kWsaETimedOut when
  // none came in time. A datagram longer than size gives kWsaEMsgSize with
  // its first size bytes in buffer and *received = size; the rest is lost.
  // Both outputs are zero on any other failure. REQUIRES: buffer, received
  // and from are not null, size > 0.
  [[nodiscard]] int32_t ReceiveFrom(void* buffer, size_t size, uint32_t timeoutMs, size_t* received,
                                    PlatformIPv4SocketAddress* from);

  // Shuts down one or both directions; kSend sends the peer an orderly
  // close after the bytes already sent. kWsaENotConn when not connected.
  int32_t Shutdown(PlatformShutdownHow how);

  // Closes the socket; nothing happens when it holds none. A waiter that
  // selected it stops watching it.
  void Close();

  // This end's and the peer's address and port; zero on failure.
  // REQUIRES: out is not null.
  [[nodiscard]] int32_t GetLocalAddress(PlatformIPv4SocketAddress* out) const;
  [[nodiscard]] int32_t GetPeerAddress(PlatformIPv4SocketAddress* out) const;

  // The bound port, 0 when unbound or without a socket.
  [[nodiscard]] uint16_t GetLocalPort() const;

 private:
  friend class CPlatformSocketWaiter;

  CPlatformSocket(int fd, PlatformSocketType type, bool connected);

  int m_fd = -1;
  PlatformSocketType m_type = PlatformSocketType::kTcp;
  // Shared with the waiter that selects this socket; null when m_fd is -1.
  std::shared_ptr<PlatformSocketState> m_state;
};
