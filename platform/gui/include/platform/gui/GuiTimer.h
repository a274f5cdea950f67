#pragma once
// A periodic or one-shot timer whose ticks run on the GUI thread: the
// hover, tool-tip and animation timers of every window. Enable gives a tick
// at once (after the current handler) and then one per period; enabling an
// enabled timer starts over with one more tick at once. Disable stops the
// ticks to come; a tick that runs finishes. A timer ticks no more once its
// owner is destroyed, and holds a window's state only through its owner.
//
// Thread safety: GUI thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>

class CGuiClock;

class CGuiTimer {
 public:
  static constexpr uint32_t kDefaultPeriodMs = 2000;

  CGuiTimer(QObject* owner, std::function<void()> tick);
  ~CGuiTimer();

  CGuiTimer(const CGuiTimer&) = delete;
  CGuiTimer& operator=(const CGuiTimer&) = delete;

  // The period of the ticks after the first; takes effect with the next tick scheduled.
  void SetPeriod(uint32_t ms) { m_periodMs = ms; }
  [[nodiscard]] uint32_t Period() const { return m_periodMs; }

  void Enable();
  void Disable();
  // True while ticks are to come (a single shot counts until it fired).
  [[nodiscard]] bool IsEnabled() const { return m_enabled; }
  // One tick after ms, then none; replaces any schedule.
  void SingleShot(uint32_t ms);

  // Called by the clock when the scheduled tick falls due.
  void OnDue();

 private:
  friend class CSystemGuiClock;
  friend class CManualGuiClock;

  void ScheduleIn(uint64_t delayMs);
  void DropSchedule();

  QPointer<QObject> m_owner;
  std::function<void()> m_tick;
  uint32_t m_periodMs = kDefaultPeriodMs;
  bool m_enabled = false;
  bool m_singleShot = false;
  // The clock holding this timer's pending tick; cleared by a clock that ends first.
  CGuiClock* m_clock = nullptr;
  // The system clock's timer, a child of the owner so that it dies with it.
  QPointer<QTimer> m_qtimer;
};
