// The process harness itself: the data server and the central server of
// one installation start in their folders, take the seeded users, groups
// and databases, and stop cleanly; a stopped server starts again on its
// ports.

#include "integration/TestServerSide.h"

#include <gtest/gtest.h>

#include "integration/TestAdministrator.h"
#include "integration/TestClient.h"
#include "transport/TransactionTypes.h"

namespace {

// Seeding is tried in all three states: before the start, while the servers run, and after the
// stop.
TEST(TestServerSideTest, DataAndCentralServerRunOnTheirPortsAndSeedingWaitsForTheirStop) {
  CTestServerSide side;
  ASSERT_TRUE(side.IsReady()) << side.GetProblem();
  // The group is made before the user because AddUser takes the id that AddGroup returns.
  const int32_t group = side.AddGroup("Developers", {0, 0, 0, 0, 1});
  ASSERT_NE(group, -1) << side.GetProblem();
  const int64_t user = side.AddUser("alice", "Alice Example", "alice-password", group);
  ASSERT_NE(user, -1) << side.GetProblem();
  ASSERT_NE(side.AddDatabase("First", ETestDatabase::kEmpty), -1) << side.GetProblem();
  // The list names the central server first, but Start keeps its own order, so the data server
  // still starts before it.
  ASSERT_TRUE(side.Start({ETestServer::kCentral, ETestServer::kData})) << side.GetProblem();
  EXPECT_TRUE(side.IsRunning(ETestServer::kData));
  EXPECT_FALSE(side.IsRunning(ETestServer::kConnectionPoint));
  EXPECT_NE(side.GetDataServerPort(), 0);
  EXPECT_NE(side.GetCentralCPPort(), 0);
  EXPECT_NE(side.GetCentralAdminPort(), side.GetCentralCPPort());

  // Users and passwords are in the central server's files and databases in the data server's, so
  // these three calls cover the refusal for both running servers.
  EXPECT_EQ(side.AddUser("bob", "Bob", "bob-password"), -1);
  EXPECT_FALSE(side.SetPassword("alice", "other"));
  EXPECT_EQ(side.AddDatabase("Second", ETestDatabase::kEmpty), -1);

  // The administrator port answers (what it answers is the administrator
  // protocol's).
  CTestAdministrator administrator;
  CTestReply reply;
  ASSERT_TRUE(administrator.Connect(side.GetCentralAdminPort()));
  // True here means only that a reply came; the log-in has an empty payload and its result is not
  // checked.
  EXPECT_TRUE(administrator.Send(ToWire(ETransactionType::kAdminLogIn), {}, &reply));
  administrator.Close();

  const int32_t adminPort = side.GetCentralAdminPort();
  const int32_t cpPort = side.GetCentralCPPort();
  ASSERT_TRUE(side.Restart(ETestServer::kCentral)) << side.GetProblem();
  EXPECT_EQ(side.GetCentralAdminPort(), adminPort);
  EXPECT_EQ(side.GetCentralCPPort(), cpPort);
  // Connecting to the number saved before the restart shows that the new process really listens
  // there, not just that the harness remembers the port.
  ASSERT_TRUE(administrator.Connect(adminPort));
  EXPECT_TRUE(administrator.Send(ToWire(ETransactionType::kAdminLogIn), {}, &reply));

  // The administrator is still connected, so the central server has to end cleanly with a
  // connection open.
  EXPECT_TRUE(side.Stop()) << side.GetProblem();
  EXPECT_TRUE(side.SetPassword("alice", "other")) << side.GetProblem();
  EXPECT_TRUE(side.GetErrorEvents().empty());
}

TEST(TestServerSideTest, AllThreeRunAndAUserLogsInThroughTheConnectionPointServer) {
  CTestServerSide side;
  ASSERT_TRUE(side.IsReady()) << side.GetProblem();
  const int64_t user = side.AddUser("carol", "Carol Example", "carol-password");
  ASSERT_NE(user, -1) << side.GetProblem();
  ASSERT_TRUE(side.Start()) << side.GetProblem();
  CTestClient client;
  ASSERT_TRUE(client.Connect(side.GetClientPort()));
  // The client talks only to the connection point server, while carol was seeded in the central
  // server's files, so result 0 also depends on the link between the two.
  const CTestLogIn logIn = client.LogIn("carol", "carol-password");
  EXPECT_EQ(logIn.result, 0);
  EXPECT_EQ(logIn.userId, user);
  EXPECT_EQ(logIn.fullName, "Carol Example");
  EXPECT_EQ(logIn.serverName, CTestServerSide::kCPServerName);
  client.Close();
  EXPECT_TRUE(side.Stop()) << side.GetProblem();
  // Read after the stop, so that errors logged during shutdown count too.
  EXPECT_TRUE(side.GetErrorEvents().empty());
}

}  // namespace
