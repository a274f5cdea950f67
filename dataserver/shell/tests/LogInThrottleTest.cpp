// CLogInThrottle's decisions at times the test chooses.

#include "dataserver/shell/LogInThrottle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Times are plain millisecond arguments, so the tests neither sleep nor read a clock.
constexpr uint64_t kStart = 1000000;

// Holds a throttle with the default policy. The tests take their limits from m_policy instead of
// fixed numbers, so they follow a change of the defaults.
class LogInThrottleTest : public ::testing::Test {
 protected:
  // count failures of name from address on connection, all at nowMs.
  void Fail(const std::string& name, const std::string& address, int count, uint64_t nowMs = kStart,
            int64_t connection = 1) {
    for (int i = 0; i < count; ++i) (void)m_throttle.RecordFailure(name, address, connection, nowMs);
  }

  CLogInThrottle m_throttle{LogInThrottlePolicy{}};
  // Has to be declared after m_throttle, since members are initialised in the order of their
  // declaration and this one refers into it.
  const LogInThrottlePolicy& m_policy = m_throttle.GetPolicy();
};

// Past the free failures the wait doubles each time: once, twice, then four times the first delay.
// Forty failures past them would mean 2^39 times that delay, so the last case shows the cap.
TEST_F(LogInThrottleTest, TheWaitGrowsFromTheFirstDelayAfterTheFreeFailuresUpToTheCap) {
  const struct {
    uint32_t failures;
    uint64_t delay;
  } cases[] = {
      {0, 0},
      {m_policy.freeFailures, 0},
      {m_policy.freeFailures + 1, m_policy.firstDelayMs},
      {m_policy.freeFailures + 2, 2 * m_policy.firstDelayMs},
      {m_policy.freeFailures + 3, 4 * m_policy.firstDelayMs},
      {m_policy.freeFailures + 40, m_policy.maxDelayMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    EXPECT_EQ(m_throttle.DelayAfter(c.failures), c.delay);
  }
}

// Name and address each carry the count, so a match on either one is enough to wait.
TEST_F(LogInThrottleTest, AWaitHoldsOnlyItsNameAndItsAddress) {
  Fail("mallory-target", "127.0.0.9", static_cast<int>(m_policy.freeFailures) + 2);
  // Two failures past the free ones reach the second step of the doubling.
  const uint64_t wait = 2 * m_policy.firstDelayMs;
  EXPECT_EQ(m_throttle.GetDelayMs("mallory-target", "127.0.0.5", kStart), wait);
  // Names match without regard to upper and lower case.
  EXPECT_EQ(m_throttle.GetDelayMs("MALLORY-TARGET", "127.0.0.5", kStart), wait);
  EXPECT_EQ(m_throttle.GetDelayMs("alice", "127.0.0.9", kStart), wait);
  // Another user from another address never waits for the flood.
  EXPECT_EQ(m_throttle.GetDelayMs("alice", "127.0.0.5", kStart), 0U);
  // The wait runs down with time and is over at its end: nobody is locked out.
  EXPECT_EQ(m_throttle.GetDelayMs("mallory-target", "127.0.0.5", kStart + wait / 2), wait - wait / 2);
  EXPECT_EQ(m_throttle.GetDelayMs("mallory-target", "127.0.0.9", kStart + wait), 0U);
  // Three queries at kStart and the one half way through had to wait; the two that returned 0 are
  // not counted.
  EXPECT_EQ(m_throttle.GetCounters().delayed, 4U);
}

TEST_F(LogInThrottleTest, ASuccessForgetsTheNameTheAddressAndTheConnection) {
  Fail("bob", "127.0.0.3", 10);
  // Shows that ten failures are more than the free ones; otherwise the zeros below would prove
  // nothing.
  ASSERT_GT(m_throttle.GetDelayMs("bob", "127.0.0.4", kStart), 0U);
  m_throttle.RecordSuccess("Bob", "127.0.0.3", 1);
  EXPECT_EQ(m_throttle.GetDelayMs("bob", "127.0.0.4", kStart), 0U);
  // carol has never failed, so a wait here could come only from the address.
  EXPECT_EQ(m_throttle.GetDelayMs("carol", "127.0.0.3", kStart), 0U);
  EXPECT_EQ(m_throttle.GetCounters().successes, 1U);
}

// With a limit of n, the first n - 1 failures return false and the nth returns true, which tells
// the caller to close the connection.
TEST_F(LogInThrottleTest, AConnectionIsToBeClosedAfterItsFailuresInARow) {
  for (int32_t i = 1; i < m_policy.maxFailuresInRow; ++i) {
    EXPECT_FALSE(m_throttle.RecordFailure("dave", "127.0.0.2", 7, kStart)) << i;
  }
  EXPECT_TRUE(m_throttle.RecordFailure("dave", "127.0.0.2", 7, kStart));
  // Another connection counts on its own, and a success starts afresh.
  EXPECT_FALSE(m_throttle.RecordFailure("dave", "127.0.0.2", 8, kStart));
  // Leaves connection 9 one failure short of the limit, so without the success the next failure
  // would return true.
  for (int32_t i = 1; i < m_policy.maxFailuresInRow; ++i) (void)m_throttle.RecordFailure("erin", "127.0.0.2", 9, kStart);
  m_throttle.RecordSuccess("erin", "127.0.0.2", 9);
  EXPECT_FALSE(m_throttle.RecordFailure("erin", "127.0.0.2", 9, kStart));
  // Only connection 7 reached the limit; 8 and 9 stayed below it.
  EXPECT_EQ(m_throttle.GetCounters().connectionsClosed, 1U);
}

TEST_F(LogInThrottleTest, OldFailuresAreForgottenAndTheEntriesStayBounded) {
  LogInThrottlePolicy policy;
  // A hundred different names and addresses against room for four force older entries out.
  policy.maxEntries = 4;
  CLogInThrottle throttle(policy);
  for (int i = 0; i < 100; ++i) {
    (void)throttle.RecordFailure("user" + std::to_string(i), "127.0.0." + std::to_string(i), i, kStart + i);
  }
  // The newest names are still counted; the memory held four at most.
  for (int i = 0; i < 2 * static_cast<int>(policy.freeFailures); ++i) {
    (void)throttle.RecordFailure("user99", "127.0.0.99", 99, kStart + 100);
  }
  EXPECT_GT(throttle.GetDelayMs("user99", "127.0.0.200", kStart + 100), 0U);
  // Failures older than the forgetting time count no more.
  EXPECT_EQ(throttle.GetDelayMs("user99", "127.0.0.200", kStart + 100 + policy.forgetAfterMs + 1), 0U);
  // Exactly the free number of new failures: the zero wait below holds only if the earlier ones
  // are gone, as a single one left over would start a wait.
  for (int i = 0; i < static_cast<int>(policy.freeFailures); ++i) {
    (void)throttle.RecordFailure("user99", "127.0.0.99", 99, kStart + 200 + policy.forgetAfterMs);
  }
  EXPECT_EQ(throttle.GetDelayMs("user99", "127.0.0.200", kStart + 200 + policy.forgetAfterMs), 0U);
}

}  // namespace
