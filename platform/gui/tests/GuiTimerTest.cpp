/*
 * Checks when GUI timers tick, using a test clock that moves only as far as each test advances it.
 * A test enables timers, calls Advance, and compares the recorded ticks with exact times relative
 * to its start. Enabling a timer makes a first tick due at once, but that tick is delivered by the
 * next Advance and not by Enable itself.
 */
#include "platform/gui/GuiTimer.h"

#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CoreTime.h"
#include "platform/gui/GuiClock.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// Timers that write "<name>@<ms>" for each tick.
class GuiTimerTest : public testing::Test {
 protected:
  std::unique_ptr<CGuiTimer> MakeTimer(const std::string& name, uint32_t periodMs) {
    auto timer = std::make_unique<CGuiTimer>(&m_owner, [this, name] {
      // Times are relative to the fixture's start because the clock belongs to the shared
      // environment and need not begin at zero.
      m_ticks.push_back(name + "@" + std::to_string(GuiEnvironment().Clock().NowMs() - m_startMs));
      EXPECT_TRUE(IsGuiThread());
    });
    timer->SetPeriod(periodMs);
    return timer;
  }
  void Advance(uint64_t ms) { TestGuiEnvironment().Advance(ms); }

  QObject m_owner;
  std::vector<std::string> m_ticks;
  uint64_t m_startMs = GuiEnvironment().Clock().NowMs();
};

TEST_F(GuiTimerTest, TicksInTimeOrderWithEqualTimesInEnablingOrder) {
  auto a = MakeTimer("A", 500);
  auto b = MakeTimer("B", 30);
  a->Enable();
  b->Enable();
  Advance(100);
  // Both first ticks are due at 0, so the order of the Enable calls decides between them. A's
  // second tick would come at 500, beyond the 100 advanced.
  EXPECT_EQ(m_ticks, (std::vector<std::string>{"A@0", "B@0", "B@30", "B@60", "B@90"}));
}

TEST_F(GuiTimerTest, TimerDisabledInItsOwnTickTicksNoMore) {
  // Declared before its callback is made, so that the callback can reach the timer through the
  // captured reference.
  std::unique_ptr<CGuiTimer> timer;
  int ticks = 0;
  timer = std::make_unique<CGuiTimer>(&m_owner, [&] {
    ++ticks;
    timer->Disable();
  });
  timer->SetPeriod(10);
  timer->Enable();
  Advance(100);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer->IsEnabled());
}

TEST_F(GuiTimerTest, EnablingAnEnabledTimerGivesOneExtraTickAtOnce) {
  auto timer = MakeTimer("T", 100);
  timer->Enable();
  Advance(50);
  timer->Enable();
  // Advancing by 0 delivers the tick that is already due without moving the clock. The second
  // Enable also restarts the period, so the next tick comes at 50 + 100 = 150 and not at 100.
  Advance(0);
  Advance(100);
  EXPECT_EQ(m_ticks, (std::vector<std::string>{"T@0", "T@50", "T@150"}));
}

TEST_F(GuiTimerTest, TimerEnabledDuringAnAdvanceTicksInIt) {
  auto second = MakeTimer("second", 40);
  auto first = std::make_unique<CGuiTimer>(&m_owner, [&] { second->Enable(); });
  first->SingleShot(20);
  Advance(70);
  // The second timer starts at 20, inside the running Advance, and ticks again at 20 + 40 = 60.
  // Its next tick at 100 lies past the 70 advanced.
  EXPECT_EQ(m_ticks, (std::vector<std::string>{"second@20", "second@60"}));
  EXPECT_FALSE(first->IsEnabled());
}

TEST_F(GuiTimerTest, TimerOfADestroyedOwnerNeverTicks) {
  auto owner = std::make_unique<QObject>();
  int ticks = 0;
  CGuiTimer timer(owner.get(), [&ticks] { ++ticks; });
  timer.SetPeriod(10);
  timer.Enable();
  // The timer object outlives its owner here, and the tick made due by Enable is still pending; it
  // must be dropped too.
  owner.reset();
  Advance(100);
  EXPECT_EQ(ticks, 0);
}

TEST_F(GuiTimerTest, SingleShotTicksOnceAfterItsDelay) {
  auto timer = MakeTimer("S", 10);
  // The delay of 25 replaces the period of 10 set by MakeTimer, and the period does not bring
  // further ticks afterwards.
  timer->SingleShot(25);
  Advance(24);
  EXPECT_TRUE(m_ticks.empty());
  Advance(100);
  EXPECT_EQ(m_ticks, (std::vector<std::string>{"S@25"}));
}

TEST_F(GuiTimerTest, FileTimeMovesByTheAdvancedMilliseconds) {
  const QVFileTime before = GetCurrentUtcFileTime();
  Advance(1234);
  EXPECT_EQ(GetCurrentUtcFileTime() - before, 1234u * kFileTimeTicksPerMs);
}

}  // namespace
