// QVDataServer killed -9 while clients check in through QVCPServer: every
// request relayed to it gets a reply, in flight when it dies, while it is
// away and after it is back, and every acknowledged version survives; the
// crash test's CI form (20 kills).

#include "integration/OutageProcess.h"

namespace {

// Regression: requests relayed to a data server that died were never
// answered, their contexts left waiting for good.
TEST_F(OutageProcessTest, EveryRelayedRequestIsAnsweredInFlightWhileAwayAndAfterTheReturn) {
  constexpr size_t kClients = 4;
  constexpr int32_t kPipelined = 2;
  constexpr int32_t kRounds = 3;
  ASSERT_NO_FATAL_FAILURE(AddUsers(kClients));
  ASSERT_NO_FATAL_FAILURE(StartAll());
  std::vector<std::unique_ptr<CTestClient>> clients;
  std::vector<int64_t> fileIds;
  for (size_t c = 0; c < kClients; ++c) {
    clients.push_back(std::make_unique<CTestClient>());
    ASSERT_NO_FATAL_FAILURE(LogIn(*clients.back(), c));
    for (int32_t p = 0; p < kPipelined; ++p) {
      fileIds.push_back(AddFile(*clients.back(), "outage-" + std::to_string(c) + "-" + std::to_string(p)));
      ASSERT_NE(fileIds.back(), -1);
    }
  }
  for (int32_t r = 0; r < kRounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    SOutageRound round;
    CheckInUntilKilledAfter(clients, fileIds, kPipelined, 4 + r, static_cast<uint32_t>(r), &round);
    EXPECT_EQ(round.unanswered, 0) << "of " << round.sent << " sent";
    EXPECT_TRUE(round.problems.empty()) << round.problems.front();
    // Each sender's last request is the one the outage ended.
    EXPECT_EQ(round.refused, static_cast<int64_t>(kClients) * kPipelined);

    // While the database is away a request is refused, not held.
    ASSERT_TRUE(WaitUntilOffered(false));
    for (size_t c = 0; c < kClients; ++c) {
      CTestReply reply;
      ASSERT_TRUE(clients[c]->Send(160, databaseId, CheckInPayload(projectId, fileIds[c * kPipelined], Bytes(64, 7)),
                                   &reply))
          << "client " << c;
      EXPECT_EQ(reply.Type(), 6);
    }

    // Back: every request gets its answer.
    ASSERT_TRUE(side.Start({ETestServer::kData})) << side.GetProblem();
    ASSERT_TRUE(WaitUntilOffered(true));
    for (size_t c = 0; c < kClients; ++c) {
      SOutageRound after;
      Bytes stored(512, static_cast<uint8_t>(c + 1));
      CheckIn(*clients[c], fileIds[c * kPipelined], stored, &after);
      EXPECT_EQ(after.unanswered, 0);
      EXPECT_EQ(after.acknowledged, 1) << "client " << c << ": " << after.refused << " refused";
    }
    std::vector<std::string> lost;
    ReadBack(*clients[0], 0, &lost);
    EXPECT_TRUE(lost.empty()) << lost.size() << " lost, the first: " << lost.front();
  }
  EXPECT_EQ(side.Stop(ETestServer::kConnectionPoint), 0);
}

// The crash test through the three servers, its CI form.
TEST_F(OutageProcessTest, EveryAcknowledgedCheckInSurvivesTwentyKillsOfTheDataServer) {
  ASSERT_NO_FATAL_FAILURE(AddUsers(3));
  ASSERT_NO_FATAL_FAILURE(StartAll());
  std::vector<std::string> problems;
  const SCrashFigures figures = RunCrashRounds(20, 1, &problems);
  std::printf("crash test: %d kills, %lld acknowledged check-ins, %lld lost, %d failed restarts, %lld unanswered, "
              "%lld damage events\n",
              figures.kills, static_cast<long long>(figures.acknowledged), static_cast<long long>(figures.lost),
              figures.failedRestarts, static_cast<long long>(figures.unanswered),
              static_cast<long long>(figures.damageEvents));
  EXPECT_EQ(figures.kills, 20);
  EXPECT_EQ(figures.lost, 0);
  EXPECT_EQ(figures.failedRestarts, 0);
  EXPECT_EQ(figures.unanswered, 0);
  EXPECT_EQ(figures.damageEvents, 0);
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first: " << problems.front();
}

}  // namespace
