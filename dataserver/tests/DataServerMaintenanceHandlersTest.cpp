// Integrity analysis (79) and the removal of deleted data (267) on a
// database interface of the test's process, whose memory load and
// notifications the test sees.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataserver/DataServerAutoBackupManager.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "foundation/CoreTime.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/DatabaseServerHarness.h"
#include "transport/TransactionTypes.h"

namespace {

// Requests 79, 267 and 268 are answered with this reply type, whose first payload byte is 1 for
// started and 0 for refused.
constexpr int32_t kStatus = ToWire(ETransactionType::kStatusReply);
constexpr int32_t kAdministrator = 3;  // a data server link id: the request was relayed
constexpr int32_t kItself = -1;

using Kind = EDataServerNotificationKind;

// A global, because the memory load source is a plain function pointer and cannot carry a test
// object with it.
int32_t s_memoryLoad = 0;

bool FakeMemoryLoad(int32_t* percent) {
  *percent = s_memoryLoad;
  return true;
}

class MaintenanceTest : public ::testing::Test {
 protected:
  // The server must be running before the client can ask for its port. The load of 20 is set
  // before the source is installed and lies well below the limit of 70 that stops a removal.
  void SetUp() override {
    ASSERT_TRUE(m_harness.Start());
    std::string problem;
    m_database = m_harness.AddFixtureDatabase(&problem);
    ASSERT_NE(m_database, nullptr) << problem;
    ASSERT_TRUE(m_client.Connect(m_harness.GetPort()));
    s_memoryLoad = 20;
    CDataServerDatabaseInterface::SetMemoryLoadSource(&FakeMemoryLoad);
  }
  // The source is static and would outlast this test, so it is taken out again.
  void TearDown() override { CDataServerDatabaseInterface::SetMemoryLoadSource(nullptr); }

  // The 16 bytes that open each request here: 4 + 4 + 8. For request 267 they are the whole
  // payload, while request 79 needs one more byte.
  std::vector<uint8_t> Prefix(int32_t dataServerId) const {
    return CTestPayload().Int32(1).Int32(dataServerId).Int64(m_database->GetDatabaseId()).Bytes();
  }

  // The status byte of the reply to type with payload; -1 for another reply.
  int32_t Status(int32_t type, const std::vector<uint8_t>& payload) {
    CTestReply reply;
    EXPECT_TRUE(m_client.Exchange(type, m_database->GetDatabaseId(), -1, payload, &reply));
    return reply.Type() == kStatus && !reply.payload.empty() ? reply.payload[0] : -1;
  }

  // A long operation answers before it runs; it has ended once a request
  // queued behind it is answered.
  void WaitForTheDatabase() {
    // The content of this answer does not matter, only that it arrives after the work queued
    // before it.
    CTestReply reply;
    EXPECT_TRUE(m_client.Exchange(ToWire(ETransactionType::kGetBackupSettings), m_database->GetDatabaseId(), -1,
                                  Prefix(kItself), &reply));
  }

  // The repair byte brings the payload to 17 bytes. A result of 1 says only that the analysis was
  // accepted, so call WaitForTheDatabase before looking at its effects.
  int32_t Analyse(int32_t dataServerId, uint8_t repair) {
    std::vector<uint8_t> payload = Prefix(dataServerId);
    payload.push_back(repair);
    return Status(79, payload);
  }

  // Marks roughly percent of the index entries removed: projects made and
  // purged again until the database says so.
  int32_t MarkRemoved(int32_t below) {
    // Held for the whole run, since the data manager is used directly here and not through the
    // server. It is released on return, before the caller sends its next request.
    CCoreLockGuard guard(m_database->GetLock());
    CCoreDBDataManager& data = m_database->GetDataManager();
    std::vector<int64_t> made;
    for (int i = 0; i < 400; ++i) {
      CCoreDBProjectRecord record;
      made.push_back(data.CreateProject(-1, &record, CCoreString(("Made" + std::to_string(i)).c_str()), CCoreString(),
                                        CStandardFixtureDatabase::kUserId));
    }
    int32_t percent = data.GetDeletedRecordPercentage();
    for (const int64_t id : made) {
      // Stops one short of the limit: with below = 10 the purging ends at 9 percent, with below =
      // 11 at 10. Should the projects run out first, the percentage reached so far is returned,
      // which is why callers check it.
      if (percent + 1 >= below) {
        break;
      }
      EXPECT_TRUE(data.DeleteProject(id, true, CStandardFixtureDatabase::kUserId, nullptr));
      percent = data.GetDeletedRecordPercentage();
    }
    return percent;
  }

  std::vector<CDataServerNotification> Queued() { return m_harness.GetServer().GetQueued(); }

  // Members are destroyed in reverse order, so the client goes before the server it is connected
  // to. The database pointer comes from the harness.
  CDatabaseServerHarness m_harness;
  CTestDatabaseInterface* m_database = nullptr;
  CDatabaseTestClient m_client;
};

// Two analyses are queued back to back, the second with repair. Their notifications form one list,
// which the loop below splits into runs again.
TEST_F(MaintenanceTest, AnAdministratorsAnalysisReportsFromZeroToTheEnd) {
  m_harness.GetServer().ClearQueued();
  EXPECT_EQ(Analyse(kAdministrator, 0), 1);
  EXPECT_EQ(Analyse(kAdministrator, 1), 1);
  WaitForTheDatabase();
  // The state stays at integrity analysis after the work has ended, yet the database counts as
  // available.
  EXPECT_EQ(m_database->GetDatabaseState(), EDataServerDatabaseState::kIntegrityAnalysis);
  EXPECT_TRUE(m_database->IsAvailable());
  const std::vector<CDataServerNotification> queued = Queued();
  // The list change at either end and the opening notification of two analyses make four, the
  // least that can pass.
  ASSERT_GE(queued.size(), 4u);
  EXPECT_EQ(queued.front().kind, Kind::kDatabaseListChanged);
  EXPECT_EQ(queued.back().kind, Kind::kDatabaseListChanged);
  int32_t analyses = 0;
  int32_t percent = -1;
  for (size_t i = 1; i + 1 < queued.size(); ++i) {
    const CDataServerNotification& n = queued[i];
    if (n.kind == Kind::kDatabaseListChanged) {
      continue;
    }
    ASSERT_EQ(n.kind, Kind::kIntegrityCheck);
    EXPECT_EQ(n.databaseId, m_database->GetDatabaseId());
    // A new run is accepted only at the very start or after 100. The percentages 0, 60, 100, 0,
    // 100 count as two analyses, whereas 0, 60, 0 fails, because the second 0 goes to the other
    // branch and is less than 60.
    if (percent == -1 || (n.phase == 0 && n.percent == 0 && percent == 100)) {
      EXPECT_EQ(n.phase, 0);
      EXPECT_EQ(n.percent, 0);
      ++analyses;
    } else {
      EXPECT_GE(n.percent, percent) << "notification " << i;
    }
    percent = n.percent;
    if (n.phase == 1) {
      EXPECT_EQ(n.percent, 100);
      EXPECT_EQ(n.errorCount, 0);
    }
  }
  EXPECT_EQ(analyses, 2);
}

TEST_F(MaintenanceTest, TheServersOwnAnalysisLeavesTheStateAsItWas) {
  // Any state other than integrity analysis would do; it makes a change by the server's own
  // request visible.
  m_database->SetDatabaseState(EDataServerDatabaseState::kConverting);
  EXPECT_EQ(Analyse(kItself, 0), 1);
  WaitForTheDatabase();
  EXPECT_EQ(m_database->GetDatabaseState(), EDataServerDatabaseState::kConverting);
}

TEST_F(MaintenanceTest, CutRequestsStartNothing) {
  const std::vector<uint8_t> analyse = [this] {
    std::vector<uint8_t> p = Prefix(kAdministrator);
    p.push_back(0);
    return p;
  }();
  // Tries the lengths 0 to 16 of a 17-byte request, so the complete one is never sent.
  for (size_t length = 0; length < analyse.size(); ++length) {
    SCOPED_TRACE(length);
    m_harness.GetServer().ClearQueued();
    EXPECT_EQ(Status(79, std::vector<uint8_t>(analyse.begin(), analyse.begin() + static_cast<std::ptrdiff_t>(length))), 0);
    // Sixteen bytes are already a complete request 267, so only shorter ones count as cut.
    if (length < 16) {
      EXPECT_EQ(Status(267, std::vector<uint8_t>(analyse.begin(), analyse.begin() + static_cast<std::ptrdiff_t>(length))), 0);
    }
    EXPECT_TRUE(Queued().empty());
    // The state this fixture shows while no operation has set another; a different value would
    // mean that a cut request had begun its work.
    EXPECT_EQ(m_database->GetDatabaseState(), EDataServerDatabaseState::kFailedToOpen);
  }
}

TEST_F(MaintenanceTest, DeletedDataIsRemovedFromTenPercentWhileMemoryIsFree) {
  // A fresh copy has nearly nothing marked.
  EXPECT_EQ(Status(267, Prefix(kItself)), 0);
  const int32_t belowTen = MarkRemoved(10);
  ASSERT_LT(belowTen, 10);
  EXPECT_EQ(Status(267, Prefix(kItself)), 0) << belowTen << " percent";
  // Makes a further 400 projects and purges until the percentage is 10, the lowest value at which
  // removal may start.
  const int32_t ten = MarkRemoved(11);
  ASSERT_GE(ten, 10);
  // Both sides of the memory limit are tried with the same data: 70 refuses and 69 accepts, so the
  // load alone decides.
  s_memoryLoad = 70;
  EXPECT_EQ(Status(267, Prefix(kItself)), 0);
  s_memoryLoad = 69;
  m_harness.GetServer().ClearQueued();
  EXPECT_EQ(Status(267, Prefix(kItself)), 1);
  WaitForTheDatabase();
  EXPECT_EQ(m_database->GetDatabaseState(), EDataServerDatabaseState::kDeletedDataRemoval);
  const std::vector<CDataServerNotification> queued = Queued();
  ASSERT_GE(queued.size(), 2u);
  EXPECT_EQ(queued[0].kind, Kind::kDatabaseListChanged);
  EXPECT_EQ(queued[1].kind, Kind::kDatabaseListChanged);
  // Taken only after the wait, when the removal has ended, to read the database directly.
  CCoreLockGuard guard(m_database->GetLock());
  EXPECT_LT(m_database->GetMarkedEntryPercent(), 10);
  EXPECT_TRUE(m_database->IsOpen());
}

// Regression: a backup that did not start left its database marked
// requested, so the schedule never asked for it again, and still queued a
// backup-completed notification.
TEST_F(MaintenanceTest, ARefusedBackupLeavesTheScheduleFreeToAskAgain) {
  CDataServerAutoBackupManager& schedule = m_harness.GetServer().GetAutoBackupManager();
  std::vector<int64_t> queued;
  // Stands in for the real request and only records the id. Returning true reports success, so the
  // entry stays marked requested although no backup runs.
  schedule.SetBackupRequester([&queued](int64_t id) {
    queued.push_back(id);
    return true;
  });
  CDataServerAutoBackupEntry* entry = schedule.EnsureEntry(m_database->GetDatabaseId());
  ASSERT_NE(entry, nullptr);
  {
    // The block ends the lock before CheckSchedule is called.
    CCoreLockGuard guard(schedule.GetLock());
    entry->m_enabled = true;
    entry->SetOutputFolder("backups");
    entry->SetBaseFileName("db.qva");
    // With each day enabled at the earliest time and no check made so far, a backup is due
    // whatever day the test runs on.
    for (CDataServerAutoBackupDay& day : entry->m_days) {
      day.enabled = true;
      day.time = GetEpochFileTime();
    }
    entry->m_lastScheduleCheck = 0;
  }
  const QVFileTime now = PlatformGetClock().GetSystemFileTime();
  schedule.CheckSchedule(now);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_TRUE(entry->m_requested);
  // Busy: the request is refused.
  m_database->SetDeletedDataRemovalRunning(true);
  m_harness.GetServer().ClearQueued();
  EXPECT_EQ(Status(268, Prefix(kItself)), 0);
  m_database->SetDeletedDataRemovalRunning(false);
  // The refusal itself must clear the mark; nothing else in the test does.
  EXPECT_FALSE(entry->m_requested);
  for (const CDataServerNotification& notification : Queued()) {
    EXPECT_NE(notification.kind, Kind::kBackupCompleted);
  }
  // One minute later the backup is still due, so a second id shows that the schedule was free to
  // ask again.
  schedule.CheckSchedule(now + kFileTimeTicksPerSecond * 60);
  EXPECT_EQ(queued.size(), 2u);
  // The requester holds a reference to the local vector, while the schedule belongs to the harness
  // and lives longer.
  schedule.SetBackupRequester(nullptr);
}

}  // namespace
