#include "transport/CommSystemTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ManualPeriodTimer.h"
#include "platform/Event.h"

namespace {

// A timer whose periods end only when the test says so (EndPeriod), so
// no test waits for real time. Each tick can be held until released.
class ManualTimer : public ManualPeriodTimer<CCommSystemTimer> {
 public:
  explicit ManualTimer(int32_t periodMs = kDefaultPeriodMs) {
    if (periodMs != kDefaultPeriodMs) SetPeriod(periodMs);
  }
  ~ManualTimer() override {
    destroying.Set();
    Stop();
  }

  void AwaitTick() { EXPECT_TRUE(tickBegan.Wait(kPlatformInfinite)); }

  std::atomic<int> ticks{0};
  std::atomic<bool> holdTicks{false};
  std::atomic<bool> tickEnded{false};
  CPlatformEvent tickBegan{false, false};
  CPlatformEvent releaseTick{false, false};
  CPlatformEvent destroying{true, false};
  // A held tick, once released, records here whether the timer's
  // destruction had already finished (it must not have).
  std::atomic<bool>* destroyed = nullptr;
  std::atomic<bool>* destroyedDuringTick = nullptr;

 protected:
  void OnTimer() override {
    tickEnded.store(false);
    ++ticks;
    tickBegan.Set();
    if (holdTicks.load()) {
      (void)releaseTick.Wait(kPlatformInfinite);
      if (destroyed != nullptr && destroyed->load()) destroyedDuringTick->store(true);
    }
    tickEnded.store(true);
  }
};

TEST(CommSystemTimerTest, DisabledTimerWaitsWithoutTicking) {
  ManualTimer timer;
  ASSERT_TRUE(timer.Start());
  EXPECT_EQ(timer.AwaitWait(1), 2000u);
  timer.EndPeriod();
  EXPECT_EQ(timer.AwaitWait(2), 2000u);
  EXPECT_EQ(timer.ticks.load(), 0);
  EXPECT_FALSE(timer.IsEnabled());
}

TEST(CommSystemTimerTest, FirstTickComesAtOnceThenOnePerPeriod) {
  ManualTimer timer;
  ASSERT_TRUE(timer.Start());
  timer.AwaitWait(1);
  ASSERT_TRUE(timer.Enable());
  timer.AwaitTick();
  EXPECT_EQ(timer.AwaitWait(2), 2000u);
  EXPECT_EQ(timer.ticks.load(), 1);
  timer.EndPeriod();
  timer.AwaitTick();
  timer.AwaitWait(3);
  EXPECT_EQ(timer.ticks.load(), 2);
  // Enabling an enabled timer gives one extra tick at once.
  ASSERT_TRUE(timer.Enable());
  timer.AwaitTick();
  timer.AwaitWait(4);
  EXPECT_EQ(timer.ticks.load(), 3);
}

TEST(CommSystemTimerTest, EnableBeforeStartTicksAsSoonAsItRuns) {
  ManualTimer timer;
  ASSERT_TRUE(timer.Enable());
  ASSERT_TRUE(timer.Start());
  timer.AwaitTick();
  EXPECT_EQ(timer.ticks.load(), 1);
}

TEST(CommSystemTimerTest, PeriodSetByTheSubclassRulesFromTheFirstWait) {
  ManualTimer timer(5000);
  ASSERT_TRUE(timer.Start());
  EXPECT_EQ(timer.AwaitWait(1), 5000u);
  ASSERT_TRUE(timer.Enable());
  timer.AwaitTick();
  EXPECT_EQ(timer.AwaitWait(2), 5000u);
  timer.SetPeriod(300);
  timer.EndPeriod();
  timer.AwaitTick();
  EXPECT_EQ(timer.AwaitWait(3), 300u);
}

TEST(CommSystemTimerTest, DisableDuringATickLetsItFinish) {
  ManualTimer timer;
  timer.holdTicks.store(true);
  ASSERT_TRUE(timer.Start());
  ASSERT_TRUE(timer.Enable());
  timer.AwaitTick();
  ASSERT_TRUE(timer.Disable());
  EXPECT_TRUE(timer.IsTicking());
  EXPECT_FALSE(timer.tickEnded.load());
  std::atomic<bool> endedWhenDone{false};
  std::thread waiter([&] {
    timer.WaitForTickDone();
    endedWhenDone.store(timer.tickEnded.load());
  });
  timer.releaseTick.Set();
  waiter.join();
  // Whether the waiter came before or after the release, it returned only
  // once the tick had ended.
  EXPECT_TRUE(endedWhenDone.load());
  EXPECT_FALSE(timer.IsTicking());
  EXPECT_FALSE(timer.WaitForTickDone());
  timer.AwaitWait(2);
  timer.EndPeriod();
  timer.AwaitWait(3);
  EXPECT_EQ(timer.ticks.load(), 1);
}

TEST(CommSystemTimerTest, DestroyingATimerDuringATickWaitsForIt) {
  auto timer = std::make_unique<ManualTimer>();
  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroyedDuringTick{false};
  timer->destroyed = &destroyed;
  timer->destroyedDuringTick = &destroyedDuringTick;
  timer->holdTicks.store(true);
  ASSERT_TRUE(timer->Start());
  ASSERT_TRUE(timer->Enable());
  timer->AwaitTick();
  ManualTimer* raw = timer.get();
  std::thread destroyer([&] {
    timer.reset();
    destroyed.store(true);
  });
  EXPECT_TRUE(raw->destroying.Wait(kPlatformInfinite));
  // The destructor is under way; the held tick still reads the timer after
  // its release.
  raw->releaseTick.Set();
  destroyer.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_FALSE(destroyedDuringTick.load());
}

TEST(CommSystemTimerTest, ShutdownEndsTheLoopAndAllowsARestart) {
  ManualTimer timer;
  ASSERT_TRUE(timer.Start());
  ASSERT_TRUE(timer.Enable());
  timer.AwaitTick();
  ASSERT_TRUE(timer.Shutdown());
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_FALSE(timer.IsEnabled());
  ASSERT_TRUE(timer.Start());
  ASSERT_TRUE(timer.Enable());
  timer.AwaitTick();
  EXPECT_EQ(timer.ticks.load(), 2);
}

}  // namespace
