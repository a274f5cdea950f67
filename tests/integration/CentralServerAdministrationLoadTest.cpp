// Administrators working side by side while connection point servers log
// their users in and out: every answer right, one holder of the editing
// lock at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "transport/TransactionTypes.h"

#include "CentralServerAdministrationFixture.h"

namespace {

// Forty rounds over four users per link means each link logs every one of its users in and out ten
// times.
constexpr int32_t kAdministrators = 5;
constexpr int32_t kLinks = 2;
constexpr int32_t kRounds = 40;
constexpr int32_t kUsersPerLink = 4;

// All accounts, connections and users are made on the test thread first. Then five administrator
// threads and two link threads run, each on a connection of its own, and the results are judged
// after the joins.
TEST_F(CentralServerAdministrationTest, AdministratorsAndLinksWorkSideBySide) {
  std::vector<CTestAdministrator*> administrators;
  for (int32_t i = 0; i < kAdministrators; ++i) {
    const std::string name = "load-" + std::to_string(i);
    // These accounts lack the editing flag, yet the last check needs the editing lock to have been
    // granted, so taking the lock must not depend on that flag.
    ASSERT_TRUE(Server().GetAdminManager().AddAdministrator(name, name + "-pw", false));
    CTestAdministrator& administrator = Connect();
    ASSERT_EQ(administrator.LogIn(name, name + "-pw"), 0);
    administrators.push_back(&administrator);
  }
  std::vector<CScriptedCPServer*> links;
  for (int32_t i = 0; i < kLinks; ++i) {
    links.push_back(&NewLink());
    for (int32_t u = 0; u < kUsersPerLink; ++u) {
      const std::string name = "user-" + std::to_string(i) + "-" + std::to_string(u);
      ASSERT_NE(Server().GetUserManager().AddUser(name, name, name), -1);
    }
  }
  ASSERT_NE(Server().GetGroupManager().AddGroup("load", "", -1, 0), -1);

  std::mutex problemsMutex;
  std::vector<std::string> problems;
  // Worker threads report here instead of asserting, so each push takes the mutex. After the joins
  // the list is read without it.
  const auto problem = [&](const std::string& what) {
    const std::lock_guard<std::mutex> guard(problemsMutex);
    problems.push_back(what);
  };
  std::atomic<int32_t> holders{0};
  std::atomic<int32_t> maxHolders{0};
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kAdministrators; ++i) {
    threads.emplace_back([&, i] {
      CTestAdministrator& administrator = *administrators[static_cast<size_t>(i)];
      const std::vector<uint8_t> own = CTestPayload().Text("load-" + std::to_string(i)).Bytes();
      for (int32_t round = 0; round < kRounds; ++round) {
        const struct {
          int32_t type;
          std::vector<uint8_t> payload;
          int32_t replyType;
        } steps[] = {{89, {0}, 90}, {251, {}, 252}, {35, {}, 36}};
        for (const auto& step : steps) {
          CTestReply reply;
          if (!administrator.Send(step.type, step.payload, &reply) || reply.Type() != step.replyType) {
            problem("request " + std::to_string(step.type) + " answered " + std::to_string(reply.Type()));
          }
        }
        CTestReply begin;
        if (!administrator.Send(ToWire(ETransactionType::kBeginUserInformationEdit), own, &begin) ||
            begin.Type() != 7 || begin.payload.empty()) {
          problem("97 unanswered");
          continue;
        }
        // Status 0 is the normal answer while another administrator holds the lock. It is no
        // problem, and there is nothing to end in that round.
        if (begin.payload[0] != 1) continue;
        // The count goes up after the grant and down before the release is sent, so it covers only
        // time in which the lock is surely held. A value of 2 would mean two real holders.
        const int32_t now = holders.fetch_add(1) + 1;
        int32_t seen = maxHolders.load();
        // A failed exchange reloads seen, so the loop ends once the stored maximum is at least
        // now.
        while (now > seen && !maxHolders.compare_exchange_weak(seen, now)) {
        }
        holders.fetch_sub(1);
        CTestReply end;
        if (!administrator.Send(ToWire(ETransactionType::kEndUserInformationEdit), own, &end) || end.Type() != 7 ||
            end.payload.empty() || end.payload[0] != 1) {
          problem("98 refused to the holder");
        }
      }
    });
  }
  for (int32_t i = 0; i < kLinks; ++i) {
    threads.emplace_back([&, i] {
      CScriptedCPServer& link = *links[static_cast<size_t>(i)];
      for (int32_t round = 0; round < kRounds; ++round) {
        // The link's index is part of the name, so the two links never log in the same user.
        const std::string name = "user-" + std::to_string(i) + "-" + std::to_string(round % kUsersPerLink);
        CTestReply reply;
        if (link.LogInUser(name, name, &reply) != 0) {
          problem("log-in of " + name);
          continue;
        }
        if (link.LogOutUser(reply.Int64At(4)) != 1) problem("log-out of " + name);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(problems.empty()) << problems.front();
  // Exactly 1 also fails when no administrator ever got the lock.
  EXPECT_EQ(maxHolders.load(), 1);
  for (CTestAdministrator* administrator : administrators) EXPECT_TRUE(ListsUsers(*administrator));
}

}  // namespace
