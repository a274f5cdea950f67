// A forked child runs its function, reports lines through the pipe and ends
// with its result, or is ended by Kill wherever it stands.

#include "platform/ForkedChild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// Reads wait without limit: the child's end of the pipe closes when it dies.
constexpr uint32_t kPatienceMs = 0xFFFFFFFFu;

TEST(ForkedChildTest, ReportsLinesAndEndsWithItsResult) {
  CPlatformForkedChild child;
  ASSERT_TRUE(CPlatformForkedChild::Start(
      [](CPlatformForkedChild::CReporter& reporter) {
        return reporter.WriteLine("first") && reporter.WriteLine("") && reporter.WriteLine("third 3") ? 42 : 1;
      },
      &child));
  EXPECT_TRUE(child.IsStarted());
  std::string line;
  ASSERT_TRUE(child.ReadLine(kPatienceMs, &line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(child.ReadLine(kPatienceMs, &line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(child.ReadLine(kPatienceMs, &line));
  EXPECT_EQ(line, "third 3");
  int32_t exitCode = -1;
  ASSERT_TRUE(child.WaitForExit(0xFFFFFFFFu, &exitCode));
  EXPECT_EQ(exitCode, 42);
  EXPECT_FALSE(child.IsStarted());
  // The child's end closed with it: no further line.
  EXPECT_FALSE(child.ReadLine(kPatienceMs, &line));
  EXPECT_TRUE(line.empty());
  EXPECT_FALSE(child.WaitForExit(0, &exitCode));
  EXPECT_EQ(exitCode, -1);
}

TEST(ForkedChildTest, KillEndsAChildThatNeverStops) {
  CPlatformForkedChild child;
  ASSERT_TRUE(CPlatformForkedChild::Start(
      [](CPlatformForkedChild::CReporter& reporter) {
        for (uint64_t i = 0;; ++i) {
          if (!reporter.WriteLine(std::to_string(i))) {
            return 3;
          }
        }
      },
      &child));
  std::string line;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(child.ReadLine(kPatienceMs, &line));
    EXPECT_EQ(line, std::to_string(i));
  }
  EXPECT_TRUE(child.Kill());
  EXPECT_FALSE(child.IsStarted());
  EXPECT_FALSE(child.Kill());
  int32_t exitCode = -1;
  EXPECT_FALSE(child.WaitForExit(0, &exitCode));
}

TEST(ForkedChildTest, WaitReportsTheSignalAndMovesKeepTheChild) {
  CPlatformForkedChild first;
  ASSERT_TRUE(CPlatformForkedChild::Start(
      [](CPlatformForkedChild::CReporter& reporter) {
        reporter.WriteLine("ready");
        std::raise(SIGKILL);
        return 0;
      },
      &first));
  CPlatformForkedChild second(std::move(first));
  EXPECT_FALSE(first.IsStarted());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  std::string line;
  ASSERT_TRUE(second.ReadLine(kPatienceMs, &line));
  EXPECT_EQ(line, "ready");
  int32_t exitCode = -1;
  ASSERT_TRUE(second.WaitForExit(0xFFFFFFFFu, &exitCode));
  EXPECT_EQ(exitCode, CPlatformForkedChild::kSignalExitBase + SIGKILL);
}

}  // namespace
