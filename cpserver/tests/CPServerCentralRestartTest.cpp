// The connection point server object in-process against the real central
// server, run as a child process by the harness: the log-in 9 and its
// proof, and a central server that goes away and comes back while the test
// drives the reconnect timer.

#include <gtest/gtest.h>

#include <string>

#include "CPServerTestSupport.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "transport/TransactionTypes.h"

namespace {

class CPServerCentralRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("alice", "Alice Archer", "alice-pw"), -1) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("bob", "Bob Baker", "bob-pw"), -1) << m_side.GetProblem();
    ASSERT_TRUE(m_side.Start({ETestServer::kCentral})) << m_side.GetProblem();
    ASSERT_TRUE(m_cp.WriteCentralOptions(m_side.GetCentralCPPort(), m_side.GetLinkSecret(),
                                         CTestServerSide::kCPServerName));
    ASSERT_TRUE(m_cp.Start());
  }
  void TearDown() override {
    m_cp.Stop();
    EXPECT_TRUE(m_side.Stop()) << m_side.GetProblem();
  }

  void LogIn(CTestClient* client, const std::string& name, const std::string& password) {
    ASSERT_TRUE(client->Connect(m_cp.Port()));
    ASSERT_EQ(client->LogIn(name, password).result, 0);
  }

  CTestServerSide m_side;
  CInProcessCPServer m_cp;
};

TEST_F(CPServerCentralRestartTest, TheCentralServerTakesTheProvenLogInAndItsUsers) {
  ASSERT_TRUE(m_cp.Server().IsLoggedInToCentralServer());
  // The harness registers the server as id 0.
  EXPECT_EQ(m_cp.Server().GetConnectionPointId(), 0);
  CTestClient alice;
  ASSERT_TRUE(alice.Connect(m_cp.Port()));
  const CTestLogIn logIn = alice.LogIn("alice", "alice-pw");
  ASSERT_EQ(logIn.result, 0);
  EXPECT_GT(logIn.userId, 0);
  EXPECT_EQ(logIn.fullName, "Alice Archer");
  EXPECT_EQ(logIn.serverName, CTestServerSide::kCPServerName);
  CTestReply options;
  ASSERT_TRUE(alice.GetGlobalOptions(&options));
  EXPECT_EQ(options.Type(), ToWire(ETransactionType::kGetGlobalOptionsReply));
  CTestClient bob;
  ASSERT_TRUE(bob.Connect(m_cp.Port()));
  EXPECT_EQ(bob.LogIn("bob", "wrong").result, 2);
}

TEST_F(CPServerCentralRestartTest, AfterACentralRestartTheNextTickLogsTheLinkAndEverySessionInAgain) {
  CTestClient alice;
  LogIn(&alice, "alice", "alice-pw");
  CTestClient bob;
  LogIn(&bob, "bob", "bob-pw");
  CCPServerInterface& server = m_cp.Server();

  ASSERT_EQ(m_side.Stop(ETestServer::kCentral), 0);
  ASSERT_TRUE(m_cp.Timer().AwaitWaitWhere([&] {
    return !server.IsLoggedInToCentralServer() &&
           server.GetStatistics().GetDroppedCentralServerConnectionCount() == 1 && m_cp.Timer().IsEnabled();
  }));
  EXPECT_EQ(server.GetConnectionPointId(), 0);
  EXPECT_EQ(server.GetGlobalOptionsText(), "");
  // Meanwhile a client is told that there is no central server.
  CTestClient carol;
  ASSERT_TRUE(carol.Connect(m_cp.Port()));
  EXPECT_EQ(carol.LogIn("alice", "alice-pw").result, 3);
  ASSERT_TRUE(m_side.SetPassword("bob", "bob-changed")) << m_side.GetProblem();
  ASSERT_TRUE(m_side.Start({ETestServer::kCentral})) << m_side.GetProblem();

  ASSERT_TRUE(m_cp.Timer().RunPeriod());
  EXPECT_TRUE(server.IsLoggedInToCentralServer());
  EXPECT_FALSE(m_cp.Timer().IsEnabled());
  EXPECT_EQ(server.GetStatistics().GetDroppedCentralServerConnectionCount(), 1);
  EXPECT_NE(server.GetUserManager().FindUserByName("alice"), nullptr);
  EXPECT_EQ(server.GetUserManager().FindUserByName("bob"), nullptr);
  EXPECT_EQ(server.GetUserManager().GetCount(), 1);
  EXPECT_TRUE(bob.WaitForClosed());
  // The central server has alice logged in through this server again.
  CTestReply options;
  ASSERT_TRUE(alice.GetGlobalOptions(&options));
  EXPECT_EQ(options.Type(), ToWire(ETransactionType::kGetGlobalOptionsReply));
  EXPECT_EQ(alice.ChangePassword("alice-new"), 1);
}

}  // namespace
