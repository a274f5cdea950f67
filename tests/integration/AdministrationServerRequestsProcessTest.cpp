// The administration library's requests about connection point servers,
// data servers, their folders and databases against the three real server
// programs, with a second data server that the connection point server does
// not list until the test adds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminInterface.h"
#include "dataserver/DataServerArchiveManager.h"
#include "integration/SystemChangeWait.h"
#include "integration/TestAdministrator.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/AdminRecordLists.h"
#include "support/StandardFixtureDatabase.h"
#include "support/SuiteSetUp.h"
#include "transport/TransactionTypes.h"

namespace {

// Ids of the harness's own connection point server and data server, used as the target of most
// requests. The second data server gets its id only when a test adds it.
constexpr int32_t kCp = 0;
constexpr int32_t kDs = 0;
constexpr const char* kSecondAddress = "127.0.0.2";
// A second account, so that one test can check that a change made by s_admin is visible in another
// administrator's session.
constexpr const char* kOtherName = "second admin";
constexpr const char* kOtherPassword = "second admin password 4";

// The shared helpers under the short names of this file.
std::string Text(const CCoreString& text) { return AdminText(text); }
void DeleteRecords(CCoreList& list) { DeleteAdminRecords(list); }
std::vector<std::string> Texts(CCoreList& list) { return AdminTexts(list); }

// Records the integrity-check notifications and counts the system changes.
class CIntegrityAdmin : public CSystemChangeAdmin {
 public:
  // One notification, with the database id put together again from its two halves.
  struct Progress {
    int32_t state;
    int32_t progress;
    int32_t count;
    int32_t dataServerId;
    int64_t databaseId;
  };
  // A loaded machine may take the servers past the base's 5 seconds; the
  // harness's bound is never meant to run out.
  bool ContinueWaiting(CCommTransactionContext& /*context*/, int32_t elapsedMs) override {
    // True means keep waiting. elapsedMs is signed, so the bound is converted to the same type
    // before the comparison.
    return elapsedMs < static_cast<int32_t>(CTestServerProcess::kBoundMs);
  }
  // Stores the step under the lock and sets finished only afterwards, for state 1. A thread woken
  // by the event therefore finds the closing step in Seen().
  void OnIntegrityCheckNotification(int32_t state, int32_t progress, int32_t count, int32_t dataServerId, int32_t low,
                                    int32_t high) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      // Both halves go through uint32_t first, so that a negative low half does not spread its
      // sign into the upper bits. With high 0 and low -1 the id is 4294967295 and not -1.
      const int64_t id = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                              static_cast<uint32_t>(low));
      seen.push_back({state, progress, count, dataServerId, id});
    }
    if (state == 1) finished.Set();
  }
  // A copy made under the lock; the test walks through it without holding up further
  // notifications.
  std::vector<Progress> Seen() {
    std::lock_guard<std::mutex> guard(mutex);
    return seen;
  }

  std::mutex mutex;
  std::vector<Progress> seen;
  CPlatformEvent finished{false, false};
};

// The servers and s_admin are shared by all tests of the suite, so a test that adds servers or
// databases removes them again. Renames of the harness's server are undone, and the test that
// stops the data server stands last.
class AdministrationServerRequestsProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_setUpProblem = RunSuiteSetUp(&StartSuite); }
  static void StartSuite() {
    // Taken before any server runs, so that the start time reported by the data server can be
    // checked against it.
    s_start = PlatformGetSystemFileTime();
    s_side = std::make_unique<CTestServerSide>();
    ASSERT_TRUE(s_side->IsReady()) << s_side->GetProblem();
    s_fixture = s_side->AddDatabase("Fixture", ETestDatabase::kStandardFixture);
    ASSERT_NE(s_fixture, -1) << s_side->GetProblem();
    // The second data server is started along with the others but passed false here, so a test has
    // to add it. The value returned is the harness's index, used later to ask for its port.
    s_second = s_side->AddDataServer(kSecondAddress, false);
    ASSERT_GT(s_second, 0) << s_side->GetProblem();
    ASSERT_TRUE(s_side->Start()) << s_side->GetProblem();
    s_admin = std::make_unique<CIntegrityAdmin>();
    s_admin->SetHost("127.0.0.1");
    s_admin->SetPort(s_side->GetCentralAdminPort());
    // The only session of the account: a session closed before it would end
    // a moment later, unannounced.
    ASSERT_EQ(s_admin->Login(CTestServerSide::kAdministratorName, s_side->GetAdministratorPassword().c_str()), 0);
    ASSERT_EQ(s_admin->AddAdministrator(kOtherName, kOtherPassword, 1), 1);
    // Requests relayed to the data server need its link up and the fixture
    // open there, which the connection point server announces.
    // Listed under the name the fixture database holds, not its folder's.
    CCoreList list;
    // Each round asks for a new list and looks for the fixture with its open flag at 1. A failed
    // request or a missing database counts as not yet.
    const bool open = Eventually([&] {
      const bool listed = ListDataServers(&list);
      const CAdminDataDatabase* fixture =
          listed ? FindDatabaseNamed(list, CStandardFixtureDatabase::kDatabaseName) : nullptr;
      return fixture != nullptr && fixture->open == 1;
    });
    // The records are released before the assertion, which would otherwise return from the
    // function with the list still filled.
    DeleteRecords(list);
    ASSERT_TRUE(open);
  }
  static void TearDownTestSuite() {
    s_admin.reset();
    if (s_side != nullptr) {
      EXPECT_TRUE(s_side->Stop());
    }
    s_side.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(s_setUpProblem.empty()) << s_setUpProblem;
    ASSERT_NE(s_admin, nullptr);
    ASSERT_TRUE(s_admin->IsConnected());
  }

  // Asks until found gives true, again after each system change: links
  // and listings come up on the servers' own timers, and each is announced.
  static bool Eventually(const std::function<bool()>& found) { return UntilSystemChange(s_admin->changes, found); }

  // The data servers of the test's connection point server, into *list.
  static bool ListDataServers(CCoreList* list) {
    // Frees the records of the previous round first, so one list can serve a whole polling loop.
    // Pointers taken from an earlier listing end here; copy ids before calling this again.
    DeleteRecords(*list);
    return s_admin->GetDataServersAndDatabases(kCp, list);
  }
  // Gives the first match or null. The record still belongs to the list and lives only as long as
  // its records do.
  static CAdminDataDataServer* FindDataServer(CCoreList& list, const std::function<bool(CAdminDataDataServer&)>& match) {
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      auto* server = static_cast<CAdminDataDataServer*>(list.GetAt(i));
      if (match(*server)) return server;
    }
    return nullptr;
  }
  // Looks only in the data server kDs. The loop runs to its end without an early return, so that
  // the iteration is always closed, and the last match is returned.
  static CAdminDataDatabase* FindDatabaseNamed(CCoreList& list, const std::string& name) {
    CAdminDataDataServer* server = FindDataServer(list, [](CAdminDataDataServer& s) { return s.id == kDs; });
    if (server == nullptr) return nullptr;
    CAdminDataDatabase* found = nullptr;
    for (CAdminDataDatabase* db = server->GetFirstDatabase(); db != nullptr; db = server->GetNextDatabase()) {
      if (Text(db->name) == name) found = db;
    }
    server->EndDatabaseIteration();
    return found;
  }
  // The folder on disk behind the server's "a:\\" root, by which the tests check what a request
  // did to the file system.
  static std::string DatabasesFolder() { return s_side->GetDataFolder(ETestServer::kData) + "databases/"; }

  static QVFileTime s_start;
  static std::string s_setUpProblem;
  static std::unique_ptr<CTestServerSide> s_side;
  static std::unique_ptr<CIntegrityAdmin> s_admin;
  static int64_t s_fixture;
  static int32_t s_second;
};

QVFileTime AdministrationServerRequestsProcessTest::s_start = 0;
std::string AdministrationServerRequestsProcessTest::s_setUpProblem;
std::unique_ptr<CTestServerSide> AdministrationServerRequestsProcessTest::s_side;
std::unique_ptr<CIntegrityAdmin> AdministrationServerRequestsProcessTest::s_admin;
int64_t AdministrationServerRequestsProcessTest::s_fixture = -1;
int32_t AdministrationServerRequestsProcessTest::s_second = -1;

// A 36 of the second administrator lists name.
bool OtherAdministratorLists(CTestAdministrator& other, const std::string& name) {
  // Searches the raw bytes of reply 36 for the name instead of decoding records, so a name that is
  // part of a longer one would match as well.
  CTestReply reply;
  if (!other.Send(ToWire(ETransactionType::kListConnectionPointServers), {}, &reply) || reply.Type() != 36)
    return false;
  return std::search(reply.payload.begin(), reply.payload.end(), name.begin(), name.end()) != reply.payload.end();
}

// Reads the elements as connection point server records, so it must not be given a list of data
// servers.
bool Lists(CCoreList& list, const std::string& name) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    if (Text(static_cast<CAdminDataCPServer*>(list.GetAt(i))->name) == name) return true;
  }
  return false;
}

TEST_F(AdministrationServerRequestsProcessTest, ConnectionPointServersAreListedAddedEditedAndRemoved) {
  CCoreList list;
  ASSERT_TRUE(Eventually([&] {
    DeleteRecords(list);
    // The count is checked before the first element is read, and connected waits for the link as
    // well as the entry.
    return s_admin->GetCPServers(&list) && list.GetCount() == 1 &&
           static_cast<CAdminDataCPServer*>(list.GetAt(0))->connected == 1;
  }));
  auto* harness = static_cast<CAdminDataCPServer*>(list.GetAt(0));
  EXPECT_EQ(Text(harness->name), CTestServerSide::kCPServerName);
  EXPECT_EQ(harness->id, kCp);

  CTestAdministrator other;
  ASSERT_TRUE(other.Connect(s_side->GetCentralAdminPort()));
  ASSERT_EQ(other.LogIn(kOtherName, kOtherPassword), 0);
  EXPECT_EQ(s_admin->AddCPServer("Added Point", "for the test"), 0);
  // The addition was made by s_admin; that it appears here shows that it is held by the central
  // server and not just in the library.
  EXPECT_TRUE(OtherAdministratorLists(other, "Added Point"));
  // Names are compared without regard to case, and a name in use gives 2 here.
  EXPECT_EQ(s_admin->AddCPServer("ADDED point", ""), 2);

  DeleteRecords(list);
  ASSERT_TRUE(s_admin->GetCPServers(&list));
  // AddCPServer gives back only a result code, so the id is looked up by name. It was never
  // connected, hence the expected 0.
  int32_t added = -1;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    auto* server = static_cast<CAdminDataCPServer*>(list.GetAt(i));
    if (Text(server->name) == "Added Point") {
      added = static_cast<int32_t>(server->id);
      EXPECT_EQ(Text(server->description), "for the test");
      EXPECT_EQ(server->connected, 0);
    }
  }
  ASSERT_NE(added, -1);
  // The central server renames only a server that is connected: the
  // harness's, and back.
  EXPECT_EQ(s_admin->EditCPServer(added, "Renamed Point", "renamed"), 2);
  EXPECT_EQ(s_admin->EditCPServer(kCp, "Renamed Point", "renamed"), 0);
  DeleteRecords(list);
  ASSERT_TRUE(s_admin->GetCPServers(&list));
  EXPECT_TRUE(Lists(list, "Renamed Point"));
  EXPECT_FALSE(Lists(list, CTestServerSide::kCPServerName));
  // The codes are the request's own: for an edit, 1 means that the name is taken, again regardless
  // of case, and 2 that the server is not connected, whereas AddCPServer uses 2 for a name in use.
  EXPECT_EQ(s_admin->EditCPServer(kCp, "ADDED POINT", ""), 1);
  // Puts the harness's name back, since the servers are shared by the suite.
  EXPECT_EQ(s_admin->EditCPServer(kCp, CTestServerSide::kCPServerName, ""), 0);
  DeleteRecords(list);
  ASSERT_TRUE(s_admin->GetCPServers(&list));
  EXPECT_TRUE(Lists(list, CTestServerSide::kCPServerName));
  EXPECT_EQ(s_admin->RemoveCPServer(added), 1);
  DeleteRecords(list);
  ASSERT_TRUE(s_admin->GetCPServers(&list));
  EXPECT_FALSE(Lists(list, "Renamed Point"));
  EXPECT_EQ(list.GetCount(), 1);
  DeleteRecords(list);
  other.Close();

  CAdminDataCPServerProperties properties;
  ASSERT_TRUE(s_admin->GetCPServerProperties(kCp, &properties));
  EXPECT_EQ(properties.userPort, s_side->GetClientPort());
  EXPECT_GE(properties.dataServerCount, 1);
}

TEST_F(AdministrationServerRequestsProcessTest, TheDataServerListsTheFixtureOpenUnderItsName) {
  CCoreList list;
  ASSERT_TRUE(Eventually([&] {
    if (!ListDataServers(&list)) return false;
    CAdminDataDataServer* server = FindDataServer(list, [](CAdminDataDataServer& s) { return s.id == kDs; });
    // Checked from the outside in, because FindDatabase needs a server record: listed, connected,
    // then holding the fixture.
    return server != nullptr && server->connected == 1 && server->FindDatabase(s_fixture) != nullptr;
  }));
  CAdminDataDataServer* server = FindDataServer(list, [](CAdminDataDataServer& s) { return s.id == kDs; });
  // Only the harness's data server is expected; the test that adds the second one takes it away
  // again.
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(server->port, s_side->GetDataServerPort());
  EXPECT_EQ(Text(server->displayName), CTestServerSide::kDataServerName);
  CAdminDataDatabase* fixture = server->FindDatabase(s_fixture);
  EXPECT_EQ(fixture->open, 1);
  // The database record points back to the server record that holds it, not to a copy.
  EXPECT_EQ(fixture->owner, server);
  EXPECT_EQ(Text(fixture->name), CStandardFixtureDatabase::kDatabaseName);
  EXPECT_EQ(Text(fixture->folder), "a:\\Fixture");
  // server and fixture both point into this list and are not used after this line.
  DeleteRecords(list);

  CAdminDataDataServerProperties properties;
  ASSERT_TRUE(s_admin->GetDataServerProperties(kCp, kDs, &properties));
  EXPECT_EQ(properties.port, s_side->GetDataServerPort());
  EXPECT_GT(properties.startTime, s_start);
  // Relies on the test that creates a database removing it again.
  EXPECT_EQ(properties.databaseCount, 1);

  CAdminDataDatabaseProperties database;
  ASSERT_TRUE(s_admin->GetDatabaseProperties(kCp, kDs, s_fixture, &database));
  EXPECT_EQ(Text(database.name), CStandardFixtureDatabase::kDatabaseName);
  EXPECT_EQ(Text(database.path), "a:\\Fixture");
  // The only database: its counts are the data server's totals.
  EXPECT_GT(database.totalProjects, 0);
  EXPECT_GT(database.totalFiles, 0);
  // The same as at least one version for each file: with 5 files, the total must be more than 4.
  EXPECT_GT(database.totalFileVersions, database.totalFiles - 1);
  EXPECT_EQ(database.totalProjects, properties.totalProjects);
  EXPECT_EQ(database.totalFiles, properties.totalFiles);
  EXPECT_EQ(database.totalFileVersions, properties.totalFileVersions);
}

TEST_F(AdministrationServerRequestsProcessTest, ASecondDataServerIsAddedEditedAndRemoved) {
  CCoreList list;
  // The server is already running, so its real port is known although the connection point server
  // has not been told of it.
  const int32_t port = s_side->GetDataServerPort(s_second);
  ASSERT_GT(port, 0);
  ASSERT_EQ(s_admin->AddDataServer(kCp, kSecondAddress, port, "Second", "added by the test"), 0);
  // The id is not known before the server is listed, so it is recognised by its host name, which
  // the rename below does not change.
  const auto second = [](CAdminDataDataServer& s) { return Text(s.hostName) == kSecondAddress; };
  ASSERT_TRUE(Eventually([&] {
    if (!ListDataServers(&list)) return false;
    CAdminDataDataServer* server = FindDataServer(list, second);
    return server != nullptr && server->connected == 1;
  }));
  CAdminDataDataServer* server = FindDataServer(list, second);
  // Copied now, as the next ListDataServers deletes the record that server points to.
  const auto id = static_cast<int32_t>(server->id);
  EXPECT_EQ(Text(server->displayName), "Second");
  EXPECT_EQ(server->port, port);
  EXPECT_EQ(s_admin->EditDataServer(kCp, id, "Second renamed", "edited"), 0);
  ASSERT_TRUE(ListDataServers(&list));
  server = FindDataServer(list, second);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(Text(server->displayName), "Second renamed");
  EXPECT_EQ(Text(server->description), "edited");
  EXPECT_EQ(s_admin->RemoveDataServer(kCp, id), 1);
  ASSERT_TRUE(ListDataServers(&list));
  EXPECT_EQ(FindDataServer(list, second), nullptr);
  // Removing it again answers 0, since the id is no longer known.
  EXPECT_EQ(s_admin->RemoveDataServer(kCp, id), 0);
  DeleteRecords(list);
}

TEST_F(AdministrationServerRequestsProcessTest, FoldersAreBrowsedMadeRenamedAndDeletedInsideTheRoot) {
  CCoreList drives;
  ASSERT_TRUE(s_admin->GetServerDrives(kCp, kDs, 0, &drives));
  // The root folder is offered as a single drive "a", which is why the paths in these tests begin
  // with "a:\\".
  EXPECT_EQ(Texts(drives), std::vector<std::string>{"a"});

  CCoreList folders;
  ASSERT_TRUE(s_admin->GetServerFolders(kCp, kDs, "a:\\", &folders));
  bool sawFixture = false;
  for (int32_t i = 0; i < folders.GetCount(); ++i) {
    auto* folder = static_cast<CAdminDataDataServerFolder*>(folders.GetAt(i));
    if (Text(folder->name) != "Fixture") continue;
    sawFixture = true;
    EXPECT_EQ(folder->isDatabase, 1);
    // The data server's second flag: the database is open.
    EXPECT_EQ(folder->secondFlag, 1);
  }
  EXPECT_TRUE(sawFixture);
  DeleteRecords(folders);

  EXPECT_EQ(s_admin->CreateServerFolder(kCp, kDs, "a:\\New"), 1);
  // Checked on disk as well, so that the answer alone is not enough.
  EXPECT_TRUE(std::filesystem::is_directory(DatabasesFolder() + "New"));
  // The check asks whether a folder is or holds a database.
  EXPECT_EQ(s_admin->CheckServerFolder(kCp, kDs, "a:\\New"), 0);
  EXPECT_EQ(s_admin->CheckServerFolder(kCp, kDs, "a:\\Fixture"), 1);
  // The root is no database itself but holds the fixture, so it counts too.
  EXPECT_EQ(s_admin->CheckServerFolder(kCp, kDs, "a:\\"), 1);
  EXPECT_EQ(s_admin->RenameServerFolder(kCp, kDs, "a:\\New", "a:\\Renamed"), 1);
  EXPECT_TRUE(std::filesystem::is_directory(DatabasesFolder() + "Renamed"));
  EXPECT_EQ(s_admin->DeleteServerFolder(kCp, kDs, "a:\\Renamed"), 1);
  EXPECT_FALSE(std::filesystem::exists(DatabasesFolder() + "Renamed"));

  // Out of the root: refused, nothing made.
  const std::string outside = s_side->GetDataFolder(ETestServer::kData) + "x";
  // Going up one level from the root would lead to the data folder that contains "databases/", so
  // the new folder would appear as outside. It must not exist afterwards.
  EXPECT_EQ(s_admin->CreateServerFolder(kCp, kDs, "a:\\..\\x"), 0);
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(s_admin->CheckServerFolder(kCp, kDs, "a:\\..\\x"), 0);

  // Archives in natural order; other files are left out.
  const std::string archives = DatabasesFolder() + "Archives";
  const std::string content = s_side->GetFolder() + "archive-content";
  std::filesystem::create_directories(archives);
  std::filesystem::create_directories(content);
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // archive is written.
  std::ofstream(content + "/file.txt") << "archived";
  {
    CDataServerArchiveManager writer;
    writer.SetDatabaseFolder(CCoreString(content.c_str()));
    writer.SetOutputFolder(CCoreString(archives.c_str()));
    writer.SetBaseFileName("b10.qva");
    // No time stamp, so the file is called exactly b10.qva and can be copied by that name below.
    writer.SetTimeStampFlag(false);
    ASSERT_TRUE(writer.WriteArchive());
  }
  std::filesystem::copy_file(archives + "/b10.qva", archives + "/b9.qva");
  std::filesystem::copy_file(archives + "/b10.qva", archives + "/b1.qva");
  std::ofstream(archives + "/notes.txt") << "not an archive";
  CCoreList files;
  ASSERT_TRUE(s_admin->GetServerFolderFiles(kCp, kDs, "a:\\Archives", &files));
  // Natural order compares the numbers, 1, 9, 10. Sorting by characters would put b10.qva before
  // b9.qva.
  EXPECT_EQ(Texts(files), (std::vector<std::string>{"b1.qva", "b9.qva", "b10.qva"}));
}

TEST_F(AdministrationServerRequestsProcessTest, ADatabaseIsCreatedEditedRemovedAndOpenedAgain) {
  CCoreList list;
  ASSERT_EQ(s_admin->CreateDatabase(kCp, kDs, "a:\\Main", "Main", ""), 1);
  ASSERT_TRUE(Eventually([&] { return ListDataServers(&list) && FindDatabaseNamed(list, "Main") != nullptr; }));
  CAdminDataDatabase* main = FindDatabaseNamed(list, "Main");
  EXPECT_EQ(main->open, 1);
  EXPECT_EQ(Text(main->folder), "a:\\Main");
  // Copied from the record because each later listing replaces the list, while the id is needed to
  // the end of the test.
  const int64_t id = main->id;

  EXPECT_EQ(s_admin->EditDatabase(kCp, kDs, id, "Main edited", "described"), 0);
  ASSERT_TRUE(Eventually([&] { return ListDataServers(&list) && FindDatabaseNamed(list, "Main edited") != nullptr; }));
  EXPECT_EQ(Text(FindDatabaseNamed(list, "Main edited")->description), "described");

  EXPECT_EQ(s_admin->RemoveDatabase(kCp, kDs, id), 1);
  // Here the loop waits for the name to disappear. ListDataServers must succeed first, so a failed
  // request does not count as a removal.
  ASSERT_TRUE(Eventually([&] { return ListDataServers(&list) && FindDatabaseNamed(list, "Main edited") == nullptr; }));
  // Closed, its folder may be opened again.
  CCoreList folders;
  ASSERT_TRUE(s_admin->GetServerFolders(kCp, kDs, "a:\\", &folders));
  bool sawMain = false;
  for (int32_t i = 0; i < folders.GetCount(); ++i) {
    auto* folder = static_cast<CAdminDataDataServerFolder*>(folders.GetAt(i));
    if (Text(folder->name) != "Main") continue;
    sawMain = true;
    EXPECT_EQ(folder->isDatabase, 1);
    // Still a database folder, but no longer open, and so openable.
    EXPECT_EQ(folder->secondFlag, 0);
    EXPECT_EQ(folder->openable, 1);
  }
  EXPECT_TRUE(sawMain);
  DeleteRecords(folders);
  EXPECT_EQ(s_admin->OpenDatabase(kCp, kDs, "a:\\Main"), 1);
  ASSERT_TRUE(Eventually([&] { return ListDataServers(&list) && FindDatabaseNamed(list, "Main edited") != nullptr; }));
  // Only the folder was given to OpenDatabase, yet the edited name and the old id come back: both
  // are kept with the database and not just in the server's list.
  EXPECT_EQ(FindDatabaseNamed(list, "Main edited")->id, id);
  EXPECT_EQ(FindDatabaseNamed(list, "Main edited")->open, 1);
  // Put away again, so that the data server's totals stay the fixture's.
  EXPECT_EQ(s_admin->RemoveDatabase(kCp, kDs, id), 1);
  DeleteRecords(list);
}

TEST_F(AdministrationServerRequestsProcessTest, AnIntegrityAnalysisReportsProgressUpToItsEnd) {
  // 1 means that the analysis has begun. Its course arrives through the notifications that
  // CIntegrityAdmin collects.
  ASSERT_EQ(s_admin->AnalyzeDatabaseIntegrity(kCp, kDs, s_fixture, 0), 1);
  ASSERT_TRUE(s_admin->finished.Wait(CTestServerProcess::kBoundMs));
  const std::vector<CIntegrityAdmin::Progress> seen = s_admin->Seen();
  ASSERT_FALSE(seen.empty());
  // Starting below 0 lets a first progress of 0 pass. Equal values in a row are allowed; only a
  // step backwards fails.
  int32_t last = -1;
  for (const CIntegrityAdmin::Progress& step : seen) {
    EXPECT_GE(step.progress, last);
    last = step.progress;
    EXPECT_EQ(step.dataServerId, kDs);
    EXPECT_EQ(step.databaseId, s_fixture);
  }
  // The step with state 1 must also be the last one received, and it reports a count of 0 for the
  // fixture.
  EXPECT_EQ(seen.back().state, 1);
  EXPECT_EQ(seen.back().count, 0);
}

TEST_F(AdministrationServerRequestsProcessTest, AnUnknownConnectionPointServerGivesTheDefaultAtOnce) {
  CCoreList list;
  // No connection point server has the id 77. The default depends on the request: false here, 0
  // for the folder, 2 for the edit.
  EXPECT_FALSE(s_admin->GetDataServersAndDatabases(77, &list));
  EXPECT_EQ(s_admin->CreateServerFolder(77, kDs, "a:\\Nowhere"), 0);
  EXPECT_EQ(s_admin->EditDataServer(77, kDs, "x", ""), 2);
  bool on = false;
  EXPECT_FALSE(s_admin->GetTimeSynchronization(77, kDs, &on));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(DatabasesFolder() + "Nowhere"));
}

// Last: it stops the data server.
TEST_F(AdministrationServerRequestsProcessTest, TimeSynchronisationIsSetAndToldApartFromNoAnswer) {
  EXPECT_EQ(s_admin->SetTimeSynchronization(kCp, kDs, 1), 1);
  bool on = false;
  // This overload returns whether there was an answer and puts the setting into on, while the
  // shorter one folds both into a single number.
  ASSERT_TRUE(s_admin->GetTimeSynchronization(kCp, kDs, &on));
  EXPECT_TRUE(on);
  EXPECT_EQ(s_admin->GetTimeSynchronization(kCp, kDs), 1);
  EXPECT_EQ(s_admin->SetTimeSynchronization(kCp, kDs, 0), 1);
  ASSERT_TRUE(s_admin->GetTimeSynchronization(kCp, kDs, &on));
  EXPECT_FALSE(on);

  EXPECT_EQ(s_side->Stop(ETestServer::kData), 0);
  // Set to true so that the check after the failed request shows that on is left as it was.
  on = true;
  EXPECT_FALSE(s_admin->GetTimeSynchronization(kCp, kDs, &on));
  EXPECT_TRUE(on);
  // Without an answer the short overload gives 0, the same as for a setting that is off. Only the
  // overload with the output parameter tells the two apart.
  EXPECT_EQ(s_admin->GetTimeSynchronization(kCp, kDs), 0);
}

}  // namespace
