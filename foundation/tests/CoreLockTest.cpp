#include "foundation/CoreLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/ThreadAnnotations.h"

namespace {

// A one-shot signal between threads.
class CSignal {
 public:
  void Set() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_set = true;
    m_changed.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_changed.wait(guard, [this] { return m_set; });
  }
  // Only for checking that something does NOT happen: a bounded wait that
  // must run out. A pass cannot be caused by a slow machine.
  bool IsSetWithin(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_changed.wait_for(guard, bound, [this] { return m_set; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_set = false;
};

// A second thread that takes the lock, reports it and gives it back.
class CContender {
 public:
  explicit CContender(CCoreLock& lock)
      : m_thread([this, &lock]() QV_NO_THREAD_SAFETY_ANALYSIS {
          lock.Lock();
          m_acquired.Set();
          lock.Unlock();
        }) {}
  ~CContender() {
    if (m_thread.joinable()) m_thread.join();
  }
  bool AcquiredWithin(std::chrono::milliseconds bound) { return m_acquired.IsSetWithin(bound); }
  void Join() {
    m_thread.join();
    m_acquired.Wait();  // set before the thread ended
  }

 private:
  CSignal m_acquired;
  std::thread m_thread;
};

constexpr std::chrono::milliseconds kMustNotHappen{100};

// Unlock from another thread, which owns nothing.
void UnlockFromAnotherThread(CCoreLock& lock) {
  std::thread([&lock]() QV_NO_THREAD_SAFETY_ANALYSIS { lock.Unlock(); }).join();
}

TEST(CoreLockTest, ReEntryCountsAndTheLastUnlockFreesIt) QV_NO_THREAD_SAFETY_ANALYSIS {
  CCoreLock lock;
  lock.Lock();
  lock.Lock();
  lock.Lock();
  lock.Unlock();
  lock.Unlock();
  {
    CContender contender(lock);
    EXPECT_FALSE(contender.AcquiredWithin(kMustNotHappen));  // one level still held
    lock.Unlock();
    contender.Join();
  }
  // The contender left it free: this thread takes it again at once.
  CCoreLockGuard guard(lock);
}

TEST(CoreLockTest, AFourthUnlockChangesNothing) QV_NO_THREAD_SAFETY_ANALYSIS {
  CCoreLock lock;
  for (int i = 0; i < 3; ++i) lock.Lock();
  for (int i = 0; i < 3; ++i) lock.Unlock();
  lock.Unlock();  // of a free lock: ignored
  // One Lock is again worth exactly one Unlock.
  lock.Lock();
  CContender contender(lock);
  EXPECT_FALSE(contender.AcquiredWithin(kMustNotHappen));
  lock.Unlock();
  contender.Join();
}

TEST(CoreLockTest, AnUnlockByANonOwnerChangesNothing) QV_NO_THREAD_SAFETY_ANALYSIS {
  CCoreLock lock;
  lock.Lock();
  UnlockFromAnotherThread(lock);
  CContender contender(lock);
  EXPECT_FALSE(contender.AcquiredWithin(kMustNotHappen));
  UnlockFromAnotherThread(lock);
  EXPECT_FALSE(contender.AcquiredWithin(kMustNotHappen));
  lock.Unlock();
  contender.Join();
}

// Runs TryLock on another thread and gives back what it took.
bool TryLockFromAnotherThread(CCoreLock& lock) {
  bool taken = false;
  std::thread([&lock, &taken]() QV_NO_THREAD_SAFETY_ANALYSIS {
    taken = lock.TryLock();
    if (taken) lock.Unlock();
  }).join();
  return taken;
}

TEST(CoreLockTest, TryLockTakesAFreeLockAndReEntersItsOwn) QV_NO_THREAD_SAFETY_ANALYSIS {
  CCoreLock lock;
  ASSERT_TRUE(lock.TryLock());
  ASSERT_TRUE(lock.TryLock());  // the owner again: one more level
  lock.Unlock();
  EXPECT_FALSE(TryLockFromAnotherThread(lock));  // one level still held
  lock.Unlock();
  EXPECT_TRUE(TryLockFromAnotherThread(lock));
}

TEST(CoreLockTest, TryLockOfABusyLockFailsAtOnceAndHoldsNothing) QV_NO_THREAD_SAFETY_ANALYSIS {
  CCoreLock lock;
  CSignal held;
  CSignal release;
  std::thread owner([&]() QV_NO_THREAD_SAFETY_ANALYSIS {
    CCoreLockGuard guard(lock);
    held.Set();
    release.Wait();
  });
  held.Wait();
  EXPECT_FALSE(lock.TryLock());
  release.Set();
  owner.join();
  // The failed try left no level behind: another thread takes it.
  EXPECT_TRUE(TryLockFromAnotherThread(lock));
}

TEST(CoreLockTest, AnAdoptingGuardReleasesTheLevelTryLockTook) {
  CCoreLock lock;
  {
    ASSERT_TRUE(lock.TryLock());
    CCoreLockGuard guard(lock, CCoreLockAdopt{});
    EXPECT_FALSE(TryLockFromAnotherThread(lock));
  }
  EXPECT_TRUE(TryLockFromAnotherThread(lock));
}

TEST(CoreLockTest, GuardsKeepThreadsApart) {
  CCoreLock lock;
  int64_t counter = 0;  // plain on purpose: a race shows under TSan
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Re-entry within one function is beyond the analysis.
    threads.emplace_back([&lock, &counter]() QV_NO_THREAD_SAFETY_ANALYSIS {
      for (int i = 0; i < 2000; ++i) {
        CCoreLockGuard outer(lock);
        CCoreLockGuard inner(lock);  // re-entry
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 8000);
}

}  // namespace
