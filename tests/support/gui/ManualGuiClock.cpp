/*
 * Moves GUI time by hand: scheduled timers wait in an unsorted list, and Advance picks the
 * earliest entry again on each pass. Time is read from the manual platform clock alone, so there
 * is no second count to keep in step.
 */
#include "support/gui/ManualGuiClock.h"

#include <algorithm>

#include "platform/gui/GuiThread.h"
#include "platform/gui/GuiTimer.h"

CManualGuiClock::CManualGuiClock() { PlatformSetClock(&m_platformClock); }

CManualGuiClock::~CManualGuiClock() {
  for (const Entry& entry : m_entries) {
    entry.timer->m_clock = nullptr;
  }
  PlatformSetClock(nullptr);
}

uint64_t CManualGuiClock::NowMs() const { return m_platformClock.GetTickMs(); }

void CManualGuiClock::Schedule(CGuiTimer& timer, uint64_t delayMs) {
  // Scheduling again replaces the old entry, so a timer has at most one pending tick.
  Unschedule(timer);
  m_entries.push_back(Entry{&timer, NowMs() + delayMs, m_nextSequence++});
}

void CManualGuiClock::Unschedule(CGuiTimer& timer) {
  std::erase_if(m_entries, [&timer](const Entry& entry) { return entry.timer == &timer; });
}

void CManualGuiClock::Advance(uint64_t ms) {
  AssertGuiThread();
  const uint64_t target = NowMs() + ms;
  for (;;) {
    auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
      return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.sequence < b.sequence;
    });
    if (next == m_entries.end() || next->dueMs > target) {
      break;
    }
    CGuiTimer* timer = next->timer;
    m_platformClock.AdvanceMs(next->dueMs - NowMs());
    // The entry is removed before OnDue runs, because OnDue may schedule its timer again and
    // change m_entries.
    m_entries.erase(next);
    timer->OnDue();
  }
  m_platformClock.AdvanceMs(target - NowMs());
}
