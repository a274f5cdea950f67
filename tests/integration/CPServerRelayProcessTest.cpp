// Clients logged in through QVCPServer reach the databases of two
// QVDataServers, their requests and replies passing through still encoded.

#include "integration/CPServerRelayProcess.h"
#include "transport/TransactionTypes.h"

namespace {

TEST_F(RelayProcessTest, ClientsReachTheDatabasesOfBothDataServers) {
  ASSERT_NO_FATAL_FAILURE(AddUsers(1));
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheDatabases());
  CTestClient client;
  ASSERT_NO_FATAL_FAILURE(LogIn(client, 0));
  std::vector<std::string> problems;
  RunClient(client, databases, 0, 8, &problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  // A database no data server holds.
  CTestReply reply;
  ASSERT_TRUE(client.Send(ToWire(ETransactionType::kGetVersionContent), 0x0000000700000007LL,
                          CTestPayload().Int32(0).Int32(0).Int32(0).Bytes(), &reply));
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kTransactionNotHandledReply));
  EXPECT_TRUE(side.GetErrorEvents().empty());
}

}  // namespace
