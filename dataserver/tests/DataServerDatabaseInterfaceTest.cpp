/*
 * Checks a database interface against a fixture database: who may read and write, which
 * notifications its server queues, when it is available, and what its snapshot, create, open and
 * close give. The shared fixture starts a server harness, adds the database and creates one more
 * nested project; tests then announce users with chosen levels. Some calls go straight to the
 * database, others travel as requests from a loopback client to an installed handler.
 * Notifications are read back from the recording server's queue. The lifecycle and helper tests at
 * the end do without the harness.
 */
#include "dataserver/DataServerDatabaseInterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dataserver/DataServerAccessLevel.h"
#include "dataserver/DataServerInterface.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBComparisonResults.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/DatabaseServerHarness.h"
#include "transport/TransactionTypes.h"

namespace {

using Level = CDataServerAccessLevel;

// The table of levels counts upwards from this id and uses 9002 to 9011 for its ten cases, which
// stays clear of kUnknownUser.
constexpr int64_t kUser = 9001;
// No test announces or adds this id, so the user manager has no entry for it.
constexpr int64_t kUnknownUser = 9999;
// Marks a level that Announce leaves out instead of storing. An absent entry differs from kNone:
// with nothing listed an announced user has full access, while a single kNone takes all access
// away.
constexpr int32_t kUnlisted = -1;
constexpr EDataServerDatabaseHandler kCreateSlot = EDataServerDatabaseHandler::kCreateProject;
// The request type that reaches kCreateSlot. Its reply carries this number plus one.
constexpr int32_t kCreateType = ToWire(ETransactionType::kCreateProject);

// One database on loopback with a third level below the fixture's Alpha and
// Beta: Alpha > Beta > Kappa.
class DatabaseInterfaceTest : public ::testing::Test {
 protected:
  // An ASSERT that fails in SetUp keeps the test body from running, so the tests can use
  // m_database and the project ids without checking them again.
  void SetUp() override {
    ASSERT_TRUE(m_harness.Start());
    std::string problem;
    m_database = m_harness.AddFixtureDatabase(&problem);
    ASSERT_NE(m_database, nullptr) << problem;
    const CStandardFixtureDatabase& fixture = CDatabaseServerHarness::GetFixture();
    m_alpha = fixture.GetProjectId(CStandardFixtureDatabase::kAlpha);
    m_beta = fixture.GetProjectId(CStandardFixtureDatabase::kBeta);
    m_gamma = fixture.GetProjectId(CStandardFixtureDatabase::kGamma);
    // Kappa is made straight on the data manager and not by a request, so the lock is taken here.
    // It is held until SetUp returns.
    CCoreLockGuard guard(m_database->GetLock());
    CCoreDBProjectRecord record;
    m_kappa = m_database->GetDataManager().CreateProject(m_beta, &record, CCoreString("Kappa"), CCoreString(),
                                                         CStandardFixtureDatabase::kUserId);
    ASSERT_NE(m_kappa, -1);
  }

  CDataServerUserManager& Users() { return m_harness.GetServer().GetUserManager(); }

  // The user, announced with these levels (kUnlisted: not in its rights).
  void Announce(int64_t userId, int32_t database, const std::map<int64_t, int32_t>& projects) {
    // The session has to be stored first, because the result of FindUser below is dereferenced
    // without a check. A failing ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(Users().StoreUserSession(userId, CCoreString("user"), CCoreString("domain"), nullptr, 0));
    // The rights are edited in place through a reference into the user's record, so the users'
    // lock is held until the last level is set.
    CCoreLockGuard guard(Users().GetLock());
    CUserRightsManager& rights = Users().FindUser(userId)->GetRights();
    const int64_t databaseId = m_database->GetDatabaseId();
    if (database != kUnlisted) {
      ASSERT_TRUE(rights.SetDatabaseRights(databaseId, database));
    }
    for (const auto& [project, level] : projects) {
      if (level != kUnlisted) {
        ASSERT_TRUE(rights.SetProjectRights(databaseId, project, level));
      }
    }
  }

  CDatabaseServerHarness m_harness;
  // Handed out by the harness. The fixture never deletes it.
  CTestDatabaseInterface* m_database = nullptr;
  int64_t m_alpha = -1;
  int64_t m_beta = -1;
  int64_t m_gamma = -1;
  // The deepest project. Its effective level depends on the database and on Alpha, Beta and Kappa
  // itself.
  int64_t m_kappa = -1;
};

// The effective level on Kappa is the most restrictive of the levels listed for the database,
// Alpha, Beta and Kappa. Unlisted ones do not count, and with none listed the level is full.
// Read/write on Beta and full on Kappa give read/write, so a project cannot regain what a parent
// withholds. In the same way kNone on Alpha beats full on both projects below it.
TEST_F(DatabaseInterfaceTest, ThePairsFollowTheEffectiveLevel) {
  struct Case {
    const char* name;
    int32_t database;
    int32_t alpha;  // grandparent
    int32_t beta;   // parent
    int32_t kappa;  // the project itself
    bool announced;
    // The three flags follow from the level: kNone allows nothing, kReadOnly reading, kReadWrite
    // reading and writing but not full access, and kFull all three.
    int32_t level;
    bool read;
    bool write;
    bool full;
  };
  const std::vector<Case> cases = {
      {"nothing listed", kUnlisted, kUnlisted, kUnlisted, kUnlisted, true, Level::kFull, true, true, true},
      {"read only on the database over an unlisted project", Level::kReadOnly, kUnlisted, kUnlisted, kUnlisted, true,
       Level::kReadOnly, true, false, false},
      {"none on the grandparent", kUnlisted, Level::kNone, kUnlisted, kUnlisted, true, Level::kNone, false, false,
       false},
      {"none on the grandparent, full on the project", kUnlisted, Level::kNone, Level::kFull, Level::kFull, true,
       Level::kNone, false, false, false},
      {"read/write on the parent", kUnlisted, kUnlisted, Level::kReadWrite, Level::kFull, true, Level::kReadWrite,
       true, true, false},
      {"read only on the project", Level::kFull, Level::kFull, Level::kFull, Level::kReadOnly, true,
       Level::kReadOnly, true, false, false},
      {"none on the project below full ones", kUnlisted, Level::kFull, Level::kFull, Level::kNone, true, Level::kNone,
       false, false, false},
      {"none on the database", Level::kNone, kUnlisted, kUnlisted, kUnlisted, true, Level::kNone, false, false, false},
      {"read/write on the database, read only above", Level::kReadWrite, Level::kReadOnly, kUnlisted, kUnlisted,
       true, Level::kReadOnly, true, false, false},
      {"known but not announced", kUnlisted, kUnlisted, kUnlisted, kUnlisted, false, Level::kNone, false, false,
       false},
  };
  int64_t userId = kUser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a user of its own, so levels stored for one case cannot leak into the next.
    ++userId;
    if (c.announced) {
      Announce(userId, c.database, {{m_alpha, c.alpha}, {m_beta, c.beta}, {m_kappa, c.kappa}});
    } else {
      // AddUser makes the user known without a session. No levels are listed, as in the first
      // case, yet the level expected here is kNone and not kFull.
      ASSERT_NE(Users().AddUser(CCoreString("quiet"), userId, CCoreString()), nullptr);
    }
    // Taken after Announce has given back the users' lock, and released at the end of each round
    // before the next Announce.
    CCoreLockGuard guard(m_database->GetLock());
    EXPECT_EQ(m_database->GetProjectAccessRight(userId, m_kappa), c.level);
    EXPECT_EQ(m_database->CanReadDatabaseAndProject(userId, m_kappa), c.read);
    EXPECT_EQ(m_database->CanWriteDatabaseAndProject(userId, m_kappa), c.write);
    EXPECT_EQ(m_database->HasFullDatabaseAndProjectAccess(userId, m_kappa), c.full);
  }
}

// A project that exists but is not listed gives full access, as Gamma does for kUser. An id
// without a project gives kNone to the same user, so a missing project must not be mistaken for an
// unlisted one.
TEST_F(DatabaseInterfaceTest, AnUnknownUserHasNoneEverywhereAndAProjectThatIsNotThereHasNone) {
  Announce(kUser, kUnlisted, {});
  CCoreLockGuard guard(m_database->GetLock());
  EXPECT_EQ(m_database->GetDatabaseAccessRight(kUnknownUser), Level::kNone);
  EXPECT_FALSE(m_database->CanReadDatabase(kUnknownUser));
  EXPECT_EQ(m_database->GetProjectAccessRight(kUnknownUser, m_gamma), Level::kNone);
  EXPECT_EQ(m_database->GetProjectAccessRight(kUser, m_gamma), Level::kFull);
  EXPECT_EQ(m_database->GetProjectAccessRight(kUser, -1), Level::kNone);
  EXPECT_EQ(m_database->GetProjectAccessRight(kUser, 0x7000000000000001), Level::kNone);
}

// The refusal comes in the handler's own reply type and not as a not handled reply. It holds an
// int32 result of 2 at offset 0 and the int64 id -1 at offset 4, both for a parent id of -1 and
// for Alpha.
TEST_F(DatabaseInterfaceTest, AnUnknownUserGetsTheHandlersNoRightsReply) {
  m_database->InstallHandler(kCreateSlot, CTestDatabaseHandlers::CreateProject());
  CDatabaseTestClient client;
  ASSERT_TRUE(client.Connect(m_harness.GetPort()));
  for (const int64_t parent : {int64_t{-1}, m_alpha}) {
    SCOPED_TRACE(parent);
    CTestReply reply;
    ASSERT_TRUE(client.Exchange(kCreateType, m_database->GetDatabaseId(), kUnknownUser,
                                CTestPayload().Int64(parent).Text("Refused").Bytes(), &reply));
    EXPECT_EQ(reply.Type(), kCreateType + 1);
    EXPECT_EQ(reply.Int32At(0), 2);
    EXPECT_EQ(reply.Int64At(4), -1);
  }
}

// Alpha is read only and Beta lists nothing, so Beta's effective level is read only, and the
// branch made from it gets that level written into the parameters. Gamma is full, which an
// unlisted project gives anyway, so nothing is recorded for its branch.
TEST_F(DatabaseInterfaceTest, ABranchedProjectInheritsTheSourcesLevelUnlessItIsFull) {
  Announce(kUser, kUnlisted, {{m_alpha, Level::kReadOnly}});
  CCoreCreateBranchParameters parameters;
  parameters.userId = kUser;
  // No projects are created under these two ids; the calls below work with the ids alone.
  constexpr int64_t kNewBeta = 0x0000000900000001;
  constexpr int64_t kNewGamma = 0x0000000900000002;
  CCoreLockGuard guard(m_database->GetLock());
  // Through the facade's hook, as branch creation calls it.
  EXPECT_TRUE(m_database->GetDataManager().OnProjectBranched(&parameters, m_beta, kNewBeta))
      << "Beta inherits read only from Alpha";
  EXPECT_FALSE(m_database->GetDataManager().OnProjectBranched(&parameters, m_gamma, kNewGamma)) << "Gamma is full";
  // A source or new id of -1 and null parameters are refused with false. The refusals add nothing:
  // the lists checked next still hold one entry, with the id and its level at the same position.
  EXPECT_FALSE(m_database->InheritProjectRights(&parameters, -1, kNewGamma));
  EXPECT_FALSE(m_database->InheritProjectRights(&parameters, m_beta, -1));
  EXPECT_FALSE(m_database->InheritProjectRights(nullptr, m_beta, kNewBeta));
  EXPECT_EQ(parameters.GetSelectedIds(), std::vector<int64_t>{kNewBeta});
  EXPECT_EQ(parameters.GetSelectedValues(), std::vector<int32_t>{Level::kReadOnly});

  // Passes the collected ids and levels to the server, which stores the level for the user and
  // queues one notification carrying the same two lists.
  EXPECT_TRUE(m_database->NotifyProjectsAdded(parameters, kUser));
  const std::vector<CDataServerNotification> queued = m_harness.GetServer().GetQueued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, EDataServerNotificationKind::kProjectsAdded);
  EXPECT_EQ(queued[0].databaseId, m_database->GetDatabaseId());
  EXPECT_EQ(queued[0].userId, kUser);
  EXPECT_EQ(queued[0].projectIds, std::vector<int64_t>{kNewBeta});
  EXPECT_EQ(queued[0].rights, std::vector<int32_t>{Level::kReadOnly});
  EXPECT_EQ(Users().GetProjectRights(kUser, m_database->GetDatabaseId(), kNewBeta), Level::kReadOnly)
      << "the server records the rights before it queues";
  EXPECT_FALSE(m_database->NotifyProjectsAdded(CCoreCreateBranchParameters(), kUser)) << "nothing was added";
}

// OnProgress is called directly, without a check running, to follow one report from the integrity
// manager to the server's queue. The percentage arrives unchanged, together with the manager's
// error count and the database id.
TEST_F(DatabaseInterfaceTest, IntegrityProgressHasTheServerQueueANotification) {
  m_database->GetIntegrityManager().OnProgress(40);
  const std::vector<CDataServerNotification> queued = m_harness.GetServer().GetQueued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, EDataServerNotificationKind::kIntegrityCheck);
  EXPECT_EQ(queued[0].phase, 0);
  EXPECT_EQ(queued[0].percent, 40);
  EXPECT_EQ(queued[0].errorCount, m_database->GetIntegrityManager().GetErrorCount());
  EXPECT_EQ(queued[0].databaseId, m_database->GetDatabaseId());
}

// An added project stores a level for the user and a deleted one removes it again. Gamma goes to
// kNone and back to kFull once its entry is gone, while Alpha keeps read/write because the
// deletion names only Gamma.
TEST_F(DatabaseInterfaceTest, TheRightsNotificationsChangeTheUsersFirstAndRefuseEmptyLists) {
  Announce(kUser, kUnlisted, {});
  CRecordingDataServerInterface& server = m_harness.GetServer();
  const int64_t databaseId = m_database->GetDatabaseId();
  // Refused are an empty id list, an id without a level, and an empty deletion. They must not
  // reach the queue, since exactly four notifications are counted at the end.
  EXPECT_FALSE(server.QueueProjectsAddedNotification(databaseId, kUser, {}, {}));
  EXPECT_FALSE(server.QueueProjectsAddedNotification(databaseId, kUser, {m_alpha}, {}));
  EXPECT_FALSE(server.QueueProjectsDeletedNotification(databaseId, {}));
  EXPECT_TRUE(server.GetQueued().empty());

  // Ids and levels pair up by position: Alpha gets kReadWrite and Gamma kNone.
  EXPECT_TRUE(server.QueueProjectsAddedNotification(databaseId, kUser, {m_alpha, m_gamma},
                                                    {Level::kReadWrite, Level::kNone}));
  EXPECT_EQ(Users().GetProjectRights(kUser, databaseId, m_gamma), Level::kNone);
  EXPECT_TRUE(server.QueueProjectsDeletedNotification(databaseId, {m_gamma}));
  EXPECT_EQ(Users().GetProjectRights(kUser, databaseId, m_gamma), Level::kFull);
  EXPECT_EQ(Users().GetProjectRights(kUser, databaseId, m_alpha), Level::kReadWrite);
  EXPECT_TRUE(server.QueueDatabaseListChangedNotification());
  EXPECT_TRUE(server.QueueBackupCompletedNotification(databaseId));
  // The four accepted calls are expected in the order in which they were made.
  const std::vector<CDataServerNotification> queued = server.GetQueued();
  ASSERT_EQ(queued.size(), 4u);
  EXPECT_EQ(queued[0].kind, EDataServerNotificationKind::kProjectsAdded);
  EXPECT_EQ(queued[1].kind, EDataServerNotificationKind::kProjectsDeleted);
  EXPECT_EQ(queued[1].projectIds, std::vector<int64_t>{m_gamma});
  EXPECT_EQ(queued[2].kind, EDataServerNotificationKind::kDatabaseListChanged);
  EXPECT_EQ(queued[3].kind, EDataServerNotificationKind::kBackupCompleted);
  EXPECT_EQ(queued[3].databaseId, databaseId);
}

// Each condition is switched off again before the next is switched on, so every refusal has a
// single cause. The last check shows that none of them leaves the database blocked.
TEST_F(DatabaseInterfaceTest, AFailedBackupIntegrityCheckOrALongOperationMakesTheDatabaseUnavailable) {
  EXPECT_TRUE(m_database->IsAvailable());
  m_harness.GetServer().SetIntegrityCheckFailed(m_database->GetDatabaseId(), true);
  EXPECT_FALSE(m_database->IsAvailable());
  EXPECT_EQ(m_database->GetDatabaseState(), EDataServerDatabaseState::kIntegrityCheckFailed);
  m_harness.GetServer().SetIntegrityCheckFailed(m_database->GetDatabaseId(), false);
  // Availability and state part here. Clearing the server's flag makes the database available
  // again, while the state still names the past failure, so the state alone does not tell whether
  // the database can be used.
  EXPECT_TRUE(m_database->IsAvailable());
  EXPECT_EQ(m_database->GetDatabaseState(), EDataServerDatabaseState::kIntegrityCheckFailed) << "never reset";
  m_database->SetBackupRunning(true);
  EXPECT_FALSE(m_database->IsAvailable());
  m_database->SetBackupRunning(false);
  m_database->SetIntegrityAnalysisRunning(true);
  EXPECT_FALSE(m_database->IsAvailable());
  m_database->SetIntegrityAnalysisRunning(false);
  m_database->SetDeletedDataRemovalRunning(true);
  EXPECT_FALSE(m_database->IsAvailable());
  m_database->SetDeletedDataRemovalRunning(false);
  EXPECT_TRUE(m_database->IsAvailable());
}

// Follows one database through a handler's change, a rename, a close and a reopen. The snapshot is
// a copy, so it has to be fetched again to see the closed state.
TEST_F(DatabaseInterfaceTest, TheSnapshotFollowsOpenChangesAndClose) {
  const CStandardFixtureDatabase& fixture = CDatabaseServerHarness::GetFixture();
  CDataServerDatabaseSnapshot snapshot = m_database->GetSnapshot();
  EXPECT_TRUE(snapshot.open);
  EXPECT_TRUE(snapshot.name == CStandardFixtureDatabase::kDatabaseName);
  EXPECT_TRUE(snapshot.description == CStandardFixtureDatabase::kDatabaseDescription);
  EXPECT_TRUE(m_database->GetDatabaseName() == CStandardFixtureDatabase::kDatabaseName);
  EXPECT_TRUE(snapshot.folder == CCoreString(m_harness.GetDatabaseFolder(0).c_str()));
  EXPECT_EQ(snapshot.databaseId, m_database->GetDatabaseId());
  EXPECT_EQ(snapshot.originalDatabaseId, m_database->GetDatabaseId());
  EXPECT_NE(snapshot.creationTime, 0u);
  EXPECT_GT(snapshot.fileVersionCount, 0);
  EXPECT_GT(snapshot.totalOriginalBytes, 0u);
  EXPECT_GT(m_database->GetDatabaseFolderSize(), snapshot.totalStoredBytes);
  const int64_t projects = snapshot.projectCount;
  EXPECT_GE(projects, static_cast<int64_t>(fixture.GetProjects().size()));

  // The count of Kappa, made in SetUp, comes with the next change.
  m_database->InstallHandler(kCreateSlot, CTestDatabaseHandlers::CreateProject());
  Announce(kUser, kUnlisted, {});
  CDatabaseTestClient client;
  ASSERT_TRUE(client.Connect(m_harness.GetPort()));
  CTestReply reply;
  ASSERT_TRUE(client.Exchange(kCreateType, m_database->GetDatabaseId(), kUser,
                              CTestPayload().Int64(-1).Text("Lambda").Bytes(), &reply));
  ASSERT_EQ(reply.Int32At(0), 0);
  // Two more than the snapshot had: Kappa from SetUp and Lambda from this request. A snapshot
  // count of 5 would become 7.
  EXPECT_EQ(m_database->GetProjectCount(), projects + 2);
  {
    // The block gives the lock back before the getters and CloseDatabase are called below.
    CCoreLockGuard guard(m_database->GetLock());
    EXPECT_TRUE(m_database->SetDatabaseNameAndDescription(CCoreString("Renamed"), CCoreString("anew")));
  }
  EXPECT_TRUE(m_database->GetHeaderDatabaseName() == "Renamed");
  EXPECT_TRUE(m_database->GetDatabaseDescription() == "anew");

  // Read while the database is open, to compare with the id that the snapshot still gives after
  // the close.
  const int64_t id = m_database->GetDatabaseId();
  EXPECT_TRUE(m_database->CloseDatabase());
  // After the close the current name is empty and the project count 0, but the published name and
  // the id stay, so a closed database can still be identified.
  snapshot = m_database->GetSnapshot();
  EXPECT_FALSE(snapshot.open);
  EXPECT_FALSE(m_database->IsAvailable());
  EXPECT_TRUE(snapshot.name.IsEmpty());
  EXPECT_TRUE(m_database->GetDatabaseName().IsEmpty());
  EXPECT_TRUE(snapshot.publishedName == "Renamed") << "kept after the close";
  EXPECT_EQ(snapshot.databaseId, id);
  EXPECT_EQ(snapshot.projectCount, 0);
  // Closing twice gives false. The same object can then be opened again, and its project count
  // returns from 0 to the earlier value.
  EXPECT_FALSE(m_database->CloseDatabase());
  EXPECT_TRUE(m_database->OpenExistingDatabase());
  EXPECT_TRUE(m_database->GetDatabaseName() == "Renamed") << "the header was written at the close";
  EXPECT_EQ(m_database->GetProjectCount(), projects + 2);
}

TEST_F(DatabaseInterfaceTest, TheIntegrityCheckReportsItsProgressThroughTheServer) {
  bool clean = false;
  {
    // The caller holds the database lock for the whole check and gives it back before the queue is
    // read.
    CCoreLockGuard guard(m_database->GetLock());
    clean = m_database->RunIntegrityCheck();
  }
  EXPECT_TRUE(clean) << m_database->GetIntegrityManager().GetErrorCount() << " errors";
  const std::vector<CDataServerNotification> queued = m_harness.GetServer().GetQueued();
  ASSERT_FALSE(queued.empty());
  // Starts below 0 so that a first report of 0 percent passes. Each report must be higher than the
  // one before, so a repeated percentage fails, and the last must be 100.
  int32_t percent = -1;
  for (const CDataServerNotification& notification : queued) {
    EXPECT_EQ(notification.kind, EDataServerNotificationKind::kIntegrityCheck);
    EXPECT_EQ(notification.databaseId, m_database->GetDatabaseId());
    EXPECT_GT(notification.percent, percent);
    percent = notification.percent;
  }
  EXPECT_EQ(percent, 100);
  EXPECT_TRUE(m_database->IsOpen()) << "the check reopens the database";
}

// ReleaseAllCheckOuts tells whether it released something: false on the untouched fixture, true
// after two check-outs, and false again when it is repeated at once.
TEST_F(DatabaseInterfaceTest, EveryCheckOutOfTheDatabaseIsReleased) {
  const CStandardFixtureDatabase& fixture = CDatabaseServerHarness::GetFixture();
  CCoreLockGuard guard(m_database->GetLock());
  CCoreDBDataManager& facade = m_database->GetDataManager();
  EXPECT_FALSE(m_database->ReleaseAllCheckOuts()) << "the fixture has none";
  // Takes the first and the last file, so that a release which stops early leaves one behind. The
  // file list must not be empty, because size() - 1 would wrap around.
  for (const size_t index : {size_t{0}, fixture.GetFiles().size() - 1}) {
    const CStandardFixtureDatabase::File& file = fixture.GetFiles()[index];
    QVFileTime time = 0;
    ASSERT_TRUE(facade.CheckOutFile(fixture.GetProjectId(file.project), file.id, kUser, &time)) << file.name;
  }
  EXPECT_TRUE(m_database->ReleaseAllCheckOuts());
  EXPECT_FALSE(m_database->ReleaseAllCheckOuts());
  EXPECT_EQ(facade.GetFileManager().CountCheckedOutFiles(), 0);
}

// Takes one object through no path, a path without a database, a create, a create over an existing
// database, and an open. A failure leaves the object usable, since later calls on it succeed.
TEST(DatabaseInterfaceLifecycleTest, CreatesOpensAndRefusesWhatItCannotOpen) {
  // Locals are destroyed in reverse order, so the database goes before the server whose pointer it
  // was given and before the folder that holds its files.
  CTemporaryFolder folder("ds-create");
  CRecordingDataServerInterface server;
  CTestDatabaseInterface database;
  database.SetServer(&server);
  EXPECT_FALSE(database.OpenExistingDatabase()) << "no folder";
  EXPECT_FALSE(database.CreateNewDatabase(CCoreString("New"), CCoreString("made here"))) << "no folder";

  database.SetDatabasePath(folder.GetPathString());
  EXPECT_FALSE(database.OpenExistingDatabase()) << "no database in the folder";
  EXPECT_FALSE(database.IsAvailable());
  EXPECT_EQ(database.GetDatabaseState(), EDataServerDatabaseState::kFailedToOpen);
  EXPECT_FALSE(database.ReopenDatabase());

  // Creating also opens: the new database is available, with an id and no projects, without a call
  // to OpenExistingDatabase.
  ASSERT_TRUE(database.CreateNewDatabase(CCoreString("New"), CCoreString("made here")));
  EXPECT_TRUE(database.IsAvailable());
  EXPECT_TRUE(database.GetDatabaseName() == "New");
  EXPECT_TRUE(database.GetDatabaseDescription() == "made here");
  EXPECT_NE(database.GetDatabaseId(), -1);
  EXPECT_EQ(database.GetOriginalDatabaseId(), database.GetDatabaseId());
  EXPECT_EQ(database.GetProjectCount(), 0);
  const int64_t id = database.GetDatabaseId();
  // The refused create leaves the object closed although it was open before. Opening it again
  // gives the earlier id and name.
  EXPECT_FALSE(database.CreateNewDatabase(CCoreString("Again"), CCoreString())) << "a database is there";
  EXPECT_FALSE(database.IsOpen());
  ASSERT_TRUE(database.OpenExistingDatabase());
  EXPECT_EQ(database.GetDatabaseId(), id);
  EXPECT_TRUE(database.GetDatabaseName() == "New") << "the refused create left it as it was";
  ASSERT_TRUE(database.ReopenDatabase());
  EXPECT_TRUE(database.IsOpen());
}

// An entry carries two ids, and its level and change decide which one is returned. The first id is
// 1 and the second 2, so the expected number names the chosen one directly.
TEST(DatabaseInterfaceHelpersTest, TheComparisonEntryGivesTheIdOfTheEntityItIsAbout) {
  struct Entry : CCoreDBComparisonResultsBase {
    Entry(int32_t level, int32_t change) : CCoreDBComparisonResultsBase(change) {
      m_level = level;
      m_firstId = 1;
      m_secondId = 2;
    }
  };
  struct Case {
    int32_t level;
    int32_t change;
    int64_t id;
  };
  // Change 1 selects the second id on levels 0 and 1, and changes 0, 2 and 3 the first. Change 4
  // is where the levels differ: the first id on level 0, the second on level 1. Change 5, a change
  // of -1 and the levels 2 and -1 give no id, which is -1.
  const std::vector<Case> cases = {
      {0, 0, 1}, {0, 1, 2}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, -1},
      {1, 0, 1}, {1, 1, 2}, {1, 2, 1}, {1, 3, 1}, {1, 4, 2}, {1, 5, -1},
      {2, 0, -1}, {-1, 1, -1}, {0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " change " << c.change);
    const Entry entry(c.level, c.change);
    EXPECT_EQ(CDataServerDatabaseInterface::SelectComparisonResultId(&entry), c.id);
  }
  // A null entry is accepted and gives -1, like the combinations that select no id.
  EXPECT_EQ(CDataServerDatabaseInterface::SelectComparisonResultId(nullptr), -1);
}

}  // namespace
