// The administration library's requests about administrators, users,
// groups and their rights, the system-wide options, and a database's
// projects, check-outs, merges, backups, workspaces and user assignments,
// against the three real server programs with a copy of the standard
// fixture database. What only a client makes (a workspace, a check-out, a
// merge in progress) is made through the data server's own requests by
// logged-in CTestClients.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "administration/library/AdminInterface.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/GlobalOptions.h"
#include "integration/SystemChangeWait.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/AdminRecordLists.h"
#include "support/DatabaseServerHarness.h"
#include "support/StandardFixtureDatabase.h"
#include "support/SuiteSetUp.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These two ids address the connection point server and the data server in the relayed requests
// below. The backup test also expects kDs back as the data server id of its notification.
constexpr int32_t kCp = 0;
constexpr int32_t kDs = 0;
// Shared with the harness, so the polling in Eventually and the wait for a backup give up after
// the same time as the servers' own process handling.
constexpr uint64_t kBoundMs = CTestServerProcess::kBoundMs;
// StartSuite adds this second administrator with the editing flag 1. The lock test needs it
// because the built-in account already has its session in s_admin.
constexpr const char* kEditorName = "editor";
constexpr const char* kEditorPassword = "editor password 61";
constexpr const char* kAlicePassword = "alice password 1";
constexpr const char* kBobPassword = "bob password 2";
constexpr const char* kCarolPassword = "carol password 3";

const CStandardFixtureDatabase& Fixture() { return CDatabaseServerHarness::GetFixture(); }
// Turns a fixture index such as kAlpha into the id the servers use. Requests and expectations take
// the id, never the index.
int64_t Project(size_t index) { return Fixture().GetProjectId(index); }

// Fits only lists whose elements are int64 values, since each element pointer is read as one. List
// order is kept, and callers compare it, so a change of order on the server side shows up as a
// failure.
std::vector<int64_t> Ids(CCoreList& list) {
  std::vector<int64_t> ids;
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) ids.push_back(*static_cast<int64_t*>(p));
  list.IterEnd();
  return ids;
}

// Asks until found gives true, within the harness's bound: for what no
// server announces, a session ended by a closed connection and a log-in
// that a data server learns of a moment after it is answered.
bool Eventually(const std::function<bool()>& found) {
  // The deadline is tested before a try, so a try begun just in time may finish after it. There is
  // no pause between tries: the requests inside found set the pace. Because found can run many
  // times, it must not depend on being called once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (std::chrono::steady_clock::now() < end) {
    if (found()) return true;
  }
  return false;
}

// Logs in until the result is not 1: a session closed just before ends a
// moment later.
int32_t LogInOnceFree(CAdminInterface& admin, const std::string& name, const std::string& password) {
  // Starting at 1 gets the loop going. Any other code, 0 for success or a different refusal, ends
  // it at once, so a wrong password is not retried. If the old session never ends, the caller
  // receives the 1 after 10000 tries.
  int32_t result = 1;
  for (int i = 0; i < 10000 && result == 1; ++i) result = admin.Login(name.c_str(), password.c_str());
  return result;
}

// Records the backup-completed notifications and counts the system changes.
class CBackupWatchingAdmin : public CSystemChangeAdmin {
 public:
  // The entry is stored under the lock and the event is set after the lock is released, so a
  // thread woken by backupDone finds the entry in Backups() and does not run into a lock still
  // held here.
  void OnBackupCompletedNotification(int32_t dataServerId, int32_t low, int32_t high) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      backups.push_back({dataServerId, low, high});
    }
    backupDone.Set();
  }
  // Returns a copy made under the lock, so the caller can go through it while further
  // notifications are being added.
  std::vector<std::vector<int32_t>> Backups() {
    std::lock_guard<std::mutex> guard(mutex);
    return backups;
  }
  std::mutex mutex;
  std::vector<std::vector<int32_t>> backups;
  CPlatformEvent backupDone{false, false};
};

// One set of server processes and one logged-in administrator serve the whole suite, so what a
// test leaves behind is seen by the tests after it. Tests therefore undo what would disturb
// others, or stand late in the file: the restore test adds a second database, and the assignment
// test replaces the fixture's user.
class AdministrationManagementProcessTest : public ::testing::Test {
 protected:
  // A failed ASSERT only returns from StartSuite. RunSuiteSetUp hands the outcome back as text,
  // which SetUp checks before each test, so a broken start is reported by the tests themselves.
  static void SetUpTestSuite() { s_setUpProblem = RunSuiteSetUp(&StartSuite); }
  // Databases, groups and users are registered before Start, and the policy group before the
  // users, because AddUser for bob and carol takes its id. The administrator's connection comes
  // last, since it needs the port of running servers.
  static void StartSuite() {
    s_side = std::make_unique<CTestServerSide>();
    ASSERT_TRUE(s_side->IsReady()) << s_side->GetProblem();
    s_db = s_side->AddDatabase("Fixture", ETestDatabase::kStandardFixture);
    ASSERT_NE(s_db, -1) << s_side->GetProblem();
    // The policy group reads and writes Gamma: a workspace of Gamma
    // that a member receives takes that level.
    CUserRightsManager policy;
    // Rights level 1 on Gamma is the only right in this group. It is packed into bytes because
    // AddGroup takes the rights in that form.
    ASSERT_TRUE(policy.SetProjectRights(s_db, Project(CStandardFixtureDatabase::kGamma), 1));
    Bytes packed;
    ASSERT_TRUE(Packed(policy, &packed));
    s_policyGroup = s_side->AddGroup("Policy", {0, 0, 0, 0, 1}, packed);
    ASSERT_NE(s_policyGroup, -1) << s_side->GetProblem();
    // No user is ever put into this group. The workspace test uses it as the case where applying a
    // group's policy has nobody to reach.
    s_emptyGroup = s_side->AddGroup("Nobody", {0, 0, 0, 0, 1});
    ASSERT_NE(s_emptyGroup, -1) << s_side->GetProblem();
    // Alice is added without a group, while bob and carol join the policy group. That difference
    // lets the workspace test move a workspace from a user outside the group to a member.
    s_alice = s_side->AddUser("alice", "Alice Archer", kAlicePassword);
    s_bob = s_side->AddUser("bob", "Bob Baker", kBobPassword, s_policyGroup);
    s_carol = s_side->AddUser("carol", "Carol Cooper", kCarolPassword, s_policyGroup);
    // A single check covers the three additions, each of which gives -1 on failure.
    ASSERT_TRUE(s_alice != -1 && s_bob != -1 && s_carol != -1) << s_side->GetProblem();
    ASSERT_TRUE(s_side->Start()) << s_side->GetProblem();
    s_admin = std::make_unique<CBackupWatchingAdmin>();
    Aim(*s_admin);
    ASSERT_EQ(LogInOnceFree(*s_admin, CTestServerSide::kAdministratorName, s_side->GetAdministratorPassword()), 0);
    // Success codes differ between requests: AddAdministrator answers 1 here, while Login, AddUser
    // and AddGroup answer 0. Check the expected value of the particular request before copying a
    // line.
    ASSERT_EQ(s_admin->AddAdministrator(kEditorName, kEditorPassword, 1), 1);
  }
  // The administrator goes first, so that its connection is closed before the servers stop. The
  // null check covers a start that ended before s_side was made, and EXPECT rather than ASSERT
  // lets the reset run even when stopping fails.
  static void TearDownTestSuite() {
    s_admin.reset();
    if (s_side != nullptr) {
      EXPECT_TRUE(s_side->Stop());
    }
    s_side.reset();
  }
  // The stored problem is checked first because a failed StartSuite can leave s_admin null. The
  // connection check then catches an earlier test that lost the shared session, before its effects
  // look like a fault of the current test.
  void SetUp() override {
    ASSERT_TRUE(s_setUpProblem.empty()) << s_setUpProblem;
    ASSERT_NE(s_admin, nullptr);
    ASSERT_TRUE(s_admin->IsConnected());
  }

  // Only sets the target. Nothing is connected until the caller logs in, and s_side must exist
  // because the port is read from it.
  static void Aim(CAdminInterface& admin) {
    admin.SetHost("127.0.0.1");
    admin.SetPort(s_side->GetCentralAdminPort());
  }

  // A client logged in as name, offered the fixture database; null when
  // that does not come about within the bound.
  static std::unique_ptr<CTestClient> User(const std::string& name, const std::string& password) {
    auto client = std::make_unique<CTestClient>();
    // Closing first gives each try a fresh connection, so a refused log-in leaves nothing behind
    // for the next one.
    bool in = Eventually([&] {
      client->Close();
      return client->Connect(s_side->GetClientPort()) && client->LogIn(name, password).result == 0;
    });
    std::vector<int64_t> ids;
    // Exactly one id is expected, the fixture's. The tests that call User all stand before the one
    // that restores a second database; keep that order, or relax this count.
    const auto offered = [&] {
      ids.clear();
      return client->ListDatabases(&ids) && ids.size() == 1;
    };
    // The database list is asked for only after a successful log-in. Without one, the first
    // operand ends the check and null is returned without a second wait.
    if (!in || !UntilChanged(offered)) return nullptr;
    return client;
  }
  // Asks until found gives true, again after each system change: links
  // and database lists come up on the servers' own timers, and each is
  // announced.
  static bool UntilChanged(const std::function<bool()>& found) { return UntilSystemChange(s_admin->changes, found); }
  // A request of the client to the fixture database, asked again until its
  // reply has replyType and its int32 at codeOffset is 0 (the data server
  // knows the user a moment after the log-in). The last reply.
  static CTestReply Until(CTestClient& client, int32_t type, const Bytes& payload, int32_t replyType,
                          size_t codeOffset) {
    // Cleared before each try, so that the reply of an earlier try cannot pass for the current
    // one. After a timeout the caller gets the last reply, possibly a refusal or an empty one, and
    // has to check type and code itself.
    CTestReply reply;
    Eventually([&] {
      reply = CTestReply();
      // The type is compared before the code is read, because codeOffset has a meaning only within
      // the expected reply. Repeating a creating request makes no duplicates, as the loop ends
      // with the first reply whose code is 0.
      return client.Send(type, s_db, payload, &reply) && reply.Type() == replyType && reply.Int32At(codeOffset) == 0;
    });
    return reply;
  }
  // 249 of the client: a workspace of source named name; its id, -1 when
  // refused.
  static int64_t CreateWorkspace(CTestClient& client, int64_t source, const std::string& name) {
    // The fixed-size part of the request comes first, then these four texts in this order. The
    // last one is sent although it is empty.
    const std::vector<std::string> texts = {name, "made by a test", "Workspace made", ""};
    CTestPayload payload;
    payload.Int64(source).Int64(-1).Int64(static_cast<int64_t>(PlatformGetSystemFileTime())).Int64(client.GetUserId());
    // The request is padded with zeros to 64 bytes plus, for each text, its length and 9. For
    // "Alice's Gamma" the texts have 13, 14, 14 and 0 characters, so the size is 64 + 22 + 23 + 23
    // + 9 = 141. A text added to the list is counted by the same loop.
    size_t size = 64;
    for (const std::string& text : texts) {
      payload.Text(text);
      size += text.size() + 9;
    }
    Bytes bytes = payload.Bytes();
    // resize fills up with zeros, but would cut the payload if size were smaller than what has
    // been written. The sum above must therefore stay at least as large as the encoded fields.
    bytes.resize(size, 0);
    const CTestReply reply = Until(client, 249, bytes, 250, 8);
    // The new id stands at offset 0 of reply 250 and the result code at offset 8. The id is used
    // only when both type and code are right.
    return reply.Type() == 250 && reply.Int32At(8) == 0 ? reply.Int64At(0) : -1;
  }

  // 110 of the client: a project below parent (its record all zero but
  // for what the server fills); its id, -1 when refused.
  static int64_t CreateProject(CTestClient& client, int64_t parent, const std::string& name) {
    // Reply 111 has the same layout as the workspace reply: the id at 0, the code at 8.
    const CTestReply reply = Until(client, 110, CTestClient::CreateProjectPayload(parent, name), 111, 8);
    return reply.Type() == 111 && reply.Int32At(8) == 0 ? reply.Int64At(0) : -1;
  }

  // The projects below parent, by name.
  static std::map<std::string, CAdminDataProject> Projects(int64_t parent) {
    // The wanted fields are copied into the map because the records themselves are deleted before
    // returning. A failed request gives an empty map, which lets a polling caller simply ask
    // again. Projects of the same name would share one entry, the later one winning.
    std::map<std::string, CAdminDataProject> byName;
    CCoreList list;
    if (s_admin->GetProjects(kCp, kDs, s_db, parent, &list)) {
      for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
        const auto* project = static_cast<const CAdminDataProject*>(p);
        CAdminDataProject& copy = byName[AdminText(project->name)];
        copy.id = project->id;
        copy.name = project->name;
        copy.projectType = project->projectType;
        copy.subProjectCount = project->subProjectCount;
        copy.mergeActive = project->mergeActive;
        copy.hasCheckOuts = project->hasCheckOuts;
      }
      list.IterEnd();
    }
    // Runs whether or not the request succeeded, so that records received before a failure are
    // released as well.
    DeleteAdminRecords(list);
    return byName;
  }
  // The workspaces of the fixture database: id to owner.
  static std::map<int64_t, int64_t> WorkspaceOwners() {
    // Same pattern as Projects: ids are copied out, the records deleted, and a failed request
    // gives an empty map.
    std::map<int64_t, int64_t> owners;
    CCoreList list;
    if (s_admin->GetWorkspaces(kCp, kDs, s_db, &list)) {
      for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
        const auto* workspace = static_cast<const CAdminDataWorkspace*>(p);
        owners[workspace->id] = workspace->ownerUserId;
      }
      list.IterEnd();
    }
    DeleteAdminRecords(list);
    return owners;
  }
  // The names of the data server's databases.
  static std::vector<std::string> DatabaseNames() {
    // Two iterations are nested, the list's over servers and each server record's over its
    // databases, and each is ended separately. The order of the names is kept, since the restore
    // test compares two results as whole vectors.
    std::vector<std::string> names;
    CCoreList list;
    if (s_admin->GetDataServersAndDatabases(kCp, &list)) {
      for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
        auto* server = static_cast<CAdminDataDataServer*>(p);
        for (CAdminDataDatabase* db = server->GetFirstDatabase(); db != nullptr; db = server->GetNextDatabase()) {
          names.push_back(AdminText(db->name));
        }
        server->EndDatabaseIteration();
      }
      list.IterEnd();
    }
    DeleteAdminRecords(list);
    return names;
  }
  // Rights without a database give empty bytes and true, and Pack is not called. Otherwise Pack
  // supplies a buffer that this function owns, so the bytes are copied out before it is freed.
  // False means that packing failed and leaves *bytes empty.
  static bool Packed(const CUserRightsManager& rights, Bytes* bytes) {
    std::unique_ptr<uint8_t[]> buffer;
    int32_t length = 0;
    bytes->clear();
    if (!rights.HasDatabases()) return true;
    if (!rights.Pack(&buffer, &length)) return false;
    bytes->assign(buffer.get(), buffer.get() + length);
    return true;
  }

  static std::string s_setUpProblem;
  static std::unique_ptr<CTestServerSide> s_side;
  static std::unique_ptr<CBackupWatchingAdmin> s_admin;
  static int64_t s_db;
  static int32_t s_policyGroup;
  static int32_t s_emptyGroup;
  static int64_t s_alice;
  static int64_t s_bob;
  static int64_t s_carol;
};

std::string AdministrationManagementProcessTest::s_setUpProblem;
std::unique_ptr<CTestServerSide> AdministrationManagementProcessTest::s_side;
std::unique_ptr<CBackupWatchingAdmin> AdministrationManagementProcessTest::s_admin;
// -1 matches the value the harness gives for a failed addition, so an id that was never set cannot
// be taken for a real one.
int64_t AdministrationManagementProcessTest::s_db = -1;
int32_t AdministrationManagementProcessTest::s_policyGroup = -1;
int32_t AdministrationManagementProcessTest::s_emptyGroup = -1;
int64_t AdministrationManagementProcessTest::s_alice = -1;
int64_t AdministrationManagementProcessTest::s_bob = -1;
int64_t AdministrationManagementProcessTest::s_carol = -1;

TEST_F(AdministrationManagementProcessTest, AdministratorsAreAddedListedRenamedAndDeleted) {
  const std::string password = "op2 password 17";
  // The last argument is the right to edit administrators. With 0, op2 can log in but must be
  // refused when it tries to add an account.
  ASSERT_EQ(s_admin->AddAdministrator("op2", password.c_str(), 0), 1);
  CCoreList list;
  ASSERT_TRUE(s_admin->GetAdministrators(&list));
  std::map<std::string, std::pair<uint8_t, std::string>> listed;
  // Texts and flags are copied before the records are deleted; the checks below work on the
  // copies.
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    const auto* account = static_cast<const CAdminDataAdministrator*>(p);
    listed[AdminText(account->name)] = {account->allowEditing, AdminText(account->password)};
  }
  list.IterEnd();
  DeleteAdminRecords(list);
  ASSERT_EQ(listed.count("admin"), 1U);
  ASSERT_EQ(listed.count("op2"), 1U);
  EXPECT_EQ(listed["admin"].first, 1);
  EXPECT_EQ(listed["op2"].first, 0);
  for (const auto& [name, entry] : listed) {
    SCOPED_TRACE(name);
    // Holds for each listed account: the name and the flag come back, the password field stays
    // empty.
    EXPECT_TRUE(entry.second.empty());
  }

  {
    CAdminInterface op;
    Aim(op);
    ASSERT_EQ(LogInOnceFree(op, "op2", password), 0);
    EXPECT_EQ(op.GetMayEditAdministrators(), 0);
    // 0 is the refusal. The listing at the end of the test checks that no op9 account was left
    // behind either.
    EXPECT_EQ(op.AddAdministrator("op9", "op9 password", 1), 0);
    EXPECT_TRUE(op.Disconnect());
  }
  // The session of the closed connection ends a moment later.
  ASSERT_TRUE(Eventually([] { return s_admin->EditAdministrator("op2", "op3", "", 1) == 1; }));
  {
    CAdminInterface op;
    Aim(op);
    // The rename above passed an empty password, and the old password still works under the new
    // name. The editing flag was changed by the same request.
    ASSERT_EQ(LogInOnceFree(op, "op3", password), 0);
    EXPECT_EQ(op.GetMayEditAdministrators(), 1);
    EXPECT_TRUE(op.Disconnect());
  }
  // Polled for the same reason as the rename: the session of op3 that was just disconnected may
  // still be open for a moment.
  ASSERT_TRUE(Eventually([] { return s_admin->DeleteAdministrator("op3") == 1; }));
  ASSERT_TRUE(s_admin->GetAdministrators(&list));
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    const std::string name = AdminText(static_cast<const CAdminDataAdministrator*>(p)->name);
    EXPECT_NE(name, "op3");
    EXPECT_NE(name, "op9");
  }
  list.IterEnd();
  DeleteAdminRecords(list);
}

TEST_F(AdministrationManagementProcessTest, UsersAreAddedEditedThrownOutAndDeleted) {
  const std::string first = "dave password 1";
  const std::string second = "dave password 2";
  int64_t id = -1;
  ASSERT_EQ(s_admin->AddUser("dave", "Dave Dent", first.c_str(), &id), 0);
  ASSERT_NE(id, -1);
  {
    std::unique_ptr<CTestClient> dave = User("dave", first);
    ASSERT_NE(dave, nullptr);
    // The id given by AddUser must be the one the server reports to the user at log-in, since the
    // later requests for dave rely on it.
    EXPECT_EQ(dave->GetUserId(), id);
    (void)dave->LogOut();
  }
  int64_t again = -1;
  // User names are compared without regard to case, so "DAVE" collides with "dave". Here 0 is
  // success and 1 the refusal.
  EXPECT_EQ(s_admin->AddUser("DAVE", "Another", "x", &again), 1);

  // An empty password keeps the stored one; a new one replaces it.
  ASSERT_EQ(s_admin->EditUser(id, "dave", "Dave Dee", ""), 1);
  {
    std::unique_ptr<CTestClient> dave = User("dave", first);
    ASSERT_NE(dave, nullptr);
    (void)dave->LogOut();
  }
  ASSERT_EQ(s_admin->EditUser(id, "dave", "Dave Dee", second.c_str()), 1);
  {
    CTestClient old;
    ASSERT_TRUE(old.Connect(s_side->GetClientPort()));
    // LogIn is called directly because a refusal is expected; User would keep trying until the
    // bound ran out. Checking replied first tells a refusal from a connection that gave no answer.
    const CTestLogIn refused = old.LogIn("dave", first);
    EXPECT_TRUE(refused.replied);
    EXPECT_NE(refused.result, 0);
  }
  // This client stays logged in on purpose: ForceLogOut below needs a session to end.
  std::unique_ptr<CTestClient> dave = User("dave", second);
  ASSERT_NE(dave, nullptr);

  // No group has this id, so the assignment is refused with 0 and dave stays as he was.
  EXPECT_EQ(s_admin->SetUserGroup(id, 987654), 0);
  EXPECT_EQ(s_admin->ForceLogOut(id), 1);
  // The forced log-out is proved at the user's end, where the connection must be closed by the
  // server.
  EXPECT_TRUE(dave->WaitForClosed());

  EXPECT_EQ(s_admin->DeleteUser(id), 1);
  CCoreList list;
  // With 0 the list may still hold the deleted user, who must then be marked inactive. With 1,
  // asked further down, he must not appear at all.
  ASSERT_TRUE(s_admin->GetUsers(&list, 0));
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    const auto* user = static_cast<const CAdminDataUser*>(p);
    if (user->userId == id) {
      EXPECT_EQ(user->active, 0);
    }
    EXPECT_TRUE(AdminText(user->password).empty());
  }
  list.IterEnd();
  DeleteAdminRecords(list);
  ASSERT_TRUE(s_admin->GetUsers(&list, 1));
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    EXPECT_NE(static_cast<const CAdminDataUser*>(p)->userId, id);
  }
  list.IterEnd();
  DeleteAdminRecords(list);
}

// The lock goes back and forth: while one administrator holds it, the other gets 0, and after
// EndUserEdit the other gets 1. Both directions are tried, so that the result cannot depend on
// which account asks.
TEST_F(AdministrationManagementProcessTest, TheUserEditingLockIsHeldByOneAdministratorAtATime) {
  CAdminInterface editor;
  Aim(editor);
  ASSERT_EQ(LogInOnceFree(editor, kEditorName, kEditorPassword), 0);
  EXPECT_EQ(s_admin->BeginUserEdit(), 1);
  EXPECT_EQ(editor.BeginUserEdit(), 0);
  EXPECT_EQ(s_admin->EndUserEdit(), 1);
  EXPECT_EQ(editor.BeginUserEdit(), 1);
  EXPECT_EQ(s_admin->BeginUserEdit(), 0);
  // Released before disconnecting, so that the lock is free for later tests without waiting for
  // the session to end.
  EXPECT_EQ(editor.EndUserEdit(), 1);
  EXPECT_TRUE(editor.Disconnect());
}

TEST_F(AdministrationManagementProcessTest, GroupsAndTheirRightsAreStoredCopiedAndDeleted) {
  int32_t id = -1;
  ASSERT_EQ(s_admin->AddGroup("Writers", "who write", &id), 0);
  ASSERT_NE(id, -1);
  int32_t same = -1;
  // Group names collide regardless of case, as user names do.
  EXPECT_NE(s_admin->AddGroup("writers", "", &same), 0);
  EXPECT_EQ(s_admin->EditGroup(id, "Writers", "who write a lot"), 1);

  // The id selects the group and the flags are what gets stored. The two flags not set here, for
  // explicit log-in and change set association, are expected back as 0.
  CAdminDataGroup group;
  group.groupId = id;
  group.requireUserWorkspaces = 1;
  group.requireCheckInComments = 1;
  group.allowPasswordChange = 0;
  CUserRightsManager rights;
  ASSERT_TRUE(rights.SetDatabaseRights(s_db, 2));
  ASSERT_TRUE(rights.SetProjectRights(s_db, Project(CStandardFixtureDatabase::kAlpha), 3));
  ASSERT_EQ(s_admin->SetGroupRights(group, rights), 1);
  // The packed form is kept as the reference: rights read back later are packed the same way and
  // compared byte by byte, which covers database and project rights at once.
  Bytes sent;
  ASSERT_TRUE(Packed(rights, &sent));

  // Used for the original and for its copy. A failed ASSERT inside leaves only the lambda, so the
  // test goes on with the next step.
  const auto expectEqual = [&](int32_t groupId) {
    CAdminDataGroup back;
    back.groupId = groupId;
    // Set to the opposite of the stored 0, so that the check below passes only if the reply really
    // overwrites the field.
    back.allowPasswordChange = 1;
    CUserRightsManager read;
    ASSERT_TRUE(s_admin->GetGroupRights(&back, &read));
    Bytes packed;
    ASSERT_TRUE(Packed(read, &packed));
    EXPECT_EQ(packed, sent);
    EXPECT_EQ(back.requireUserWorkspaces, 1);
    EXPECT_EQ(back.requireExplicitLogIn, 0);
    EXPECT_EQ(back.requireCheckInComments, 1);
    EXPECT_EQ(back.requireChangeSetAssociation, 0);
    EXPECT_EQ(back.allowPasswordChange, 0);
  };
  expectEqual(id);

  // CopyGroup gives back only a result code, so the id of the copy has to be found through the
  // list by its new name.
  EXPECT_EQ(s_admin->CopyGroup(id, "Copied writers"), 0);
  std::map<std::string, std::pair<int32_t, std::string>> groups;
  CCoreList list;
  ASSERT_TRUE(s_admin->GetGroups(&list));
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    const auto* record = static_cast<const CAdminDataGroup*>(p);
    groups[AdminText(record->name)] = {record->groupId, AdminText(record->description)};
  }
  list.IterEnd();
  DeleteAdminRecords(list);
  ASSERT_EQ(groups.count("Writers"), 1U);
  EXPECT_EQ(groups["Writers"].first, id);
  EXPECT_EQ(groups["Writers"].second, "who write a lot");
  ASSERT_EQ(groups.count("Copied writers"), 1U);
  const int32_t copy = groups["Copied writers"].first;
  EXPECT_NE(copy, id);
  // The copy must carry the flags and the rights, not just the name.
  expectEqual(copy);

  EXPECT_EQ(s_admin->DeleteGroup(copy), 1);
  // Deleting the same group again answers 0, which tells an unknown id from a deletion that took
  // place.
  EXPECT_EQ(s_admin->DeleteGroup(copy), 0);
  ASSERT_TRUE(s_admin->GetGroups(&list));
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    EXPECT_NE(static_cast<const CAdminDataGroup*>(p)->groupId, copy);
  }
  list.IterEnd();
  DeleteAdminRecords(list);
}

TEST_F(AdministrationManagementProcessTest, TheFixturesProjectsAreListedWithTheirKindsAndSubprojects) {
  std::map<std::string, CAdminDataProject> top;
  // Parent -1 stands for the root. The request is repeated because the data server's link may not
  // be up when the first test asks.
  ASSERT_TRUE(UntilChanged([&] {
    top = Projects(-1);
    return top.count("Alpha") == 1;
  }));
  struct Expected {
    const char* name;
    int32_t type;
    int32_t subprojects;
    size_t index;
  };
  // Columns are name, project type, number of direct subprojects and fixture index. Alpha and
  // Gamma have one subproject each; Delta and Zeta are the entries of type 1.
  for (const Expected& e : {Expected{"Alpha", 0, 1, CStandardFixtureDatabase::kAlpha},
                            Expected{"Gamma", 0, 1, CStandardFixtureDatabase::kGamma},
                            Expected{"Delta", 1, 0, CStandardFixtureDatabase::kDelta},
                            Expected{"Epsilon", 0, 0, CStandardFixtureDatabase::kEpsilon},
                            Expected{"Zeta", 1, 0, CStandardFixtureDatabase::kZeta}}) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(top.count(e.name), 1U);
    EXPECT_EQ(top[e.name].projectType, e.type);
    EXPECT_EQ(top[e.name].subProjectCount, e.subprojects);
    EXPECT_EQ(top[e.name].id, Project(e.index));
  }
  // Beta lies below Alpha, so finding it here would mean that the request lists more than the
  // direct children of the root.
  EXPECT_EQ(top.count("Beta"), 0U);
  EXPECT_EQ(top.count("Iota"), 0U);
  const std::map<std::string, CAdminDataProject> below = Projects(Project(CStandardFixtureDatabase::kAlpha));
  ASSERT_EQ(below.size(), 1U);
  EXPECT_EQ(below.begin()->first, "Beta");

  // Every project below, at every level: a project of alice's below Beta
  // as well.
  std::unique_ptr<CTestClient> alice = User("alice", kAlicePassword);
  ASSERT_NE(alice, nullptr);
  const int64_t beta = Project(CStandardFixtureDatabase::kBeta);
  const int64_t grandchild = CreateProject(*alice, beta, "Beta Child");
  ASSERT_NE(grandchild, -1);
  CCoreList ids;
  // Used here for the ids it returns. Alpha holds Beta and Beta holds the new project, so the
  // expected list is {beta, grandchild}, the parent before its child.
  ASSERT_TRUE(s_admin->ResetProjectRights(kCp, kDs, s_db, Project(CStandardFixtureDatabase::kAlpha), &ids));
  EXPECT_EQ(Ids(ids), (std::vector<int64_t>{beta, grandchild}));
  CCoreList gammas;
  ASSERT_TRUE(s_admin->ResetProjectRights(kCp, kDs, s_db, Project(CStandardFixtureDatabase::kGamma), &gammas));
  EXPECT_EQ(Ids(gammas), std::vector<int64_t>{Project(CStandardFixtureDatabase::kTheta)});
  CCoreList none;
  ASSERT_TRUE(s_admin->ResetProjectRights(kCp, kDs, s_db, Project(CStandardFixtureDatabase::kEpsilon), &none));
  // A project without subprojects still answers true, with an empty list, so the return value
  // tells success and not whether something was found.
  EXPECT_EQ(none.GetCount(), 0);
}

TEST_F(AdministrationManagementProcessTest, ACheckOutIsUndoneAndAMergeIsCancelled) {
  const int64_t beta = Project(CStandardFixtureDatabase::kBeta);
  int64_t notes = -1;
  // Looks for a file of Beta in the fixture's own table; the last match is taken, and -1 remains
  // if there is none.
  for (const auto& file : Fixture().GetFiles()) {
    if (file.project == CStandardFixtureDatabase::kBeta) notes = file.id;
  }
  ASSERT_NE(notes, -1);
  std::unique_ptr<CTestClient> alice = User("alice", kAlicePassword);
  ASSERT_NE(alice, nullptr);
  const Bytes checkOut = CTestPayload().Int64(beta).Int64(notes).Bytes();
  // Until waits out the moment in which the data server does not yet know alice. Reply 183 has its
  // code at offset 8.
  ASSERT_EQ(Until(*alice, 182, checkOut, 183, 8).Int32At(8), 0);
  // Beta is not a child of the root, so its record is read from the list below Alpha.
  EXPECT_EQ(Projects(Project(CStandardFixtureDatabase::kAlpha))["Beta"].hasCheckOuts, 1);

  std::unique_ptr<CTestClient> bob = User("bob", kBobPassword);
  ASSERT_NE(bob, nullptr);
  CTestReply refused;
  ASSERT_TRUE(Eventually([&] {
    // Bob has just logged in, so the first answers may not concern the check-out. Code 7 is not
    // accepted as the refusal; the loop goes on until another nonzero code arrives.
    return bob->Send(ToWire(ETransactionType::kCheckOutFile), s_db, checkOut, &refused) && refused.Type() == 183 &&
           refused.Int32At(8) != 0 && refused.Int32At(8) != 7;
  }));
  EXPECT_EQ(s_admin->UndoAllCheckouts(kCp, kDs, s_db, beta), 1);
  EXPECT_EQ(Projects(Project(CStandardFixtureDatabase::kAlpha))["Beta"].hasCheckOuts, 0);
  CTestReply taken;
  // Bob now gets the file with the same request that was refused before, which shows that alice's
  // check-out is really gone and not just hidden from the list. One Send is enough, as the data
  // server already knows him.
  ASSERT_TRUE(bob->Send(ToWire(ETransactionType::kCheckOutFile), s_db, checkOut, &taken));
  EXPECT_EQ(taken.Type(), ToWire(ETransactionType::kCheckOutFileReply));
  EXPECT_EQ(taken.Int32At(8), 0);
  // Clears bob's check-out, so that Beta is left as the fixture had it.
  EXPECT_EQ(s_admin->UndoAllCheckouts(kCp, kDs, s_db, beta), 1);

  // A merge of Delta into Alpha in progress, then cancelled.
  const int64_t alpha = Project(CStandardFixtureDatabase::kAlpha);
  const int64_t delta = Project(CStandardFixtureDatabase::kDelta);
  // Source, target, label and a final 0. Unlike the earlier replies, reply 189 has its code at
  // offset 0.
  const Bytes merge = CTestPayload().Int64(delta).Int64(alpha).Int64(Fixture().GetLabelId()).Int32(0).Bytes();
  ASSERT_EQ(Until(*alice, 188, merge, 189, 0).Int32At(0), 0);
  EXPECT_EQ(Projects(-1)["Alpha"].mergeActive, 1);
  EXPECT_EQ(s_admin->CancelMerge(kCp, kDs, s_db, alpha), 1);
  // Fetched once so that both ends are judged from the same answer. The cancel names only the
  // target, yet the source must not be marked as merging either.
  std::map<std::string, CAdminDataProject> after = Projects(-1);
  EXPECT_EQ(after["Alpha"].mergeActive, 0);
  EXPECT_EQ(after["Delta"].mergeActive, 0);
  // With no merge left in progress the same request answers 0.
  EXPECT_EQ(s_admin->CancelMerge(kCp, kDs, s_db, alpha), 0);
}

TEST_F(AdministrationManagementProcessTest, WorkspacesAreListedMovedAndTakeTheirGroupsPolicy) {
  const int64_t gamma = Project(CStandardFixtureDatabase::kGamma);
  // Kept outside the block so that the id outlives alice's client; the rest of the test works
  // through the administrator alone.
  int64_t workspace = -1;
  {
    std::unique_ptr<CTestClient> alice = User("alice", kAlicePassword);
    ASSERT_NE(alice, nullptr);
    workspace = CreateWorkspace(*alice, gamma, "Alice's Gamma");
    ASSERT_NE(workspace, -1);
  }
  CCoreList list;
  ASSERT_TRUE(s_admin->GetWorkspaces(kCp, kDs, s_db, &list));
  bool found = false;
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    const auto* record = static_cast<const CAdminDataWorkspace*>(p);
    // Workspaces of other users may be in the list, so only the one just made is compared.
    if (record->id != workspace) continue;
    found = true;
    EXPECT_EQ(record->ownerUserId, s_alice);
    EXPECT_EQ(record->projectId, gamma);
    EXPECT_EQ(AdminText(record->name), "Alice's Gamma");
    EXPECT_EQ(record->databaseId, s_db);
  }
  list.IterEnd();
  DeleteAdminRecords(list);
  EXPECT_TRUE(found);

  // The root's children without workspaces, and with them.
  CCoreList without;
  CCoreList with;
  // The flag decides whether workspaces are included among the children of the root: 0 leaves them
  // out, 1 adds them.
  ASSERT_TRUE(s_admin->EnableProjectOnly(kCp, kDs, s_db, -1, 0, &without));
  ASSERT_TRUE(s_admin->EnableProjectOnly(kCp, kDs, s_db, -1, 1, &with));
  const std::vector<int64_t> withoutIds = Ids(without);
  const std::vector<int64_t> withIds = Ids(with);
  EXPECT_EQ(std::count(withoutIds.begin(), withoutIds.end(), workspace), 0);
  EXPECT_EQ(std::count(withIds.begin(), withIds.end(), workspace), 1);
  // Gamma must be in the shorter list; otherwise an empty answer would satisfy the check that the
  // workspace is missing.
  EXPECT_EQ(std::count(withoutIds.begin(), withoutIds.end(), gamma), 1);

  uint8_t reassigned = 0;
  // The return value tells whether the move was done, reassigned whether the owner was changed.
  // Ownership is then read back in a new request instead of relying on either.
  EXPECT_TRUE(s_admin->MoveWorkspace(kCp, kDs, s_db, workspace, s_bob, &reassigned));
  EXPECT_EQ(reassigned, 1);
  EXPECT_EQ(WorkspaceOwners()[workspace], s_bob);
  // A project that is not a workspace does not move.
  EXPECT_FALSE(s_admin->MoveWorkspace(kCp, kDs, s_db, gamma, s_alice, &reassigned));
  // reassigned still held 1 from the move before, so 0 shows that the refused request overwrites
  // it.
  EXPECT_EQ(reassigned, 0);
  EXPECT_EQ(WorkspaceOwners()[workspace], s_bob);
  EXPECT_EQ(WorkspaceOwners().count(gamma), 0U);

  // Carol, of the policy group, owns a workspace too.
  {
    std::unique_ptr<CTestClient> carol = User("carol", kCarolPassword);
    ASSERT_NE(carol, nullptr);
    ASSERT_NE(CreateWorkspace(*carol, gamma, "Carol's Gamma"), -1);
  }
  // By now bob owns the workspace moved to him and carol one of her own, so two members have
  // something for the policy to act on. The group without members gives false.
  EXPECT_TRUE(s_admin->ApplyGroupPolicy(s_policyGroup));
  EXPECT_FALSE(s_admin->ApplyGroupPolicy(s_emptyGroup));
}

TEST_F(AdministrationManagementProcessTest, BackupSettingsABackupAndItsRestore) {
  CAdminDatabaseBackup before;
  // Repeated until the data server can be reached; the settings read here are the base for the
  // changes below.
  ASSERT_TRUE(UntilChanged([&] { return s_admin->GetBackupSettings(kCp, kDs, s_db, &before); }));
  EXPECT_EQ(before.databaseId, s_db);

  // Every field the data server keeps is changed. The weekday times lie
  // half a day from now, so that the schedule does not start a backup
  // while the test runs.
  CAdminDatabaseBackup wanted;
  // Starting from a copy and flipping each value makes it differ from what is stored, whatever the
  // defaults are. A field the server failed to keep would then show up in the comparison.
  wanted = before;
  wanted.scheduled = before.scheduled != 0 ? 0 : 1;
  wanted.daily = before.daily != 0 ? 0 : 1;
  wanted.timeStampInFileName = before.timeStampInFileName != 0 ? 0 : 1;
  wanted.lastReturnCode = before.lastReturnCode == 1 ? 2 : 1;
  // File times count in units of 100 nanoseconds: 12 x 3600 seconds x 10,000,000 gives
  // 432,000,000,000 units for half a day.
  const QVFileTime later = PlatformGetSystemFileTime() + 12ULL * 3600 * 10000000;
  for (size_t day = 0; day < CAdminDatabaseBackup::kWeekdayCount; ++day) {
    wanted.weekdays[day].enabled = before.weekdays[day].enabled != 0 ? 0 : 1;
    // Adding the index makes the weekday times differ by one unit each, so that swapped days would
    // be noticed.
    wanted.weekdays[day].time = later + day;
  }
  wanted.baseFileName = "Admin Copy.qva";
  wanted.outputFolder = "a:\\AdminBackups";
  wanted.lastLogText = "Set by the administrator";
  ASSERT_EQ(s_admin->SetBackupSettings(kCp, kDs, s_db, wanted), 1);
  CAdminDatabaseBackup after;
  ASSERT_TRUE(s_admin->GetBackupSettings(kCp, kDs, s_db, &after));
  // Taken over from the answer because this field reports whether a backup result exists; it is
  // not a setting to compare.
  wanted.hasLastResult = after.hasLastResult;
  EXPECT_TRUE(after == wanted);

  // A backup on request (of a database whose schedule is on) to a known
  // name, and its notification.
  wanted.scheduled = 1;
  // Without a time stamp the archive is called exactly "Admin Copy.qva", the path the restore
  // below relies on.
  wanted.timeStampInFileName = 0;
  ASSERT_EQ(s_admin->SetBackupSettings(kCp, kDs, s_db, wanted), 1);
  ASSERT_EQ(s_admin->StartBackup(kCp, kDs, s_db), 1);
  // StartBackup only starts the work. The notification tells when it is done, and its entry is
  // stored before the event is set.
  ASSERT_TRUE(s_admin->backupDone.Wait(kBoundMs));
  // The database id travels as two 32-bit halves, low before high. An id of 0x100000002, for
  // example, would arrive as 2 and 1.
  EXPECT_EQ(s_admin->Backups().at(0),
            (std::vector<int32_t>{kDs, static_cast<int32_t>(s_db & 0xFFFFFFFF), static_cast<int32_t>(s_db >> 32)}));

  // The archive restored under a new name, once.
  const CCoreString archive("a:\\AdminBackups\\Admin Copy.qva");
  // The data server keeps the result before it announces the backup.
  CAdminDatabaseBackup done;
  ASSERT_TRUE(s_admin->GetBackupSettings(kCp, kDs, s_db, &done));
  ASSERT_NE(done.hasLastResult, 0);
  EXPECT_EQ(s_admin->RestoreArchive(kCp, kDs, archive, "a:\\Restored", "Restored fixture"), 0);
  std::vector<std::string> names;
  // The result 0 of the restore does not mean that the new database is listed yet, so the list is
  // polled and the last names are kept for the comparison below.
  ASSERT_TRUE(UntilChanged([&] {
    names = DatabaseNames();
    return std::count(names.begin(), names.end(), "Restored fixture") == 1;
  }));
  // The folder is a new one, so the name already in use is what stands in the way. The list must
  // be the same afterwards.
  EXPECT_NE(s_admin->RestoreArchive(kCp, kDs, archive, "a:\\Restored again", "Restored fixture"), 0);
  EXPECT_EQ(DatabaseNames(), names);
}

TEST_F(AdministrationManagementProcessTest, TheSystemWideOptionsAreSetAndReadAndNoUpdateIsAsked) {
  // Kept so that the options can be put back at the end: they apply to the whole system and would
  // otherwise reach the following test.
  CGlobalOptions before;
  ASSERT_TRUE(s_admin->GetGlobalOptions(&before));
  CGlobalOptions options;
  options.SetRequireUserWorkspaces(true);
  options.SetRequireExplicitLogIn(true);
  options.SetRequireCheckInComments(true);
  options.SetRequireChangeSetAssociation(true);
  options.SetAllowPasswordChange(true);
  options.SetDateOrder(1);
  options.SetAdditionalText("corp.example");
  ASSERT_EQ(s_admin->SetGlobalOptions(options), 1);
  CGlobalOptions read;
  ASSERT_TRUE(s_admin->GetGlobalOptions(&read));
  EXPECT_TRUE(read.GetRequireUserWorkspaces());
  EXPECT_TRUE(read.GetRequireExplicitLogIn());
  EXPECT_TRUE(read.GetRequireCheckInComments());
  EXPECT_TRUE(read.GetRequireChangeSetAssociation());
  EXPECT_TRUE(read.GetAllowPasswordChange());
  EXPECT_EQ(read.GetDateOrder(), 1);
  EXPECT_EQ(AdminText(read.GetAdditionalText()), "corp.example");
  EXPECT_EQ(s_admin->SetGlobalOptions(before), 1);

  // Filled with values the answer must replace, so that 0 and two empty texts can only come from
  // the request itself.
  uint8_t newer = 9;
  CCoreString text1("x");
  CCoreString text2("y");
  EXPECT_EQ(s_admin->CheckForUpdate(&newer, &text1, &text2), 1);
  EXPECT_EQ(newer, 0);
  EXPECT_TRUE(text1.IsEmpty() && text2.IsEmpty());
}

// Last: the assignment rewrites the fixture's user ids.
TEST_F(AdministrationManagementProcessTest, UserAssignmentsAreListedMappedAndSet) {
  // Maps user id to name within the database. A failed request gives an empty map, so the polling
  // below simply tries again.
  const auto listed = [] {
    std::map<int64_t, std::string> users;
    CCoreList list;
    if (s_admin->GetDatabaseUsers(kCp, kDs, s_db, &list)) {
      for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
        const auto* user = static_cast<const CAdminDataDatabaseUser*>(p);
        users[user->userId] = AdminText(user->name);
      }
      list.IterEnd();
    }
    DeleteAdminRecords(list);
    return users;
  };
  std::map<int64_t, std::string> users;
  ASSERT_TRUE(UntilChanged([&] {
    users = listed();
    return users.count(CStandardFixtureDatabase::kUserId) == 1;
  }));

  CCoreList from;
  CCoreList to;
  // Both lists are switched to int64 values before anything is added. They run in parallel: the
  // user at a position in from is replaced by the one at the same position in to.
  from.UseInt64Values();
  to.UseInt64Values();
  const int64_t fixtureUser = CStandardFixtureDatabase::kUserId;
  ASSERT_TRUE(from.AddValueTail(&fixtureUser));
  ASSERT_TRUE(to.AddValueTail(&s_bob));
  EXPECT_EQ(s_admin->UpdateUserAssignments(kCp, kDs, s_db, from, to), 1);
  users = listed();
  // The old id must be gone and not merely joined by bob's, as the assignment replaces it.
  EXPECT_EQ(users.count(CStandardFixtureDatabase::kUserId), 0U);
  ASSERT_EQ(users.count(s_bob), 1U);

  CCoreList system;
  ASSERT_TRUE(s_admin->GetUsers(&system, 1));
  // Borrows carol's record from system, which remains its owner.
  CCoreList chosen;
  for (void* p = system.IterFirst(); p != nullptr; p = system.IterNext()) {
    if (static_cast<const CAdminDataUser*>(p)->userId == s_carol) {
      ASSERT_TRUE(chosen.AddTail(p));
    }
  }
  system.IterEnd();
  ASSERT_EQ(chosen.GetCount(), 1);
  EXPECT_EQ(s_admin->SetDatabaseUsers(kCp, kDs, chosen, "corp.example"), 1);
  // The borrowed pointer is dropped before the records are deleted, so that chosen never refers to
  // freed memory and the record is deleted once.
  chosen.RemoveAll();
  DeleteAdminRecords(system);
}

}  // namespace
