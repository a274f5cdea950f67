#pragma once
// The network event of one socket, as the transport's event thread waits on
// it: select the events of interest, wait until one is pending, a wake-up
// from another thread or a time-out, then take the pending events one at a
// time, most urgent first, each with its error. Built on poll(2) with an
// eventfd for the wake-ups. Each socket event processor owns one waiter for
// its socket. Not a general poller: one socket per waiter.
//
// Events and their conditions:
// - read (1): received bytes are waiting (UDP: a datagram). Level: reported
//   again as long as bytes are left after the handler.
// - write (2): the socket can send. Edge: reported once after each Select
//   that includes it on a connected or UDP socket, once after a connect
//   succeeds, and again only after a send had to wait for buffer room.
// - out-of-band (4): urgent TCP data arrived; reported once until the urgent
//   mark has passed.
// - accept (8): a listening socket has a connection waiting. Level.
// - connect (16): a non-blocking connect has ended; the error is 0 or why it
//   failed (kWsaEConnRefused, kWsaETimedOut, ...). Reported once.
// - close (32): the peer closed (error 0), or the connection was reset or
//   broken (kWsaEConnReset, ...); also after this end shut down receiving.
//   Reported once; after it nothing more is reported for the socket.
// Order among pending events: read, accept, connect, close, write,
// out-of-band. So bytes that came before the peer's close are all reported
// (and can be read) before the close is. Events outside the selected mask
// are not reported; a connected socket's close is reported even while bytes
// are waiting when read is not selected.
//
// Thread safety: every member may be called from any thread at the same
// time; Wake is meant for other threads. A Wait that has begun sees a new
// Select, or a Connect or Listen on the socket, only at its next pass: it
// ends on its time-out or a Wake. The socket may be closed while another
// thread waits (the wait then leaves it alone), but not during a NextEvent.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/Event.h"
#include "platform/Socket.h"

inline constexpr uint32_t kPlatformNetworkRead = 1;
inline constexpr uint32_t kPlatformNetworkWrite = 2;
inline constexpr uint32_t kPlatformNetworkOutOfBand = 4;
inline constexpr uint32_t kPlatformNetworkAccept = 8;
inline constexpr uint32_t kPlatformNetworkConnect = 16;
inline constexpr uint32_t kPlatformNetworkClose = 32;

enum class PlatformNetworkWait {
  kSignalled,  // a selected network event is pending
  kWoken,      // only a Wake
  kTimedOut,
  kFailed,     // the wait itself failed; the last socket error says why
};

struct PlatformNetworkEvent {
  uint32_t event = 0;  // one kPlatformNetwork* value; 0 when none is pending
  int32_t error = 0;   // the event's socket error number
};

class CPlatformSocketWaiter {
 public:
  // Creates the wake-up descriptor; IsValid tells whether that succeeded.
  CPlatformSocketWaiter();
  ~CPlatformSocketWaiter();

  CPlatformSocketWaiter(const CPlatformSocketWaiter&) = delete;
  CPlatformSocketWaiter& operator=(const CPlatformSocketWaiter&) = delete;

  [[nodiscard]] bool IsValid() const { return m_wakeFd >= 0; }

  // Watches socket for the events of mask (kPlatformNetwork* values ORed;
  // 0 watches nothing) and, for a non-zero mask, makes the socket
  // non-blocking, as the waiting loop expects. Selecting the same socket
  // again only changes the mask: events already reported stay reported,
  // and events still pending are reported by the next NextEvent. Selecting
  // another socket forgets the first. The waiter keeps following the socket
  // through moves of its owner; once it is closed nothing more is reported.
  // kWsaENotSock when socket holds none, kWsaEInval for an unknown bit.
  [[nodiscard]] int32_t Select(const CPlatformSocket& socket, uint32_t mask);

  // Forgets the selected socket; Wait then waits only for a Wake.
  void Deselect();

  // Waits at most timeoutMs milliseconds (kPlatformInfinite: without limit)
  // for a selected event or a Wake. A Wake stays set, and further Waits end
  // at once, until NextEvent takes it.
  [[nodiscard]] PlatformNetworkWait Wait(uint32_t timeoutMs);

  // Takes the most urgent pending event into *out ({0, 0} when none is
  // pending) and clears the Wake. kWsaENotSock when no open socket is
  // selected; *out is {0, 0} then. REQUIRES: out is not null.
  [[nodiscard]] int32_t NextEvent(PlatformNetworkEvent* out);

  // Ends a Wait on any thread at once, or the next one when none is waiting.
  void Wake();

 private:
  int m_wakeFd = -1;
  // Set by a Wait that saw no Wake pending, taken by the next NextEvent.
  std::atomic<bool> m_wakeSeenClear{false};
  std::mutex m_mutex;
  // The fields below are guarded by m_mutex.
  std::shared_ptr<PlatformSocketState> m_state;
  uint32_t m_mask = 0;
  bool m_writeArmed = false;
  bool m_urgentReported = false;
  bool m_closeReported = false;
};
