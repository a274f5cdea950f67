// Guessing passwords at the connection point server, as the three server
// programs meet it: each refused log-in is an event naming the client's
// address, a connection that keeps failing is closed, and the users of
// other names and addresses log in as ever.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cpserver/CPServerServiceTables.h"
#include "dataserver/shell/LogInThrottle.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"

namespace {

constexpr uint32_t kGuesser = 0x7F000002;  // 127.0.0.2
constexpr uint32_t kUser = 0x7F000003;     // 127.0.0.3

class LogInThrottleProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("alice", "Alice", "alice-password"), -1) << m_side.GetProblem();
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  }
  void TearDown() override { EXPECT_TRUE(m_side.Stop()) << m_side.GetProblem(); }

  std::unique_ptr<CTestClient> ConnectFrom(uint32_t address) {
    auto client = std::make_unique<CTestClient>();
    client->GetConnection().SetSourceAddress(address);
    EXPECT_TRUE(client->Connect(m_side.GetClientPort()));
    return client;
  }
  // The refused log-ins' events that name address.
  size_t RefusalsFrom(const std::string& address) {
    size_t count = 0;
    for (const CTestServerEvent& event : m_side.GetEventRecords(ETestServer::kConnectionPoint)) {
      if (event.id == kCPServerEventLogInFailed && event.text.find("from " + address + ".") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

  CTestServerSide m_side;
};

// Regression: wrong passwords on one connection were answered at full speed
// for as long as the guesser liked, the connection stayed open and nothing
// was logged.
TEST_F(LogInThrottleProcessTest, AGuessingConnectionIsClosedAndEachRefusalNamesItsAddress) {
  const int32_t limit = LogInThrottlePolicy{}.maxFailuresInRow;
  const std::unique_ptr<CTestClient> guesser = ConnectFrom(kGuesser);
  for (int32_t i = 1; i < limit; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(guesser->LogIn("alice", "guess-" + std::to_string(i)).result, 2);
  }
  // The last failure in a row is answered, then the connection closes.
  (void)guesser->LogIn("alice", "guess-last");
  EXPECT_TRUE(guesser->WaitForClosed());
  EXPECT_EQ(RefusalsFrom("127.0.0.2"), static_cast<size_t>(limit));

  // The user, at another address, still gets in: the waits of the name run
  // out by themselves, and the address's are the guesser's alone.
  const std::unique_ptr<CTestClient> user = ConnectFrom(kUser);
  EXPECT_EQ(user->LogIn("alice", "alice-password").result, 0);
  EXPECT_EQ(RefusalsFrom("127.0.0.3"), 0U);
  // A new connection of the guesser is let in and counted again.
  const std::unique_ptr<CTestClient> again = ConnectFrom(kGuesser);
  EXPECT_EQ(again->LogIn("nobody", "guess").result, 2);
  EXPECT_EQ(RefusalsFrom("127.0.0.2"), static_cast<size_t>(limit) + 1);
}

}  // namespace
