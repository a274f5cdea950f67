// Users and groups of the central server: their files, log-ins with hashed
// passwords, deletion and renaming, and the rights of groups; the
// connection point servers are a double that records the disconnects.

#include "centralserver/CentralServerUserManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CentralServerTestSupport.h"
#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerGroupManager.h"
#include "foundation/Checksum.h"
#include "platform/Clock.h"
#include "support/TemporaryFolder.h"

namespace {

// Records each disconnect after another thread took both managers' locks
// meanwhile: a disconnect sent under either lock never returns.
class CDisconnectRecorder : public CCentralServerCPInterfaceManager {
 public:
  // The locks are tried from a second thread because, were they re-entrant, the calling thread
  // could take a lock it already holds and notice nothing.
  int32_t DisconnectUser(int32_t id, int64_t userId) override {
    bool free = false;
    std::thread other([this, &free] {
      const CCoreLockGuard groups(m_groups->GetLock());
      const CCoreLockGuard users(m_users->GetLock());
      free = true;
    });
    // The plain bool is read only after the thread has ended, so it needs no synchronization of
    // its own.
    other.join();
    calls.push_back({id, userId, free});
    return 1;
  }

  struct Call {
    int32_t cpServerId;
    int64_t userId;
    bool locksFree;
  };
  std::vector<Call> calls;
  // Both pointers must be set before the first disconnect, which uses them unchecked; the
  // fixture's SetUp does so.
  CCentralServerGroupManager* m_groups = nullptr;
  CCentralServerUserManager* m_users = nullptr;
};

// A user file payload of one active user whose stored password text is
// stored.
std::vector<uint8_t> MakeUserPayload(const std::string& name, const std::string& stored) {
  const int64_t size = 8 + 64 + GetListTextStoredSize(name) + GetListTextStoredSize("") +
                       GetListTextStoredSize(stored);
  // Zeroed first: the fields written one by one take 8 + 8 + 8 + 4 + 1 + 3 + 4 = 36 of the
  // record's 64 fixed bytes, and whatever no write reaches stays zero.
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  COptionsPayloadWriter writer(bytes.data(), size);
  const uint8_t padding[3] = {};
  // The order of the writes is the layout of the file. The chain runs from left to right and stops
  // at the first write that fails, so a single check covers them all.
  EXPECT_TRUE(writer.WriteInt32(kUserFileFormat) && writer.WriteInt32(1) && writer.WriteInt64(5) &&
              writer.WriteInt64(0) && writer.WriteInt64(0) && writer.WriteInt32(0) && writer.WriteByte(1) &&
              writer.WriteBytes(padding, 3) && writer.WriteInt32(-1) && WriteListText(writer, name) &&
              WriteListText(writer, "") && WriteListText(writer, stored));
  return bytes;
}

class UserManagerTest : public ::testing::Test {
 protected:
  // Ties the managers together by pointers, as deleting a user or group reaches across them.
  // Nothing is loaded, so every test begins with empty lists and no files.
  void SetUp() override {
    UseMinimumCost(&m_hash);
    m_users.SetPasswordHash(&m_hash);
    m_users.SetGroupManager(&m_groups);
    m_users.SetCPInterfaceManager(&m_servers);
    m_users.SetFilePath(m_folder.PathOf("QVCentralServerUserData.cfg"));
    m_groups.SetUserManager(&m_users);
    m_groups.SetFilePath(m_folder.PathOf("QVCentralServerGroupData.cfg"));
    m_servers.m_groups = &m_groups;
    m_servers.m_users = &m_users;
  }

  int64_t Add(const char* name, const char* password) {
    const int64_t id = m_users.AddUser(name, "Full Name", password);
    EXPECT_NE(id, -1) << name;
    return id;
  }
  // Server id 0 is a server like any other here, not a sign for none: after a log-in through 0,
  // one through 1 is refused as elsewhere.
  int32_t LogIn(const char* name, const char* password, int32_t cpServerId = 0) {
    return m_users.LogInUser(name, password, cpServerId).result;
  }
  // Returns -1 for a missing user, which no count can be. The lock covers the use of the pointer,
  // not just the search.
  int32_t LogInCount(int64_t id) {
    const CCoreLockGuard guard(m_users.GetLock());
    const CCentralServerUser* user = m_users.FindById(id);
    return user == nullptr ? -1 : user->logInCount;
  }
  // A missing user gives -2 because -1 already means a user without a group.
  int32_t GroupOf(int64_t id) {
    const CCoreLockGuard guard(m_users.GetLock());
    const CCentralServerUser* user = m_users.FindById(id);
    return user == nullptr ? -2 : user->groupId;
  }
  // Reads the users file into a fresh manager.
  bool Reload(CCentralServerUserManager* other) {
    // The other manager sees only what has reached the disk, so the users must have been saved
    // before this call.
    other->SetFilePath(m_users.GetFilePath());
    return other->Load() == ECentralServerListLoad::kLoaded;
  }

  CTemporaryFolder m_folder{"cs-users"};
  CPasswordHash m_hash;
  CDisconnectRecorder m_servers;
  CCentralServerGroupManager m_groups;
  CCentralServerUserManager m_users;
};

TEST_F(UserManagerTest, LogInChecksTheHashAndTheServerTheUserIsLoggedInThrough) {
  const int64_t id = Add("Alice", "Secret");
  struct Case {
    const char* what;
    const char* name;
    const char* password;
    int32_t cpServerId;
    int32_t result;
    int32_t countAfter;
  };
  // The cases build on each other and must stay in this order: the first log-in sets the count to
  // 1, the three refusals leave it there, and the last raises it to 2.
  const Case cases[] = {
      {"the name in another case", "aLICE", "Secret", 0, kUserLogInAccepted, 1},
      {"the password in another case", "Alice", "secret", 0, kUserLogInRefused, 1},
      {"an unknown name", "Bob", "Secret", 0, kUserLogInRefused, 1},
      {"through another server", "Alice", "Secret", 1, kUserLogInElsewhere, 1},
      {"through the same server again", "Alice", "Secret", 0, kUserLogInAccepted, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CentralServerLogInResult outcome = m_users.LogInUser(c.name, c.password, c.cpServerId);
    EXPECT_EQ(outcome.result, c.result);
    // A known name gives its id even when the log-in is refused; only the unknown name gives -1.
    EXPECT_EQ(outcome.userId, std::string(c.name) == "Bob" ? -1 : id);
    EXPECT_EQ(LogInCount(id), c.countAfter);
  }
  // One log-out is enough although the user logged in twice through server 0; afterwards server 1
  // is accepted.
  ASSERT_TRUE(m_users.LogOutUser(id));
  EXPECT_EQ(LogIn("Alice", "Secret", 1), kUserLogInAccepted);
}

TEST_F(UserManagerTest, TheFileHoldsTheHashNeverThePassword) {
  const int64_t id = Add("Carol", "CarolsPassword");
  ASSERT_TRUE(m_users.Save());
  // The search needs the decrypted payload: in the encrypted file the password would not be found
  // even if it were stored.
  const std::vector<uint8_t> payload = ReadContainerPayload(m_users.GetFilePath());
  const std::string text(payload.begin(), payload.end());
  EXPECT_EQ(text.find("CarolsPassword"), std::string::npos);
  EXPECT_NE(text.find(CPasswordHash::kHashPrefix), std::string::npos);
  // Header 8, record 64 + G(name) + G(full name) + G(hash).
  const CCoreLockGuard guard(m_users.GetLock());
  const CCentralServerUser* user = m_users.FindById(id);
  ASSERT_NE(user, nullptr);
  // With "Carol" and "Full Name" this is 8 + 64 + 14 + 18 + 9 = 113 bytes plus the length of the
  // hash, each text costing 9 bytes beyond its characters.
  EXPECT_EQ(payload.size(), 8 + 64 + (9 + 5) + (9 + 9) + (9 + user->passwordHash.size()));
  CCentralServerUserManager again;
  again.SetPasswordHash(&m_hash);
  ASSERT_TRUE(Reload(&again));
  EXPECT_EQ(again.LogInUser("carol", "CarolsPassword", 3).result, kUserLogInAccepted);
}

TEST_F(UserManagerTest, AStoredTextThatIsNoHashNeverVerifies) {
  // One plain text, one empty text and one that begins like a hash but is broken. Each is also
  // offered as the password, so a simple comparison of the two would let the user in.
  for (const std::string stored : {"x", "", "$argon2id$v=19$m=8,t=1,p=1$broken"}) {
    SCOPED_TRACE(stored);
    const std::vector<uint8_t> payload = MakeUserPayload("Dave", stored);
    ASSERT_TRUE(m_users.ReadPayload(payload.data(), static_cast<int32_t>(payload.size())));
    // Still one user in the second and third round: reading a payload replaces the list and does
    // not add to it.
    EXPECT_EQ(m_users.GetUserCount(), 1);
    EXPECT_EQ(LogIn("Dave", stored.c_str()), kUserLogInRefused);
  }
}

// Regression: names were keyed by their CRC-32 alone, so these two clashed.
TEST_F(UserManagerTest, NamesWithOneCrcAreTwoUsers) {
  // Checks the premise first: if the two checksums differed, the rest would pass without testing a
  // clash.
  ASSERT_EQ(UpdateCRC32("plumless", 8, 0xFFFFFFFFu, false), UpdateCRC32("buckeroo", 8, 0xFFFFFFFFu, false));
  Add("plumless", "first");
  Add("buckeroo", "second");
  EXPECT_EQ(LogIn("plumless", "first"), kUserLogInAccepted);
  EXPECT_EQ(LogIn("buckeroo", "second"), kUserLogInAccepted);
  // Both users are still logged in through server 0, so getting refused and not elsewhere shows
  // that a wrong password decides before the server does.
  EXPECT_EQ(LogIn("plumless", "second", 1), kUserLogInRefused);
  EXPECT_EQ(LogIn("buckeroo", "first", 1), kUserLogInRefused);
}

TEST_F(UserManagerTest, ADeletedUserWhoLoggedInStaysInactiveAndFreesItsName) {
  const int64_t old = Add("Frank", "one");
  // Having logged in once is what makes the deletion keep the record; server 4 is the one that
  // must be told to disconnect.
  ASSERT_EQ(LogIn("Frank", "one", 4), kUserLogInAccepted);
  ASSERT_TRUE(m_users.DeleteUser(old));
  ASSERT_EQ(m_servers.calls.size(), 1U);
  EXPECT_EQ(m_servers.calls[0].cpServerId, 4);
  EXPECT_EQ(m_servers.calls[0].userId, old);
  EXPECT_TRUE(m_servers.calls[0].locksFree);
  EXPECT_EQ(LogIn("Frank", "one"), kUserLogInRefused);
  // The name is free again, in any case, although the old record still exists.
  const int64_t fresh = Add("frank", "two");
  const CentralServerLogInResult outcome = m_users.LogInUser("FRANK", "two", 0);
  EXPECT_EQ(outcome.result, kUserLogInAccepted);
  EXPECT_EQ(outcome.userId, fresh);
  // The old password now meets the new user's hash, so the deleted record must not be consulted.
  EXPECT_EQ(LogIn("Frank", "one"), kUserLogInRefused);
  ASSERT_TRUE(m_users.Save());
  CCentralServerUserManager again;
  ASSERT_TRUE(Reload(&again));
  const CCoreLockGuard guard(again.GetLock());
  // After a reload both records are there: the old id is found but inactive, while the name leads
  // to the new user.
  ASSERT_NE(again.FindById(old), nullptr);
  EXPECT_FALSE(again.FindById(old)->active);
  EXPECT_EQ(again.FindByName("frank")->id, fresh);
}

TEST_F(UserManagerTest, AUserWhoNeverLoggedInIsRemovedAndRenamingFreesTheOldName) {
  const int64_t never = Add("Gina", "g");
  ASSERT_TRUE(m_users.DeleteUser(never));
  // Without a log-in nothing refers to the user, so the record goes entirely and no server is
  // asked to disconnect.
  EXPECT_EQ(m_users.FindById(never), nullptr);
  EXPECT_TRUE(m_servers.calls.empty());
  const int64_t hank = Add("Hank", "h");
  const int64_t ivy = Add("Ivy", "i");
  // Names clash without regard to case, so Ivy cannot become HANK while Hank exists.
  EXPECT_FALSE(m_users.EditUser(ivy, "HANK", "", ""));
  // An empty password means keep the present one, which is why "h" still works under the new name.
  ASSERT_TRUE(m_users.EditUser(hank, "Henry", "Henry H", ""));
  EXPECT_EQ(LogIn("Henry", "h"), kUserLogInAccepted);
  EXPECT_NE(m_users.AddUser("hank", "", "new"), -1);
  EXPECT_EQ(m_users.AddUser("henry", "", "x"), -1);
  // A change of case in the user's own name is no clash, and a password that is not empty replaces
  // the old one.
  ASSERT_TRUE(m_users.EditUser(ivy, "IVY", "", "changed"));
  EXPECT_EQ(LogIn("ivy", "i"), kUserLogInRefused);
  EXPECT_EQ(LogIn("ivy", "changed"), kUserLogInAccepted);
}

TEST_F(UserManagerTest, TwoIdsDrawnInOneTickDiffer) {
  CPlatformManualClock clock;
  // The clock stands still between the two calls, so the time alone would give both users the same
  // id.
  PlatformSetClock(&clock);
  const int64_t first = m_users.AddUser("one", "", "p");
  const int64_t second = m_users.AddUser("two", "", "p");
  // Taken out before the local clock goes out of scope, or later code would use a destroyed
  // object.
  PlatformSetClock(nullptr);
  EXPECT_NE(first, -1);
  EXPECT_NE(second, -1);
  EXPECT_NE(first, second);
  // Ids lie above the current time value, even the first one drawn in a tick.
  EXPECT_GT(first, static_cast<int64_t>(clock.GetSystemFileTime()));
}

TEST_F(UserManagerTest, DeletingAGroupThrowsItsLoggedInMembersOutWithNoLockHeld) {
  const int32_t group = m_groups.AddGroup("Developers", "", -1, 0);
  ASSERT_EQ(group, 0);
  const int64_t a = Add("a", "pa");
  const int64_t b = Add("b", "pb");
  const int64_t c = Add("c", "pc");
  // All three join the group but c never logs in, which is why two disconnects are expected below
  // and not three.
  for (const int64_t id : {a, b, c}) ASSERT_TRUE(m_users.SetGroup(id, group));
  ASSERT_EQ(LogIn("a", "pa", 1), kUserLogInAccepted);
  ASSERT_EQ(LogIn("b", "pb", 2), kUserLogInAccepted);
  EXPECT_EQ(m_groups.CountMembers(group), 3);
  // Removed so that finding the file afterwards proves that deleting the group saved the users as
  // well.
  m_folder.RemoveFile("QVCentralServerUserData.cfg");
  ASSERT_TRUE(m_groups.DeleteGroup(group));
  ASSERT_EQ(m_servers.calls.size(), 2U);
  for (const CDisconnectRecorder::Call& call : m_servers.calls) EXPECT_TRUE(call.locksFree);
  for (const int64_t id : {a, b, c}) EXPECT_EQ(GroupOf(id), -1);
  EXPECT_TRUE(m_folder.FileExists("QVCentralServerUserData.cfg"));
  EXPECT_EQ(m_groups.FindById(group), nullptr);
  // Logged out by the deletion: a log-in through another server works.
  EXPECT_EQ(LogIn("a", "pa", 7), kUserLogInAccepted);
}

TEST_F(UserManagerTest, GroupRecordsReadBackWithFlagsTimeAndRights) {
  // The eight bytes of the time all differ, so a wrong byte order or a cut value would show after
  // reading back.
  const int32_t id = m_groups.AddGroup("Testers", "QA", -1, 0x0123456789ABCDEF);
  ASSERT_EQ(id, 0);
  const int32_t empty = m_groups.AddGroup("Empty", "", -1, 5);
  {
    const CCoreLockGuard guard(m_groups.GetLock());
    CCentralServerGroup* group = m_groups.FindById(id);
    // Alternating values reveal flags that were swapped with a neighbour or moved by one.
    group->flags = {1, 0, 1, 0, 1};
    ASSERT_TRUE(group->GetRights().SetProjectRights(10, 100, 1));
    // Level 7 is out of range on purpose; it reads back as 3 further down.
    ASSERT_TRUE(group->GetRights().SetProjectRights(10, 101, 7));
    ASSERT_TRUE(group->GetRights().SetDatabaseRights(11, 2));
  }
  ASSERT_TRUE(m_groups.Save());
  const std::vector<uint8_t> payload = ReadContainerPayload(m_folder.PathOf("QVCentralServerGroupData.cfg"));
  std::vector<uint8_t> rights;
  ASSERT_TRUE(m_groups.GetPackedRights(id, &rights));
  // The first record: rights at 44 + G("Testers") + G("QA"), L beside.
  const size_t record = 12;
  // The number of groups stands at offset 8, and the first record begins right after it, at 12.
  EXPECT_EQ(PayloadInt32(payload, 8), 2);
  EXPECT_EQ(PayloadInt32(payload, record + 24), static_cast<int32_t>(rights.size()));
  // Here 12 + 44 + 16 + 11 = 83. Both texts come before the rights, so a longer name or
  // description moves them.
  const size_t rightsAt = record + 44 + (9 + 7) + (9 + 2);
  // Fatal, because the comparison below would otherwise read past the end of the payload.
  ASSERT_LE(rightsAt + rights.size(), payload.size());
  EXPECT_TRUE(std::equal(rights.begin(), rights.end(), payload.begin() + static_cast<std::ptrdiff_t>(rightsAt)));
  // The second record, without rights, follows them: L = 0.
  EXPECT_EQ(PayloadInt32(payload, rightsAt + rights.size() + 24), 0);

  CCentralServerGroupManager again;
  again.SetFilePath(m_folder.PathOf("QVCentralServerGroupData.cfg"));
  ASSERT_EQ(again.Load(), ECentralServerListLoad::kLoaded);
  const CCoreLockGuard guard(again.GetLock());
  CCentralServerGroup* read = again.FindByName("testers");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->description, "QA");
  EXPECT_EQ(read->creationTime, 0x0123456789ABCDEFu);
  EXPECT_EQ(read->flags, (std::array<uint8_t, 5>{1, 0, 1, 0, 1}));
  EXPECT_EQ(read->GetRights().GetProjectRights(10, 100), 1);
  EXPECT_EQ(read->GetRights().GetProjectRights(10, 101), 3) << "a level outside 0-3 is kept as none";
  EXPECT_EQ(read->GetRights().GetDatabaseRights(11), 2);
  EXPECT_EQ(again.FindById(empty)->GetDatabaseCount(), 0);
  // The ids 0 and 1 are in the file, so a manager that loads it must go on with 2 and not reuse
  // one.
  EXPECT_EQ(again.GetNextId(), 2);
}

TEST_F(UserManagerTest, ACopiedGroupHasItsOwnIdTimeAndRights) {
  CPlatformManualClock clock(1000);
  PlatformSetClock(&clock);
  // Created with time 1 while the clock says 1000, so the copy's time shows whether it was taken
  // from the clock or from the source.
  const int32_t source = m_groups.AddGroup("Source", "desc", -1, 1);
  {
    const CCoreLockGuard guard(m_groups.GetLock());
    m_groups.FindById(source)->flags = {0, 1, 0, 1, 0};
    ASSERT_TRUE(m_groups.FindById(source)->GetRights().SetProjectRights(1, 2, 2));
  }
  const int32_t copy = m_groups.CopyGroup(source, "Copy");
  PlatformSetClock(nullptr);
  ASSERT_EQ(copy, 1);
  // Refused because the name is taken, whatever its case; the next call fails because there is no
  // group 42 to copy.
  EXPECT_EQ(m_groups.CopyGroup(source, "copy"), -1);
  EXPECT_EQ(m_groups.CopyGroup(42, "Other"), -1);
  const CCoreLockGuard guard(m_groups.GetLock());
  CCentralServerGroup* made = m_groups.FindById(copy);
  EXPECT_EQ(made->creationTime, 1000u);
  EXPECT_EQ(made->description, "desc");
  EXPECT_EQ(made->flags, m_groups.FindById(source)->flags);
  EXPECT_EQ(made->GetRights().GetProjectRights(1, 2), 2);
  // Lowering the copy's level to 0 must leave the source at 2, which fails if the two groups share
  // one set of rights.
  ASSERT_TRUE(made->GetRights().SetProjectRights(1, 2, 0));
  EXPECT_EQ(m_groups.FindById(source)->GetRights().GetProjectRights(1, 2), 2);
}

TEST_F(UserManagerTest, RightsOnNewProjectsGoToTheUsersGroupAndRemovalsToEveryGroup) {
  const int64_t loner = Add("loner", "p");
  const int64_t member = Add("member", "p");
  const int32_t first = m_groups.AddGroup("First", "", -1, 0);
  const int32_t second = m_groups.AddGroup("Second", "", -1, 0);
  ASSERT_TRUE(m_users.SetGroup(member, first));
  // A user without a group has nowhere to keep rights, so the call fails and must not write the
  // file either.
  EXPECT_FALSE(m_groups.SetProjectRightsForUser(5, loner, {1}, {2}));
  EXPECT_FALSE(m_folder.FileExists("QVCentralServerGroupData.cfg"));
  // The lists pair up by position: project 1 gets level 2 and project 2 gets level 1.
  ASSERT_TRUE(m_groups.SetProjectRightsForUser(5, member, {1, 2}, {2, 1}));
  EXPECT_TRUE(m_folder.FileExists("QVCentralServerGroupData.cfg"));
  EXPECT_EQ(m_groups.GetProjectRights(first, 5, 1), 2);
  {
    const CCoreLockGuard guard(m_groups.GetLock());
    // Set by hand, as the call above touches only the member's own group; the removal then has an
    // entry to delete in both groups.
    ASSERT_TRUE(m_groups.FindById(second)->GetRights().SetProjectRights(5, 1, 3));
  }
  ASSERT_TRUE(m_groups.RemoveProjects(5, {1}));
  // Not listed any more: full, as every project a group does not list.
  EXPECT_EQ(m_groups.GetProjectRights(first, 5, 1), 0);
  EXPECT_EQ(m_groups.GetProjectRights(second, 5, 1), 0);
  EXPECT_EQ(m_groups.GetProjectRights(first, 5, 2), 1);
  std::vector<uint8_t> rights;
  ASSERT_TRUE(m_users.GetUserRights(member, &rights));
  EXPECT_FALSE(rights.empty());
  // The vector still holds the member's rights here, so the empty result shows that the call
  // clears it; having no group is not a failure.
  ASSERT_TRUE(m_users.GetUserRights(loner, &rights));
  EXPECT_TRUE(rights.empty());
}

// 64 log-ins at the default cost, checked at once.
TEST(UserManagerBurstTest, ABurstOfLogInsQueuesForTheProcessors) {
  CTemporaryFolder folder("cs-burst");
  // Left at the default cost, unlike in the fixture, so that each check lasts long enough for the
  // log-ins to overlap.
  CPasswordHash hash;
  CCentralServerUserManager users;
  users.SetPasswordHash(&hash);
  users.SetFilePath(folder.PathOf("QVCentralServerUserData.cfg"));
  constexpr int32_t kUsers = 64;
  for (int32_t i = 0; i < kUsers; ++i) {
    ASSERT_NE(users.AddUser("user" + std::to_string(i), "", "password" + std::to_string(i)), -1);
  }
  // Adding the users hashed 64 passwords already; the reset keeps those out of the measurement.
  CPasswordHash::ResetHighWaterMark();
  // Sized before the threads start, so that each one writes only its own element and no lock is
  // needed.
  std::vector<int32_t> results(kUsers, -1);
  std::vector<std::thread> threads;
  std::atomic<int32_t> ready{0};
  for (int32_t i = 0; i < kUsers; ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      // Each thread reports itself and then waits for the other 63, so the log-ins start together
      // and not in the order of creation.
      ++ready;
      while (ready.load() < kUsers) std::this_thread::yield();
      // Every other log-in gives a wrong password.
      const std::string password = "password" + std::to_string(i % 2 == 0 ? i : i + 1);
      // User 0 gives "password0" and is accepted; user 1 gives "password2", which belongs to
      // another user, and is refused.
      results[static_cast<size_t>(i)] = users.LogInUser("user" + std::to_string(i), password, 0).result;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int32_t i = 0; i < kUsers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[static_cast<size_t>(i)], i % 2 == 0 ? kUserLogInAccepted : kUserLogInRefused);
  }
  // Shows that the mark was counted at all; a mark stuck at 0 would meet the upper limit below
  // without proving anything.
  EXPECT_GE(CPasswordHash::GetHighWaterMark(), 1);
  EXPECT_LE(CPasswordHash::GetHighWaterMark(), CPasswordHash::GetConcurrencyLimit());
}

}  // namespace
