/*
 * Exercises CPlatformThread through its life: start, join, restart, move, destruction and stack
 * size, plus the thread id function. Bodies leave their results in atomics or signal an event, and
 * the tests read them once the thread is joined or the event is set. Where a test must inspect or
 * hand over the thread object first, an event holds the body back, so those checks do not depend
 * on timing.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/Event.h"

namespace {

TEST(PlatformThread, RunsNothingUntilStartedAndRunsTheBodyOnce) {
  std::atomic<int> runs{0};
  CPlatformThread thread;
  EXPECT_FALSE(thread.IsJoinable());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.Join());

  CPlatformEvent proceed(true, false);
  // The body blocks on proceed, so the thread is still running while the checks below are made; a
  // body free to finish could make IsRunning false before it is asked.
  ASSERT_TRUE(thread.Start([&] {
    ASSERT_TRUE(proceed.Wait(kPlatformInfinite));
    runs.fetch_add(1);
  }));
  EXPECT_TRUE(thread.IsJoinable());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.Start([] {}));  // not joined yet

  proceed.Set();
  ASSERT_TRUE(thread.Join());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.IsJoinable());
  EXPECT_FALSE(thread.Join());

  // A joined thread object starts again.
  ASSERT_TRUE(thread.Start([&] { runs.fetch_add(1); }));
  ASSERT_TRUE(thread.Join());
  EXPECT_EQ(runs.load(), 2);

  EXPECT_FALSE(thread.Start(nullptr));
}

// The owner pattern the executors follow: build fully, then start.
class CCounterWorker {
 public:
  CCounterWorker() : m_base(40) {}
  [[nodiscard]] bool Start() {
    return m_thread.Start([this] { m_result.store(m_base + 2); });
  }
  [[nodiscard]] bool Join() { return m_thread.Join(); }
  [[nodiscard]] int Result() const { return m_result.load(); }

 private:
  int m_base;
  std::atomic<int> m_result{0};
  // Declared last, so it is destroyed first: its destructor joins the body while m_base and
  // m_result still exist.
  CPlatformThread m_thread;
};

TEST(PlatformThread, OwnerStartsAfterItIsBuilt) {
  CCounterWorker worker;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(worker.Join());
  EXPECT_EQ(worker.Result(), 42);
}

TEST(PlatformThread, DestructorJoinsARunningThread) {
  std::atomic<bool> finished{false};
  CPlatformEvent proceed(true, false);
  {
    CPlatformThread thread;
    ASSERT_TRUE(thread.Start([&] {
      ASSERT_TRUE(proceed.Wait(kPlatformInfinite));
      finished.store(true);
    }));
    // Must come before the scope ends: the destructor waits for the body, which waits for this
    // event.
    proceed.Set();
  }
  EXPECT_TRUE(finished.load());
}

TEST(PlatformThread, MovedThreadIsJoinedByItsNewOwner) {
  std::atomic<bool> finished{false};
  CPlatformThread first;
  ASSERT_TRUE(first.Start([&] { finished.store(true); }));
  CPlatformThread second(std::move(first));
  EXPECT_FALSE(first.IsJoinable());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(second.IsJoinable());
  ASSERT_TRUE(second.Join());
  EXPECT_TRUE(finished.load());
}

TEST(PlatformThread, AThreadMayDestroyItsOwnThreadObject) {
  CPlatformEvent done(true, false);
  CPlatformEvent handedOver(true, false);
  auto owned = std::make_unique<CPlatformThread>();
  CPlatformThread* raw = owned.get();
  std::unique_ptr<CPlatformThread> holder;
  ASSERT_TRUE(raw->Start([&] {
    // Orders the move into holder before the body's use of it; without this wait the body could
    // find holder still empty.
    ASSERT_TRUE(handedOver.Wait(kPlatformInfinite));
    EXPECT_FALSE(holder->Join());  // cannot wait for itself
    holder.reset();                // detaches instead of waiting
    done.Set();
  }));
  holder = std::move(owned);
  handedOver.Set();
  EXPECT_TRUE(done.Wait(kPlatformInfinite));
}

TEST(PlatformThread, LargerStackSizeIsUsable) {
  constexpr size_t kUse = 768 * 1024;
  CPlatformThread thread;
  thread.SetStackSize(2 * 1024 * 1024);
  std::atomic<int> last{0};
  ASSERT_TRUE(thread.Start([&] {
    // More than the default stack holds; every page is touched.
    char block[kUse];
    // Stores through a volatile pointer cannot be optimised away. The step of 512 is smaller than
    // a page, and the last index written is 786432 - 512 = 785920, the one read back below.
    volatile char* touch = block;
    for (size_t i = 0; i < kUse; i += 512) {
      touch[i] = 7;
    }
    last.store(touch[kUse - 512]);
  }));
  ASSERT_TRUE(thread.Join());
  EXPECT_EQ(last.load(), 7);
}

TEST(PlatformThread, CurrentThreadIdIsNonZeroStableAndDistinct) {
  const uint64_t mine = PlatformCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(PlatformCurrentThreadId(), mine);

  std::atomic<uint64_t> theirs{0};
  CPlatformThread thread;
  ASSERT_TRUE(thread.Start([&] { theirs.store(PlatformCurrentThreadId()); }));
  ASSERT_TRUE(thread.Join());
  EXPECT_NE(theirs.load(), 0u);
  EXPECT_NE(theirs.load(), mine);
}

}  // namespace
