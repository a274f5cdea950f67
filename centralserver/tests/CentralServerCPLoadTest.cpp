// Four connection point servers at once, fifty users each, at the least
// hash cost: every user logs in, reads the global options, changes its
// password now and then and logs out, round after round, with integrity
// and rights notifications between the rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CentralServerCPLinkFixture.h"
#include "ScriptedCPServer.h"
#include "centralserver/CentralServerUserManager.h"
#include "transport/TransactionTypes.h"

namespace {

// Puts four links under load at once and checks that no answer, log-in count or right gets lost.
// SetUp registers the links and their users, then one thread per link runs Drive over its own
// connection. The threads share only the user ids, which no longer change by then, and an atomic
// count of log-ins; faults go into a list per link. After all threads are joined, the main thread
// reports the faults and compares the count with the user file and the granted projects with the
// group.
constexpr int32_t kLinks = 4;
constexpr int32_t kUsersPerLink = 50;
constexpr int32_t kRounds = 20;
constexpr int64_t kDatabaseId = 7;
// The last flag must be 1, or the password changes in Drive would be refused.
constexpr std::array<uint8_t, kGroupFlagCount> kGroupFlags{0, 1, 0, 1, 1};

class CentralServerCPLoadTest : public CCentralServerCPLinkFixture {
 protected:
  void SetUp() override {
    CCentralServerCPLinkFixture::SetUp();
    if (HasFatalFailure()) return;
    m_groupId = Server().GetGroupManager().AddGroup("Load", "", -1, 0);
    ASSERT_GE(m_groupId, 0);
    {
      const CCoreLockGuard guard(Server().GetGroupManager().GetLock());
      Server().GetGroupManager().FindById(m_groupId)->flags = kGroupFlags;
    }
    for (int32_t link = 0; link < kLinks; ++link) {
      ASSERT_GE(Server().GetCPInterfaceManager().AddCPServer(LinkName(link), "", ""), 0);
      for (int32_t user = 0; user < kUsersPerLink; ++user) {
        // Generation 0 is the password Drive begins with, so the two have to agree.
        const int64_t id = Server().GetUserManager().AddUser(UserName(link, user), "", Password(link, user, 0));
        ASSERT_GE(id, 0);
        ASSERT_TRUE(Server().GetUserManager().SetGroup(id, m_groupId));
        m_userIds[link].push_back(id);
      }
    }
    ASSERT_TRUE(Server().GetUserManager().Save());
  }

  static std::string LinkName(int32_t link) { return "Load Link " + std::to_string(link); }
  static std::string UserName(int32_t link, int32_t user) {
    return "user-" + std::to_string(link) + "-" + std::to_string(user);
  }
  // The generation goes up with each accepted change, which lets a thread work out a user's
  // current password without storing it.
  static std::string Password(int32_t link, int32_t user, int32_t generation) {
    return "pw-" + std::to_string(link) + "-" + std::to_string(user) + "-" + std::to_string(generation);
  }
  // A project that round gives through link.
  static int64_t ProjectOf(int32_t link, int32_t round) { return 1000 + link * 100 + round; }

  // What one connection point server does; what went otherwise than
  // expected is collected in *faults.
  void Drive(int32_t link, CScriptedCPServer& cp, std::vector<std::string>* faults) {
    // Faults are kept as text so that a thread runs on to its end and the main thread reports
    // them.
    const auto fault = [&](int32_t round, int32_t user, const std::string& what) {
      faults->push_back("link " + std::to_string(link) + " round " + std::to_string(round) + " user " +
                        std::to_string(user) + ": " + what);
    };
    std::vector<int32_t> generation(kUsersPerLink, 0);
    for (int32_t round = 0; round < kRounds; ++round) {
      for (int32_t user = 0; user < kUsersPerLink; ++user) {
        const int64_t id = m_userIds[link][static_cast<size_t>(user)];
        CTestReply reply;
        const int32_t logIn = cp.LogInUser(UserName(link, user), Password(link, user, generation[user]), &reply);
        if (logIn != 0 || reply.Int64At(4) != id) {
          fault(round, user, "25 gave " + std::to_string(logIn));
          // Without a log-in the remaining requests of this user would only add faults that follow
          // from the first.
          continue;
        }
        ++m_logIns;
        // The order of the conditions matters: the payload is looked at only after a reply of the
        // right type has arrived.
        if (!cp.Send(ToWire(ETransactionType::kGetGlobalOptions), id, {}, &reply) || reply.Type() != 101 ||
            !std::equal(kGroupFlags.begin(), kGroupFlags.end(), reply.payload.begin())) {
          fault(round, user, "100 without the group's flags");
        }
        // Users 0, 10, 20, 30 and 40 change their password in every round, so each of them goes
        // through 20 changes.
        if (user % 10 == 0) {
          const std::string next = Password(link, user, generation[user] + 1);
          if (!cp.Send(ToWire(ETransactionType::kChangePassword), id, CTestPayload().Int64(0).Text(next).Bytes(),
                       &reply) ||
              reply.Type() != 7 || reply.payload.empty() || reply.payload[0] != 1) {
            fault(round, user, "103 refused");
          } else {
            // Moves on only after the server has accepted. Counting a refused change would make
            // every later log-in of this user fail.
            ++generation[user];
          }
        }
        if (cp.LogOutUser(id) != 1) fault(round, user, "28 refused");
      }
      // Between the rounds, as the data servers' notifications come.
      if (!cp.Notify(ToWire(ETransactionType::kIntegrityCheckNotification),
                     CTestPayload().Int32(link).Int64(kDatabaseId).Int32(round).Int32(50).Int32(1).Bytes()) ||
          !cp.Notify(ToWire(ETransactionType::kUserRightsProjectsAddedNotification), CTestPayload()
                                                                                         .Int32(link)
                                                                                         .Int64(kDatabaseId)
                                                                                         .Int64(m_userIds[link][0])
                                                                                         .Int32(1)
                                                                                         .Int64(ProjectOf(link, round))
                                                                                         .Int32(1)
                                                                                         .Bytes())) {
        // No single user is concerned, hence -1. Only the sending can be checked here; whether the
        // rights arrived is checked at the end of the test.
        fault(round, -1, "notification not sent");
      }
    }
  }

  int32_t m_groupId = -1;
  std::array<std::vector<int64_t>, kLinks> m_userIds;
  std::atomic<int32_t> m_logIns{0};
};

TEST_F(CentralServerCPLoadTest, FourLinksOfFiftyUsersGetEveryAnswerAndTheFileCountsEveryLogIn) {
  std::array<std::unique_ptr<CScriptedCPServer>, kLinks> links;
  for (int32_t link = 0; link < kLinks; ++link) {
    links[link] = std::make_unique<CScriptedCPServer>();
    ASSERT_TRUE(links[link]->ConnectAndLogIn(Port(), kSecret, LinkName(link)));
  }
  std::array<std::vector<std::string>, kLinks> faults;
  std::vector<std::thread> threads;
  for (int32_t link = 0; link < kLinks; ++link) {
    // The link number is captured by value because the loop goes on changing it. Each thread
    // writes to its own list in faults, so no lock is needed.
    threads.emplace_back([this, link, &links, &faults] { Drive(link, *links[link], &faults[link]); });
  }
  // Joining comes before any check: the lists may be read only when no thread writes to them, and
  // a failed ASSERT would otherwise leave the test with threads still running.
  for (std::thread& thread : threads) thread.join();
  for (int32_t link = 0; link < kLinks; ++link) {
    SCOPED_TRACE(LinkName(link));
    // The message is built only when the expectation fails, so front is never called on an empty
    // list.
    EXPECT_TRUE(faults[link].empty()) << faults[link].front();
    // The link handles its frames in order: the last notifications are in.
    EXPECT_EQ(links[link]->LogOutUser(m_userIds[link][0]), 0);
  }
  // 4 links * 50 users * 20 rounds = 4000 log-ins.
  EXPECT_EQ(m_logIns.load(), kLinks * kUsersPerLink * kRounds);

  CCentralServerUserManager reread;
  reread.SetFilePath(Server().GetUserManager().GetFilePath());
  ASSERT_EQ(reread.Load(), ECentralServerListLoad::kLoaded);
  int64_t counted = 0;
  {
    const CCoreLockGuard guard(reread.GetLock());
    for (int32_t link = 0; link < kLinks; ++link) {
      for (const int64_t id : m_userIds[link]) {
        const CCentralServerUser* user = reread.FindById(id);
        ASSERT_NE(user, nullptr);
        // The users were created in SetUp, so their counts hold only the log-ins of this test.
        counted += user->logInCount;
      }
    }
  }
  // Compared with the log-ins the threads saw accepted, not with 4000, so a refused log-in is not
  // reported here a second time.
  EXPECT_EQ(counted, m_logIns.load());

  const CCoreLockGuard guard(Server().GetGroupManager().GetLock());
  CUserRightsManager& rights = Server().GetGroupManager().FindById(m_groupId)->GetRights();
  for (int32_t link = 0; link < kLinks; ++link) {
    for (int32_t round = 0; round < kRounds; ++round) {
      // All users are in one group, so the 80 projects granted by the four links meet there. A
      // grant overwritten by another thread would show up as a missing right.
      EXPECT_EQ(rights.GetProjectRights(kDatabaseId, ProjectOf(link, round)), 1);
    }
  }
}

}  // namespace
