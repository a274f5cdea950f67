#pragma once
// CScopedTestClock: a process clock that a test moves by hand, installed for
// the scope of the object and replaced by the clock it found when it ends,
// so that the code a test drives (timers, the storage engine's time stamps,
// log-in proofs) reads the time the test sets.
//
// Thread safety: make and destroy it on one thread, and only once every
// thread that reads the process clock through it has stopped (destroy it
// after the servers it clocks). AdvanceMs and reading the time are safe from
// any thread.

#include <cstdint>

#include "platform/Clock.h"

class CScopedTestClock {
 public:
  explicit CScopedTestClock(QVFileTime systemFileTime = PlatformGetSystemFileTime(), uint64_t tickMs = 1000)
      : m_previous(&PlatformGetClock()), m_clock(systemFileTime, tickMs) {
    PlatformSetClock(&m_clock);
  }
  ~CScopedTestClock() { PlatformSetClock(m_previous); }
  CScopedTestClock(const CScopedTestClock&) = delete;
  CScopedTestClock& operator=(const CScopedTestClock&) = delete;

  // Moves the system time and the tick forward together.
  void AdvanceMs(uint64_t ms) { m_clock.AdvanceMs(ms); }
  void AdvanceSeconds(uint64_t seconds) { m_clock.AdvanceMs(seconds * 1000); }
  [[nodiscard]] QVFileTime GetSystemFileTime() const { return m_clock.GetSystemFileTime(); }
  [[nodiscard]] CPlatformManualClock& GetClock() { return m_clock; }

 private:
  CPlatformClock* m_previous;
  CPlatformManualClock m_clock;
};
