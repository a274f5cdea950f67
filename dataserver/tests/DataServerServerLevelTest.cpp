// The server-level parts of the data server in one process: the removal
// timer's idle rule, the database list under concurrent look-ups, removal
// ticks and removals, the service object's links and notifications, its
// clock, and the listener's abnormal close.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dataserver/DataServerAllowedRoots.h"
#include "dataserver/DataServerCPInterfaceManager.h"
#include "dataserver/DataServerCPSocket.h"
#include "dataserver/DataServerDBInterfaceManager.h"
#include "dataserver/DataServerOptions.h"
#include "dataserver/DataServerServiceInterface.h"
#include "dataserver/DataServerStatistics.h"
#include "dataserver/shell/DataServerServiceTables.h"
#include "foundation/CoreTime.h"
#include "foundation/NISTTime.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/DatabaseServerHarness.h"
#include "support/RecordingDataServerInterface.h"
#include "support/ScopedTestClock.h"
#include "support/TemporaryFolder.h"
#include "support/TestConnectionPoint.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/TransactionTypes.h"

namespace {

// StartServer gives this to the server and Link registers with it, so both sides have to use the
// same string.
constexpr const char* kSecret = "0a15473bdef6f62723b31bfdb08f520f7bcf1f301bab67860fa5b7d5138420d6";
constexpr uint32_t kBoundMs = 60000;

// Callers append names directly to the result, so the closing slash is part of the contract. The
// weak form also accepts a path whose last parts do not exist yet.
std::string Canonical(const std::string& path) {
  std::string canonical = std::filesystem::weakly_canonical(path).string();
  if (canonical.empty() || canonical.back() != '/') {
    canonical.push_back('/');
  }
  return canonical;
}

// A request a database received, as its handler saw it.
struct SeenRequest {
  int32_t length = 0;
  int64_t userId = 0;
  int64_t databaseId = 0;
  int32_t first = 0;
  int32_t second = 0;
  int64_t payloadDatabaseId = 0;
};

// The database list with what it needs around it, its databases
// CTestDatabaseInterfaces that record the internal requests they get.
class DatabaseListFixture : public ::testing::Test {
 protected:
  // The wiring hands the manager plain pointers to the fixture's members, which are declared
  // before it and so outlive it. The factory has to be in place before the first database is
  // opened, or that database would not record its requests.
  void SetUp() override {
    m_dataFolder = Canonical(m_folder.GetPath());
    std::filesystem::create_directories(m_dataFolder + "databases");
    m_server.SetDataFolder(CCoreString(m_dataFolder.c_str()));
    std::string problem;
    ASSERT_TRUE(m_roots.Load(CCoreString(m_dataFolder.c_str()), &problem)) << problem;
    ASSERT_TRUE(m_contextManager.Start());
    m_options.SetOptionsFilePath(CCoreString((m_dataFolder + kDataServerOptionsFileName).c_str()));
    CDataServerDBInterfaceManager::Wiring wiring;
    wiring.server = &m_server;
    wiring.contextManager = &m_contextManager;
    wiring.options = &m_options;
    wiring.statistics = &m_statistics;
    wiring.links = &m_links;
    wiring.roots = &m_roots;
    m_manager.Wire(wiring);
    m_manager.SetDatabaseFactory([this]() -> std::unique_ptr<CDataServerDatabaseInterface> {
      auto database = std::make_unique<CTestDatabaseInterface>();
      // Runs on a database's thread, so it copies the fields out of the frame at once and keeps no
      // pointer into the context.
      const auto record = [this](CTestDatabaseInterface& /*db*/, CCommTransactionContext* context) {
        const uint8_t* frame = context->GetRequest();
        SeenRequest seen;
        seen.length = context->GetRequestLength();
        seen.userId = GetFrameInt64(frame, kFrameOffsetUserId);
        seen.databaseId = GetFrameInt64(frame, kFrameOffsetDatabaseId);
        // The three payload fields take 4 + 4 + 8 = 16 bytes. A shorter request is still recorded,
        // with those fields left at 0.
        if (seen.length >= kCommFrameHeaderSize + 16) {
          seen.first = GetFrameInt32(frame, kCommFrameHeaderSize);
          seen.second = GetFrameInt32(frame, kCommFrameHeaderSize + 4);
          seen.payloadDatabaseId = GetFrameInt64(frame, kCommFrameHeaderSize + 8);
        }
        {
          // The recorder is installed for two request types, so whatever is not maintenance is an
          // analysis.
          const std::lock_guard<std::mutex> guard(m_seenMutex);
          (GetFrameType(frame) == ETransactionType::kScheduleDatabaseMaintenance ? m_maintenance : m_analyses)
              .push_back(seen);
        }
        // Set after the entry is stored and the mutex released, so a woken test finds the entry
        // already there.
        m_seenEvent.Set();
        return false;
      };
      database->InstallHandler(EDataServerDatabaseHandler::kScheduleDatabaseMaintenance, record);
      database->InstallHandler(EDataServerDatabaseHandler::kAnalyseDatabaseIntegrity, record);
      return database;
    });
  }
  // Closing the databases comes first because their handlers write to the m_seen members, which
  // are declared after the manager and would be destroyed before it.
  void TearDown() override {
    m_manager.CloseAllDatabases();
    m_contextManager.Stop();
    m_clock.reset();
  }

  // The database threads read the process clock until they are shut down,
  // so the clock a test installs lives until TearDown has closed them.
  CScopedTestClock& UseManualClock() {
    // Call this before opening a database or starting anything that reads the time, so that no
    // thread begins on the real clock.
    m_clock = std::make_unique<CScopedTestClock>();
    return *m_clock;
  }

  // A copy of the fixture database opened and listed; its id.
  int64_t OpenFixture(const std::string& name) {
    const std::string folder = m_dataFolder + "databases/" + name;
    std::string problem;
    EXPECT_TRUE(CDatabaseServerHarness::CopyFixture(folder, &problem)) << problem;
    const CDataServerDBInterfaceManager::OpenResult result = m_manager.OpenDatabaseFolder(CCoreString(folder.c_str()));
    // Does not stop the test, since a function that returns a value cannot use the fatal
    // assertions; a failed open shows up here and the id is returned all the same.
    EXPECT_TRUE(result.opened) << CCoreString(result.problem).GetBuffer();
    return result.databaseId;
  }
  // Waits until the database's router handled an analysis (queued after
  // everything the test queued before): so what came before is seen.
  void Flush(int64_t databaseId) {
    // Taken before the analysis is queued. Counted afterwards, an analysis handled quickly would
    // already be included and the loop would wait for one that never comes.
    size_t analyses = 0;
    {
      const std::lock_guard<std::mutex> guard(m_seenMutex);
      analyses = m_analyses.size();
    }
    ASSERT_TRUE(m_manager.QueueIntegrityAnalysis(databaseId));
    // Maintenance requests set the same event, so a wake-up alone proves nothing and the count is
    // checked again after each one.
    for (;;) {
      {
        const std::lock_guard<std::mutex> guard(m_seenMutex);
        if (m_analyses.size() > analyses) {
          return;
        }
      }
      ASSERT_TRUE(m_seenEvent.Wait(kBoundMs));
    }
  }
  std::vector<SeenRequest> Maintenance() {
    const std::lock_guard<std::mutex> guard(m_seenMutex);
    return m_maintenance;
  }

  // First, so that it goes last.
  std::unique_ptr<CScopedTestClock> m_clock;
  CTemporaryFolder m_folder{"ds-list"};
  std::string m_dataFolder;
  CRecordingDataServerInterface m_server;
  CDataServerAllowedRoots m_roots;
  CCommTransactionContextManager m_contextManager;
  CDataServerOptions m_options;
  CDataServerStatistics m_statistics;
  CDataServerCPInterfaceManager m_links;
  CDataServerDBInterfaceManager m_manager;

  std::mutex m_seenMutex;
  std::vector<SeenRequest> m_maintenance;
  std::vector<SeenRequest> m_analyses;
  CPlatformEvent m_seenEvent{false, false};
};

// The limit is exclusive: at 299 seconds nothing may be queued, at 300 one request must be. Idle
// time counts from the last transaction, so the first Flush starts it afresh and the second
// advance has to be a full 300 seconds, not one more.
TEST_F(DatabaseListFixture, TheRemovalTickQueuesMaintenanceToADatabaseIdleForMoreThan299Seconds) {
  CScopedTestClock& time = UseManualClock();
  const int64_t id = OpenFixture("idle");
  time.AdvanceSeconds(299);
  m_manager.ScheduleIdleMaintenance();
  ASSERT_NO_FATAL_FAILURE(Flush(id));
  EXPECT_TRUE(Maintenance().empty());

  // The analysis that flushed the queue was the database's last transaction.
  time.AdvanceSeconds(300);
  m_manager.ScheduleIdleMaintenance();
  ASSERT_NO_FATAL_FAILURE(Flush(id));
  const std::vector<SeenRequest> seen = Maintenance();
  ASSERT_EQ(seen.size(), 1u);
  // 66 header bytes plus the 16 of the payload. The database's id travels twice, in the header and
  // at the end of the payload.
  EXPECT_EQ(seen[0].length, 82);
  EXPECT_EQ(seen[0].userId, -1);
  EXPECT_EQ(seen[0].databaseId, id);
  EXPECT_EQ(seen[0].first, -1);
  EXPECT_EQ(seen[0].second, -1);
  EXPECT_EQ(seen[0].payloadDatabaseId, id);
}

// Regression: the removal tick held the list lock while it took each
// database's lock, and removal shut a database down under the list lock,
// while a database thread holding its own lock asked the list for a name.
TEST_F(DatabaseListFixture, NameLookUpsRemovalTicksAndRemovalsAtOnceAllFinish) {
  CScopedTestClock& time = UseManualClock();
  const std::string folder = m_dataFolder + "databases/raced";
  ASSERT_TRUE(m_manager.CreateDatabase(CCoreString(folder.c_str()), CCoreString("Raced"), CCoreString()));
  const int64_t first = m_manager.GetDatabases().at(0)->GetDatabaseId();
  // Removal takes the database off the list but leaves its folder, which the rounds below open
  // again and again.
  ASSERT_TRUE(m_manager.RemoveDatabase(first));
  constexpr int kRounds = 1000;
  for (int round = 0; round < kRounds; ++round) {
    const CDataServerDBInterfaceManager::OpenResult opened = m_manager.OpenDatabaseFolder(CCoreString(folder.c_str()));
    ASSERT_TRUE(opened.opened) << "round " << round << ": " << CCoreString(opened.problem).GetBuffer();
    // Held until the threads are joined, because the look-up thread uses this database's lock
    // while another thread removes it from the list.
    CDataServerDBInterfaceManager::DatabasePtr database = m_manager.FindDatabaseInterface(opened.databaseId);
    ASSERT_NE(database, nullptr);
    // Puts the database past the 299-second limit, so that the tick has maintenance to queue and
    // does not just pass it by.
    time.AdvanceSeconds(300);
    std::barrier start(3);
    std::atomic<bool> found{false};
    std::thread lookUp([&] {
      // Locked before the barrier, so the tick and the removal cannot start until this thread
      // holds the database's lock. That is the state in which the old lock order could block all
      // three.
      CCoreLockGuard guard(database->GetLock());
      start.arrive_and_wait();
      // Not checked afterwards: the removal may come before or after the look-up, and both answers
      // are right.
      found.store(m_manager.FindDatabaseByName(CCoreString("Raced")) != nullptr);
    });
    std::thread tick([&] {
      start.arrive_and_wait();
      m_manager.ScheduleIdleMaintenance();
    });
    std::thread removal([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(m_manager.RemoveDatabase(opened.databaseId));
    });
    // A deadlock shows as a join that does not return, not as a failed expectation. There is no
    // fatal assertion between starting and joining, because leaving the scope with a joinable
    // thread ends the process.
    lookUp.join();
    tick.join();
    removal.join();
    database.reset();
    ASSERT_EQ(m_manager.GetDatabaseCount(), 0) << "round " << round;
  }
}

TEST_F(DatabaseListFixture, ARemovalTheOptionsFileCannotKeepFailsAndLeavesTheDatabaseListed) {
  // Catches a removal reported done while the options file still listed the database.
  const std::string folder = m_dataFolder + "databases/kept";
  ASSERT_TRUE(m_manager.CreateDatabase(CCoreString(folder.c_str()), CCoreString("Kept"), CCoreString()));
  const int64_t id = m_manager.GetDatabases().at(0)->GetDatabaseId();
  // A file where the options file's folder would be.
  ASSERT_TRUE(m_folder.WriteFile("blocker", {1}));
  // The path now runs through a regular file, so the options cannot be written there, whatever
  // rights the test runs with.
  m_options.SetOptionsFilePath(CCoreString((m_dataFolder + "blocker/" + kDataServerOptionsFileName).c_str()));

  EXPECT_FALSE(m_manager.RemoveDatabase(id));
  EXPECT_NE(m_manager.FindDatabaseInterface(id), nullptr);
  // The entry held in memory has to survive too, or the next successful save would drop a database
  // that is still listed.
  ASSERT_EQ(m_options.GetDatabaseEntries().size(), 1u);
  EXPECT_EQ(m_options.GetDatabaseEntries()[0].databaseId, id);

  // With a usable path again the same call succeeds, which shows that the failed attempt left
  // nothing half removed.
  m_options.SetOptionsFilePath(CCoreString((m_dataFolder + kDataServerOptionsFileName).c_str()));
  EXPECT_TRUE(m_manager.RemoveDatabase(id));
  EXPECT_EQ(m_manager.FindDatabaseInterface(id), nullptr);
  EXPECT_TRUE(m_options.GetDatabaseEntries().empty());
}

// Regression: the schedule check held the schedule's lock while it queued
// backups, which take the list lock, while listing and attaching take the
// list lock and then the schedule's.
TEST_F(DatabaseListFixture, ScheduleTicksListingsAndAttachesAtOnceAllFinish) {
  // The backups are queued, not run.
  m_manager.SetDatabaseFactory([]() -> std::unique_ptr<CDataServerDatabaseInterface> {
    auto database = std::make_unique<CTestDatabaseInterface>();
    database->InstallHandler(EDataServerDatabaseHandler::kStartDatabaseBackup,
                             [](CTestDatabaseInterface&, CCommTransactionContext*) { return false; });
    return database;
  });
  CDataServerAutoBackupManager& schedule = m_server.GetAutoBackupManager();
  // The schedule check calls this for a backup that is due, which is how one tick comes to need
  // both the schedule's lock and the list's.
  schedule.SetBackupRequester([this](int64_t databaseId) { return m_manager.QueueBackup(databaseId); });
  // Stays listed through all rounds and is the one with a schedule. The other database is attached
  // and removed in each round, so the list keeps changing under the tick.
  const int64_t listed = OpenFixture("listed");
  const std::string attached = m_dataFolder + "databases/attached";
  std::string problem;
  ASSERT_TRUE(CDatabaseServerHarness::CopyFixture(attached, &problem)) << problem;
  constexpr int kRounds = 1000;
  for (int round = 0; round < kRounds; ++round) {
    {
      // The entry belongs to the schedule, so it is looked up and changed under the schedule's
      // lock, which is released before the threads start.
      CCoreLockGuard guard(schedule.GetLock());
      CDataServerAutoBackupEntry* entry = schedule.FindEntry(listed);
      ASSERT_NE(entry, nullptr);
      entry->m_enabled = true;
      entry->m_requested = false;
      entry->SetOutputFolder("a:\\backups");
      entry->SetBaseFileName("listed.qva");
      // Makes the backup due again in this round: no request pending, the last check at 0 and all
      // days enabled, so the weekday on which the test runs does not matter.
      entry->m_lastScheduleCheck = 0;
      for (CDataServerAutoBackupDay& day : entry->m_days) {
        day.enabled = true;
        day.time = GetEpochFileTime();
      }
    }
    std::barrier start(3);
    std::thread tick([&] {
      start.arrive_and_wait();
      schedule.CheckSchedule(PlatformGetClock().GetSystemFileTime());
    });
    std::thread list([&] {
      start.arrive_and_wait();
      for (const CDataServerDBInterfaceManager::DatabasePtr& database : m_manager.GetDatabases()) {
        (void)database->IsAvailable();
      }
    });
    // Written by the attaching thread and read by the test after the join, which orders the two
    // accesses; no lock is needed.
    CDataServerDBInterfaceManager::OpenResult opened;
    std::thread attach([&] {
      start.arrive_and_wait();
      opened = m_manager.AttachDatabase(CCoreString(attached.c_str()), CCoreString());
    });
    tick.join();
    list.join();
    attach.join();
    ASSERT_TRUE(opened.opened) << "round " << round << ": " << CCoreString(opened.problem).GetBuffer();
    ASSERT_TRUE(m_manager.RemoveDatabase(opened.databaseId)) << "round " << round;
  }
  EXPECT_EQ(m_manager.GetDatabaseCount(), 1);
}

// The service object in this process, listening on 127.0.0.1, with links
// from test connection points.
class ServiceFixture : public ::testing::Test {
 protected:
  // Without an argument this starts the plain service; a test may pass a derived one instead. File
  // names, secret and overrides go in before Initialize, and users and databases are loaded before
  // the first link can connect. Its assertions are fatal for this function alone, so callers wrap
  // it in ASSERT_NO_FATAL_FAILURE.
  void StartServer(std::unique_ptr<CDataServerServiceInterface> server = nullptr) {
    m_dataFolder = Canonical(m_folder.GetPath());
    const std::vector<CCoreString> names = {CCoreString("QVDataServer.cfg"), CCoreString("QVDataServerUserData.cfg"),
                                            CCoreString("QVDataServerAutoBackupData.cfg")};
    m_server = server != nullptr ? std::move(server) : std::make_unique<CDataServerServiceInterface>();
    m_server->SetFileNames(CCoreString(m_dataFolder.c_str()), names);
    m_server->GetOptions().SetLinkSecret(CCoreString(kSecret));
    // Port 0 lets the system pick a free port, so parallel runs do not collide; Link asks the
    // server which one it got.
    m_server->SetListenPortOverride(0);
    m_server->SetListenAddressOverride(CCoreString("127.0.0.1"));
    m_server->Initialize();
    ASSERT_TRUE(m_server->ReadUserData());
    ASSERT_TRUE(m_server->OpenDatabases());
    ASSERT_TRUE(m_server->StartListening());
  }
  // A test's connection points are locals and already gone here. Shutdown runs before the object
  // is destroyed, while its overrides and derived members still exist.
  void TearDown() override {
    if (m_server != nullptr) {
      m_server->Shutdown();
    }
    m_server.reset();
    m_clock.reset();
  }

  // The server's threads read the process clock until it is shut down, so
  // the clock a test installs lives until TearDown has stopped them.
  CScopedTestClock& UseManualClock() {
    m_clock = std::make_unique<CScopedTestClock>();
    return *m_clock;
  }
  void Link(CTestConnectionPoint& cp, int32_t linkId) {
    ASSERT_TRUE(cp.Connect(m_server->GetListeningPort()));
    ASSERT_TRUE(cp.Register(kSecret, linkId));
  }

  // First, so that it goes last.
  std::unique_ptr<CScopedTestClock> m_clock;
  CTemporaryFolder m_folder{"ds-service"};
  std::string m_dataFolder;
  std::unique_ptr<CDataServerServiceInterface> m_server;
};

// Counting goes by connection, not by link id: registering the first connection again as link 2
// leaves the count at 1. A refused registration on a connection already counted changes nothing
// either.
TEST_F(ServiceFixture, ALinkIsCountedOnceHoweverOftenItsConnectionRegisters) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  CTestConnectionPoint first;
  ASSERT_NO_FATAL_FAILURE(Link(first, 1));
  EXPECT_EQ(m_server->GetStatistics().GetLinkCount(), 1);
  ASSERT_TRUE(first.Register(kSecret, 2));
  EXPECT_EQ(m_server->GetStatistics().GetLinkCount(), 1);
  CTestConnectionPoint second;
  ASSERT_NO_FATAL_FAILURE(Link(second, 3));
  EXPECT_EQ(m_server->GetStatistics().GetLinkCount(), 2);
  const CTestRegistration refused = second.RegisterWith(ETestRegistration::kWrongMac, kSecret, 4);
  EXPECT_EQ(refused.result, 1);
  EXPECT_EQ(m_server->GetStatistics().GetLinkCount(), 2);
}

TEST_F(ServiceFixture, NotificationsReachEveryLinkInTheirLayoutsAndIntegrityResultsMerge) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  CTestConnectionPoint first;
  CTestConnectionPoint second;
  ASSERT_NO_FATAL_FAILURE(Link(first, 11));
  ASSERT_NO_FATAL_FAILURE(Link(second, 12));
  // Queued while delivery is stopped: they go at the first tick after it.
  m_server->GetNotificationManager().StopDelivery();
  EXPECT_TRUE(m_server->QueueIntegrityCheckNotification(0, 40, 1, 501));
  EXPECT_TRUE(m_server->QueueIntegrityCheckNotification(2, 100, 3, 502));
  EXPECT_TRUE(m_server->QueueBackupCompletedNotification(503));
  EXPECT_TRUE(m_server->QueueProjectsDeletedNotification(504, {71, 72}));
  EXPECT_TRUE(m_server->QueueProjectsAddedNotification(505, 9001, {81, 82, 83}, {0, 1, 2}));
  // Empty project lists are refused, so these two calls add nothing to the number awaited below.
  EXPECT_FALSE(m_server->QueueProjectsAddedNotification(505, 9001, {}, {}));
  EXPECT_FALSE(m_server->QueueProjectsDeletedNotification(504, {}));
  EXPECT_TRUE(m_server->QueueDatabaseListChangedNotification());
  ASSERT_TRUE(m_server->GetNotificationManager().StartDelivery());
  for (const auto& [cp, linkId] : {std::pair{&first, 11}, std::pair{&second, 12}}) {
    // Six calls were accepted, but the two integrity results become one, which leaves five for
    // each link. The merged one keeps the first place and carries the later values.
    ASSERT_TRUE(cp->WaitForNotification(5));
    const std::vector<CTestReply> received = cp->GetNotifications();
    ASSERT_EQ(received.size(), 5u);
    for (const CTestReply& notification : received) {
      // The copies differ between links: each starts with the id under which that link registered,
      // 11 or 12.
      EXPECT_EQ(notification.Int32At(0), linkId);
    }
    const CTestReply& check = received[0];
    EXPECT_EQ(check.Type(), ToWire(ETransactionType::kIntegrityCheckNotification));
    ASSERT_EQ(check.payload.size(), 90u - 66u);
    // The call's arguments stand in reverse order behind the link id: 502 at 4, then 3, 100 and 2
    // at 12, 16 and 20.
    EXPECT_EQ(check.Int64At(4), 502);
    EXPECT_EQ(check.Int32At(12), 3);
    EXPECT_EQ(check.Int32At(16), 100);
    EXPECT_EQ(check.Int32At(20), 2);
    const CTestReply& backup = received[1];
    EXPECT_EQ(backup.Type(), ToWire(ETransactionType::kBackupCompletedNotification));
    ASSERT_EQ(backup.payload.size(), 78u - 66u);
    EXPECT_EQ(backup.Int64At(4), 503);
    const CTestReply& deleted = received[2];
    EXPECT_EQ(deleted.Type(), ToWire(ETransactionType::kUserRightsProjectsDeletedNotification));
    // 32 bytes: the link id, a 64-bit id and a count fill the first 16, then come two project ids
    // of 8 bytes.
    ASSERT_EQ(deleted.payload.size(), 82u + 8 * 2 - 66u);
    EXPECT_EQ(deleted.Int64At(4), 504);
    EXPECT_EQ(deleted.Int32At(12), 2);
    EXPECT_EQ(deleted.Int64At(16), 71);
    EXPECT_EQ(deleted.Int64At(24), 72);
    const CTestReply& added = received[3];
    EXPECT_EQ(added.Type(), ToWire(ETransactionType::kUserRightsProjectsAddedNotification));
    // 60 bytes, with two arrays one after the other and not in pairs: the three project ids start
    // at 24, the three numbers that go with them at 24 + 8 * 3 = 48.
    ASSERT_EQ(added.payload.size(), 90u + 12 * 3 - 66u);
    EXPECT_EQ(added.Int64At(4), 505);
    EXPECT_EQ(added.Int64At(12), 9001);
    EXPECT_EQ(added.Int32At(20), 3);
    EXPECT_EQ(added.Int64At(24), 81);
    EXPECT_EQ(added.Int64At(40), 83);
    EXPECT_EQ(added.Int32At(48), 0);
    EXPECT_EQ(added.Int32At(56), 2);
    EXPECT_EQ(received[4].Type(), ToWire(ETransactionType::kDatabaseListChangedNotification));
    EXPECT_EQ(received[4].payload.size(), 70u - 66u);
  }
}

TEST_F(ServiceFixture, TheServersClockIsTheProcessClocksUtcTime) {
  // Installed before the server starts, so its threads see this clock from the beginning.
  CScopedTestClock& time = UseManualClock();
  ASSERT_NO_FATAL_FAILURE(StartServer());
  CTestConnectionPoint cp;
  ASSERT_NO_FATAL_FAILURE(Link(cp, 1));
  time.AdvanceSeconds(12345);
  CTestReply reply;
  ASSERT_TRUE(cp.Send(ToWire(ETransactionType::kGetServerTime), -1, -1, {}, &reply));
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kGetServerTimeReply));
  ASSERT_EQ(reply.payload.size(), 8u);
  // An exact comparison, which works because the test clock stays put between the server's answer
  // and this line.
  EXPECT_EQ(static_cast<QVFileTime>(reply.Int64At(0)), GetCurrentUtcFileTime());
}

// Counts the walks of the time-server list and the clock settings that
// the time clients of a server would make, from any thread.
class TimeClientCounts {
 public:
  void AddWalk() {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_walks;
    m_changed.notify_all();
  }
  void AddClockSetting() {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_clockSettings;
  }
  // Waits until at least n walks were made; the walks then.
  int WaitForWalks(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_walks >= n; });
    return m_walks;
  }
  int Walks() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_walks;
  }
  int ClockSettings() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_clockSettings;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_walks = 0;
  int m_clockSettings = 0;
};

// A time client that asks no server and sets no clock: it only counts.
class CountingTimeClient final : public CNISTTime {
 public:
  explicit CountingTimeClient(TimeClientCounts* counts) : m_counts(counts) {}
  // Reports failure with a time of 0, so a synchronisation ends here and should not go on to set a
  // clock.
  [[nodiscard]] bool GetTimeFromServers(QVFileTime* time, bool /*useShortList*/) override {
    m_counts->AddWalk();
    *time = 0;
    return false;
  }

 protected:
  // Takes the place of the call that would change the machine's clock, so even a wrong attempt is
  // merely counted.
  [[nodiscard]] PlatformSetTimeResult SetSystemClock(QVFileTime /*utc*/) override {
    m_counts->AddClockSetting();
    return PlatformSetTimeResult::kNotPermitted;
  }

 private:
  // Borrowed from the server that made this client, and not to be used once that server is
  // destroyed.
  TimeClientCounts* m_counts;
};

class CountingTimeServer final : public CDataServerServiceInterface {
 public:
  // Destroyed before the base class's destructor runs, so the time clients must have stopped by
  // then; the fixture's Shutdown call sees to that.
  TimeClientCounts counts;

 protected:
  [[nodiscard]] std::unique_ptr<CNISTTime> MakeTimeClient() override {
    return std::make_unique<CountingTimeClient>(&counts);
  }
};

TEST_F(ServiceFixture, SwitchingTimeSynchronisationOnSavesItAndSynchronisesOnce) {
  auto owned = std::make_unique<CountingTimeServer>();
  // Taken before the pointer is moved. The server itself stays at its place on the heap, so the
  // reference holds until TearDown.
  TimeClientCounts& counts = owned->counts;
  ASSERT_NO_FATAL_FAILURE(StartServer(std::move(owned)));
  // The start made option 47, on, synchronised and enabled the hourly
  // timer, whose first tick comes at once.
  ASSERT_EQ(counts.WaitForWalks(2), 2);
  CTestConnectionPoint cp;
  ASSERT_NO_FATAL_FAILURE(Link(cp, 1));
  // Gives the first payload byte of a reply of type 7, and -1 for another type or an empty
  // payload, which matches no expected status.
  const auto status = [&](int32_t type, const std::vector<uint8_t>& parameters) {
    CTestReply reply;
    EXPECT_TRUE(cp.Send(type, -1, -1, parameters, &reply, true));
    return reply.Type() == 7 && !reply.payload.empty() ? reply.payload[0] : -1;
  };
  // 82 synchronises after its reply, so an 81 tells the walks made: the
  // same thread runs it afterwards.
  struct Step {
    const char* what;
    int32_t type;
    std::vector<uint8_t> parameters;
    int32_t status;
    int walks;
  };
  // Starting from 2 walks, each 82 with 1 adds one, even when the option is already on, and 82
  // with 0 adds none. The status of an 82 says that it was accepted, not what was stored, so it is
  // 1 for both values.
  const std::vector<Step> steps = {
      {"81 reads the option", 81, {}, 1, 2},
      {"82 with 0", 82, {0}, 1, 2},
      {"81 after 0", 81, {}, 0, 2},
      {"82 with 1", 82, {1}, 1, 2},
      {"81 after 1", 81, {}, 1, 3},
      {"82 with 1 again", 82, {1}, 1, 3},
      {"81 once more", 81, {}, 1, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(status(step.type, step.parameters), step.status);
    // The walks in the 82 rows are not compared, because the reply may arrive before the walk is
    // made.
    if (step.type == 81) {
      EXPECT_EQ(counts.Walks(), step.walks);
    }
  }
  EXPECT_EQ(counts.ClockSettings(), 0);
  // The option as saved last.
  CDataServerOptions saved;
  saved.SetOptionsFilePath(CCoreString((m_dataFolder + "/QVDataServer.cfg").c_str()));
  saved.LoadOptions();
  bool exists = false;
  EXPECT_TRUE(saved.GetTimeSynchronization(&exists));
  EXPECT_TRUE(exists);
}

class EventRecordingService final : public CDataServerServiceInterface {
 public:
  void ReportServerEvent(uint32_t id, const CCoreString& /*detail*/) override { m_events.push_back(id); }
  // Has no lock, as the one test that uses it calls ReadUserData on its own thread and never
  // starts the server.
  std::vector<uint32_t> m_events;
};

// Regression: a damaged user file was read as no users without an event,
// and the next save wrote over it with no copy.
TEST(DataServerUserFileTest, ADamagedUserFileAtStartIsReportedAndKeptBesideItself) {
  CTemporaryFolder folder{"ds-users"};
  const std::vector<CCoreString> names = {CCoreString("QVDataServer.cfg"), CCoreString("QVDataServerUserData.cfg"),
                                          CCoreString("QVDataServerAutoBackupData.cfg")};
  // 64 equal bytes, which the server cannot read as user data.
  const std::vector<uint8_t> damaged(64, 0x5A);
  ASSERT_TRUE(folder.WriteFile("QVDataServerUserData.cfg", damaged));
  EventRecordingService server;
  server.SetFileNames(CCoreString(Canonical(folder.GetPath()).c_str()), names);
  // A damaged file does not make the read fail, so a start would go on; the event and the copy are
  // the traces it leaves.
  EXPECT_TRUE(server.ReadUserData());
  EXPECT_EQ(server.m_events, std::vector<uint32_t>{kDataServerEventUserDataUnreadable});
  EXPECT_EQ(folder.ReadFile("QVDataServerUserData.cfg.damaged"), damaged);
}

// The listener's close as the transport's idle check makes it.
class ClosingListener : public CDataServerCPSocket {
 public:
  // Shuts the socket down while the object is still a complete ClosingListener, before the base
  // part is destroyed.
  ~ClosingListener() override { ShutdownSocket(); }
  void CloseWithReason(int32_t reason) {
    // The reason goes in first, because OnClose is what decides whether the close gets reported.
    SetCloseReason(reason);
    OnClose();
  }
};

class EventRecordingServer : public CRecordingDataServerInterface {
 public:
  void ReportServerEvent(uint32_t id, const CCoreString& /*detail*/) override {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_events.push_back(id);
  }
  // Returns a copy taken under the lock, so a later event cannot change what the caller is
  // comparing.
  std::vector<uint32_t> GetEvents() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::vector<uint32_t> m_events;
};

TEST(DataServerCPSocketTest, AnIdleCloseOfTheListenerWritesTheAbnormalCloseEventOncePerClose) {
  EventRecordingServer server;
  // Declared after the server, so it is destroyed first and its pointer to the server stays valid
  // during its shutdown.
  ClosingListener listener;
  listener.SetServer(&server);
  listener.CloseWithReason(0);
  EXPECT_TRUE(server.GetEvents().empty());
  listener.CloseWithReason(CCommSocketEventProcessor::kIdleCloseReason);
  EXPECT_EQ(server.GetEvents(), std::vector<uint32_t>{kDataServerEventSocketClosedAbnormally});
  // The second idle close must be reported again: nothing remembered from the first may hold it
  // back.
  listener.CloseWithReason(CCommSocketEventProcessor::kIdleCloseReason);
  EXPECT_EQ(server.GetEvents().size(), 2u);
}

}  // namespace
