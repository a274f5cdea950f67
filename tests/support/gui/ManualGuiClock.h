#pragma once
// The tests' GUI clock: time stands until Advance moves it, and Advance
// runs on the GUI thread every tick that falls due up to the new time, in
// time order, ticks that fall due during the advance included (equal times
// in the order their timers were scheduled). It installs a manual platform
// clock, so that tick and FILETIME readers move with it.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <vector>

#include "platform/Clock.h"
#include "platform/gui/GuiClock.h"

class CManualGuiClock final : public CGuiClock {
 public:
  CManualGuiClock();
  ~CManualGuiClock() override;

  CManualGuiClock(const CManualGuiClock&) = delete;
  CManualGuiClock& operator=(const CManualGuiClock&) = delete;

  [[nodiscard]] uint64_t NowMs() const override;
  void Schedule(CGuiTimer& timer, uint64_t delayMs) override;
  void Unschedule(CGuiTimer& timer) override;

  void Advance(uint64_t ms);
  [[nodiscard]] size_t PendingTicks() const { return m_entries.size(); }

 private:
  struct Entry {
    CGuiTimer* timer;
    uint64_t dueMs;
    uint64_t sequence;
  };

  CPlatformManualClock m_platformClock;
  std::vector<Entry> m_entries;
  uint64_t m_nextSequence = 0;
};
