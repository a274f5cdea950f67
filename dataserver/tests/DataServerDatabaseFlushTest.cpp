/*
 * Tests when a database flushes its files and what happens to replies, queued requests and the
 * flush timer around that. A manual clock and a timer whose periods the test ends make the 20
 * second flush rule exact, and a counter of flushed file names shows how many flushes took place.
 * The durable reply tests hold the router in a gate handler while changes queue up, then open it
 * and look at the flushes and replies. The lifecycle tests do without the network and queue
 * contexts directly, to check shutdown and destruction while a handler is still running.
 */
#include "dataserver/DataServerDatabaseInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ManualPeriodTimer.h"
#include "TransactionTestSupport.h"
#include "dataserver/DataServerReplyFrame.h"
#include "platform/Event.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBIntegrityManager.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/DatabaseServerHarness.h"
#include "support/FileFaultInjection.h"
#include "support/ScopedTestClock.h"
#include "support/TemporaryFolder.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kUser = 7007;
constexpr EDataServerDatabaseHandler kEchoSlot = EDataServerDatabaseHandler::kGetProject;
constexpr int32_t kEchoType = ToWire(ETransactionType::kGetProject);
constexpr EDataServerDatabaseHandler kCreateSlot = EDataServerDatabaseHandler::kCreateProject;
constexpr int32_t kCreateType = ToWire(ETransactionType::kCreateProject);
// The gate has a slot of its own, so it can hold the router while echo or create requests wait
// behind it.
constexpr EDataServerDatabaseHandler kGateSlot = EDataServerDatabaseHandler::kGetDatabaseProperties;
constexpr int32_t kGateType = ToWire(ETransactionType::kGetDatabaseProperties);
// Written by every flush of the database, durable or not, once.
constexpr const char* kIndexOfEveryFlush = "AccumulationIndex.dat";

// A flush timer whose periods end only when the test says so.
class ManualFlushTimer : public ManualPeriodTimer<CDataServerDatabaseFlushTimer> {
 public:
  // Shut down here and not left to a base class: after this destructor the event and the OnTimer
  // override are gone, and a tick still running would use them.
  ~ManualFlushTimer() override { Shutdown(); }

  CPlatformEvent tickBegan{false, false};
  // Set by the test: when a tick ends, *destroyedAtTickEnd takes what
  // *destroyed holds.
  std::atomic<bool>* destroyed = nullptr;
  std::atomic<bool>* destroyedAtTickEnd = nullptr;

 protected:
  void OnTimer() override {
    // Set before the base tick, which may block on the database lock, so a test can tell that the
    // tick is under way.
    tickBegan.Set();
    CDataServerDatabaseFlushTimer::OnTimer();
    // Read only after the base tick has returned. A test that sets destroyed must set
    // destroyedAtTickEnd as well, since only the first is checked for null.
    if (destroyed != nullptr) destroyedAtTickEnd->store(destroyed->load());
  }
};

size_t CountOf(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// One database on loopback under a manual clock, with a flush timer run by
// hand, the echo handler and an announced user whose first request is made.
class DatabaseFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_harness.Start());
    auto timer = std::make_unique<ManualFlushTimer>();
    // Taken before the move: the timer is then handed to the database, and this pointer is good
    // only while the timer lives there.
    m_timer = timer.get();
    std::string problem;
    m_database = m_harness.AddFixtureDatabase(&problem, std::move(timer));
    ASSERT_NE(m_database, nullptr) << problem;
    // Started and enabled: the enabling tick has run.
    m_timer->AwaitWait(2);
    m_database->InstallHandler(kEchoSlot, CTestDatabaseHandlers::Echo());
    m_database->InstallHandler(kCreateSlot, CTestDatabaseHandlers::CreateProject());
    ASSERT_TRUE(m_client.Connect(m_harness.GetPort()));
    ASSERT_TRUE(m_harness.GetServer().GetUserManager().StoreUserSession(kUser, CCoreString("user"),
                                                                        CCoreString("domain"), nullptr, 0));
    Read();
  }

  void Read() {
    CTestReply reply;
    ASSERT_TRUE(m_client.Exchange(kEchoType, m_database->GetDatabaseId(), kUser,
                                  CTestPayload().Int64(1).Text("x").Int32(2).Bytes(), &reply));
    EXPECT_EQ(reply.Int32At(0), 0);
    // The reply went while the switch held the lock, which it keeps until
    // its flush rule has run.
    CCoreLockGuard settled(m_database->GetLock());
  }

  // Flushes since the counter started, by the index every flush writes.
  [[nodiscard]] size_t Flushes() const { return CountOf(m_flushes.FileNames(), kIndexOfEveryFlush); }

  // Declared before the harness, so the manual clock is in place before the server starts and
  // outlasts it.
  CScopedTestClock m_clock{kFileTimeUnixEpoch + 20000 * kFileTimeTicksPerDay, 1000000};
  CDatabaseServerHarness m_harness;
  ManualFlushTimer* m_timer = nullptr;
  CTestDatabaseInterface* m_database = nullptr;
  CDatabaseTestClient m_client;
  CFileFlushCounter m_flushes;
};

TEST_F(DatabaseFlushTest, TransactionsWithinTheIntervalFlushAtMostOnce) {
  m_flushes.Restart();
  m_clock.AdvanceMs(10000);
  Read();
  m_clock.AdvanceMs(9999);
  Read();
  EXPECT_EQ(Flushes(), 0u) << "20 s have not passed since the open";
  // 10000 + 9999 + 2 = 20001 ms, just past the interval, so this request brings the flush.
  m_clock.AdvanceMs(2);
  Read();
  EXPECT_EQ(Flushes(), 1u);
  m_clock.AdvanceMs(19000);
  Read();
  Read();
  EXPECT_EQ(Flushes(), 1u);
}

TEST_F(DatabaseFlushTest, ADirtyDatabaseIsFlushedOnTheFirstTickAfterTheInterval) {
  // No request is made in this test, so the dirtiness comes from SetUp. The limit is strict: 20000
  // ms is not enough, 22000 ms is, and after 30 s more the clean database is left alone.
  m_flushes.Restart();
  m_clock.AdvanceMs(20000);
  m_timer->RunPeriod();
  EXPECT_EQ(Flushes(), 0u) << "not more than 20 s yet";
  m_clock.AdvanceMs(2000);
  m_timer->RunPeriod();
  EXPECT_EQ(Flushes(), 1u);
  m_clock.AdvanceMs(30000);
  m_timer->RunPeriod();
  EXPECT_EQ(Flushes(), 1u) << "nothing happened since the flush";
}

TEST_F(DatabaseFlushTest, AFailedFlushClearsTheDirtyFlagAndTheNextWaitsAFullInterval) {
  {
    CFileFaultScope faults;
    // Every flush fails until the scope closes; the counter still sees the attempts.
    faults.Fail(FileFaultKind::kFlush, 1, FileFaultPersistence::kFromThenOn);
    m_clock.AdvanceMs(20001);
    m_flushes.Restart();
    m_timer->RunPeriod();
    EXPECT_GE(Flushes(), 1u) << "the flush was tried";
  }
  m_flushes.Restart();
  m_timer->RunPeriod();
  EXPECT_EQ(Flushes(), 0u) << "the failed flush left the database clean";
  Read();
  // The interval counts from the failed attempt: at 20000 ms the newly dirtied database still
  // waits, one millisecond later it is flushed.
  m_clock.AdvanceMs(20000);
  m_timer->RunPeriod();
  EXPECT_EQ(Flushes(), 0u);
  m_clock.AdvanceMs(1);
  m_timer->RunPeriod();
  EXPECT_EQ(Flushes(), 1u);
}

// Durable replies over loopback: a gate holds the router while the changes
// queue up behind it.
class DatabaseDurableReplyTest : public DatabaseFlushTest {
 protected:
  static constexpr int kChanges = 50;

  void SetUp() override {
    DatabaseFlushTest::SetUp();
    m_database->InstallHandler(kGateSlot, CTestDatabaseHandlers::Gate(m_gateEntered, m_gateRelease));
  }

  // Holds the router in the gate, queues kChanges project creations behind
  // it, runs between (all queued, router held) and then opens the gate; the
  // replies, in the order of the names "P0", "P1", ...
  std::vector<CTestReply> CreateProjectsAtOnce(const std::function<void()>& between) {
    // Sized in advance, so each sender writes an element of its own and no reallocation moves it;
    // the joins below come before the results are read.
    std::vector<CTestReply> replies(kChanges);
    std::thread gate([&] {
      CTestReply reply;
      EXPECT_TRUE(m_client.Exchange(kGateType, m_database->GetDatabaseId(), kUser, {}, &reply));
      EXPECT_EQ(reply.Type(), kStatusReplyType);
    });
    // The senders start only once the gate is held, or a change could be handled before the others
    // are queued.
    EXPECT_TRUE(m_gateEntered.Wait(kPlatformInfinite));
    std::vector<std::thread> senders;
    for (int i = 0; i < kChanges; ++i) {
      senders.emplace_back([&, i] {
        const Bytes payload = CTestPayload().Int64(-1).Text("P" + std::to_string(i)).Bytes();
        EXPECT_TRUE(m_client.Exchange(kCreateType, m_database->GetDatabaseId(), kUser, payload, &replies[i]));
      });
    }
    while (m_database->GetQueueLength() < kChanges) std::this_thread::yield();
    // No change has begun yet, so a counter restarted or a fault armed here applies to the whole
    // batch.
    between();
    m_gateRelease.Set();
    gate.join();
    for (std::thread& sender : senders) sender.join();
    return replies;
  }

  CPlatformEvent m_gateEntered{false, false};
  CPlatformEvent m_gateRelease{true, false};
};

TEST_F(DatabaseDurableReplyTest, ChangesQueuedTogetherShareOneDurableFlushBeforeTheirReplies) {
  const std::vector<CTestReply> replies = CreateProjectsAtOnce([&] { m_flushes.Restart(); });
  std::set<int64_t> ids;
  for (const CTestReply& reply : replies) {
    EXPECT_EQ(reply.Type(), kCreateType + 1);
    EXPECT_EQ(reply.Int32At(0), 0);
    ids.insert(reply.Int64At(4));
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kChanges));
  const std::vector<std::string> flushed = m_flushes.FileNames();
  EXPECT_FALSE(flushed.empty());
  // A flush per change would list the same file up to 50 times; one shared flush lists each name
  // once.
  for (const std::string& name : std::set<std::string>(flushed.begin(), flushed.end())) {
    EXPECT_EQ(CountOf(flushed, name), 1u) << name << " was flushed more than once";
  }
  EXPECT_EQ(m_database->GetHeldReplyCount(), 0);
  EXPECT_TRUE(m_database->IsAvailable());
}

TEST_F(DatabaseDurableReplyTest, ARequestThatWritesNothingIsAnsweredWithoutAFlush) {
  m_flushes.Restart();
  Read();
  CTestReply refused;
  // A name the name rule refuses: nothing is written, the failure goes at once.
  ASSERT_TRUE(m_client.Exchange(kCreateType, m_database->GetDatabaseId(), kUser,
                                CTestPayload().Int64(-1).Text("a/b").Bytes(), &refused));
  EXPECT_EQ(refused.Int32At(0), 1);
  // Covers both requests: neither the read nor the refused creation has flushed a single file.
  EXPECT_TRUE(m_flushes.FileNames().empty());
}

TEST_F(DatabaseDurableReplyTest, AFailedDurableFlushAnswersEveryHeldChangeWithItsFailureReply) {
  // Held by pointer so the faults can end in the middle of the test, before the change that must
  // succeed.
  auto faults = std::make_unique<CFileFaultScope>();
  const std::vector<CTestReply> replies = CreateProjectsAtOnce(
      [&] { faults->Fail(FileFaultKind::kFlush, 1, FileFaultPersistence::kFromThenOn); });
  faults.reset();
  for (const CTestReply& reply : replies) {
    EXPECT_EQ(reply.Type(), kCreateType + 1);
    EXPECT_EQ(reply.Int32At(0), 1);
    EXPECT_EQ(reply.Int64At(4), -1);
  }
  // State and availability are separate: the next successful change restores IsAvailable but
  // leaves this state as it is.
  EXPECT_EQ(m_database->GetDatabaseState(), EDataServerDatabaseState::kDurableFlushFailed);
  EXPECT_FALSE(m_database->IsAvailable());

  // The disk is back: the next change is made durable, and so is the database.
  CTestReply reply;
  ASSERT_TRUE(m_client.Exchange(kCreateType, m_database->GetDatabaseId(), kUser,
                                CTestPayload().Int64(-1).Text("after").Bytes(), &reply));
  EXPECT_EQ(reply.Int32At(0), 0);
  EXPECT_TRUE(m_database->IsAvailable());
  EXPECT_EQ(m_database->GetDatabaseState(), EDataServerDatabaseState::kDurableFlushFailed) << "the state stays";

  // Shut down first, so that this database is closed before a second manager opens the same
  // folder.
  m_database->ShutDownDatabase();
  CCoreDBDataManager reopened;
  ASSERT_TRUE(reopened.OpenDatabase(CCoreString(m_harness.GetDatabaseFolder(0).c_str())));
  CCoreDBIntegrityManager checker;
  EXPECT_TRUE(reopened.CheckIntegrity(checker)) << checker.GetErrorCount() << " errors";
  // The clients were told that these creations failed, yet the projects are expected on disk: the
  // failure reply means that durability was not confirmed, not that the change was undone.
  int found = 0;
  for (int i = 0; i < kChanges; ++i) {
    SCOPED_TRACE(i);
    const CCoreString name(("P" + std::to_string(i)).c_str());
    const int64_t id = reopened.FindSubprojectByName(-1, name);
    if (id == -1) continue;
    ++found;
    CCoreDBProjectRecord record;
    CCoreString storedName;
    CCoreString description;
    ASSERT_TRUE(reopened.GetProjectAndTexts(id, &record, &storedName, &description));
    EXPECT_TRUE(storedName == name);
  }
  // Nothing lost its power here: the changes are there, each whole.
  EXPECT_EQ(found, kChanges);
  EXPECT_NE(reopened.FindSubprojectByName(-1, CCoreString("after")), -1);
  EXPECT_TRUE(reopened.CloseDatabase());
}

TEST_F(DatabaseDurableReplyTest, AfterAFailedDurableFlushTheFlushRuleFlushesDurably) {
  {
    CFileFaultScope faults;
    CreateProjectsAtOnce([&] { faults.Fail(FileFaultKind::kFlush, 1, FileFaultPersistence::kFromThenOn); });
  }
  ASSERT_FALSE(m_database->IsAvailable());
  // Requests are still answered while the database is unavailable: Read expects a result of 0.
  Read();
  m_clock.AdvanceMs(20001);
  // No further change is made, so it is this tick's flush that makes the database available again.
  m_timer->RunPeriod();
  EXPECT_TRUE(m_database->IsAvailable()) << "what the failed flush left reached the disk";
}

// The database interface without network: contexts of a recording
// connection, queued on its router.
class DatabaseLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(CDatabaseServerHarness::CopyFixture(m_folder.GetPath(), &problem)) << problem;
    auto timer = std::make_unique<ManualFlushTimer>();
    m_timer = timer.get();
    m_database = std::make_unique<CTestDatabaseInterface>(std::move(timer));
    // The interface gets its server, context manager and path before it opens, and it is open
    // before Start runs.
    m_database->SetServer(&m_server);
    m_database->SetContextManager(&m_manager);
    m_database->SetDatabasePath(m_folder.GetPathString());
    ASSERT_TRUE(m_database->OpenExistingDatabase());
    ASSERT_TRUE(m_database->Start());
    m_timer->AwaitWait(2);
    m_database->InstallHandler(kGateSlot, CTestDatabaseHandlers::Gate(m_gateEntered, m_gateRelease));
    m_database->InstallHandler(kEchoSlot, CTestDatabaseHandlers::Echo());
  }

  void Queue(int32_t type) {
    uint8_t* frame = m_manager.AllocateFrame(kCommFrameHeaderSize, kUser, m_database->GetDatabaseId());
    SetFrameInt32(frame, kFrameOffsetType, type);
    CCommTransactionContext* context =
        m_manager.CreateIncomingContext(m_connection.GetSocketNumber(), frame, kCommFrameHeaderSize);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(m_database->QueueContext(context));
  }

  CTemporaryFolder m_folder{"ds-lifecycle"};
  CRecordingDataServerInterface m_server;
  CCommTransactionContextManager m_manager;
  FakeFrameSender m_connection{m_manager, ECommSocketRole::kAccepted};
  ManualFlushTimer* m_timer = nullptr;
  // Declared after the folder, server and context manager it works with, so it is destroyed before
  // them.
  std::unique_ptr<CTestDatabaseInterface> m_database;
  CPlatformEvent m_gateEntered{false, false};
  CPlatformEvent m_gateRelease{true, false};
};

TEST_F(DatabaseLifecycleTest, ShutDownDropsTheQueuedRequestsAndClosesTheDatabase) {
  Queue(kGateType);
  ASSERT_TRUE(m_gateEntered.Wait(kPlatformInfinite));
  for (int i = 0; i < 3; ++i) Queue(kEchoType);
  // Shut down on another thread while the gate still holds the router. Opening the gate before the
  // queue is empty would let the router answer echo requests that must be dropped.
  std::thread shutDown([&] { m_database->ShutDownDatabase(); });
  while (m_database->GetQueueLength() != 0) std::this_thread::yield();
  m_gateRelease.Set();
  shutDown.join();
  const std::vector<SentFrame> sent = m_connection.Sent();
  ASSERT_EQ(sent.size(), 1u) << "only the request in hand was answered";
  EXPECT_EQ(sent[0].Type(), kStatusReplyType);
  EXPECT_FALSE(m_database->IsOpen());
  EXPECT_FALSE(m_database->GetSnapshot().open);
  EXPECT_EQ(m_manager.GetContextCount(), 1) << "the dropped requests were released";
}

TEST_F(DatabaseLifecycleTest, DestructionDuringAFlushTickWaitsForTheTick) {
  // The gate holds the database lock, so the tick waits for it inside.
  Queue(kGateType);
  ASSERT_TRUE(m_gateEntered.Wait(kPlatformInfinite));
  std::atomic<bool> destroyed{false};
  // Starts as true, so a tick that never reaches its end fails the test too.
  std::atomic<bool> destroyedAtTickEnd{true};
  m_timer->destroyed = &destroyed;
  m_timer->destroyedAtTickEnd = &destroyedAtTickEnd;
  // The tick of the timer's start left the event set.
  m_timer->tickBegan.Reset();
  m_timer->EndPeriod();
  // The tick cannot finish until the gate opens, so only its start is awaited.
  ASSERT_TRUE(m_timer->tickBegan.Wait(kPlatformInfinite));
  std::thread destroy([&] {
    // The destruction takes the timer with it, so m_timer must not be used afterwards. destroyed
    // becomes true only after reset has returned; a tick that ends within reset still reads false.
    m_database.reset();
    destroyed.store(true);
  });
  m_gateRelease.Set();
  destroy.join();
  EXPECT_FALSE(destroyedAtTickEnd.load()) << "the tick ended after the destruction, or never";
}

}  // namespace
