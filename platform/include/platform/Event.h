#pragma once
// A signalled/unsignalled event in the manner of the system's Win32 events:
// manual-reset events stay set until reset and release every waiter; an
// automatic-reset event releases exactly one waiter per Set and resets itself.
// The lock's release event, the executors' started/finished events and the
// timers' wake events are built on it. PlatformWaitAny lets a worker wait on
// several events at once (its stop event and its work event).
// Not for counting: a Set on an event that is already set changes nothing.
//
// Thread safety: every operation may run on any thread at the same time. An
// event must outlive every wait on it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

// A time-out that never ends.
inline constexpr uint32_t kPlatformInfinite = 0xFFFFFFFFu;

// The most events one PlatformWaitAny may wait on.
inline constexpr size_t kPlatformMaxWaitEvents = 64;

struct PlatformEventWaiter;

class CPlatformEvent {
 public:
  CPlatformEvent(bool manualReset, bool initiallySet);
  ~CPlatformEvent();

  CPlatformEvent(const CPlatformEvent&) = delete;
  CPlatformEvent& operator=(const CPlatformEvent&) = delete;

  // Sets the event. A manual event releases every thread waiting at this
  // moment, even when it is reset before they run; an automatic event stays
  // set until one waiter takes it.
  void Set();

  // Clears the event.
  void Reset();

  // Waits at most timeoutMs milliseconds (kPlatformInfinite: without limit,
  // 0: only tests). True when the event was set (an automatic event is then
  // reset by this wait), false on time-out.
  [[nodiscard]] bool Wait(uint32_t timeoutMs);

 private:
  friend int32_t PlatformWaitAny(std::span<CPlatformEvent* const> events, uint32_t timeoutMs);

  // REQUIRES: m_mutex held. Takes the signal when the event is set, or when
  // a manual event was set since seenSetCount was read.
  bool TakeLocked(uint64_t seenSetCount);

  const bool m_manualReset;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // The fields below are guarded by m_mutex.
  bool m_set;
  // Number of Set calls so far; lets a manual event's waiters see a Set that
  // a Reset has already undone.
  uint64_t m_setCount = 0;
  // PlatformWaitAny callers currently waiting on this event.
  std::vector<PlatformEventWaiter*> m_waiters;
};

// Waits until one of events is set, at most timeoutMs milliseconds. Returns
// the index of the set event (the lowest one when several are set; an
// automatic one is reset by this wait) or -1 on time-out or an empty span.
// REQUIRES: every pointer is valid, at most kPlatformMaxWaitEvents events,
// none of them twice.
[[nodiscard]] int32_t PlatformWaitAny(std::span<CPlatformEvent* const> events, uint32_t timeoutMs);
