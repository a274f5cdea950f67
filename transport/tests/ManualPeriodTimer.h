#pragma once
// ManualPeriodTimer<TTimer>: a timer of kind TTimer (CCommSystemTimer or a
// class derived from it) whose periods end only when the test says so, so
// that no test waits for real time. The loop's waits are counted: once the
// n-th wait has begun, every tick before it has ended.
//
// Thread safety: the verbs may be called on any thread; the loop's waits
// run on the timer's thread.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Event.h"

template <typename TTimer>
class ManualPeriodTimer : public TTimer {
 public:
  using TTimer::TTimer;
  // A subclass stops the timer first when its own OnTimer reads its members.
  ~ManualPeriodTimer() override { this->Shutdown(); }

  // Blocks until the loop has begun its n-th wait (counted from 1) and
  // returns the time-out that wait asked for.
  uint32_t AwaitWait(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waitBegan.wait(lock, [&] { return m_timeouts.size() >= n; });
    return m_timeouts[n - 1];
  }
  [[nodiscard]] size_t GetWaitCount() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_timeouts.size();
  }
  // Ends the period the loop waits in (or the next one), without waiting
  // for what follows.
  void EndPeriod() { m_elapse.Set(); }
  // Ends the period and returns once the tick it gives (if the timer is
  // enabled) has run and the next wait began.
  void RunPeriod() {
    const size_t waits = GetWaitCount();
    EndPeriod();
    AwaitWait(waits + 1);
  }

 protected:
  bool WaitForWake(uint32_t timeoutMs) override {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_timeouts.push_back(timeoutMs);
    }
    m_waitBegan.notify_all();
    std::array<CPlatformEvent*, 2> events = {&this->GetWakeEvent(), &m_elapse};
    return PlatformWaitAny(events, kPlatformInfinite) == 0;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_waitBegan;
  std::vector<uint32_t> m_timeouts;
  CPlatformEvent m_elapse{false, false};
};
