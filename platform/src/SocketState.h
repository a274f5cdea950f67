#pragma once
// What a socket shares with the waiter that selects it: the descriptor, the
// stage of the connection and the facts the waiter cannot see in poll(2)
// (a connect was started, a send had to wait, the peer reset the
// connection). The socket and the waiter each hold it, so that neither
// outlives the other's view of it.
//
// Thread safety: every field is atomic; the socket's calls and the waiter's
// calls may run on different threads.

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

enum class PlatformSocketPhase : int32_t {
  kIdle,        // TCP, neither connecting, connected nor listening
  kListening,   // TCP, listen succeeded
  kConnecting,  // TCP, a non-blocking connect is under way
  kConnected,   // TCP, connected (also after either side shut down)
  kDatagram,    // UDP, always
};

struct PlatformSocketState {
  // The descriptor while the socket is open, -1 once it is closed.
  std::atomic<int> fd{-1};
  std::atomic<PlatformSocketPhase> phase{PlatformSocketPhase::kIdle};
  // A send found the buffer full since the waiter last reported a write.
  std::atomic<bool> sendBlocked{false};
  // The first connection-ending error a receive or send saw (the socket
  // layer's value), so that a close reported afterwards still carries it.
  std::atomic<int32_t> connectionError{0};
};

using PlatformSteadyTime = std::chrono::steady_clock::time_point;

// Milliseconds left until deadline for poll(2): -1 without a deadline, 0 once
// it has passed.
inline int PlatformPollTimeout(bool hasDeadline, PlatformSteadyTime deadline) {
  if (!hasDeadline) {
    return -1;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) {
    return 0;
  }
  return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left);
}
