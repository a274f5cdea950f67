// Many clients at once through QVCPServer while its central server goes
// away and comes back: every answer is one that the state of the link
// allows, and no server logs an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "integration/TestClient.h"
#include "integration/TestServerSide.h"

namespace {

constexpr size_t kClients = 200;
constexpr size_t kRounds = 10;
constexpr size_t kWorkers = 20;
// Rounds during which the central server is restarted.
constexpr std::array<size_t, 2> kRestartRounds = {3, 7};

std::string UserName(size_t i) { return "load-user-" + std::to_string(i); }
std::string Password(size_t i) { return "load-password-" + std::to_string(i); }

// What the clients saw that the link's state does not allow.
class CUnexpected {
 public:
  void Add(const std::string& what) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_lines.push_back(what);
  }
  [[nodiscard]] std::vector<std::string> Get() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// One round of one client: log in, read the global options, log out. A
// log-out that gets no answer (its connection closed) is followed by a new
// connection for the next round.
void RunClient(CTestClient& client, int32_t port, size_t index, size_t round, CUnexpected* unexpected,
               std::atomic<size_t>* accepted) {
  const std::string who = UserName(index) + " round " + std::to_string(round) + ": ";
  const CTestLogIn logIn = client.LogIn(UserName(index), Password(index));
  if (logIn.result == 3) return;
  if (logIn.result != 0) {
    unexpected->Add(who + "log-in result " + std::to_string(logIn.result));
    return;
  }
  accepted->fetch_add(1);
  CTestReply reply;
  if (!client.GetGlobalOptions(&reply) || (reply.Type() != 101 && reply.Type() != 6)) {
    unexpected->Add(who + "100 answered with type " + std::to_string(reply.Type()));
  }
  if (client.LogOut() == -1 && (!client.WaitForClosed() || !client.Connect(port))) {
    unexpected->Add(who + "cannot connect again after the log-out");
  }
}

TEST(CPServerLoadTest, TwoHundredClientsLogInAndOutWhileTheCentralServerRestartsTwice) {
  CTestServerSide side;
  ASSERT_TRUE(side.IsReady()) << side.GetProblem();
  for (size_t i = 0; i < kClients; ++i) {
    ASSERT_NE(side.AddUser(UserName(i), UserName(i), Password(i)), -1) << side.GetProblem();
  }
  ASSERT_TRUE(side.Start()) << side.GetProblem();
  std::vector<std::unique_ptr<CTestClient>> clients;
  for (size_t i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<CTestClient>());
    ASSERT_TRUE(clients.back()->Connect(side.GetClientPort())) << i;
  }

  CUnexpected unexpected;
  std::atomic<size_t> accepted{0};
  const int32_t port = side.GetClientPort();
  for (size_t round = 0; round < kRounds; ++round) {
    std::vector<std::thread> workers;
    for (size_t worker = 0; worker < kWorkers; ++worker) {
      workers.emplace_back([&, worker, round] {
        for (size_t i = worker; i < kClients; i += kWorkers) RunClient(*clients[i], port, i, round, &unexpected, &accepted);
      });
    }
    const bool restart = std::find(kRestartRounds.begin(), kRestartRounds.end(), round) != kRestartRounds.end();
    const bool restarted = !restart || side.Restart(ETestServer::kCentral);
    for (std::thread& worker : workers) worker.join();
    ASSERT_TRUE(restarted) << side.GetProblem();
  }
  for (const std::string& line : unexpected.Get()) ADD_FAILURE() << line;
  EXPECT_GT(accepted.load(), 0U);
  clients.clear();
  EXPECT_TRUE(side.Stop()) << side.GetProblem();
  for (const std::string& line : side.GetErrorEvents()) ADD_FAILURE() << line;
}

}  // namespace
