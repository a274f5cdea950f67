/*
 * Checks PlatformRaiseOpenFileLimit against the real open file limit of the process, which each
 * test saves first and puts back at its end.
 */
#include "platform/ResourceLimits.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

// Restores the soft limit a test changed.
class PlatformResourceLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &m_saved), 0); }
  void TearDown() override { EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &m_saved), 0); }

  static rlim_t Soft() {
    struct rlimit now {};
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    return now.rlim_cur;
  }

  struct rlimit m_saved {};
};

TEST_F(PlatformResourceLimitsTest, RaisesALowSoftLimitAndKeepsAHigherOne) {
  if (m_saved.rlim_max != RLIM_INFINITY && m_saved.rlim_max < 800) {
    GTEST_SKIP() << "hard limit below 800";
  }
  struct rlimit low = m_saved;
  // Only the soft limit is lowered. A lowered hard limit could not be raised again without
  // privilege, and TearDown would fail.
  low.rlim_cur = 600;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  uint64_t limit = 0;
  EXPECT_TRUE(PlatformRaiseOpenFileLimit(800, &limit));
  EXPECT_EQ(limit, 800u);
  EXPECT_EQ(Soft(), 800u);

  // Asking for less never lowers it.
  EXPECT_TRUE(PlatformRaiseOpenFileLimit(700, &limit));
  EXPECT_EQ(limit, 800u);
  EXPECT_EQ(Soft(), 800u);
}

TEST_F(PlatformResourceLimitsTest, StopsAtTheHardLimit) {
  if (m_saved.rlim_max == RLIM_INFINITY) {
    GTEST_SKIP() << "no hard limit";
  }
  uint64_t limit = 0;
  // One more than the hard limit cannot be met: with a hard limit of 4096, asking for 4097 gives
  // false, yet the limit reported is 4096.
  EXPECT_FALSE(PlatformRaiseOpenFileLimit(static_cast<uint64_t>(m_saved.rlim_max) + 1, &limit));
  EXPECT_EQ(limit, static_cast<uint64_t>(m_saved.rlim_max));
}

}  // namespace
