// CServiceWorkQueue: jobs run on its workers, due ones before held ones,
// the queue refuses what does not fit, and a stop drops what did not run.

#include "dataserver/shell/ServiceWorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/Event.h"

namespace {

constexpr uint32_t kBoundMs = 120000;
// Far beyond any test's life: a job held this long never runs here.
constexpr uint64_t kHeldMs = 24ULL * 3600 * 1000;

class ServiceWorkQueueTest : public ::testing::Test {
 protected:
  // A job that waits for the gate, so that the test decides when it ends.
  CServiceWorkQueue::Job Blocked() {
    return [this] {
      m_entered.Set();
      (void)m_gate.Wait(kBoundMs);
    };
  }
  CServiceWorkQueue::Job Record(int value) {
    return [this, value] {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_order.push_back(value);
      if (m_order.size() == m_expected) m_done.Set();
    };
  }

  CPlatformEvent m_gate{true, false};
  CPlatformEvent m_entered{false, false};
  CPlatformEvent m_done{true, false};
  std::mutex m_mutex;
  std::vector<int> m_order;
  size_t m_expected = 0;
};

TEST_F(ServiceWorkQueueTest, AHeldJobLetsTheJobsBehindItRunFirstInTheirOrder) {
  CServiceWorkQueue queue(1, 16);
  ASSERT_TRUE(queue.Start());
  ASSERT_TRUE(queue.Submit(Blocked()));
  ASSERT_TRUE(m_entered.Wait(kBoundMs));
  std::atomic<int> dropped{0};
  ASSERT_TRUE(queue.Submit(Record(99), kHeldMs, [&dropped] { ++dropped; }));
  m_expected = 3;
  for (int value : {1, 2, 3}) ASSERT_TRUE(queue.Submit(Record(value)));
  m_gate.Set();
  ASSERT_TRUE(m_done.Wait(kBoundMs));
  queue.Stop();
  EXPECT_EQ(m_order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(dropped.load(), 1);
}

TEST_F(ServiceWorkQueueTest, JobsRunSideBySideUpToTheWorkerCount) {
  constexpr uint32_t kWorkers = 4;
  CServiceWorkQueue queue(kWorkers, 64);
  ASSERT_TRUE(queue.Start());
  std::atomic<uint32_t> started{0};
  CPlatformEvent allStarted{true, false};
  for (uint32_t i = 0; i < 3 * kWorkers; ++i) {
    ASSERT_TRUE(queue.Submit([&] {
      if (++started == kWorkers) allStarted.Set();
      (void)m_gate.Wait(kBoundMs);
    }));
  }
  ASSERT_TRUE(allStarted.Wait(kBoundMs));
  m_gate.Set();
  queue.Stop();
  EXPECT_EQ(queue.GetMostRunning(), kWorkers);
}

TEST_F(ServiceWorkQueueTest, AFullQueueRefusesATrySubmitAndAStoppedOneEverything) {
  CServiceWorkQueue queue(1, 2);
  EXPECT_FALSE(queue.Submit(Record(0)));
  ASSERT_TRUE(queue.Start());
  ASSERT_TRUE(queue.Submit(Blocked()));
  ASSERT_TRUE(m_entered.Wait(kBoundMs));
  std::atomic<int> dropped{0};
  const auto drop = [&dropped] { ++dropped; };
  EXPECT_TRUE(queue.TrySubmit(Record(1), 0, drop));
  EXPECT_TRUE(queue.TrySubmit(Record(2), 0, drop));
  EXPECT_FALSE(queue.TrySubmit(Record(3), 0, drop));
  EXPECT_EQ(queue.GetQueuedCount(), 2U);
  m_gate.Set();
  queue.Stop();
  EXPECT_FALSE(queue.Submit(Record(4)));
  // Each job either ran or was dropped; the refused one neither.
  EXPECT_EQ(m_order.size() + static_cast<size_t>(dropped.load()), 2U);
}

}  // namespace
