#pragma once
// The GUI's time: the milliseconds timers count in and the place that
// makes their ticks fall due. The system clock reads the platform clock's
// tick and drives each timer with a precise QTimer; the tests' manual clock
// moves only when told. CGuiTimer takes the environment's clock when it is
// enabled.
//
// Thread safety: GUI thread only.

#include <cstdint>

class CGuiTimer;

class CGuiClock {
 public:
  virtual ~CGuiClock() = default;

  [[nodiscard]] virtual uint64_t NowMs() const = 0;
  // Makes timer's next tick fall due delayMs from now, replacing the one
  // it had; at that time the clock calls timer.OnDue() on the GUI thread.
  virtual void Schedule(CGuiTimer& timer, uint64_t delayMs) = 0;
  // Drops timer's pending tick, if any.
  virtual void Unschedule(CGuiTimer& timer) = 0;
};

class CSystemGuiClock final : public CGuiClock {
 public:
  [[nodiscard]] uint64_t NowMs() const override;
  void Schedule(CGuiTimer& timer, uint64_t delayMs) override;
  void Unschedule(CGuiTimer& timer) override;
};
