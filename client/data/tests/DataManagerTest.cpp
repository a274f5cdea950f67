// The data manager and its database interfaces against a scripted
// connection point server that plays a small repository: the requests of
// a log-in, the databases, display names, hidden projects, lookups,
// loading on demand, what is not attempted, and contents through the
// version cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ClientPeerFixture.h"
#include "ProjectContentsBuilder.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileVersionEntity.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace {

using namespace client_test;
using contents_test::CContentsBlock;
using Kind = CClientDataProjectSubcomponentManager;

// These two are plain ids. Whether a database can be used comes from the open flag it is added
// with, not from its id: the lookup test adds kOffline with open set to true and then selects it.
constexpr int64_t kOnline = 7;
constexpr int64_t kOffline = 8;
// The repository stamps every project with this one time, both in the project record and in the
// totals reply. The label tests place their own times around it, so kCreated - 1 is one tick too
// old.
constexpr uint64_t kCreated = 5000000;

// Projects are kept as a flat list, not a tree: parent holds the id of another entry, or -1 for a
// root. Files are bare ids, and their names are made when contents are served, so id 500 becomes
// "f500.txt".
struct CFakeProject {
  int64_t id;
  int64_t parent;
  std::string name;
  std::vector<int64_t> files;
};

// The open flag travels in the 109 reply and decides whether the client treats the database as
// online.
struct CFakeDatabase {
  int64_t id;
  bool open;
  std::string name;
  std::vector<CFakeProject> projects;
};

// A repository the peer answers from; every answer is built under a lock
// on the peer's connection thread.
class CFakeRepository {
 public:
  // Insertion order matters, since the list of database ids is sent in the order of these calls.
  void Add(CFakeDatabase database) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_databases.push_back(std::move(database));
  }
  // The chain is sent as given and is not checked against the projects, so a test can script a
  // broken one. A good chain starts with the project itself and ends with its root, as {5, 1} does
  // for Sub below A.
  void SetAncestors(int64_t project, std::vector<int64_t> chain) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_ancestors[project] = std::move(chain);
  }
  // Replaces the whole set instead of adding to it. An id left out is answered with 0, which the
  // client takes as the server saying that the project is gone.
  void SetExisting(std::set<int64_t> ids) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_existing = std::move(ids);
  }

  // Installs one handler for each request type. The handlers hold this and read the state when a
  // request arrives, so a test may add databases or change refusals after this call and the next
  // answer follows the change.
  void Serve(CScriptedPeer& peer) {
    peer.AnswerBy(104, [this](const CScriptedRequest&) {
      std::lock_guard<std::mutex> guard(m_mutex);
      CTestPayload payload;
      payload.Int32(static_cast<int32_t>(m_databases.size()));
      for (const CFakeDatabase& database : m_databases) payload.Int64(database.id);
      return std::optional<CScriptedAnswer>(CScriptedAnswer{105, payload.Bytes()});
    });
    // The wanted id is read from the payload here, while the 106, 112, 114 and 116 handlers take
    // the database from the frame itself. This request can therefore ask about any listed
    // database.
    peer.AnswerBy(108, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::lock_guard<std::mutex> guard(m_mutex);
      const CFakeDatabase* database = Find(request.frame.Int64At(0));
      // A nonzero leading result with no fields behind it; the reply for a known database starts
      // with 0.
      if (database == nullptr) return CScriptedAnswer{109, CTestPayload().Int32(1).Bytes()};
      // The time 111 and the "offline " text differ on purpose from the 222 and "about " of the
      // 107 reply. A test that reads 222 and "about Main" thus knows that the values came from the
      // later, fuller answer.
      return CScriptedAnswer{109, CTestPayload()
                                      .Int32(0)
                                      .Int64(database->id)
                                      .Byte(database->open ? 1 : 0)
                                      .Byte(0)
                                      .Int64(111)
                                      .Text(database->name)
                                      .Text("offline " + database->name)
                                      .Bytes()};
    });
    peer.AnswerBy(106, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::lock_guard<std::mutex> guard(m_mutex);
      const CFakeDatabase* database = Find(request.frame.DatabaseId());
      // With no value the request stays unanswered, unlike the 108 handler, which sends a failure
      // result.
      if (database == nullptr) return std::nullopt;
      return CScriptedAnswer{107, CTestPayload()
                                      .Int32(0)
                                      .Int64(database->id)
                                      .Byte(1)
                                      .Byte(0)
                                      .Int32(0)
                                      .Int64(222)
                                      .Text(database->name)
                                      .Text("about " + database->name)
                                      .Bytes()};
    });
    peer.AnswerBy(112, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::lock_guard<std::mutex> guard(m_mutex);
      const CFakeDatabase* database = Find(request.frame.DatabaseId());
      CTestPayload payload;
      payload.Int64(0);
      std::vector<int64_t> roots;
      if (database != nullptr) {
        for (const CFakeProject& project : database->projects) {
          if (project.parent == -1) roots.push_back(project.id);
        }
      }
      // The extra ids are appended unchecked, and before the count is written, so the count covers
      // them. With roots 1 and 2 and extras {999, 1} the reply carries 4, then 1, 2, 999, 1.
      roots.insert(roots.end(), m_extraListed.begin(), m_extraListed.end());
      payload.Int32(static_cast<int32_t>(roots.size()));
      for (const int64_t id : roots) payload.Int64(id);
      return CScriptedAnswer{113, payload.Bytes()};
    });
    peer.AnswerBy(114, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::lock_guard<std::mutex> guard(m_mutex);
      const CFakeProject* project = FindProject(request.frame.DatabaseId(), request.frame.Int64At(0));
      // Ten zero bytes have the length of the fixed head of a good reply, six single bytes and one
      // 32-bit number, but its first byte is 0 where a found project has 1.
      if (project == nullptr) return CScriptedAnswer{115, Bytes(10, 0)};
      CProjectEntity source;
      source.SetEntityId(project->id);
      source.creationTime = kCreated;
      source.validFromTime = kCreated;
      Bytes record(kProjectRecordSize, 0);
      // The client's own converter writes the record, so the test does not keep a second copy of
      // the record layout that could drift from the real one.
      CClientDataServerInterface::ProjectEntityToRecord(record.data(), &source);
      // The order on the wire is this fixed head, then the project record, then the two texts, so
      // the appends below must not be swapped.
      Bytes payload = CTestPayload().Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Int32(0).Bytes();
      payload = Append(payload, record);
      payload = Append(payload, CTestPayload().Text(project->name).Text("").Bytes());
      return CScriptedAnswer{115, payload};
    });
    // The answer is constant and touches no repository state, which is why this handler captures
    // nothing and takes no lock.
    peer.AnswerBy(204, [](const CScriptedRequest&) {
      return std::optional<CScriptedAnswer>(CScriptedAnswer{205, CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
    });
    peer.AnswerBy(120, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::lock_guard<std::mutex> guard(m_mutex);
      const int64_t id = request.frame.Int64At(0);
      // Silence is checked first, so an id that is both silenced and existing still gets no
      // answer.
      if (m_silent.count(id) != 0) return std::nullopt;
      return CScriptedAnswer{7, Bytes{static_cast<uint8_t>(m_existing.count(id) != 0 ? 1 : 0)}};
    });
    peer.AnswerBy(121, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::lock_guard<std::mutex> guard(m_mutex);
      const auto found = m_ancestors.find(request.frame.Int64At(0));
      CTestPayload payload;
      // A project with no scripted chain is answered with a count of 0, not with silence, so the
      // client can give up at once instead of waiting.
      if (found == m_ancestors.end()) {
        payload.Int32(0);
      } else {
        payload.Int32(static_cast<int32_t>(found->second.size()));
        for (const int64_t id : found->second) payload.Int64(id);
      }
      return CScriptedAnswer{122, payload.Bytes()};
    });
    peer.AnswerBy(129, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::lock_guard<std::mutex> guard(m_mutex);
      // Four zero bytes stand in for the full totals reply. The client takes this as a refusal and
      // does not go on to ask for the contents with 116.
      if (m_totalsRefused.count(request.frame.Int64At(0)) != 0) return CScriptedAnswer{130, Bytes(4, 0)};
      return CScriptedAnswer{
          130, CTestPayload().Int64(1).Int32(0).Int32(0).Int32(0).Int32(0).Int32(0).Int64(kCreated).Bytes()};
    });
    // The answer depends on the database and project ids alone; the kind flags in the request are
    // not looked at. A request for labels therefore gets the subprojects and files back as well.
    peer.AnswerBy(116, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::lock_guard<std::mutex> guard(m_mutex);
      const int64_t databaseId = request.frame.DatabaseId();
      const int64_t projectId = request.frame.Int64At(0);
      CContentsBlock block;
      const CFakeDatabase* database = Find(databaseId);
      if (database != nullptr) {
        for (const CFakeProject& project : database->projects) {
          // One level only: a request for A yields Sub but nothing below it, so deeper projects
          // need requests of their own.
          if (project.parent == projectId) {
            block.Add(Kind::kSubprojects, contents_test::SubprojectElement(project.id, project.name));
          }
        }
      }
      // An unknown project is not refused here; its block just holds no files.
      if (const CFakeProject* project = FindProject(databaseId, projectId); project != nullptr) {
        for (const int64_t file : project->files) {
          block.Add(Kind::kFiles, contents_test::FileElement(file, "f" + std::to_string(file) + ".txt", {}, {}, {}));
        }
      }
      // The block has to be built before the payload, because its byte length goes in front of it.
      const Bytes built = block.Build();
      return CScriptedAnswer{117, Append(CTestPayload().Int32(static_cast<int32_t>(built.size())).Bytes(), built)};
    });
  }

  // Stays in force until AllowTotals names the same project, so one test can show a failed load
  // and then a good one.
  void RefuseTotals(int64_t project) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_totalsRefused.insert(project);
  }
  void AllowTotals(int64_t project) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_totalsRefused.erase(project);
  }
  // Ids 112 names besides the roots.
  void ListAlso(std::vector<int64_t> ids) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_extraListed = std::move(ids);
  }
  // There is no way back from this within a test. It affects the existence question 120 and no
  // other request.
  void Silence(int64_t project) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_silent.insert(project);
  }

 private:
  // The caller must already hold m_mutex; the mutex is not recursive, so locking again here would
  // hang. The pointer leads into m_databases and is good only under that same lock, as a later Add
  // may move the elements. Gives null for an unknown id.
  const CFakeDatabase* Find(int64_t id) const {
    for (const CFakeDatabase& database : m_databases) {
      if (database.id == id) return &database;
    }
    return nullptr;
  }
  // Looks in the named database alone, so a project id that exists in another one gives null. The
  // locking and lifetime rules of Find hold here too.
  const CFakeProject* FindProject(int64_t databaseId, int64_t projectId) const {
    const CFakeDatabase* database = Find(databaseId);
    if (database == nullptr) return nullptr;
    for (const CFakeProject& project : database->projects) {
      if (project.id == projectId) return &project;
    }
    return nullptr;
  }

  // Guards all the fields below, which the test thread changes while the connection thread answers
  // from them.
  std::mutex m_mutex;
  std::vector<CFakeDatabase> m_databases;
  // Maps a project id to the chain sent for it. Neither this nor the id sets below are split by
  // database, so an id means the same project in all of them.
  std::map<int64_t, std::vector<int64_t>> m_ancestors;
  std::set<int64_t> m_existing;
  std::set<int64_t> m_silent;
  std::set<int64_t> m_totalsRefused;
  std::vector<int64_t> m_extraListed;
};

// Joins the scripted peer of the base fixture to a fake repository that starts empty. A test fills
// the repository, logs in, and then compares what the client returns with the requests that the
// peer recorded.
class DataManagerTest : public ClientPeerTest {
 protected:
  // The base set-up comes first, as Serve registers its handlers on m_peer. Serving an empty
  // repository is fine because the handlers look at it when they answer.
  void SetUp() override {
    ClientPeerTest::SetUp();
    m_repository.Serve(m_peer);
  }

  // The online database with roots A (1) holding Sub (5) and file 500, and B (2).
  void AddStandardDatabase() {
    m_repository.Add({kOnline, true, "Main", {{1, -1, "A", {500}}, {2, -1, "B", {}}, {5, 1, "Sub", {}}}});
  }
  // A failed ASSERT in here leaves this helper alone; the calling test runs on to its next line.
  // Databases must be added and projects hidden before the call if the log-in is to see them.
  void LogInAndSynchronize() {
    ConnectAndLogIn();
    ASSERT_TRUE(m_client->SynchronizeAfterConnect());
  }
  // Gives the types recorded since the last ClearRequests, so a test clears first when it wants to
  // see what one call sends.
  std::vector<int32_t> RequestTypes() {
    std::vector<int32_t> types;
    for (const CScriptedRequest& request : m_peer.GetRequests()) types.push_back(request.frame.Type());
    return types;
  }
  CDatabaseInterface* Current() { return m_client->GetDatabaseInterface(); }

  CFakeRepository m_repository;
};

// Compares the whole request sequence, so an added, missing or reordered request fails the test
// even when the resulting state is right.
TEST_F(DataManagerTest, ALogInAsksForTheDatabasesTheirRootsAndTheHiddenProjectsOnly) {
  m_repository.Add({kOffline, false, "Old", {}});
  AddStandardDatabase();
  m_repository.SetExisting({2});
  // Hidden before the log-in on purpose: the hidden set is what makes the client send the closing
  // 120.
  ASSERT_TRUE(m_client->HideProject(kOnline, 2));
  LogInAndSynchronize();
  // After the two log-in requests, 104 lists the databases and 108 goes out once for both of them.
  // 106 and 112 follow for the open one alone, 114 once for each of the roots A and B, then 204,
  // and 120 for the one hidden project.
  const std::vector<int32_t> expected = {25, 100, 104, 108, 108, 106, 112, 114, 114, 204, 120};
  EXPECT_EQ(RequestTypes(), expected);

  // A current database whose roots are loaded asks nothing more; the
  // contents come with the first use.
  m_peer.ClearRequests();
  ASSERT_TRUE(m_client->SelectDatabase(kOnline));
  EXPECT_TRUE(RequestTypes().empty());
  // The lookup ignores case and works on the root list already in memory, so it causes no load.
  CProjectEntity* a = m_client->FindRootProjectByName("a", true);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(RequestTypes().empty());
  // Searching for a file is the first use that needs A's contents, so it sets off the load: totals
  // first, then contents.
  EXPECT_NE(a->FindFileByName("F500.TXT", true), nullptr);
  const std::vector<int32_t> load = {129, 116};
  EXPECT_EQ(RequestTypes(), load);
}

TEST_F(DataManagerTest, TheOfflineDatabaseLoadsNothingAndTheOnlineOneIsCurrent) {
  m_repository.Add({kOffline, false, "Old", {}});
  AddStandardDatabase();
  m_repository.Add({9, false, "", {}});
  // A listed id that does not exist, and a root listed twice.
  m_repository.ListAlso({999, 1});
  LogInAndSynchronize();
  EXPECT_EQ(m_client->GetDatabaseInterfaceCount(), 2);
  EXPECT_EQ(m_client->FindDatabaseInterface(9), nullptr);
  CDatabaseInterface* offline = m_client->FindDatabaseInterface(kOffline);
  ASSERT_NE(offline, nullptr);
  EXPECT_FALSE(offline->IsOnline());
  EXPECT_EQ(offline->GetRootProjectCount(), 0);
  EXPECT_FALSE(offline->AreRootProjectsLoaded());
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(m_client->GetDatabaseId(), kOnline);
  EXPECT_TRUE(m_client->GetDatabaseName() == "Main");
  EXPECT_TRUE(m_client->GetDatabaseDescription() == "about Main");
  EXPECT_EQ(m_client->GetDatabaseCreationTime(), 222u);
  // The server listed four ids: 1, 2, 999 and 1 again. The unknown 999 and the repeat must both be
  // dropped to arrive at two.
  EXPECT_EQ(m_client->GetRootProjectCount(), 2);
  EXPECT_TRUE(Current()->AreRootProjectsLoaded());
  EXPECT_EQ(m_client->FindDatabaseByName("MAIN"), Current());
  // Case is ignored, but a trailing space is not trimmed and makes the name a different one.
  EXPECT_EQ(m_client->FindDatabaseByName("main "), nullptr);
  // Disconnecting drops the interfaces and the hidden sets, not the folders.
  ASSERT_TRUE(m_client->SetWorkingFolder(kOnline, 1, "/work/a/"));
  // The project is hidden while connected, so that the disconnect has something to drop. The
  // folder set just above is the counterpart that has to survive it.
  ASSERT_TRUE(m_client->HideProject(kOnline, 2));
  m_client->Disconnect();
  EXPECT_EQ(m_client->GetDatabaseInterfaceCount(), 0);
  EXPECT_EQ(m_client->GetDatabaseId(), -1);
  EXPECT_FALSE(m_client->IsProjectHidden(kOnline, 2));
  EXPECT_TRUE(m_client->GetWorkingFolderOfProject(kOnline, 1) == "/work/a/");
}

// All three databases are closed, so there is nothing to select, yet the list can still be sorted,
// walked and searched.
TEST_F(DataManagerTest, DatabasesSortNaturallyAndNoneOnlineLeavesNoneCurrent) {
  m_repository.Add({1, false, "db2", {}});
  m_repository.Add({2, false, "DB10", {}});
  m_repository.Add({3, false, "db1", {}});
  LogInAndSynchronize();
  EXPECT_FALSE(m_client->SelectFirstOnlineDatabase());
  EXPECT_EQ(Current(), nullptr);
  // With no current database the call still gives a nonzero time, so a caller can't use 0 to
  // detect that state.
  EXPECT_EQ(m_client->GetDatabaseCreationTime() > 0, true);
  ASSERT_TRUE(m_client->SortDatabasesByName());
  std::vector<std::string> names;
  // GetNextDatabaseInterface takes no argument, so the client itself remembers the position. A
  // second walk started inside this loop would disturb it.
  for (CDatabaseInterface* d = m_client->GetFirstDatabaseInterface(); d != nullptr;
       d = m_client->GetNextDatabaseInterface()) {
    CCoreString name = d->GetName();
    names.emplace_back(name.GetBuffer());
  }
  // Runs of digits compare as numbers and case is ignored. Comparing character by character would
  // put DB10 before db2, since '1' sorts before '2'.
  EXPECT_EQ(names, (std::vector<std::string>{"db1", "db2", "DB10"}));
  EXPECT_EQ(m_client->FindDatabaseByName("Db10")->GetDatabaseId(), 2);
  EXPECT_FALSE(m_client->SelectDatabase(77));
}

TEST_F(DataManagerTest, DisplayNamesFollowTheDomainRule) {
  AddStandardDatabase();
  LogInAndSynchronize();
  // Each row pairs the raw reply with the text to show and says whether the client may keep that
  // text for a second call.
  struct Case {
    const char* name;
    Bytes reply;
    const char* shown;
    bool cached;
  };
  const Case cases[] = {
      {"same domain ignoring case", CTestPayload().Byte(1).Byte(0).Text("Bob").Text("CORP").Bytes(), "Bob", true},
      {"no domain", CTestPayload().Byte(1).Byte(0).Text("Bob").Text("").Bytes(), "Bob (Remote)", true},
      {"another domain", CTestPayload().Byte(1).Byte(0).Text("Bob").Text("east").Bytes(), "Bob (east)", true},
      {"no name", CTestPayload().Byte(0).Bytes(), "Unknown", false},
  };
  int64_t user = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh id for each row, 1001 onwards, keeps a name cached by an earlier row from answering
    // for this one.
    ++user;
    m_peer.Answer(ToWire(ETransactionType::kGetUserNames), {ToWire(ETransactionType::kGetUserNamesReply), c.reply});
    CCoreString shown = m_client->GetUserDisplayName(user);
    EXPECT_STREQ(shown.GetBuffer(), c.shown);
    const size_t asked = m_peer.CountRequests(ToWire(ETransactionType::kGetUserNames));
    (void)m_client->GetUserDisplayName(user);
    // The second call must send nothing when the name was cached. The "Unknown" row must ask once
    // more, so a failed lookup is not remembered and a later answer can still replace it.
    EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetUserNames)), c.cached ? asked : asked + 1);
  }
}

// Sets up four hidden projects with four outcomes: 1 is confirmed, 2 is denied, 3 gets no answer,
// and 5 belongs to database 99, which the server does not list.
TEST_F(DataManagerTest, HiddenProjectsAreDroppedOnlyOnTheServersOwnNo) {
  AddStandardDatabase();
  m_repository.SetExisting({1});
  m_repository.Silence(3);
  ASSERT_TRUE(m_client->HideProject(kOnline, 1));
  ASSERT_TRUE(m_client->HideProject(kOnline, 2));
  ASSERT_TRUE(m_client->HideProject(kOnline, 3));
  ASSERT_TRUE(m_client->HideProject(99, 5));
  ConnectAndLogIn();
  // Synchronizing runs through Stepped here instead of LogInAndSynchronize, because the question
  // about project 3 is never answered.
  ASSERT_TRUE(Stepped([&] { return m_client->SynchronizeAfterConnect(); }));
  EXPECT_TRUE(m_client->IsProjectHidden(kOnline, 1));
  EXPECT_FALSE(m_client->IsProjectHidden(kOnline, 2));
  // An unanswered question keeps the setting; a database absent at this
  // log-in keeps its set untouched and is not asked for.
  EXPECT_TRUE(m_client->IsProjectHidden(kOnline, 3));
  EXPECT_TRUE(m_client->IsProjectHidden(99, 5));
  // Database 99 is the one place where project 5 is hidden, so a question carrying the id 5 would
  // show that the absent database was asked about.
  for (const CScriptedRequest& request : m_peer.GetRequests(ToWire(ETransactionType::kQueryProjectExists)))
    EXPECT_NE(request.frame.Int64At(0), 5);
  // The forwarders refuse the id -1.
  EXPECT_FALSE(m_client->HideProject(kOnline, -1));
  EXPECT_FALSE(m_client->UnhideProject(kOnline, -1));
  EXPECT_FALSE(m_client->IsProjectHidden(kOnline, -1));
}

TEST_F(DataManagerTest, LookupsWalkTheAncestorChainAndTheLoadedTree) {
  AddStandardDatabase();
  // Two roots whose names differ in case alone. The first of them is hidden further down, which
  // the TWIN lookups depend on.
  m_repository.Add({kOffline, true, "Other", {{3, -1, "Twin", {}}, {4, -1, "twin", {}}}});
  // A chain is followed from its far end: 1 is found among the roots, then 5 among its
  // subprojects. The other three break in turn: 77 is no root, 8 is not below A, and 9 names A
  // twice.
  m_repository.SetAncestors(5, {5, 1});
  m_repository.SetAncestors(6, {6, 77});
  m_repository.SetAncestors(8, {8, 1});
  m_repository.SetAncestors(9, {9, 1, 1});
  ASSERT_TRUE(m_client->HideProject(kOffline, 3));
  m_repository.SetExisting({3});
  LogInAndSynchronize();
  // Both databases are open in this test, so the current one is chosen explicitly.
  ASSERT_TRUE(m_client->SelectDatabase(kOnline));

  CProjectEntity* sub = m_client->FindProjectById(5);
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->name == "Sub");
  EXPECT_EQ(sub->parent, m_client->FindRootProjectByName("A", true));
  // The first lookup needed the chain and loaded A on the way. The second finds Sub in the loaded
  // tree, so the count of chain requests must stand still.
  const size_t asked = m_peer.CountRequests(ToWire(ETransactionType::kListProjectAncestors));
  EXPECT_EQ(m_client->FindProjectById(5), sub);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kListProjectAncestors)), asked);
  struct Case {
    const char* name;
    int64_t id;
  };
  for (const Case& c : {Case{"first id not a root", 6}, Case{"missing among the subprojects", 8},
                        Case{"a chain naming a project twice", 9}, Case{"no chain at all", 12}, Case{"id -1", -1}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m_client->FindProjectById(c.id), nullptr);
  }
  // A leading backslash is optional and case is ignored, but the empty name between two
  // backslashes matches no project and ends the search.
  EXPECT_EQ(m_client->FindProjectByPath("\\A\\Sub"), sub);
  EXPECT_EQ(m_client->FindProjectByPath("a\\SUB"), sub);
  EXPECT_EQ(m_client->FindProjectByPath("A\\\\Sub"), nullptr);
  EXPECT_EQ(m_client->FindProjectByPath(""), nullptr);
  // With no parent given, the roots are searched. The last folder of the path supplies the name,
  // here "B", and the closing backslash does not count as a part.
  EXPECT_EQ(m_client->FindChildProjectByFolderName(nullptr, "C:\\src\\B\\"), m_client->FindRootProjectByName("B", true));

  // The file's project is asked for (238) when the file is not loaded.
  m_peer.Answer(ToWire(ETransactionType::kCheckFileProjectAccess),
                {ToWire(ETransactionType::kValueReply), CTestPayload().Int64(1).Bytes()});
  CProjectEntity* a = m_client->FindRootProjectByName("A", true);
  // Needed so that file 500 is no longer in memory; otherwise it would be found without asking the
  // server. The unload also frees Sub, so the sub pointer must not be used from here on, while a
  // stays valid.
  a->Unload();
  CFileEntity* file = m_client->FindFileById(500);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->project, a);
  EXPECT_EQ(LastRequest(238).Int64At(0), 500);

  ASSERT_TRUE(m_client->SelectDatabase(kOffline));
  // Both roots match, and the hidden one, 3, comes first. Asked to leave out hidden projects, the
  // lookup gives null and does not go on to the visible 4. The call with false below returns 3.
  EXPECT_EQ(m_client->FindRootProjectByName("TWIN", true), nullptr);
  CProjectEntity* hidden = m_client->FindRootProjectByName("TWIN", false);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->GetEntityId(), 3);
  // The unload above freed the first Sub; the reload made another.
  CProjectEntity* again = m_client->FindProjectInDatabaseById(kOnline, 5);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->name == "Sub");
  // Looking up a project in another database must not switch the current one.
  EXPECT_EQ(Current()->GetDatabaseId(), kOffline);
}

// Takes one project through its states: refused, loaded, already loaded, and unloaded again.
TEST_F(DataManagerTest, ProjectsLoadOnFirstUseAfterTheirTotals) {
  AddStandardDatabase();
  LogInAndSynchronize();
  CProjectEntity* a = m_client->FindRootProjectByName("A", true);
  ASSERT_NE(a, nullptr);
  m_repository.RefuseTotals(1);
  m_peer.ClearRequests();
  EXPECT_FALSE(a->EnsureLoaded());
  EXPECT_EQ(a->loaded, 0);
  // The project is still unloaded, so this lookup tries again and is refused as well. The count
  // below therefore covers two attempts, neither of which may reach the contents request.
  EXPECT_EQ(a->FindFileByName("f500.txt", false), nullptr);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetProjectContents)), 0u);

  m_repository.AllowTotals(1);
  m_peer.ClearRequests();
  EXPECT_TRUE(a->EnsureLoaded());
  EXPECT_EQ(RequestTypes(), (std::vector<int32_t>{129, 116}));
  const CTestReply contents = LastRequest(116);
  // The project id fills the first eight bytes, and one flag byte for each kind follows, at
  // offsets 8 to 14. A full load sets all seven.
  for (size_t flag = 8; flag < 15; ++flag) EXPECT_EQ(contents.payload.at(flag), 1) << flag;
  EXPECT_EQ(a->GetSubprojects().size(), 1u);
  EXPECT_EQ(a->GetFiles().size(), 1u);
  m_peer.ClearRequests();
  // True means that this call did the loading. A project already loaded gives false, just as a
  // refusal does, so the result alone does not tell whether contents are present.
  EXPECT_FALSE(a->EnsureLoaded());
  EXPECT_TRUE(RequestTypes().empty());

  // Unloading drops the contents but keeps the project object, so pointers to a root stay good and
  // a later use can load it again.
  a->Unload();
  EXPECT_TRUE(a->GetFiles().empty());
  EXPECT_EQ(Current()->FindRootProjectById(1), a);
  EXPECT_EQ(a->FindSubprojectById(-1, false), nullptr);
  m_peer.ClearRequests();
  // The search starts with the project itself, so its own id is found without a load. The check on
  // loaded shows that no contents were fetched on the way.
  EXPECT_EQ(a->FindSubprojectById(1, false), a);
  EXPECT_EQ(a->loaded, 0);
  EXPECT_TRUE(RequestTypes().empty());
}

TEST_F(DataManagerTest, NarrowLoadersEmptyOnlyTheirKinds) {
  AddStandardDatabase();
  LogInAndSynchronize();
  CProjectEntity* a = m_client->FindRootProjectByName("A", true);
  ASSERT_TRUE(a->EnsureLoaded());
  ASSERT_EQ(a->GetFiles().size(), 1u);
  m_peer.ClearRequests();
  m_client->LoadProjectLabels(a);
  const CTestReply request = LastRequest(116);
  EXPECT_EQ(request.payload.at(8 + Kind::kLabels), 1);
  EXPECT_EQ(request.payload.at(8 + Kind::kFiles), 0);
  // The scripted reply carries file 500 again although labels alone were asked for. The count must
  // stay at 1, so the file is neither dropped nor added twice.
  EXPECT_EQ(a->GetFiles().size(), 1u);
}

// With no current database every operation gives its code and sends nothing.
TEST_F(DataManagerTest, NothingIsAttemptedWithoutACurrentDatabase) {
  // Logs in without synchronizing, which leaves the client connected but with no database
  // interfaces.
  ConnectAndLogIn();
  ASSERT_EQ(Current(), nullptr);
  // Working folders are kept by database and project id and need no current database, so this one
  // is set now and must still be there at the end.
  ASSERT_TRUE(m_client->SetWorkingFolder(kOnline, 1, "/w/"));
  CProjectEntity project;
  project.SetEntityId(1);
  CLabelEntity label;
  CFileVersionEntity version;
  int32_t result = 0;
  m_peer.ClearRequests();
  struct Case {
    const char* name;
    // Every outcome is widened to a 64-bit number, so flags, counts and result codes fit in one
    // table.
    std::function<int64_t()> call;
    int64_t expected;
  };
  // The rows run in order and share state: the second one reads the result that the first one
  // wrote. The refusal codes are not uniform, as deleting a project gives 5, and editing a label
  // and checking in give 2 where the other changes give 3.
  const std::vector<Case> cases = {
      {"CreateRootProject", [&] { return int64_t{m_client->CreateRootProject("X", 1, "", &result) != nullptr}; }, 0},
      {"CreateRootProject result", [&] { return int64_t{result}; }, 3},
      {"CreateProjectOnServer", [&] { return int64_t{m_client->CreateProjectOnServer(&project)}; }, 3},
      {"RenameProject", [&] { return int64_t{m_client->RenameProject(&project, "Y")}; }, 3},
      {"MoveProject", [&] { return int64_t{m_client->MoveProject(&project, nullptr, nullptr)}; }, 3},
      {"DeleteProject", [&] { return int64_t{m_client->DeleteProject(&project)}; }, 5},
      {"FindProjectById", [&] { return int64_t{m_client->FindProjectById(1) != nullptr}; }, 0},
      {"FindProjectByPath", [&] { return int64_t{m_client->FindProjectByPath("A") != nullptr}; }, 0},
      {"ReloadProject", [&] { return int64_t{m_client->ReloadProject(&project)}; }, 0},
      {"QueryProjectExists", [&] { return int64_t{m_client->QueryProjectExists(1)}; }, 0},
      {"GetProjectLabelCount", [&] { return m_client->GetProjectLabelCount(&project); }, 0},
      {"GetProjectNameText", [&] { return int64_t{m_client->GetProjectNameText(1).GetLength()}; }, 0},
      {"GetTotalSubprojectCount", [&] { return int64_t{m_client->GetTotalSubprojectCount(1)}; }, 0},
      {"CountProjectTreeFiles", [&] { return m_client->CountProjectTreeFiles(&project); }, 0},
      {"LoadProjectContents", [&] { return int64_t{m_client->LoadProjectContents(&project)}; }, 0},
      {"LoadProjectLabels", [&] { return int64_t{m_client->LoadProjectLabels(&project)}; }, 0},
      {"CreateLabel", [&] { return int64_t{m_client->CreateLabel(&label, 1, 0, 0, 0)}; }, 3},
      {"EditLabel", [&] { return int64_t{m_client->EditLabel(&label)}; }, 2},
      {"DeleteLabel", [&] { return int64_t{m_client->DeleteLabel(&label)}; }, 3},
      {"ListLabels", [&] { return int64_t{m_client->ListLabels(&project, [](CLabelEntity*) { return true; })}; }, 0},
      {"GetDatabaseFileCount", [&] { return m_client->GetDatabaseFileCount(); }, 0},
      {"CheckInFileVersion", [&] { return int64_t{m_client->CheckInFileVersion(&version, nullptr, 0)}; }, 2},
      {"SetNameResolutionTime", [&] { return int64_t{m_client->SetNameResolutionTime(5)}; }, 0},
      {"ResolveName", [&] { return int64_t{m_client->ResolveName("n", {}).GetLength()}; }, 0},
      {"NewProjectEntity", [&] { return int64_t{m_client->NewProjectEntity("n", 1, "") != nullptr}; }, 0},
      {"NewLabelEntity", [&] { return int64_t{m_client->NewLabelEntity("n", "") != nullptr}; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
  }
  EXPECT_TRUE(m_peer.GetRequests().empty());
  // The refused SetNameResolutionTime above does not matter here: reading the time still gives a
  // nonzero value.
  EXPECT_GT(m_client->GetNameResolutionTime(), 0u);
  EXPECT_TRUE(m_client->GetWorkingFolderOfProject(kOnline, 1) == "/w/");
}

TEST_F(DataManagerTest, RefusalsKeepTheCacheAndTheFolders) {
  AddStandardDatabase();
  LogInAndSynchronize();
  // A refused creation leaves no entity.
  m_peer.Answer(ToWire(ETransactionType::kCreateProject),
                {ToWire(ETransactionType::kCreateProjectReply), CTestPayload().Int64(-1).Int32(1).Bytes()});
  int32_t result = 0;
  EXPECT_EQ(m_client->CreateRootProject("New", 1, "", &result), nullptr);
  // The code comes back through the out parameter, since the returned pointer can only say that
  // there is no project.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(m_client->GetRootProjectCount(), 2);

  CProjectEntity* a = m_client->FindRootProjectByName("A", true);
  CProjectEntity* b = m_client->FindRootProjectByName("B", true);
  ASSERT_TRUE(a->EnsureLoaded());
  CFileEntity* file = a->FindFileByName("f500.txt", true);
  ASSERT_NE(file, nullptr);
  m_peer.ClearRequests();
  // Moving a file to the project it is already in is turned down by the client itself, before any
  // request.
  EXPECT_EQ(Current()->MoveFile(file, a), 1);
  EXPECT_TRUE(m_peer.GetRequests().empty());

  // A refused move or delete keeps the folder records.
  ASSERT_TRUE(m_client->SetWorkingFolder(kOnline, 1, "/w/a/"));
  // Sub gets a folder of its own so that the later checks cover the tree below A and not just A.
  ASSERT_TRUE(m_client->SetWorkingFolder(kOnline, 5, "/w/sub/"));
  m_peer.Answer(ToWire(ETransactionType::kMoveProject),
                {ToWire(ETransactionType::kMoveProjectReply), CTestPayload().Int32(2).Int64(-1).Bytes()});
  // The server's code is handed through unchanged. The 2 here, and the 4 for the deletion below,
  // are the values scripted in the replies.
  EXPECT_EQ(m_client->MoveProject(a, b, nullptr), 2);
  m_peer.Answer(ToWire(ETransactionType::kDeleteProject),
                {ToWire(ETransactionType::kDeleteProjectReply), CTestPayload().Int32(4).Bytes()});
  EXPECT_EQ(m_client->DeleteProject(a), 4);
  EXPECT_TRUE(m_client->GetWorkingFolderOfProject(kOnline, 1) == "/w/a/");
  EXPECT_TRUE(m_client->GetWorkingFolderOfProject(kOnline, 5) == "/w/sub/");
  EXPECT_EQ(m_client->FindRootProjectByName("A", true), a);

  // A branch base is not deleted, and nothing is asked.
  b->branchBase = 1;
  m_peer.ClearRequests();
  EXPECT_EQ(m_client->DeleteProject(b), 3);
  EXPECT_TRUE(m_peer.GetRequests().empty());

  // Without hidden projects the tree's files are counted here.
  EXPECT_EQ(m_client->CountProjectTreeFiles(a), 1);
  EXPECT_TRUE(m_peer.GetRequests().empty());

  // The deletion the server accepts drops the folders of the tree.
  m_peer.Answer(ToWire(ETransactionType::kDeleteProject),
                {ToWire(ETransactionType::kDeleteProjectReply), CTestPayload().Int32(0).Bytes()});
  EXPECT_EQ(m_client->DeleteProject(a), 0);
  // Both folders go although the deletion named A alone, and the root leaves the list as well.
  // After this the pointers a and file must not be used.
  EXPECT_TRUE(m_client->GetWorkingFolderOfProject(kOnline, 1).IsEmpty());
  EXPECT_TRUE(m_client->GetWorkingFolderOfProject(kOnline, 5).IsEmpty());
  EXPECT_EQ(m_client->FindRootProjectByName("A", false), nullptr);
}

TEST_F(DataManagerTest, RemovingSubprojectFoldersReachesEveryLoadedDepthButNotTheProject) {
  // Three levels instead of the standard two, so that removal has to go further than the direct
  // subprojects.
  m_repository.Add({kOnline, true, "Main", {{1, -1, "A", {}}, {5, 1, "Sub", {}}, {6, 5, "Deep", {}}}});
  LogInAndSynchronize();
  CProjectEntity* a = m_client->FindRootProjectByName("A", true);
  // These lookups also do the loading: finding Sub loads A, and finding Deep loads Sub. Without
  // them the deeper folders would lie outside the loaded tree that the removal walks.
  CProjectEntity* sub = a->FindSubprojectByName("Sub");
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(sub->FindSubprojectByName("Deep"), nullptr);
  for (const int64_t id : {1, 5, 6}) ASSERT_TRUE(m_client->SetWorkingFolder(kOnline, id, "/w/"));
  EXPECT_TRUE(m_client->RemoveSubprojectWorkingFolders(a));
  EXPECT_FALSE(m_client->GetWorkingFolderOfProject(kOnline, 1).IsEmpty());
  EXPECT_TRUE(m_client->GetWorkingFolderOfProject(kOnline, 5).IsEmpty());
  EXPECT_TRUE(m_client->GetWorkingFolderOfProject(kOnline, 6).IsEmpty());
  // The second call finds nothing left to remove and says so with false, although A's own folder
  // is still there.
  EXPECT_FALSE(m_client->RemoveSubprojectWorkingFolders(a));
}

TEST_F(DataManagerTest, ACheckedInBlockIsServedFromTheCache) {
  AddStandardDatabase();
  LogInAndSynchronize();
  // The cache lives in the test's own folder, and its place must be set before Open.
  m_client->GetFileVersionCache().SetFolder(CCoreString((m_folder.GetPath() + "/cache").c_str()));
  ASSERT_TRUE(m_client->GetFileVersionCache().Open());
  CProjectEntity* a = m_client->FindRootProjectByName("A", true);
  // This store number and the content index from the check-in reply together form the data id,
  // which is why the checks below use MakeVersionDataId(4, ...).
  a->contentStoreNumber = 4;
  ASSERT_TRUE(a->EnsureLoaded());
  CFileEntity* file = a->FindFileByName("f500.txt", true);
  ASSERT_NE(file, nullptr);
  const Bytes block = {9, 8, 7, 6, 5};

  // The refused check-in comes first and uses index 12, the accepted one 13. A block wrongly
  // cached on refusal would thus show up under an id of its own.
  CFileVersionEntity refused;
  refused.file = file;
  m_peer.Answer(ToWire(ETransactionType::kCheckInFile),
                {ToWire(ETransactionType::kCheckInFileReply),
                 CTestPayload().Int32(3).Int64(0).Int32(12).Int32(1).Int32(4).Int64(70).Bytes()});
  EXPECT_EQ(m_client->CheckInFileVersion(&refused, block.data(), static_cast<int64_t>(block.size())), 3);
  EXPECT_FALSE(m_client->IsVersionDataCached(Current(), CDataManager::MakeVersionDataId(4, 12)));

  CFileVersionEntity version;
  version.file = file;
  m_peer.Answer(ToWire(ETransactionType::kCheckInFile),
                {ToWire(ETransactionType::kCheckInFileReply),
                 CTestPayload().Int32(0).Int64(0).Int32(13).Int32(1).Int32(4).Int64(71).Bytes()});
  ASSERT_EQ(m_client->CheckInFileVersion(&version, block.data(), static_cast<int64_t>(block.size())), 0);
  // The index is taken from the server's reply and written into the caller's entity, which makes
  // the data id below possible.
  ASSERT_EQ(version.contentIndex, 13);
  const int64_t dataId = CDataManager::MakeVersionDataId(4, 13);
  EXPECT_TRUE(m_client->IsVersionDataCached(Current(), dataId));
  m_peer.ClearRequests();
  // The buffer is larger than the five-byte block, so the comparison below relies on the length
  // handed back and not on the size of the buffer.
  uint8_t buffer[16] = {};
  int32_t length = 0;
  bool fromCache = false;
  ASSERT_TRUE(m_client->GetVersionData(Current(), dataId, buffer, &length, sizeof(buffer), &fromCache));
  EXPECT_TRUE(fromCache);
  EXPECT_EQ(Bytes(buffer, buffer + length), block);
  // The flag says that the cache was used; this checks the same thing from the server's side.
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetVersionContent)), 0u);
  EXPECT_FALSE(m_client->GetVersionData(nullptr, dataId, buffer, &length, sizeof(buffer), &fromCache));
}

}  // namespace

namespace {

// The four listed ids cover an older label, one of the same age, a newer one, and 33, for which
// the client holds no label.
TEST_F(DataManagerTest, ListLabelsLeavesOutLabelsOlderThanTheProject) {
  AddStandardDatabase();
  LogInAndSynchronize();
  CProjectEntity* a = m_client->FindRootProjectByName("A", true);
  // Loaded before the labels are added, so that no first-use load is still due once they are in
  // place.
  ASSERT_TRUE(a->EnsureLoaded());
  // The times sit around the limit: 30 is one tick before the project's creation and is left out,
  // while 31 has exactly that time and is kept.
  for (const auto& [id, time] : {std::pair<int64_t, uint64_t>{30, kCreated - 1}, {31, kCreated}, {32, kCreated + 9}}) {
    auto label = std::make_unique<CLabelEntity>();
    label->SetEntityId(id);
    label->name = ("L" + std::to_string(id)).c_str();
    label->time = time;
    // The project takes over ownership, so label is empty after this call.
    ASSERT_TRUE(a->AddLabelEntity(std::move(label)));
  }
  m_peer.Answer(ToWire(ETransactionType::kListLabels),
                {ToWire(ETransactionType::kListLabelsReply),
                 CTestPayload().Int32(4).Int64(30).Int64(31).Int64(32).Int64(33).Bytes()});
  std::vector<int64_t> handed;
  EXPECT_TRUE(m_client->ListLabels(a, [&](CLabelEntity* label) {
    handed.push_back(label->GetEntityId());
    return true;
  }));
  EXPECT_EQ(handed, (std::vector<int64_t>{31, 32}));
  EXPECT_EQ(LastRequest(147).Int64At(0), 1);
}

}  // namespace

namespace {

// The server's list names the labels of the project's ancestors too; they
// apply to the subproject and are handed out with its own.
TEST_F(DataManagerTest, ListLabelsHandsOutTheAncestorsLabelsOfASubproject) {
  AddStandardDatabase();
  LogInAndSynchronize();
  CProjectEntity* a = m_client->FindRootProjectByName("A", true);
  ASSERT_TRUE(a->EnsureLoaded());
  CProjectEntity* sub = a->FindSubprojectByName("Sub");
  ASSERT_NE(sub, nullptr);
  // One label goes to the parent and one to the subproject, so that label 40 can be found only by
  // going up from Sub to A.
  for (const auto& [project, id] : {std::pair<CProjectEntity*, int64_t>{a, 40}, {sub, 41}}) {
    auto label = std::make_unique<CLabelEntity>();
    label->SetEntityId(id);
    label->name = ("L" + std::to_string(id)).c_str();
    // Later than the subproject's creation for both labels, so the age rule does not remove either
    // of them.
    label->time = sub->GetCreationTime() + 5;
    ASSERT_TRUE(project->AddLabelEntity(std::move(label)));
  }
  m_peer.Answer(ToWire(ETransactionType::kListLabels), {ToWire(ETransactionType::kListLabelsReply),
                                                        CTestPayload().Int32(3).Int64(41).Int64(40).Int64(99).Bytes()});
  std::vector<int64_t> handed;
  EXPECT_TRUE(m_client->ListLabels(sub, [&](CLabelEntity* label) {
    handed.push_back(label->GetEntityId());
    return true;
  }));
  // The order follows the server's list, 41 before 40, and not the order in which the labels were
  // added. The unknown id 99 is passed over without ending the listing.
  EXPECT_EQ(handed, (std::vector<int64_t>{41, 40}));
  // The request names the subproject alone; the client does not send a second one for the parent's
  // labels.
  EXPECT_EQ(LastRequest(147).Int64At(0), 5);
}

}  // namespace
