// The connection point server object against a scripted central server: the
// log-in 9 with its proofs, client log-ins and what waits for the central
// server, the re-log-in after the link comes back, and the requests the
// central server sends (65 to 68).

#include "cpserver/CPServerCentralServerInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CPServerTestSupport.h"
#include "StartReport.h"
#include "foundation/CoreStringUtf8.h"
#include "integration/TestClient.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr const char* kSecret = "4f1c9a0d6e2b8c7a5d3f1e0b9c8a7d6e4f1c9a0d6e2b8c7a5d3f1e0b9c8a7d6e";
constexpr const char* kServerName = "Test Connection Point Server";

bool HasEvent(const std::vector<uint32_t>& events, uint32_t id) {
  return std::find(events.begin(), events.end(), id) != events.end();
}

class CPServerCentralLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_central.Start());
    m_central.AddUser("alice", {"alice-pw", 11, "Alice Archer", {1, 2, 3}});
    m_central.AddUser("bob", {"bob-pw", 12, "Bob Baker", {}});
    ASSERT_TRUE(m_cp.WriteCentralOptions(m_central.GetPort(), kSecret));
  }

  // Starts the server and expects its link logged in.
  void StartLoggedIn() {
    ASSERT_TRUE(m_cp.Start());
    ASSERT_TRUE(m_cp.Server().IsLoggedInToCentralServer());
  }

  // A client connected to the server and logged in as name.
  void LogIn(CTestClient* client, const std::string& name, const std::string& password) {
    ASSERT_TRUE(client->Connect(m_cp.Port()));
    const CTestLogIn logIn = client->LogIn(name, password);
    ASSERT_EQ(logIn.result, 0);
  }

  // The 9s of the connection point server since the start: a barrier for
  // what the link did before.
  size_t LogIns() { return m_central.Peer().CountRequests(ToWire(ETransactionType::kConnectionPointLogIn)); }

  CScriptedCentral m_central{kSecret};
  CTemporaryFolder m_programFolder{"cp-program"};
  CInProcessCPServer m_cp{std::string(), CoreStringToUtf8(m_programFolder.GetPathString())};
};

TEST_F(CPServerCentralLinkTest, ARightLogInIsProvenBothWaysAndKeepsTheIdAndTheOptionsText) {
  StartLoggedIn();
  EXPECT_TRUE(m_central.LastLogInProven());
  EXPECT_EQ(m_central.LastLogInName(), kServerName);
  EXPECT_EQ(m_cp.Server().GetConnectionPointId(), CScriptedCentral::kConnectionPointId);
  EXPECT_EQ(m_cp.Server().GetGlobalOptionsText(), CScriptedCentral::kOptionsText);
  EXPECT_FALSE(HasEvent(m_cp.Events(), kCPServerEventCentralServerFailed));
  EXPECT_FALSE(m_cp.Timer().IsEnabled());
}

TEST_F(CPServerCentralLinkTest, ACentralServerWithoutTheRightProofIsNotBelieved) {
  // Fault caught: whatever answered at option 40 was taken for the central server.
  for (const EScriptedProof proof : {EScriptedProof::kWrong, EScriptedProof::kNone, EScriptedProof::kRefused}) {
    SCOPED_TRACE(static_cast<int>(proof));
    CScriptedCentral central(kSecret);
    central.SetProof(proof);
    ASSERT_TRUE(central.Start());
    CInProcessCPServer cp;
    ASSERT_TRUE(cp.WriteCentralOptions(central.GetPort(), kSecret));
    ASSERT_TRUE(cp.Start());
    EXPECT_FALSE(cp.Server().IsLoggedInToCentralServer());
    EXPECT_EQ(cp.Server().GetConnectionPointId(), 0);
    EXPECT_EQ(cp.Server().GetGlobalOptionsText(), "");
    EXPECT_TRUE(HasEvent(cp.Events(), kCPServerEventCentralServerFailed));
    EXPECT_TRUE(central.Peer().WaitForNoConnection());
    EXPECT_TRUE(cp.Timer().IsEnabled());

    CTestClient client;
    ASSERT_TRUE(client.Connect(cp.Port()));
    const CTestLogIn logIn = client.LogIn("alice", "alice-pw");
    EXPECT_EQ(logIn.result, 3);
    EXPECT_EQ(logIn.userId, -1);
    EXPECT_EQ(central.Peer().CountRequests(ToWire(ETransactionType::kUserLogIn)), 0U);
  }
}

TEST_F(CPServerCentralLinkTest, WithoutALinkSecretTheLinkIsNeverTried) {
  ASSERT_TRUE(m_cp.WriteOptions({{kCPOptionLinkSecret, ""}}));
  ASSERT_TRUE(m_cp.Start());
  EXPECT_FALSE(m_cp.Server().IsLoggedInToCentralServer());
  EXPECT_EQ(m_cp.Events(), std::vector<uint32_t>{kCPServerEventCentralServerFailed});
  EXPECT_EQ(m_central.Peer().GetConnectionsMade(), 0U);
  EXPECT_FALSE(m_cp.Timer().IsEnabled());
}

TEST_F(CPServerCentralLinkTest, AClientLogsInReadsTheOptionsChangesItsOwnPasswordAndLogsOut) {
  StartLoggedIn();
  CTestClient client;
  ASSERT_TRUE(client.Connect(m_cp.Port()));
  const CTestLogIn logIn = client.LogIn("alice", "alice-pw");
  ASSERT_EQ(logIn.result, 0);
  EXPECT_EQ(logIn.userId, 11);
  EXPECT_EQ(logIn.fullName, "Alice Archer");
  EXPECT_EQ(logIn.serverName, kServerName);
  EXPECT_EQ(m_cp.Server().GetStatistics().GetLogInCount(), 1);
  const CCPServerUserPtr user = m_cp.Server().GetUserManager().FindUserByName("alice");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->GetUserData(), (std::vector<uint8_t>{1, 2, 3}));
  // The central form carries this server's id and the typed texts.
  const std::vector<CScriptedRequest> asked = m_central.Peer().GetRequests(ToWire(ETransactionType::kUserLogIn));
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0].frame.Int32At(0), CScriptedCentral::kConnectionPointId);

  CTestReply options;
  ASSERT_TRUE(client.GetGlobalOptions(&options));
  EXPECT_EQ(options.Type(), ToWire(ETransactionType::kGetGlobalOptionsReply));
  EXPECT_EQ(client.ChangePassword("new-pw"), 1);
  EXPECT_EQ(m_central.Peer().CountRequests(ToWire(ETransactionType::kChangePassword)), 1U);

  // Another user's id or another header user changes nothing and asks nobody.
  client.SetHeaderUserId(12);
  EXPECT_EQ(client.ChangePassword("other-pw"), 0);
  EXPECT_EQ(m_central.Peer().CountRequests(ToWire(ETransactionType::kChangePassword)), 1U);
  client.SetHeaderUserId(11);
  EXPECT_EQ(client.LogOut(12), 0);
  EXPECT_EQ(m_cp.Server().GetUserManager().GetCount(), 1);

  EXPECT_EQ(client.LogOut(11), 1);
  EXPECT_EQ(m_cp.Server().GetUserManager().GetCount(), 0);
  EXPECT_EQ(m_central.Peer().CountRequests(ToWire(ETransactionType::kUserLogOut)), 1U);
}

TEST_F(CPServerCentralLinkTest, RefusedAndMalformedLogInsAnswerTheirCodes) {
  StartLoggedIn();
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    int32_t result;
    int64_t userId;
  };
  const std::vector<Case> cases = {
      {"wrong password", CTestClient::LogInPayload("alice", "nope"), 2, 0},
      {"unknown user", CTestClient::LogInPayload("carol", "x"), 2, 0},
      {"empty name", CTestClient::LogInPayload("", "x"), 4, -1},
      {"4-byte payload", CTestPayload().Int32(0).Bytes(), 4, -1},
      {"name past the payload", CTestPayload().Int32(0).Int32(500).Byte(0).Byte('a').Bytes(), 4, -1},
  };
  CTestClient client;
  ASSERT_TRUE(client.Connect(m_cp.Port()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTestReply reply;
    ASSERT_TRUE(client.Send(ToWire(ETransactionType::kUserLogIn), -1, c.payload, &reply));
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kUserLogInReply));
    EXPECT_EQ(reply.Int32At(0), c.result);
    EXPECT_EQ(reply.Int64At(4), c.userId);
    // A right log-in on the same listener still works afterwards.
    CTestClient other;
    ASSERT_TRUE(other.Connect(m_cp.Port()));
    EXPECT_EQ(other.LogIn("bob", "bob-pw").result, 0);
    EXPECT_EQ(other.LogOut(), 1);
  }
  EXPECT_EQ(m_cp.Server().GetUserManager().GetCount(), 0);
}

// The frames of a refused log-in went back to the block cache with the typed password in them.
TEST_F(CPServerCentralLinkTest, NoPasswordByteWaitsInTheBlockCacheAfterARefusedLogIn) {
  StartLoggedIn();
  const std::string typed = "not-alices-password-4711";
  {
    CTestClient client;
    ASSERT_TRUE(client.Connect(m_cp.Port()));
    EXPECT_EQ(client.LogIn("alice", typed).result, 2);
    // Written to the connection point server only as the frame carried it.
    CTestClient other;
    ASSERT_TRUE(other.Connect(m_cp.Port()));
    EXPECT_EQ(other.LogIn("bob", "bob-pw").result, 0);
    EXPECT_EQ(other.LogOut(), 1);
  }
  // The refused session's connection ended: its contexts are given back.
  m_cp.Server().GetContextManager().ReleaseFinishedContexts();
  CCacheMemoryManager& cache = m_cp.Server().GetContextManager().GetBlockCache();
  EXPECT_FALSE(cache.CachedBlocksContain(typed.data(), typed.size()));
  EXPECT_FALSE(cache.CachedBlocksContain("bob-pw", 6));
}

TEST_F(CPServerCentralLinkTest, ASecondLogInOnAConnectionIsRefusedWithoutAskingTheCentralServer) {
  StartLoggedIn();
  CTestClient client;
  LogIn(&client, "alice", "alice-pw");
  const size_t asked = m_central.Peer().CountRequests(ToWire(ETransactionType::kUserLogIn));
  EXPECT_EQ(client.LogIn("bob", "bob-pw").result, 4);
  EXPECT_EQ(m_central.Peer().CountRequests(ToWire(ETransactionType::kUserLogIn)), asked);
  EXPECT_EQ(m_cp.Server().GetUserManager().FindUserByName("bob"), nullptr);
}

TEST_F(CPServerCentralLinkTest, ASessionIsReplacedOnlyByARightLogInUnderItsName) {
  // Fault caught: anyone knowing a name could throw its session out.
  StartLoggedIn();
  CTestClient first;
  LogIn(&first, "alice", "alice-pw");
  CTestClient intruder;
  ASSERT_TRUE(intruder.Connect(m_cp.Port()));
  EXPECT_EQ(intruder.LogIn("ALICE", "guess").result, 2);
  EXPECT_TRUE(first.IsConnected());
  EXPECT_EQ(m_cp.Server().GetUserManager().GetCount(), 1);

  CTestClient second;
  LogIn(&second, "Alice", "alice-pw");
  EXPECT_TRUE(first.WaitForClosed());
  EXPECT_EQ(m_cp.Server().GetUserManager().GetCount(), 1);
  CTestReply options;
  ASSERT_TRUE(second.GetGlobalOptions(&options));
  // The old session's end logged nobody out at the central server.
  EXPECT_EQ(m_central.Peer().CountRequests(ToWire(ETransactionType::kUserLogOut)), 0U);
}

TEST_F(CPServerCentralLinkTest, WhileTheLinkIsDownOneHundredAndOneHundredThreeGetSixAtOnce) {
  StartLoggedIn();
  CTestClient client;
  LogIn(&client, "alice", "alice-pw");
  m_central.Peer().Stop();
  ASSERT_TRUE(m_cp.Timer().AwaitWaitWhere([&] { return !m_cp.Server().IsLoggedInToCentralServer(); }));
  CTestReply reply;
  ASSERT_TRUE(client.GetGlobalOptions(&reply));
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kTransactionNotHandledReply));
  ASSERT_TRUE(
      client.Send(ToWire(ETransactionType::kChangePassword), -1, CTestPayload().Int64(0).Text("new").Bytes(), &reply));
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kTransactionNotHandledReply));
}

TEST_F(CPServerCentralLinkTest, TheLinkComesBackAndLogsEveryUserInAgainOutsideTheUserLock) {
  StartLoggedIn();
  CTestClient alice;
  LogIn(&alice, "alice", "alice-pw");
  CTestClient bob;
  LogIn(&bob, "bob", "bob-pw");
  // Fault caught: the re-log-in waited for each reply under the user
  // manager's lock, so nothing else could reach the users meanwhile.
  CCPServerUserManager& users = m_cp.Server().GetUserManager();
  std::atomic<int32_t> seen{-1};
  m_central.OnUserLogIn([&] { seen.store(users.GetCount()); });
  m_central.AddUser("bob", {"bob-new", 12, "Bob Baker", {}});
  const size_t logIns = LogIns();

  m_central.Peer().CloseConnections();
  // The close enables the timer, whose first tick logs the link in again.
  ASSERT_TRUE(m_central.Peer().WaitForRequests(9, logIns + 1));
  ASSERT_TRUE(m_central.Peer().WaitForRequests(25, 4));
  EXPECT_TRUE(bob.WaitForClosed());
  ASSERT_TRUE(m_cp.Timer().AwaitWaitWhere([&] { return users.GetCount() == 1; }));
  EXPECT_EQ(seen.load(), 2);
  EXPECT_EQ(m_cp.Server().GetStatistics().GetDroppedCentralServerConnectionCount(), 1);
  EXPECT_TRUE(m_cp.Server().IsLoggedInToCentralServer());
  EXPECT_NE(users.FindUserByName("alice"), nullptr);
  EXPECT_EQ(users.FindUserByName("bob"), nullptr);
  EXPECT_TRUE(alice.IsConnected());
  CTestReply options;
  ASSERT_TRUE(alice.GetGlobalOptions(&options));
  EXPECT_EQ(options.Type(), ToWire(ETransactionType::kGetGlobalOptionsReply));
  // The refused user was refused centrally: no log-out for it.
  EXPECT_EQ(m_central.Peer().CountRequests(ToWire(ETransactionType::kUserLogOut)), 0U);
}

TEST_F(CPServerCentralLinkTest, SessionsThatGetNoAnswerWhileTheLinkGoesAgainStayForItsNextLogIn) {
  StartLoggedIn();
  CTestClient alice;
  LogIn(&alice, "alice", "alice-pw");
  CTestClient bob;
  LogIn(&bob, "bob", "bob-pw");
  m_central.HoldUserLogIns(1);
  m_central.Peer().CloseConnections();
  // The re-log-in of the first user waits for an answer that never comes:
  // the link goes again under it.
  ASSERT_TRUE(m_central.WaitForHeldLogIns(1));
  m_central.Peer().CloseConnections();
  // The next tick logs the link and both users in again.
  ASSERT_TRUE(m_central.Peer().WaitForRequests(25, 5));
  CCPServerInterface& server = m_cp.Server();
  ASSERT_TRUE(m_cp.Timer().AwaitWaitWhere(
      [&] { return server.IsLoggedInToCentralServer() && !m_cp.Timer().IsEnabled(); }));
  EXPECT_EQ(server.GetUserManager().GetCount(), 2);
  EXPECT_TRUE(alice.IsConnected());
  EXPECT_TRUE(bob.IsConnected());
  EXPECT_EQ(server.GetStatistics().GetDroppedCentralServerConnectionCount(), 2);
}

// Regression: a session the central server gave another id at its re-log-in
// stayed under the old id, so a 68 naming the new id found nobody.
TEST_F(CPServerCentralLinkTest, AReLogInThatGivesAnotherIdFindsTheUserUnderTheNewId) {
  StartLoggedIn();
  CTestClient alice;
  LogIn(&alice, "alice", "alice-pw");
  CCPServerUserManager& users = m_cp.Server().GetUserManager();
  const CCPServerUserPtr session = users.FindUserById(11);
  ASSERT_NE(session, nullptr);
  m_central.AddUser("alice", {"alice-pw", 21, "Alice Archer", {1, 2, 3}});
  m_central.Peer().CloseConnections();
  ASSERT_TRUE(m_central.Peer().WaitForRequests(25, 2));
  CCPServerInterface& server = m_cp.Server();
  ASSERT_TRUE(
      m_cp.Timer().AwaitWaitWhere([&] { return server.IsLoggedInToCentralServer() && !m_cp.Timer().IsEnabled(); }));
  EXPECT_EQ(session->GetUserId(), 21);
  EXPECT_EQ(users.FindUserById(21), session);
  EXPECT_EQ(users.FindUserById(11), nullptr);
  // What the central server's 68 does with the id it names.
  EXPECT_FALSE(users.RemoveUserById(11));
  EXPECT_TRUE(users.RemoveUserById(21));
  EXPECT_TRUE(alice.WaitForClosed());
  EXPECT_EQ(users.GetCount(), 0);
}

TEST_F(CPServerCentralLinkTest, TheUninstallerIsReportedAndStartedOnceByItsNameAlone) {
  StartLoggedIn();
  CTestReply reply;
  ASSERT_TRUE(m_central.Peer().Send(ToWire(ETransactionType::kCheckConnectionPointUninstaller), -1, -1, {}, &reply));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kStatusReply));
  EXPECT_EQ(reply.payload.at(0), 0);
  // Nothing to start: 66 passes without a trace. The 65 after it is
  // handled after it, so no start can come later.
  ASSERT_TRUE(m_central.Peer().Notify(ToWire(ETransactionType::kUninstallConnectionPoint), {}));
  ASSERT_TRUE(m_central.Peer().Send(ToWire(ETransactionType::kCheckConnectionPointUninstaller), -1, -1, {}, &reply));
  EXPECT_EQ(reply.payload.at(0), 0);

  const std::string path = m_cp.Server().GetUninstallerPath();
  ASSERT_EQ(path, CoreStringToUtf8(m_programFolder.GetPathString()) + "QVCPServerUninstall");
  int doneFd = -1;
  ASSERT_TRUE(PrepareStartReport(QV_START_REPORTER_PATH, path, &doneFd));
  ASSERT_TRUE(m_central.Peer().Send(ToWire(ETransactionType::kCheckConnectionPointUninstaller), -1, -1, {}, &reply));
  EXPECT_EQ(reply.payload.at(0), 1);
  const size_t received = m_central.Peer().CountRequests(ToWire(ETransactionType::kUninstallConnectionPoint));
  ASSERT_TRUE(m_central.Peer().Notify(ToWire(ETransactionType::kUninstallConnectionPoint), {}));
  ASSERT_TRUE(AwaitStartReport(doneFd, static_cast<int>(kCPTestWaitMs)));
  // 66 was answered with nothing: a 65 after it is the next reply.
  ASSERT_TRUE(m_central.Peer().Send(ToWire(ETransactionType::kCheckConnectionPointUninstaller), -1, -1, {}, &reply));
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kStatusReply));
  EXPECT_EQ(m_central.Peer().CountRequests(ToWire(ETransactionType::kUninstallConnectionPoint)), received);
  const std::vector<CStartReport> reports = ReadStartReports(path);
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0].arguments, std::vector<std::string>{path});
  for (const int fd : reports[0].descriptors) EXPECT_LE(fd, 2) << "descriptor " << fd << " was inherited";
  ::close(doneFd);
}

TEST_F(CPServerCentralLinkTest, ANewNameIsSavedOnlyWhenThereIsOne) {
  StartLoggedIn();
  CTestReply reply;
  ASSERT_TRUE(m_central.Peer().Send(ToWire(ETransactionType::kSetConnectionPointName), -1, -1,
                                    CTestPayload().Text("").Bytes(), &reply));
  EXPECT_EQ(reply.payload.at(0), 0);
  ASSERT_TRUE(m_central.Peer().Send(ToWire(ETransactionType::kSetConnectionPointName), -1, -1,
                                    CTestPayload().Text("Plant 9").Bytes(), &reply));
  EXPECT_EQ(reply.payload.at(0), 1);
  CCPServerOptions stored;
  stored.SetFilePath(CoreStringFromUtf8(m_cp.DataFolder() + "QVCPServer.cfg"));
  ASSERT_EQ(stored.Load(), EOptionsLoadResult::kLoaded);
  stored.SelectUser(CCoreString(kCPServerOptionsSection));
  EXPECT_EQ(stored.GetText(kCPOptionServerName), "Plant 9");
}

TEST_F(CPServerCentralLinkTest, AUserThrownOutByTheCentralServerIsNotLoggedOutThere) {
  StartLoggedIn();
  CTestClient alice;
  LogIn(&alice, "alice", "alice-pw");
  CTestReply reply;
  ASSERT_TRUE(m_central.Peer().Send(ToWire(ETransactionType::kDisconnectUser), -1, -1, CTestPayload().Int64(99).Bytes(),
                                    &reply));
  EXPECT_EQ(reply.payload.at(0), 0);
  ASSERT_TRUE(m_central.Peer().Send(ToWire(ETransactionType::kDisconnectUser), -1, -1, CTestPayload().Int64(11).Bytes(),
                                    &reply));
  EXPECT_EQ(reply.payload.at(0), 1);
  EXPECT_TRUE(alice.WaitForClosed());
  EXPECT_EQ(m_cp.Server().GetUserManager().GetCount(), 0);
  // Its connection's end finds no user to log out.
  CTestClient bob;
  LogIn(&bob, "bob", "bob-pw");
  CTestReply options;
  ASSERT_TRUE(bob.GetGlobalOptions(&options));
  EXPECT_EQ(m_central.Peer().CountRequests(ToWire(ETransactionType::kUserLogOut)), 0U);
  // Any other type goes to the administration relay: the data server list
  // holds no link 99.
  ASSERT_TRUE(m_central.Peer().Send(ToWire(ETransactionType::kRemoveDataServer), -1, -1,
                                    CTestPayload().Int32(7).Int32(99).Bytes(), &reply));
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kStatusReply));
  EXPECT_EQ(reply.payload.at(0), 0);
}

TEST_F(CPServerCentralLinkTest, TypesAClientMayNotSendGetSixAndGoNowhere) {
  StartLoggedIn();
  CTestClient client;
  LogIn(&client, "alice", "alice-pw");
  for (const int32_t type : {73, 76, 11, 39, 41, 99, 267}) {
    SCOPED_TRACE(type);
    CTestReply reply;
    ASSERT_TRUE(client.Send(type, -1, CTestPayload().Int32(0).Int32(0).Int64(0).Bytes(), &reply));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kTransactionNotHandledReply));
  }
  std::vector<int64_t> ids;
  ASSERT_TRUE(client.ListDatabases(&ids));
  EXPECT_TRUE(ids.empty());
}

}  // namespace
