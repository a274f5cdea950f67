// The crash test through the three servers, its long form (label long):
// 200 kills -9 of QVDataServer during sequential and pipelined check-ins.

#include "integration/OutageProcess.h"

namespace {

TEST_F(OutageProcessTest, EveryAcknowledgedCheckInSurvivesTwoHundredKillsOfTheDataServer) {
  ASSERT_NO_FATAL_FAILURE(AddUsers(3));
  ASSERT_NO_FATAL_FAILURE(StartAll());
  std::vector<std::string> problems;
  const SCrashFigures figures = RunCrashRounds(200, 10, &problems);
  std::printf("crash test: %d kills, %lld acknowledged check-ins, %lld lost, %d failed restarts, %lld unanswered, "
              "%lld damage events\n",
              figures.kills, static_cast<long long>(figures.acknowledged), static_cast<long long>(figures.lost),
              figures.failedRestarts, static_cast<long long>(figures.unanswered),
              static_cast<long long>(figures.damageEvents));
  EXPECT_EQ(figures.kills, 200);
  EXPECT_EQ(figures.lost, 0);
  EXPECT_EQ(figures.failedRestarts, 0);
  EXPECT_EQ(figures.unanswered, 0);
  EXPECT_EQ(figures.damageEvents, 0);
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first: " << problems.front();
}

}  // namespace
