#include "platform/SocketWaiter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "SocketState.h"

namespace {

constexpr uint32_t kAllEvents = kPlatformNetworkRead | kPlatformNetworkWrite | kPlatformNetworkOutOfBand |
                                kPlatformNetworkAccept | kPlatformNetworkConnect | kPlatformNetworkClose;

constexpr std::array<uint32_t, 6> kPriorityOrder = {kPlatformNetworkRead,  kPlatformNetworkAccept,
                                                    kPlatformNetworkConnect, kPlatformNetworkClose,
                                                    kPlatformNetworkWrite, kPlatformNetworkOutOfBand};

// What the waiter knows about its socket at one moment.
struct Watch {
  int fd = -1;
  PlatformSocketPhase phase = PlatformSocketPhase::kIdle;
  uint32_t mask = 0;
  bool writeArmed = false;
  bool urgentReported = false;
  bool closeReported = false;

  [[nodiscard]] bool Wants(uint32_t event) const { return (mask & event) != 0; }
};

// The poll(2) events that can become a reportable event. Nothing is asked
// for a socket that cannot report anything: poll gives POLLHUP for an
// unconnected TCP socket and for one whose close was reported, whether asked
// or not. While enumerating, POLLPRI is asked for even after the urgent data
// was reported, to see when the mark has passed.
short RequestedEvents(const Watch& watch, bool enumerating) {
  short events = 0;
  switch (watch.phase) {
    case PlatformSocketPhase::kListening:
      if (watch.Wants(kPlatformNetworkAccept)) {
        events |= POLLIN;
      }
      break;
    case PlatformSocketPhase::kConnecting:
      if (watch.Wants(kPlatformNetworkConnect)) {
        events |= POLLOUT;
      }
      break;
    case PlatformSocketPhase::kConnected:
      if (watch.closeReported) {
        break;
      }
      if (watch.Wants(kPlatformNetworkRead)) {
        events |= POLLIN;
      }
      if (watch.Wants(kPlatformNetworkClose)) {
        events |= POLLRDHUP;
      }
      if (watch.Wants(kPlatformNetworkWrite) && watch.writeArmed) {
        events |= POLLOUT;
      }
      if (watch.Wants(kPlatformNetworkOutOfBand) && (enumerating || !watch.urgentReported)) {
        events |= POLLPRI;
      }
      break;
    case PlatformSocketPhase::kDatagram:
      if (watch.Wants(kPlatformNetworkRead)) {
        events |= POLLIN;
      }
      if (watch.Wants(kPlatformNetworkWrite) && watch.writeArmed) {
        events |= POLLOUT;
      }
      break;
    case PlatformSocketPhase::kIdle:
      break;
  }
  return events;
}

// The events that revents makes reportable now, as a mask; takes nothing
// from the socket.
uint32_t PendingEvents(const Watch& watch, short revents) {
  uint32_t pending = 0;
  switch (watch.phase) {
    case PlatformSocketPhase::kListening:
      if (watch.Wants(kPlatformNetworkAccept) && (revents & POLLIN) != 0) {
        pending |= kPlatformNetworkAccept;
      }
      break;
    case PlatformSocketPhase::kConnecting:
      if (watch.Wants(kPlatformNetworkConnect) && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        pending |= kPlatformNetworkConnect;
      }
      break;
    case PlatformSocketPhase::kConnected: {
      if (watch.closeReported) {
        break;
      }
      if (watch.Wants(kPlatformNetworkRead) && (revents & POLLIN) != 0) {
        // POLLIN also means the end of the stream; only bytes are a read.
        // When the count cannot be read, the handler's receive tells why.
        int bytes = 0;
        if (ioctl(watch.fd, FIONREAD, &bytes) != 0 || bytes > 0) {
          pending |= kPlatformNetworkRead;
        }
      }
      if (watch.Wants(kPlatformNetworkClose) && (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        pending |= kPlatformNetworkClose;
      }
      if (watch.Wants(kPlatformNetworkWrite) && watch.writeArmed && (revents & POLLOUT) != 0) {
        pending |= kPlatformNetworkWrite;
      }
      if (watch.Wants(kPlatformNetworkOutOfBand) && !watch.urgentReported && (revents & POLLPRI) != 0) {
        pending |= kPlatformNetworkOutOfBand;
      }
      break;
    }
    case PlatformSocketPhase::kDatagram:
      // A pending error (an ICMP answer) is taken by the next receive.
      if (watch.Wants(kPlatformNetworkRead) && (revents & (POLLIN | POLLERR)) != 0) {
        pending |= kPlatformNetworkRead;
      }
      if (watch.Wants(kPlatformNetworkWrite) && watch.writeArmed && (revents & POLLOUT) != 0) {
        pending |= kPlatformNetworkWrite;
      }
      break;
    case PlatformSocketPhase::kIdle:
      break;
  }
  return pending;
}

// Takes the socket's pending error (0 when none).
int TakePendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return errno;
  }
  return error;
}

int32_t ToSocketError(int error) { return error == 0 ? kSocketErrorNone : PlatformSocketErrorFromErrno(error); }

}  // namespace

CPlatformSocketWaiter::CPlatformSocketWaiter() : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CPlatformSocketWaiter::~CPlatformSocketWaiter() {
  if (m_wakeFd >= 0) {
    (void)close(m_wakeFd);
  }
}

int32_t CPlatformSocketWaiter::Select(const CPlatformSocket& socket, uint32_t mask) {
  if ((mask & ~kAllEvents) != 0) {
    PlatformSetLastSocketError(kWsaEInval);
    return kWsaEInval;
  }
  if (!socket.IsValid()) {
    PlatformSetLastSocketError(kWsaENotSock);
    return kWsaENotSock;
  }
  if (mask != 0) {
    const int flags = fcntl(socket.m_fd, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && fcntl(socket.m_fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
      const int32_t error = PlatformSocketErrorFromErrno(errno);
      PlatformSetLastSocketError(error);
      return error;
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != socket.m_state) {
    m_state = socket.m_state;
    m_urgentReported = false;
    m_closeReported = false;
    m_writeArmed = false;
  }
  m_mask = mask;
  // As when a socket first connects, a new selection of write reports
  // whether it can send now.
  if ((mask & kPlatformNetworkWrite) != 0) {
    m_writeArmed = true;
  }
  return kSocketErrorNone;
}

void CPlatformSocketWaiter::Deselect() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state.reset();
  m_mask = 0;
}

PlatformNetworkWait CPlatformSocketWaiter::Wait(uint32_t timeoutMs) {
  if (!IsValid()) {
    PlatformSetLastSocketError(kWsaEInval);
    return PlatformNetworkWait::kFailed;
  }
  const bool hasDeadline = timeoutMs != kPlatformInfinite;
  const PlatformSteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Readiness that reports nothing (the end of the stream while read alone
  // is selected, a hang-up nobody asked about) stays ready; it is left out
  // for the rest of this wait so that the wait does not spin on it.
  short ignored = 0;
  bool ignoreSocket = false;
  for (;;) {
    Watch watch;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_state != nullptr) {
        watch = Watch{m_state->fd.load(), m_state->phase.load(), m_mask,
                      m_writeArmed || m_state->sendBlocked.load(), m_urgentReported, m_closeReported};
      }
    }
    const short events = static_cast<short>(RequestedEvents(watch, false) & ~ignored);
    std::array<pollfd, 2> entries = {pollfd{m_wakeFd, POLLIN, 0},
                                     pollfd{(ignoreSocket || events == 0) ? -1 : watch.fd, events, 0}};
    const int result = poll(entries.data(), entries.size(), PlatformPollTimeout(hasDeadline, deadline));
    if (result < 0) {
      if (errno == EINTR) {
        continue;
      }
      PlatformSetLastSocketError(PlatformSocketErrorFromErrno(errno));
      return PlatformNetworkWait::kFailed;
    }
    if (result == 0) {
      // poll's time-out is cut to what an int holds; a longer one goes on.
      if (hasDeadline && std::chrono::steady_clock::now() < deadline) {
        continue;
      }
      return PlatformNetworkWait::kTimedOut;
    }
    const short revents = entries[1].revents;
    if (revents != 0) {
      uint32_t pending = 0;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != nullptr && m_state->fd.load() == watch.fd) {
          pending = PendingEvents(watch, revents);
        }
      }
      if (pending != 0) {
        // Lets NextEvent spare itself the read of an empty wake counter.
        m_wakeSeenClear.store((entries[0].revents & POLLIN) == 0);
        return PlatformNetworkWait::kSignalled;
      }
      if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        ignoreSocket = true;
      } else {
        ignored = static_cast<short>(ignored | revents);
      }
    }
    if ((entries[0].revents & POLLIN) != 0) {
      return PlatformNetworkWait::kWoken;
    }
  }
}

int32_t CPlatformSocketWaiter::NextEvent(PlatformNetworkEvent* out) {
  *out = PlatformNetworkEvent();
  // A Wake after that Wait clears the flag; one racing with the Wait's end
  // stays in the counter and ends the next Wait at once.
  if (IsValid() && !m_wakeSeenClear.exchange(false)) {
    uint64_t count = 0;
    (void)!read(m_wakeFd, &count, sizeof(count));
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  const int fd = m_state != nullptr ? m_state->fd.load() : -1;
  if (fd < 0) {
    PlatformSetLastSocketError(kWsaENotSock);
    return kWsaENotSock;
  }
  const Watch watch{fd, m_state->phase.load(), m_mask, m_writeArmed || m_state->sendBlocked.load(),
                    m_urgentReported, m_closeReported};
  const short events = RequestedEvents(watch, true);
  if (events == 0) {
    return kSocketErrorNone;
  }
  pollfd entry{fd, events, 0};
  int result = 0;
  do {
    result = poll(&entry, 1, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    const int32_t error = PlatformSocketErrorFromErrno(errno);
    PlatformSetLastSocketError(error);
    return error;
  }
  if ((entry.revents & POLLNVAL) != 0) {
    PlatformSetLastSocketError(kWsaENotSock);
    return kWsaENotSock;
  }
  if (watch.phase == PlatformSocketPhase::kConnected && (entry.revents & POLLPRI) == 0) {
    m_urgentReported = false;
  }
  const uint32_t pending = PendingEvents(watch, entry.revents);
  for (const uint32_t event : kPriorityOrder) {
    if ((pending & event) == 0) {
      continue;
    }
    out->event = event;
    switch (event) {
      case kPlatformNetworkConnect: {
        const int error = TakePendingError(fd);
        PlatformSocketPhase connecting = PlatformSocketPhase::kConnecting;
        m_state->phase.compare_exchange_strong(
            connecting, error == 0 ? PlatformSocketPhase::kConnected : PlatformSocketPhase::kIdle);
        if (error == 0 && (m_mask & kPlatformNetworkWrite) != 0) {
          m_writeArmed = true;
        }
        out->error = ToSocketError(error);
        break;
      }
      case kPlatformNetworkClose: {
        m_closeReported = true;
        const int error = TakePendingError(fd);
        out->error = error != 0 ? ToSocketError(error) : m_state->connectionError.load();
        break;
      }
      case kPlatformNetworkWrite:
        m_writeArmed = false;
        m_state->sendBlocked.store(false);
        break;
      case kPlatformNetworkOutOfBand:
        m_urgentReported = true;
        break;
      default:
        break;
    }
    break;
  }
  return kSocketErrorNone;
}

void CPlatformSocketWaiter::Wake() {
  if (!IsValid()) {
    return;
  }
  const uint64_t one = 1;
  // Fails only when the counter is full, and then a wake is set anyway.
  while (write(m_wakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
  m_wakeSeenClear.store(false);
}
