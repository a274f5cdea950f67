// Load (label long): 200 clients at once through one QVCPServer, each with
// files of its own in two databases on two QVDataServers.

#include "integration/CPServerRelayProcess.h"

namespace {

// Load: many clients at once, each with files of its own in both databases.
TEST_F(RelayProcessTest, TwoHundredClientsRelayTheirWorkByteForByte) {
  constexpr size_t kClients = 200;
  constexpr int32_t kTransactions = 100;
  constexpr size_t kThreads = 20;
  ASSERT_NO_FATAL_FAILURE(AddUsers(kClients));
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheDatabases());
  std::vector<std::unique_ptr<CTestClient>> clients;
  for (size_t i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<CTestClient>());
    ASSERT_NO_FATAL_FAILURE(LogIn(*clients.back(), i));
  }
  std::mutex mutex;
  std::vector<std::string> problems;
  std::atomic<int64_t> relayed{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = t; i < kClients; i += kThreads) {
        std::vector<std::string> mine;
        relayed += RunClient(*clients[i], databases, i, kTransactions, &mine);
        const std::lock_guard<std::mutex> guard(mutex);
        problems.insert(problems.end(), mine.begin(), mine.end());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first: " << problems.front();
  EXPECT_EQ(relayed.load(), static_cast<int64_t>(kClients) * (2 + kTransactions));
  EXPECT_TRUE(side.GetErrorEvents().empty());
}

}  // namespace
