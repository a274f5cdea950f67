/*
 * Checks the start, stop and wait cycle of CCommThreadedExecutor with small workers whose Run
 * either loops until told to stop or returns at once. LoopingWorker's body sleeps on an event of
 * its own, so its Stop has to reach into that wait before the base Stop can see the thread end.
 * The tests then compare the worker's atomic counters with what the executor reports about its
 * thread.
 */
#include "transport/CommThreadedExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/Event.h"

namespace {

// A worker that loops until stopped, waiting on its own event, and counts
// what the executor made it do.
class LoopingWorker : public CCommThreadedExecutor {
 public:
  ~LoopingWorker() override { Stop(); }

  bool Stop() override {
    // The flag must fall before the event is set. The other way round, the body could wake, find
    // ShouldRun still true and go back to a wait without time limit.
    ClearRunFlag();
    m_poke.Set();
    return CCommThreadedExecutor::Stop();
  }

  std::atomic<int> runs{0};
  std::atomic<int> runEnds{0};
  std::atomic<uint64_t> lastThreadId{0};
  // Read by Run until the very end: the destructor must stop the thread
  // while it still exists.
  std::string name = "looping worker";

 protected:
  bool Run() override {
    lastThreadId.store(PlatformCurrentThreadId());
    ++runs;
    while (ShouldRun()) {
      (void)m_poke.Wait(kPlatformInfinite);
    }
    return !name.empty();
  }
  bool OnRunEnd() override {
    ++runEnds;
    return true;
  }

 private:
  CPlatformEvent m_poke{false, false};
};

// Regression: construction started the thread, which then called virtual
// operations of the half-built object.
TEST(CommThreadedExecutorTest, ConstructionStartsNoThread) {
  LoopingWorker worker;
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.GetThreadId(), 0u);
  EXPECT_EQ(worker.runs.load(), 0);
}

TEST(CommThreadedExecutorTest, StartRunsTheBodyOnItsOwnThreadUntilStopped) {
  LoopingWorker worker;
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_NE(worker.GetThreadId(), 0u);
  EXPECT_NE(worker.GetThreadId(), PlatformCurrentThreadId());
  EXPECT_FALSE(worker.IsOnWorkerThread());
  EXPECT_TRUE(worker.Stop());
  // Run counts itself before its first look at the run flag, so even a Stop that comes at once
  // finds 1 here.
  EXPECT_EQ(worker.runs.load(), 1);
  EXPECT_EQ(worker.runEnds.load(), 1);
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.GetThreadId(), 0u);
}

TEST(CommThreadedExecutorTest, StartOnARunningWorkerEndsTheOldThreadFirst) {
  LoopingWorker worker;
  ASSERT_TRUE(worker.Start());
  const uint64_t first = worker.lastThreadId.load();
  ASSERT_TRUE(worker.Start());
  // The second Start may return only after the first body has passed OnRunEnd. The count of runs
  // is left until after Stop, because the new thread may not have entered Run yet.
  EXPECT_EQ(worker.runEnds.load(), 1);
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_NE(worker.GetThreadId(), first);
  EXPECT_TRUE(worker.Stop());
  EXPECT_EQ(worker.runs.load(), 2);
  EXPECT_EQ(worker.runEnds.load(), 2);
}

TEST(CommThreadedExecutorTest, StopWithoutThreadIsFalseAndLeavesItReady) {
  LoopingWorker worker;
  EXPECT_FALSE(worker.Stop());
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.Stop());
  EXPECT_FALSE(worker.Stop());
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.Stop());
}

TEST(CommThreadedExecutorTest, WaitForFinishSeesABodyThatEndedByItself) {
  struct OneShot : CCommThreadedExecutor {
    ~OneShot() override { Stop(); }
    bool Run() override { return true; }
  } worker;
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.WaitForFinish());
  EXPECT_TRUE(worker.GetRunResult());
  EXPECT_FALSE(worker.IsRunning());
  // The body's thread is already gone, so there is nothing left to stop.
  EXPECT_FALSE(worker.Stop());
}

TEST(CommThreadedExecutorTest, DestroyingARunningWorkerStopsItFirst) {
  auto worker = std::make_unique<LoopingWorker>();
  ASSERT_TRUE(worker->Start());
  // The check is that reset returns: the body waits without limit, and the destructor calls Stop
  // while m_poke and name still exist.
  worker.reset();
}

}  // namespace
