// QVDataServer killed while check-ins are in flight: every version it
// acknowledged with result 0 is there after the restart, byte for byte.
// The server runs on 127.0.0.1 in a temporary data folder (CTestDataServer)
// holding a copy of the standard fixture database; connection points
// (CTestConnectionPoint) check in from threads of their own.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dataserver/rights/UserRightsManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Fixture = CStandardFixtureDatabase;

constexpr int64_t kUser = 7001;
// Kills after the k-th acknowledgement for k = 1 to 20, five values of k
// to a test so that each stays well within a test's time.
constexpr int32_t kRoundsPerTest = 5;
constexpr int32_t kRoundGroups = 4;
constexpr int32_t kSenders = 4;
constexpr size_t kContentsSize = 2048;
// The bound on a reply of the senders: their requests in flight when the
// server is killed get none.
constexpr uint64_t kInFlightWaitMs = 2000;
const std::string kSecret = CTestDataServer::kDefaultLinkSecret;

// An acknowledged version and what it stored.
struct Acknowledged {
  int32_t fileNumber = -1;
  int32_t entry = -1;
  Bytes stored;
};

Bytes CheckInPayload(int64_t projectId, int64_t fileId, const Bytes& stored) {
  return CheckInTestPayload(projectId, fileId, stored, "crash");
}

class CheckInCrashTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_FALSE(m_server.AddFixtureDatabase("fixture", &problem).empty()) << problem;
  }

  // Starts the server and links a connection point that has announced the
  // user (full rights).
  void StartAndLink(CTestConnectionPoint& link) {
    ASSERT_TRUE(m_server.Start());
    Link(link);
  }
  void Link(CTestConnectionPoint& link) {
    ASSERT_TRUE(link.ConnectAndRegister(m_server.GetPort(), kSecret, 1));
    uint8_t status = 0;
    ASSERT_TRUE(link.AnnounceUsers("domain", {{kUser, "owner", {}}}, &status));
    ASSERT_EQ(status, 1);
  }

  // Each sender checks in to a file of its own until its connection goes;
  // after the k-th acknowledgement of the round the server is killed.
  void CheckInUntilKilledAfter(int32_t k, uint32_t round) {
    const std::vector<CStandardFixtureDatabase::File>& files = CDatabaseServerHarness::GetFixture().GetFiles();
    std::vector<std::unique_ptr<CTestConnectionPoint>> links;
    for (int32_t i = 0; i < kSenders; ++i) {
      links.push_back(std::make_unique<CTestConnectionPoint>());
      ASSERT_NO_FATAL_FAILURE(Link(*links.back()));
      // A request in flight when the server dies is given up on sooner.
      links.back()->SetReplyWaitMs(kInFlightWaitMs);
    }
    std::mutex mutex;
    std::condition_variable reached;
    int32_t acknowledged = 0;
    int32_t running = kSenders;
    std::vector<std::thread> senders;
    for (int32_t i = 0; i < kSenders; ++i) {
      senders.emplace_back([&, i] {
        struct Finished {
          std::mutex& mutex;
          std::condition_variable& reached;
          int32_t& running;
          ~Finished() {
            std::lock_guard<std::mutex> guard(mutex);
            --running;
            reached.notify_all();
          }
        } finished{mutex, reached, running};
        const CStandardFixtureDatabase::File& file = files.at(static_cast<size_t>(i));
        const int64_t projectId = CDatabaseServerHarness::GetFixture().GetProjectId(file.project);
        std::mt19937 rng(round * 1000 + static_cast<uint32_t>(i));
        for (;;) {
          Bytes stored(kContentsSize);
          for (uint8_t& byte : stored) byte = static_cast<uint8_t>(rng());
          CTestReply reply;
          if (!links[static_cast<size_t>(i)]->Send(ToWire(ETransactionType::kCheckInFile), m_databaseId, kUser,
                                                   CheckInPayload(projectId, file.id, stored), &reply) ||
              reply.Type() != 161) {
            return;
          }
          if (reply.Int32At(0) != 0) {
            continue;
          }
          std::lock_guard<std::mutex> guard(mutex);
          m_acknowledged.push_back({reply.Int32At(20), reply.Int32At(12), stored});
          if (++acknowledged == k) {
            reached.notify_all();
          }
        }
      });
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      reached.wait(lock, [&] { return acknowledged >= k || running == 0; });
      ASSERT_GE(acknowledged, k) << "the senders stopped first";
    }
    m_server.Kill();
    for (std::thread& sender : senders) {
      sender.join();
    }
  }

  // Every acknowledged version reads back through 176.
  void ExpectEveryAcknowledgedVersion(CTestConnectionPoint& link) {
    for (size_t i = 0; i < m_acknowledged.size(); ++i) {
      SCOPED_TRACE(i);
      const Acknowledged& version = m_acknowledged[i];
      CTestReply reply;
      ASSERT_TRUE(link.Send(ToWire(ETransactionType::kGetVersionContent), m_databaseId, kUser,
                            CTestPayload().Int32(version.fileNumber).Int32(version.entry).Int32(kContentsSize).Bytes(),
                            &reply));
      ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetVersionContentReply));
      EXPECT_EQ(reply.payload.at(0), 1);
      ASSERT_EQ(reply.Int32At(2), static_cast<int32_t>(kContentsSize));
      EXPECT_EQ(Bytes(reply.payload.begin() + 6, reply.payload.begin() + 6 + kContentsSize), version.stored);
    }
  }

  CTestDataServer m_server;
  const int64_t m_databaseId = CTestDataServer::GetFixtureDatabaseId();
  std::vector<Acknowledged> m_acknowledged;
};

TEST_P(CheckInCrashTest, EveryAcknowledgedCheckInSurvivesAKillWhileMoreAreInFlight) {
  const int32_t first = GetParam() * kRoundsPerTest + 1;
  for (int32_t k = first; k < first + kRoundsPerTest; ++k) {
    SCOPED_TRACE("killed after acknowledgement " + std::to_string(k));
    CTestConnectionPoint before;
    ASSERT_NO_FATAL_FAILURE(StartAndLink(before));
    ASSERT_NO_FATAL_FAILURE(CheckInUntilKilledAfter(k, static_cast<uint32_t>(k)));
    CTestConnectionPoint after;
    ASSERT_NO_FATAL_FAILURE(StartAndLink(after));
    ASSERT_NO_FATAL_FAILURE(ExpectEveryAcknowledgedVersion(after));
    EXPECT_EQ(m_server.Stop(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(KillPoints, CheckInCrashTest, ::testing::Range(0, kRoundGroups));

}  // namespace
