/*
 * Checks how database interfaces behave when several threads use them at once, with requests sent
 * over loopback. The fixture starts a server with two databases and a user session; each test
 * installs its own handlers and sends requests of the matching type. Threads meet through events
 * and atomics rather than sleeps, so a broken rule shows as a failed expectation or as a test that
 * hangs. Two databases must run handlers in parallel, while one database must run them one by one
 * and stay readable from other threads.
 */
#include "dataserver/DataServerDatabaseInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dataserver/DataServerReplyFrame.h"
#include "platform/Event.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr int64_t kUser = 7007;
// The slot and the request type must name the same request, as a handler installed in kSlot is
// reached by requests of kType.
constexpr EDataServerDatabaseHandler kSlot = EDataServerDatabaseHandler::kGetProject;
constexpr int32_t kType = ToWire(ETransactionType::kGetProject);
constexpr int32_t kCreateType = ToWire(ETransactionType::kCreateProject);

// Two databases on loopback and an announced user.
class DatabaseConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_harness.Start());
    for (CTestDatabaseInterface*& database : m_databases) {
      std::string problem;
      database = m_harness.AddFixtureDatabase(&problem);
      ASSERT_NE(database, nullptr) << problem;
    }
    ASSERT_TRUE(m_harness.GetServer().GetUserManager().StoreUserSession(kUser, CCoreString("user"),
                                                                        CCoreString("domain"), nullptr, 0));
  }

  // A request of kType to database from a client of its own.
  void Send(CTestDatabaseInterface* database, int32_t type = kType, const std::vector<uint8_t>& payload = {}) {
    // A client per call keeps concurrent senders on separate connections. A failing ASSERT here
    // leaves only Send, and the calling test goes on.
    CDatabaseTestClient client;
    ASSERT_TRUE(client.Connect(m_harness.GetPort()));
    CTestReply reply;
    ASSERT_TRUE(client.Exchange(type, database->GetDatabaseId(), kUser, payload, &reply));
    EXPECT_TRUE(reply.IsReply());
  }

  CDatabaseServerHarness m_harness;
  CTestDatabaseInterface* m_databases[2] = {nullptr, nullptr};
};

TEST_F(DatabaseConcurrencyTest, TwoDatabasesRunTheirHandlersAtOnce) {
  CPlatformEvent firstEntered{true, false};
  CPlatformEvent secondEntered{true, false};
  CPlatformEvent* entered[2] = {&firstEntered, &secondEntered};
  for (int i = 0; i < 2; ++i) {
    // Each returns only once the other has entered too.
    m_databases[i]->InstallHandler(kSlot, [&entered, i](CTestDatabaseInterface&, CCommTransactionContext* context) {
      // Announcing before waiting is what lets both go on. Were the two handlers run one after the
      // other, the first would wait forever and the test would hang.
      entered[i]->Set();
      (void)entered[1 - i]->Wait(kPlatformInfinite);
      return CDataServerReplyFrame::SendStatus(context, true);
    });
  }
  std::thread first([&] { Send(m_databases[0]); });
  std::thread second([&] { Send(m_databases[1]); });
  first.join();
  second.join();
}

TEST_F(DatabaseConcurrencyTest, TwoRequestsOnOneDatabaseNeverOverlap) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> handled{0};
  m_databases[0]->InstallHandler(kSlot, [&](CTestDatabaseInterface&, CCommTransactionContext* context) {
    // fetch_add returns the count before the addition: 0 for a handler that is alone, 1 or more if
    // another is still inside.
    if (inside.fetch_add(1) != 0) overlapped.store(true);
    // Yielding gives a second handler time to enter, so that an overlap would be seen.
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    inside.fetch_sub(1);
    ++handled;
    return CDataServerReplyFrame::SendStatus(context, true);
  });
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&] {
      CDatabaseTestClient client;
      // A failed ASSERT ends this sender's lambda only; its missing requests then show in the
      // total of 8 * 10 = 80 below.
      ASSERT_TRUE(client.Connect(m_harness.GetPort()));
      for (int n = 0; n < kEach; ++n) {
        CTestReply reply;
        ASSERT_TRUE(client.Exchange(kType, m_databases[0]->GetDatabaseId(), kUser, {}, &reply));
        EXPECT_EQ(reply.Type(), kStatusReplyType);
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(handled.load(), kThreads * kEach);
}

TEST_F(DatabaseConcurrencyTest, OtherThreadsReadTheStateAndTheSnapshotDuringTransactions) {
  CTestDatabaseInterface* database = m_databases[0];
  CPlatformEvent entered{false, false};
  CPlatformEvent release{true, false};
  database->InstallHandler(kSlot, CTestDatabaseHandlers::Gate(entered, release));
  database->InstallHandler(EDataServerDatabaseHandler::kCreateProject, CTestDatabaseHandlers::CreateProject());

  std::thread held([&] { Send(database); });
  // Without this wait the reads could run before the handler is in the gate. They must not wait
  // for the transaction, because this same thread opens the gate only after them.
  ASSERT_TRUE(entered.Wait(kPlatformInfinite));
  // While the handler holds the database.
  EXPECT_TRUE(database->IsAvailable());
  EXPECT_TRUE(database->GetSnapshot().open);
  EXPECT_TRUE(database->GetDatabaseName() == CStandardFixtureDatabase::kDatabaseName);
  EXPECT_NE(database->GetLastTransactionTime(), 0u);
  release.Set();
  held.join();

  // Readers and changes at once; the sanitizers judge the rest.
  std::atomic<bool> stop{false};
  std::atomic<int64_t> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const CDataServerDatabaseSnapshot snapshot = database->GetSnapshot();
      EXPECT_TRUE(snapshot.open);
      EXPECT_TRUE(database->IsAvailable());
      (void)database->GetDatabaseState();
      (void)database->GetProjectCount();
      (void)database->GetLastTransactionTime();
      (void)database->GetHeaderDatabaseName();
      ++reads;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int n = 0; n < 5; ++n) {
        // The names T0-0 to T3-4 are all different, so no creation clashes with another.
        Send(database, kCreateType,
             CTestPayload().Int64(-1).Text("T" + std::to_string(t) + "-" + std::to_string(n)).Bytes());
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  stop.store(true);
  reader.join();
  EXPECT_GT(reads.load(), 0);
  // Both databases start from the fixture and the second gets no changes here, so its count is the
  // baseline: 4 writers times 5 projects make 20.
  EXPECT_EQ(database->GetProjectCount() - m_databases[1]->GetProjectCount(), 20);
}

}  // namespace
