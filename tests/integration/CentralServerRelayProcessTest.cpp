// The administrators' requests for data servers through the three server
// programs: administrator -> QVCentralServer -> QVCPServer -> QVDataServer
// and back under the administrator's transaction id.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "integration/TestAdministrator.h"
#include "integration/TestServerSide.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The relayed types; 73 (removing a data server) last, as it takes the
// data server away from the ones after it.
constexpr int32_t kRelayedTypes[] = {37,  43,  45,  47,  52,  53,  54,  69,  71,  74,  75,  76,
                                     77,  79,  81,  82,  83,  85,  87,  259, 264, 268, 269, 271,
                                     273, 275, 276, 277, 279, 284, 300, 302, 304, 305, 73};
constexpr int32_t kRegisteredCPServer = 0;
constexpr int32_t kDataServerLink = 0;

int32_t Int32At(const Bytes& payload, size_t offset) {
  if (offset + 4 > payload.size()) return INT32_MIN;
  return static_cast<int32_t>(uint32_t{payload[offset]} | (uint32_t{payload[offset + 1]} << 8) |
                              (uint32_t{payload[offset + 2]} << 16) | (uint32_t{payload[offset + 3]} << 24));
}

class CentralServerRelayProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddDatabase("Relayed", ETestDatabase::kEmpty), -1) << m_side.GetProblem();
    m_unconnected = m_side.RegisterCPServer("Never Connected Point");
    ASSERT_GT(m_unconnected, kRegisteredCPServer) << m_side.GetProblem();
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    ASSERT_TRUE(m_admin.Connect(m_side.GetCentralAdminPort()));
    ASSERT_EQ(m_admin.LogIn(CTestServerSide::kAdministratorName, m_side.GetAdministratorPassword()), 0);
    ASSERT_TRUE(WaitForTheDataServer());
  }
  void TearDown() override {
    m_admin.Close();
    EXPECT_TRUE(m_side.Stop());
  }

  CTestReply Relay(int32_t type, int32_t cpServerId) {
    CTestReply reply;
    EXPECT_TRUE(m_admin.Send(type, CTestPayload().Int32(cpServerId).Int32(kDataServerLink).Bytes(), &reply));
    return reply;
  }
  // The connection point server logs in and registers its data server
  // link on its timers; the wait has the harness's bound, never meant to
  // run out.
  bool WaitForTheDataServer() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
    while (std::chrono::steady_clock::now() < end) {
      if (Relay(85, kRegisteredCPServer).Type() == 86) return true;
    }
    return false;
  }

  CTestServerSide m_side;
  CTestAdministrator m_admin;
  int32_t m_unconnected = -1;
};

TEST_F(CentralServerRelayProcessTest, EveryRelayedTypeReachesItsServerOnlyThroughAConnectedOne) {
  for (const int32_t type : kRelayedTypes) {
    SCOPED_TRACE(type);
    for (const int32_t unusable : {m_unconnected, m_unconnected + 40}) {
      const CTestReply reply = Relay(type, unusable);
      EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kTransactionNotHandledReply));
      EXPECT_EQ(reply.TransactionId(), reply.requestTransactionId);
    }
    const CTestReply reply = Relay(type, kRegisteredCPServer);
    ASSERT_TRUE(reply.IsReply());
    EXPECT_EQ(reply.TransactionId(), reply.requestTransactionId);
    // The handler's own answer, its failure reply for the short request,
    // or not handled where no handler has landed: passed back as it came.
    const int32_t got = reply.Type();
    EXPECT_TRUE(got == type + 1 || got == 6 || got == 7 || got == 8) << got;
  }
}

TEST_F(CentralServerRelayProcessTest, TheAnswersAreThoseOfTheConnectionPointAndDataServers) {
  // 37 is the connection point server's own: its list of data servers.
  const CTestReply servers = Relay(37, kRegisteredCPServer);
  ASSERT_EQ(servers.Type(), ToWire(ETransactionType::kListDataServersReply));
  EXPECT_EQ(Int32At(servers.payload, 0), 1);
  // 85 the data server's properties.
  const CTestReply properties = Relay(85, kRegisteredCPServer);
  ASSERT_EQ(properties.Type(), ToWire(ETransactionType::kGetDataServerPropertiesReply));
  EXPECT_FALSE(properties.payload.empty());
  // The session stays usable.
  CTestReply users;
  ASSERT_TRUE(m_admin.Send(ToWire(ETransactionType::kListUsers), {0}, &users));
  EXPECT_EQ(users.Type(), ToWire(ETransactionType::kListUsersReply));
}

}  // namespace
