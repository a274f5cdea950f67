// The administration library against the real QVCentralServer (and, for
// the notifications, the three server programs): the log-in results, the
// kept spelling of the name, the editing flag and a notification that an
// administrator's change causes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <tuple>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminInterface.h"
#include "integration/TestAdministrator.h"
#include "integration/TestServerSide.h"
#include "platform/Event.h"
#include "support/ScriptedPeer.h"
#include "support/SuiteSetUp.h"
#include "transport/CommSocketAdmin.h"
#include "transport/TransactionTypes.h"

namespace {

// Starts one set of servers for the whole suite, adds two accounts to it, and lets each test log
// in with administration objects of its own. The servers and their accounts are shared state: an
// account holds one session at a time, so a test may have to wait for the session of an earlier
// one to end. A failure in the suite's set-up is kept as text and fails each test before its body
// touches the servers.
constexpr const char* kViewerName = "viewer";
constexpr const char* kViewerPassword = "viewer password 5";
constexpr const char* kOperatorName = "Operator";
constexpr const char* kOperatorPassword = "operator password 8";
// Upper limit of one minute for a notification; a passing run goes on as soon as the event is set.
constexpr uint64_t kBoundMs = 60000;

class CWatchingAdmin : public CAdminInterface {
 public:
  // Disconnects while the counter and the event still exist, since OnSystemChanged uses both.
  ~CWatchingAdmin() override { Disconnect(); }
  void OnSystemChanged() override {
    // Counted before the event is set, so a waiter that wakes finds at least 1.
    ++systemChanged;
    changed.Set();
  }
  std::atomic<int32_t> systemChanged{0};
  CPlatformEvent changed{false, false};
};

class AdministrationLibraryProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_setUpProblem = RunSuiteSetUp(&StartSuite); }
  // Separate from SetUpTestSuite and void because a failing ASSERT returns from the function it
  // stands in; the accounts are added only once the servers run.
  static void StartSuite() {
    s_side = std::make_unique<CTestServerSide>();
    ASSERT_TRUE(s_side->IsReady()) << s_side->GetProblem();
    ASSERT_TRUE(s_side->Start()) << s_side->GetProblem();
    // Two more accounts, one without the editing flag.
    CTestAdministrator admin;
    ASSERT_TRUE(admin.Connect(s_side->GetCentralAdminPort()));
    ASSERT_EQ(admin.LogIn(CTestServerSide::kAdministratorName, s_side->GetAdministratorPassword()), 0);
    for (const auto& [name, password, editing] :
         {std::tuple{kViewerName, kViewerPassword, 0}, std::tuple{kOperatorName, kOperatorPassword, 1}}) {
      CTestReply reply;
      // The payload's order is fixed: the editing flag, a zero byte, the name, the password.
      ASSERT_TRUE(admin.Send(
          ToWire(ETransactionType::kAddAdministrator),
          CTestPayload().Byte(static_cast<uint8_t>(editing)).Byte(0).Text(name).Text(password).Bytes(), &reply));
      ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kStatusReply));
      ASSERT_EQ(reply.payload.at(0), 1);
    }
    admin.Close();
  }
  static void TearDownTestSuite() {
    // Null when the set-up failed before the harness was created.
    if (s_side != nullptr) {
      EXPECT_TRUE(s_side->Stop());
    }
    s_side.reset();
  }

  void SetUp() override { ASSERT_TRUE(s_setUpProblem.empty()) << s_setUpProblem; }

  static void Aim(CAdminInterface& admin) {
    admin.SetHost("127.0.0.1");
    admin.SetPort(s_side->GetCentralAdminPort());
  }
  // Logs in until the result is not 1: the session of a connection closed
  // just before ends a moment later, when the central server's listener
  // takes the connection out. The bound is never meant to run out.
  static int32_t LogInOnceFree(CAdminInterface& admin, const std::string& name, const std::string& password) {
    // Starts at 1 so that the loop is entered. Any other result, a refusal such as 2 included,
    // ends it at once; if all 10000 tries give 1, the caller gets 1.
    int32_t result = 1;
    for (int i = 0; i < 10000 && result == 1; ++i) result = admin.Login(name.c_str(), password.c_str());
    return result;
  }
  static const std::string& Password() { return s_side->GetAdministratorPassword(); }

  static std::string s_setUpProblem;
  static std::unique_ptr<CTestServerSide> s_side;
};

std::string AdministrationLibraryProcessTest::s_setUpProblem;
std::unique_ptr<CTestServerSide> AdministrationLibraryProcessTest::s_side;

TEST_F(AdministrationLibraryProcessTest, TheHarnessAdministratorLogsInInAnyCaseUnderItsStoredName) {
  // Both spellings mean the same account, so the second pass may meet the session the first has
  // just closed.
  for (const char* typed : {"admin", "ADMIN"}) {
    SCOPED_TRACE(typed);
    CAdminInterface admin;
    Aim(admin);
    ASSERT_EQ(LogInOnceFree(admin, typed, Password()), 0);
    EXPECT_TRUE(admin.IsConnected());
    EXPECT_EQ(admin.GetMayEditAdministrators(), 1);
    EXPECT_TRUE(admin.GetAdministratorName() == "admin");
    EXPECT_TRUE(admin.Disconnect());
    EXPECT_FALSE(admin.IsConnected());
  }
}

TEST_F(AdministrationLibraryProcessTest, AnAccountWithoutTheEditingFlagLogsInWithMayEditZero) {
  CAdminInterface viewer;
  Aim(viewer);
  ASSERT_EQ(LogInOnceFree(viewer, kViewerName, kViewerPassword), 0);
  EXPECT_EQ(viewer.GetMayEditAdministrators(), 0);
  // Its list shows its own name, which it keeps.
  EXPECT_TRUE(viewer.GetAdministratorName() == kViewerName);
  CAdminInterface op;
  Aim(op);
  // Typed in lower case, while the account was stored as "Operator"; the name read back must be
  // the stored one.
  ASSERT_EQ(LogInOnceFree(op, "operator", kOperatorPassword), 0);
  EXPECT_EQ(op.GetMayEditAdministrators(), 1);
  EXPECT_TRUE(op.GetAdministratorName() == kOperatorName);
}

TEST_F(AdministrationLibraryProcessTest, ASecondSessionAndAWrongPasswordAreRefusedAndClosed) {
  CAdminInterface first;
  Aim(first);
  ASSERT_EQ(LogInOnceFree(first, kOperatorName, kOperatorPassword), 0);

  CAdminInterface second;
  Aim(second);
  // Calls Login directly, because the 1 that LogInOnceFree would retry is the result wanted here.
  EXPECT_EQ(second.Login(kOperatorName, kOperatorPassword), 1);
  EXPECT_FALSE(second.IsConnected());
  // The socket object outlives the refusal; fatal because the next line dereferences it.
  ASSERT_NE(second.GetSocket(), nullptr);
  EXPECT_FALSE(second.GetSocket()->IsConnected());

  CAdminInterface wrong;
  Aim(wrong);
  // Differs from the real password only in its capitals: names match in any case, passwords do
  // not.
  EXPECT_EQ(wrong.Login(kViewerName, "Viewer Password 5"), 2);
  EXPECT_FALSE(wrong.IsConnected());
  EXPECT_FALSE(wrong.GetSocket()->IsConnected());
  // The refused ones took nothing from the first.
  EXPECT_TRUE(first.IsConnected());
  CCoreList list;
  EXPECT_TRUE(first.GetAdministrators(&list));
  // The harness administrator, the viewer and the operator. A test that adds an administrator to
  // the shared servers would change this count.
  EXPECT_EQ(list.GetCount(), 3);
  // The entries are the caller's to delete, through their real type since the list hands out void
  // pointers. RemoveAll then drops the pointers, which no longer point to anything.
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) delete static_cast<CAdminDataAdministrator*>(p);
  list.IterEnd();
  list.RemoveAll();
}

TEST_F(AdministrationLibraryProcessTest, NothingListeningIsResultThree) {
  CAdminInterface admin;
  // A port the system gave a listener and took back.
  CScriptedPeer gone(CCommSocketAdmin::kConnectionClass);
  ASSERT_TRUE(gone.Start());
  // Read before Stop, while the listener still holds the port.
  const int32_t port = gone.GetPort();
  gone.Stop();
  admin.SetHost("127.0.0.1");
  admin.SetPort(port);
  EXPECT_EQ(admin.Login("admin", Password().c_str()), 3);
  EXPECT_FALSE(admin.IsConnected());
}

TEST_F(AdministrationLibraryProcessTest, AConnectionPointServerAddedByAnotherAdministratorIsASystemChange) {
  CWatchingAdmin watcher;
  Aim(watcher);
  // The watcher must be logged in before the change is made. The other side uses the viewer's
  // account, as a second session of "admin" would be refused.
  ASSERT_EQ(LogInOnceFree(watcher, "admin", Password()), 0);
  CTestAdministrator other;
  ASSERT_TRUE(other.Connect(s_side->GetCentralAdminPort()));
  ASSERT_EQ(other.LogIn(kViewerName, kViewerPassword), 0);
  CTestReply reply;
  ASSERT_TRUE(other.Send(ToWire(ETransactionType::kAddConnectionPointServer),
                         CTestPayload().Text("Added Point").Text("by another").Bytes(), &reply));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kAddConnectionPointServerReply));
  EXPECT_EQ(reply.Int32At(0), 0);
  ASSERT_TRUE(watcher.changed.Wait(kBoundMs));
  // At least one, not exactly one: the servers are shared and other changes may be announced too.
  EXPECT_GE(watcher.systemChanged.load(), 1);
  other.Close();
}

}  // namespace
