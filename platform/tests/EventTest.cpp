/*
 * Checks that an event set once releases the right number of waiting threads, alone or through a
 * wait on several events. An automatic event is cleared by the wait it releases; a manual one
 * stays set until it is reset. The tests do not sleep: atomic counters, further events and joins
 * tell when a thread has got somewhere. A Set that comes before the thread waits is kept, so the
 * order in which threads start does not matter.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/Thread.h"

namespace {

// A thread that waits once on an event and counts whether it was released.
class CWaiter {
 public:
  // Borrows the event, which must outlive this object and its thread.
  explicit CWaiter(CPlatformEvent* event) : m_event(event) {}

  // The thread uses this object's members, so the object must stay in place until Join.
  void Start() {
    ASSERT_TRUE(m_thread.Start([this] {
      if (m_event->Wait(kPlatformInfinite)) {
        m_releases.fetch_add(1);
      }
    }));
  }
  [[nodiscard]] bool Join() { return m_thread.Join(); }
  [[nodiscard]] int Releases() const { return m_releases.load(); }

 private:
  CPlatformEvent* m_event;
  std::atomic<int> m_releases{0};
  CPlatformThread m_thread;  // last: joined before the counter goes
};

TEST(PlatformEvent, AutomaticEventReleasesOneWaiterPerSetAndResets) {
  CPlatformEvent event(false, false);
  CPlatformEvent anyReleased(false, false);
  std::atomic<int> releases{0};
  CPlatformThread first;
  CPlatformThread second;
  // Counts before it signals, so whoever sees anyReleased set also sees the new count.
  const auto waitOnce = [&] {
    ASSERT_TRUE(event.Wait(kPlatformInfinite));
    releases.fetch_add(1);
    anyReleased.Set();
  };
  ASSERT_TRUE(first.Start(waitOnce));
  ASSERT_TRUE(second.Start(waitOnce));

  event.Set();
  ASSERT_TRUE(anyReleased.Wait(kPlatformInfinite));
  // The one Set was taken by one waiter, so the event is clear again.
  EXPECT_FALSE(event.Wait(0));
  EXPECT_EQ(releases.load(), 1);

  // Releases the thread still waiting. The joins then prove that both came through, whichever was
  // first.
  event.Set();
  ASSERT_TRUE(first.Join());
  ASSERT_TRUE(second.Join());
  EXPECT_EQ(releases.load(), 2);
  EXPECT_FALSE(event.Wait(0));
}

TEST(PlatformEvent, ManualEventReleasesEveryWaiterAndStaysSet) {
  CPlatformEvent event(true, false);
  CWaiter first(&event);
  CWaiter second(&event);
  first.Start();
  second.Start();

  event.Set();
  ASSERT_TRUE(first.Join());
  ASSERT_TRUE(second.Join());
  EXPECT_EQ(first.Releases(), 1);
  EXPECT_EQ(second.Releases(), 1);
  // Asked twice, since a wait that cleared the event would pass the first time only.
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));

  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  // Goes through a wait that really times out, not just the immediate test of a zero timeout.
  EXPECT_FALSE(event.Wait(1));
}

TEST(PlatformEvent, InitiallySetEvents) {
  CPlatformEvent automatic(false, true);
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));

  CPlatformEvent manual(true, true);
  EXPECT_TRUE(manual.Wait(kPlatformInfinite));
  EXPECT_TRUE(manual.Wait(0));
}

TEST(PlatformEvent, WaitAnyGivesTheLowestSetIndexAndTakesAutomaticEvents) {
  CPlatformEvent stop(true, false);
  CPlatformEvent work(false, false);
  CPlatformEvent* const events[] = {&stop, &work};

  // Nothing is set, so both an immediate look and a short wait give -1.
  EXPECT_EQ(PlatformWaitAny(events, 0), -1);
  EXPECT_EQ(PlatformWaitAny(events, 1), -1);

  work.Set();
  EXPECT_EQ(PlatformWaitAny(events, kPlatformInfinite), 1);
  EXPECT_EQ(PlatformWaitAny(events, 0), -1);  // the automatic event was taken

  work.Set();
  stop.Set();
  // Both are set and index 0 wins. The wait takes only the event it reports, so work keeps its
  // signal for the later call.
  EXPECT_EQ(PlatformWaitAny(events, 0), 0);
  EXPECT_EQ(PlatformWaitAny(events, 0), 0);  // the manual event stays set
  stop.Reset();
  EXPECT_EQ(PlatformWaitAny(events, 0), 1);  // work was still set

  // An empty list gives -1 at once with a zero timeout.
  EXPECT_EQ(PlatformWaitAny({}, 0), -1);
}

TEST(PlatformEvent, WaitAnyWakesWhenAnotherThreadSets) {
  CPlatformEvent stop(true, false);
  CPlatformEvent work(false, false);
  CPlatformEvent handled(false, false);
  std::atomic<int> workDone{0};
  CPlatformThread worker;
  ASSERT_TRUE(worker.Start([&] {
    CPlatformEvent* const events[] = {&stop, &work};
    // Index 1 is work. The manual stop has index 0, so it ends the loop even if work is set as
    // well.
    while (PlatformWaitAny(events, kPlatformInfinite) == 1) {
      workDone.fetch_add(1);
      handled.Set();
    }
  }));

  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    work.Set();
    // Waits for each round before the next Set; two Sets in a row on an automatic event could
    // merge into one and lose a count.
    ASSERT_TRUE(handled.Wait(kPlatformInfinite));
    EXPECT_EQ(workDone.load(), i);
  }
  stop.Set();
  ASSERT_TRUE(worker.Join());
  EXPECT_EQ(workDone.load(), 3);
}

// One thread waits on the event alone, the other on a list where it has index 1; other is never
// set. Either may win the first Set, but not both, and the second Set frees the one left.
TEST(PlatformEvent, OneSetReachesOnlyOneOfAPlainAndAWaitAnyWaiter) {
  CPlatformEvent event(false, false);
  CPlatformEvent other(false, false);
  CPlatformEvent released(false, false);
  std::atomic<int> releases{0};
  CPlatformThread plain;
  CPlatformThread any;
  ASSERT_TRUE(plain.Start([&] {
    if (event.Wait(kPlatformInfinite)) {
      releases.fetch_add(1);
      released.Set();
    }
  }));
  ASSERT_TRUE(any.Start([&] {
    CPlatformEvent* const events[] = {&other, &event};
    if (PlatformWaitAny(events, kPlatformInfinite) == 1) {
      releases.fetch_add(1);
      released.Set();
    }
  }));

  event.Set();
  ASSERT_TRUE(released.Wait(kPlatformInfinite));
  EXPECT_FALSE(event.Wait(0));
  EXPECT_EQ(releases.load(), 1);

  event.Set();
  ASSERT_TRUE(plain.Join());
  ASSERT_TRUE(any.Join());
  EXPECT_EQ(releases.load(), 2);
}

}  // namespace
