#pragma once
// CCommSystemTimer: a worker thread that calls OnTimer periodically while
// the timer is enabled. The transport's socket timers (keep-alive, force
// close, listen restart, accepted-socket clean-up), the context ageing
// timer and the sequence-tracking manager derive from it, as do the
// programs' own timers. A subclass overrides OnTimer, may set another
// period in its constructor (SetPeriod), and its destructor calls Stop()
// (or Shutdown()) first, as for every executor.
//
// Timing: Start runs the thread (disabled); Enable makes the first tick
// follow at once and the next ones one period apart; a wake (Enable, Wake)
// before the period ends counts as its end. Disable stops further ticks but
// lets a running tick finish; WaitForTickDone then waits for it, and once
// both have returned no tick begins. OnTimer
// never runs twice at once and always runs on the timer's own thread, so
// OnTimer may Disable its own timer but must not Stop or destroy it.
//
// Thread safety: Enable, Disable, Wake, SetPeriod and WaitForTickDone may be
// called on any thread; Start, Stop and Shutdown by the owner (see
// CCommThreadedExecutor).

#include <atomic>
#include <cstdint>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Event.h"
#include "transport/CommThreadedExecutor.h"

class CCommSystemTimer : public CCommThreadedExecutor {
 public:
  static constexpr int32_t kDefaultPeriodMs = 2000;

  CCommSystemTimer();
  ~CCommSystemTimer() override;

  // Also wakes the loop, so that stopping does not wait for the period.
  bool Stop() override;

  // Ticks from now on: the first at once, then one every period. Enabling
  // an enabled timer gives one extra immediate tick. Returns true.
  virtual bool Enable();
  // No more ticks; a tick in progress runs to its end. Returns true.
  virtual bool Disable();
  // Disable, then Stop (waits until the loop has ended). Returns true.
  virtual bool Shutdown();

  // Wakes the loop: an enabled timer ticks at once.
  void Wake();

  // When a tick is running: waits without limit for its end and returns
  // true. False at once when no tick is running, and on the timer's own
  // thread (it would wait for itself).
  bool WaitForTickDone();

  [[nodiscard]] bool IsEnabled() const;
  [[nodiscard]] bool IsTicking() const;
  [[nodiscard]] int32_t GetPeriod() const;
  // Milliseconds between ticks, read afresh on every pass; values below 1
  // count as 1.
  void SetPeriod(int32_t periodMs);

 protected:
  // The timer loop; true when at least one tick ran.
  [[nodiscard]] bool Run() override;
  // One tick; the base does nothing.
  virtual void OnTimer();
  // Waits for a wake at most timeoutMs; true when woken, false when the
  // period ran out. Tests override it to run the periods by hand.
  [[nodiscard]] virtual bool WaitForWake(uint32_t timeoutMs);
  // The event that Enable, Wake and Stop set, for such overrides.
  [[nodiscard]] CPlatformEvent& GetWakeEvent();

 private:
  // One tick when the timer is enabled; false when it is not.
  bool Tick();

  std::atomic<int32_t> m_periodMs{kDefaultPeriodMs};
  CPlatformEvent m_wakeEvent{false, false};
  CPlatformEvent m_tickDoneEvent{false, false};
  std::atomic<bool> m_enabled{false};
  mutable CCoreLock m_lock;
  bool m_ticking QV_GUARDED_BY(m_lock) = false;
};
