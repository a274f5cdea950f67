// The administrators' user, group and rights requests, the rights transfer
// after a workspace was reassigned, the relay to a connection point server
// that cannot answer, and the answers to requests too short for their
// fields.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>

#include "CentralServerAdministrationFixture.h"
#include "dataserver/rights/UserRightsManager.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Requests go through a logged-in administrator: Exchange gives back the whole reply, Status only
// its result. A link from NewLink plays the connection point server and records what it is sent.
// Starting state is put straight into the server's lists through Users and Groups, so a test sends
// just the requests it is about. Entries found with FindById are read under the list's lock, in a
// block that ends before the next request.
class CentralServerUserAdministrationTest : public CentralServerAdministrationTest {
 protected:
  CCentralServerUserManager& Users() { return Server().GetUserManager(); }
  CCentralServerGroupManager& Groups() { return Server().GetGroupManager(); }

  // Adds straight to the list, without a request. The password is the name plus "-pw", so erin
  // logs in with "erin-pw", and tests depend on that. The checks are EXPECT because gtest's ASSERT
  // macros return without a value and do not compile in a function that returns one.
  int64_t AddUser(const std::string& name) {
    const int64_t id = Users().AddUser(name, "Full " + name, name + "-pw");
    EXPECT_NE(id, -1);
    EXPECT_TRUE(Users().Save());
    return id;
  }
  // Adds straight to the list and, unlike AddUser, does not save it.
  int32_t AddGroup(const std::string& name) {
    const int32_t id = Groups().AddGroup(name, "about " + name, -1, 0);
    EXPECT_NE(id, -1);
    return id;
  }
  // A user that once logged in and was deleted: inactive, its name free.
  int64_t AddInactiveUser(CTestAdministrator& admin, CScriptedCPServer& link, const std::string& name) {
    // The log-in and log-out go through the link and the deletion through the administrator, so
    // both must be connected first. The returned id still finds the entry after the deletion.
    const int64_t id = AddUser(name);
    EXPECT_EQ(link.LogInUser(name, name + "-pw"), 0);
    EXPECT_EQ(link.LogOutUser(id), 1);
    EXPECT_EQ(Status(admin, ETransactionType::kDeleteUser, CTestPayload().Int64(id).Bytes()), 1);
    return id;
  }
  // Packs one project's level in a rights manager that belongs to no group. The bytes are copied
  // into a vector because the packed buffer is freed when the function returns.
  static Bytes PackedRights(int64_t databaseId, int64_t projectId, int32_t level) {
    CUserRightsManager rights;
    EXPECT_TRUE(rights.SetProjectRights(databaseId, projectId, level));
    std::unique_ptr<uint8_t[]> buffer;
    int32_t length = 0;
    EXPECT_TRUE(rights.Pack(&buffer, &length));
    return Bytes(buffer.get(), buffer.get() + length);
  }
  // Gives the same packed form as PackedRights, so two states of a group can be compared byte for
  // byte.
  Bytes RightsOf(int32_t groupId) {
    Bytes rights;
    EXPECT_TRUE(Groups().GetPackedRights(groupId, &rights));
    return rights;
  }
};

// alice is active and has not logged in; bob is inactive after one log-in. The reply is walked
// user by user while the sizes are added up, so a missing or extra field shows either as a wrong
// value or in the total at the end.
TEST_F(CentralServerUserAdministrationTest, TheUserListShowsInactiveUsersOnlyWhenAskedAndNoPassword) {
  CScriptedCPServer& link = NewLink();
  CTestAdministrator& admin = LogIn();
  const int64_t active = AddUser("alice");
  const int64_t inactive = AddInactiveUser(admin, link, "bob");
  {
    // The pointer from FindById leads into the server's list, so it is used under the lock. The
    // block gives the lock back before the next request, whose answer must not wait for this
    // thread.
    const CCoreLockGuard guard(Users().GetLock());
    ASSERT_FALSE(Users().FindById(inactive)->active);
  }
  // 0 asks for everyone and gets two entries; 1 gets alice alone.
  for (const uint8_t activeOnly : {0, 1}) {
    SCOPED_TRACE(activeOnly);
    const CTestReply reply = Exchange(admin, ETransactionType::kListUsers, {activeOnly});
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kListUsersReply));
    const int32_t count = PayloadInt32(reply.payload, 0);
    // Fatal on a mismatch, because the loop below reads as many entries as this count announces.
    ASSERT_EQ(count, activeOnly != 0 ? 1 : 2);
    size_t offset = 4;
    // 66 bytes of a message lie outside its payload and the count takes 4, so the sum starts at
    // 70.
    int64_t length = 70;
    for (int32_t i = 0; i < count; ++i) {
      // The order of the entries is not assumed: the id decides which user's values are expected.
      const int64_t id = reply.Int64At(offset);
      const bool isActive = id == active;
      EXPECT_TRUE(isActive || id == inactive);
      EXPECT_EQ(reply.payload.at(offset + 33), isActive ? 1 : 0);
      EXPECT_EQ(PayloadInt32(reply.payload, offset + 28), -1);
      EXPECT_EQ(PayloadInt32(reply.payload, offset + 24), isActive ? 0 : 1);
      EXPECT_EQ(reply.payload.at(offset + 32), 0);
      const std::string name = isActive ? "alice" : "bob";
      size_t span = 0;
      EXPECT_EQ(ReplyText(reply.payload, offset + 34, &span), name);
      size_t fullSpan = 0;
      EXPECT_EQ(ReplyText(reply.payload, offset + 34 + span, &fullSpan), "Full " + name);
      // The third text starts after the first two, whose stored sizes came back in span and
      // fullSpan. It is empty although both users have a password.
      EXPECT_EQ(ReplyText(reply.payload, offset + 34 + span + fullSpan), "");
      // Texts have no fixed width, so where the next entry starts depends on both names. The same
      // slot moves the read position and the expected message size.
      const int64_t slot = 58 + StoredSize(name) + StoredSize("Full " + name) + 9;
      offset += static_cast<size_t>(slot);
      length += slot;
    }
    EXPECT_EQ(static_cast<int64_t>(reply.payload.size()) + 66, length);
  }
}

TEST_F(CentralServerUserAdministrationTest, UsersAreAddedByAnyFreeNameEditedAndPlacedInGroups) {
  CScriptedCPServer& link = NewLink();
  CTestAdministrator& admin = LogIn();
  const int64_t old = AddInactiveUser(admin, link, "carol");
  const CTestReply added =
      Exchange(admin, ETransactionType::kAddUser, CTestPayload().Text("carol").Text("Carol").Text("pw").Bytes());
  ASSERT_EQ(added.Type(), ToWire(ETransactionType::kAddUserReply));
  // The payload is 78 - 66 = 12 bytes, with the new id at 0 and the result at 8. The inactive
  // carol still has her entry, yet the name is accepted and gets an id of its own.
  EXPECT_EQ(added.payload.size() + 66, 78u);
  EXPECT_EQ(PayloadInt32(added.payload, 8), 0);
  const int64_t id = added.Int64At(0);
  EXPECT_NE(id, -1);
  EXPECT_NE(id, old);
  // Now an active carol exists, so the name is taken in any spelling of upper and lower case:
  // result 1 and id -1.
  const CTestReply taken =
      Exchange(admin, ETransactionType::kAddUser, CTestPayload().Text("CAROL").Text("x").Text("pw").Bytes());
  EXPECT_EQ(PayloadInt32(taken.payload, 8), 1);
  EXPECT_EQ(taken.Int64At(0), -1);

  // An empty password keeps the stored one.
  EXPECT_EQ(Status(admin, ETransactionType::kEditUser,
                   CTestPayload().Int64(id).Text("carol").Text("Carol C").Text("").Bytes()),
            1);
  // Logging in with the first password shows that the edit did not replace it. It also gives the
  // forced log-out below a session to end.
  EXPECT_EQ(link.LogInUser("carol", "pw"), 0);
  const int32_t group = AddGroup("team");
  EXPECT_EQ(Status(admin, ETransactionType::kSetUsersGroup, CTestPayload().Int64(id).Int32(group + 7).Bytes()), 0);
  EXPECT_EQ(Status(admin, ETransactionType::kSetUsersGroup, CTestPayload().Int64(id).Int32(group).Bytes()), 1);
  // Forced out: its connection point server is told.
  EXPECT_EQ(Status(admin, ETransactionType::kForceUserLogOut, CTestPayload().Int64(id).Bytes()), 1);
  // This is everything the link received: adding, editing and grouping carol sent it nothing, and
  // the forced log-out sent one message of type 68.
  EXPECT_EQ(link.ReceivedTypes(), std::vector<int32_t>{68});

  // What the administrator changed is in the file.
  CCentralServerUserManager reread;
  // A second manager reads the same file, so the values below come from disk and not from the
  // server's memory. The guard is declared after it and is therefore released before the manager
  // is destroyed.
  reread.SetFilePath(Users().GetFilePath());
  ASSERT_EQ(reread.Load(), ECentralServerListLoad::kLoaded);
  const CCoreLockGuard guard(reread.GetLock());
  const CCentralServerUser* user = reread.FindById(id);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->fullName, "Carol C");
  EXPECT_EQ(user->groupId, group);
  EXPECT_FALSE(user->loggedIn);
}

// The order of steps matters: the copy is made before the rename, so the list at the end shows
// "they build" for the copy and "they make" for the original.
TEST_F(CentralServerUserAdministrationTest, GroupsAreListedAddedCopiedEditedAndDeleted) {
  CTestAdministrator& admin = LogIn();
  // Six flags, a number and a text. The flags 1 1 0 0 1 0 are what a group added next starts from.
  const Bytes flags = CTestPayload().Byte(1).Byte(1).Byte(0).Byte(0).Byte(1).Byte(0).Int32(0).Text("").Bytes();
  ASSERT_EQ(Status(admin, ETransactionType::kSetGlobalOptions, flags), 1);
  const CTestReply added =
      Exchange(admin, ETransactionType::kAddGroup, CTestPayload().Text("Builders").Text("they build").Bytes());
  ASSERT_EQ(added.Type(), ToWire(ETransactionType::kAddGroupReply));
  EXPECT_EQ(added.payload.size() + 66, 78u);
  // A group id takes 4 bytes, so the result is at 4 here, not at 8 as in the reply for a new user.
  EXPECT_EQ(PayloadInt32(added.payload, 4), 0);
  const int32_t id = PayloadInt32(added.payload, 0);
  EXPECT_EQ(
      PayloadInt32(
          Exchange(admin, ETransactionType::kAddGroup, CTestPayload().Text("BUILDERS").Text("").Bytes()).payload, 4),
      1);

  // The flags of that moment; a later change leaves the group alone.
  const Bytes cleared = CTestPayload().Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Int32(0).Text("").Bytes();
  ASSERT_EQ(Status(admin, ETransactionType::kSetGlobalOptions, cleared), 1);
  const CTestReply rights = Exchange(admin, ETransactionType::kGetGroupRights, CTestPayload().Int32(id).Bytes());
  ASSERT_EQ(rights.Type(), ToWire(ETransactionType::kGetGroupRightsReply));
  EXPECT_EQ(rights.payload.size() + 66, 78u);
  // The group's first flag is 0. The other five repeat the first five system-wide flags from when
  // it was added, 1 1 0 0 1, and not the zeros set since.
  EXPECT_EQ(rights.payload[0], 0);
  EXPECT_EQ(Bytes(rights.payload.begin() + 1, rights.payload.begin() + 6), (Bytes{1, 1, 0, 0, 1}));
  EXPECT_EQ(PayloadInt32(rights.payload, 6), 0);
  // An unknown group: the system-wide flags.
  const CTestReply unknown = Exchange(admin, ETransactionType::kGetGroupRights, CTestPayload().Int32(id + 50).Bytes());
  // The system-wide flags are zeros by now, so this answer cannot be mistaken for that of the
  // group above.
  EXPECT_EQ(Bytes(unknown.payload.begin(), unknown.payload.begin() + 6), (Bytes{0, 0, 0, 0, 0, 0}));

  const CTestReply copied =
      Exchange(admin, ETransactionType::kCopyGroup, CTestPayload().Int32(id).Text("Copy").Bytes());
  ASSERT_EQ(copied.Type(), ToWire(ETransactionType::kCopyGroupReply));
  // A copy has three results: 0 when it was made, 1 when the new name is taken regardless of case,
  // and 2 when the source group does not exist.
  EXPECT_EQ(PayloadInt32(copied.payload, 0), 0);
  EXPECT_EQ(
      PayloadInt32(Exchange(admin, ETransactionType::kCopyGroup, CTestPayload().Int32(id).Text("copy").Bytes()).payload,
                   0),
      1);
  EXPECT_EQ(
      PayloadInt32(
          Exchange(admin, ETransactionType::kCopyGroup, CTestPayload().Int32(id + 50).Text("Other").Bytes()).payload,
          0),
      2);
  EXPECT_EQ(
      Status(admin, ETransactionType::kEditGroup, CTestPayload().Int32(id).Text("Makers").Text("they make").Bytes()),
      1);
  // A rename to a name that another group has is refused, and the group stays "Makers", as the
  // list below shows.
  EXPECT_EQ(Status(admin, ETransactionType::kEditGroup, CTestPayload().Int32(id).Text("copy").Text("").Bytes()), 0);
  const int64_t member = AddUser("dave");
  ASSERT_TRUE(Users().SetGroup(member, id));

  const CTestReply list = Exchange(admin, ETransactionType::kListGroups, {});
  ASSERT_EQ(list.Type(), ToWire(ETransactionType::kListGroupsReply));
  ASSERT_EQ(PayloadInt32(list.payload, 0), 2);
  size_t offset = 4;
  int64_t length = 70;
  // Expected in the order in which the groups were added. dave was put into the original, so the
  // copy counts 0 members.
  const struct {
    const char* name;
    const char* description;
    int32_t members;
  } expected[] = {{"Makers", "they make", 1}, {"Copy", "they build", 0}};
  for (const auto& group : expected) {
    SCOPED_TRACE(group.name);
    EXPECT_EQ(PayloadInt32(list.payload, offset + 12), group.members);
    size_t span = 0;
    EXPECT_EQ(ReplyText(list.payload, offset + 16, &span), group.name);
    EXPECT_EQ(ReplyText(list.payload, offset + 16 + span), group.description);
    const int64_t slot = 32 + StoredSize(group.name) + StoredSize(group.description);
    offset += static_cast<size_t>(slot);
    length += slot;
  }
  EXPECT_EQ(static_cast<int64_t>(list.payload.size()) + 66, length);

  EXPECT_EQ(Status(admin, ETransactionType::kDeleteGroup, CTestPayload().Int32(id).Bytes()), 1);
  EXPECT_EQ(Status(admin, ETransactionType::kDeleteGroup, CTestPayload().Int32(id).Bytes()), 0);
  // Deleting the group set its member back to -1 instead of leaving the id of a group that is
  // gone.
  const CCoreLockGuard guard(Users().GetLock());
  EXPECT_EQ(Users().FindById(member)->groupId, -1);
}

TEST_F(CentralServerUserAdministrationTest, SettingRightsThrowsLoggedInMembersOutEvenWhenNothingChanges) {
  CScriptedCPServer& link = NewLink();
  CTestAdministrator& admin = LogIn();
  const int32_t group = AddGroup("team");
  const int64_t member = AddUser("erin");
  ASSERT_TRUE(Users().SetGroup(member, group));
  ASSERT_EQ(link.LogInUser("erin", "erin-pw"), 0);

  // Sets no flags and no rights on a group that was just added and given none. erin is thrown out
  // all the same.
  const Bytes none = CTestPayload().Int32(group).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Int32(0).Bytes();
  EXPECT_EQ(Status(admin, ETransactionType::kSetGroupRights, none), 1);
  ASSERT_EQ(link.ReceivedTypes(), std::vector<int32_t>{68});
  EXPECT_EQ(link.ReceivedRequests()[0].Int64At(0), member);
  {
    const CCoreLockGuard guard(Users().GetLock());
    EXPECT_FALSE(Users().FindById(member)->loggedIn);
  }

  const Bytes packed = PackedRights(77, 5, 2);
  // The request holds the group id, six flags, the length of the rights block and then the block,
  // so the length must match the bytes appended below.
  Bytes set = CTestPayload().Int32(group).Byte(1).Byte(0).Byte(1).Byte(0).Byte(0).Byte(1).Int32(
      static_cast<int32_t>(packed.size())).Bytes();
  set.insert(set.end(), packed.begin(), packed.end());
  EXPECT_EQ(Status(admin, ETransactionType::kSetGroupRights, set), 1);
  EXPECT_EQ(RightsOf(group), packed);
  const CTestReply rights = Exchange(admin, ETransactionType::kGetGroupRights, CTestPayload().Int32(group).Bytes());
  EXPECT_EQ(rights.payload.size() + 66, 78u + packed.size());
  EXPECT_EQ(rights.payload[0], 1);
  EXPECT_EQ(Bytes(rights.payload.begin() + 1, rights.payload.begin() + 6), (Bytes{0, 1, 0, 0, 1}));
  EXPECT_EQ(PayloadInt32(rights.payload, 6), static_cast<int32_t>(packed.size()));
  // The block starts at 10, after six flags and its 4-byte length.
  EXPECT_EQ(Bytes(rights.payload.begin() + 10, rights.payload.begin() + 10 + packed.size()), packed);
  // No group of that id.
  set[0] = static_cast<uint8_t>(group + 9);
  EXPECT_EQ(Status(admin, ETransactionType::kSetGroupRights, set), 0);
}

// The link answers with pairs of an original project and the one derived from it. The central
// server then takes the derived projects' levels from the groups and gives the user's group the
// level it has on the original. At the start owners has 100 at 2 and 101 at 0, while others has
// 200 at 1 and 201 at 3.
TEST_F(CentralServerUserAdministrationTest, ReassigningAWorkspaceMovesTheRightsOfTheDerivedProjects) {
  int32_t linkId = -1;
  CScriptedCPServer& link = NewLink(&linkId);
  CTestAdministrator& admin = LogIn();
  const int64_t database = 40;
  const int32_t owners = AddGroup("owners");
  const int32_t others = AddGroup("others");
  const int64_t owner = AddUser("frank");
  const int64_t loner = AddUser("gina");
  ASSERT_TRUE(Users().SetGroup(owner, owners));
  {
    const CCoreLockGuard guard(Groups().GetLock());
    ASSERT_TRUE(Groups().FindById(owners)->GetRights().SetProjectRights(database, 100, 2));
    ASSERT_TRUE(Groups().FindById(owners)->GetRights().SetProjectRights(database, 101, 0));
    ASSERT_TRUE(Groups().FindById(others)->GetRights().SetProjectRights(database, 200, 1));
    ASSERT_TRUE(Groups().FindById(others)->GetRights().SetProjectRights(database, 201, 3));
  }
  // Pairs: 100 -> 200, 101 -> 201.
  link.AnswerWith(ToWire(ETransactionType::kReassignWorkspaceOnDataServer),
                  ToWire(ETransactionType::kReassignWorkspaceOnDataServerReply),
                  CTestPayload().Int32(2).Int64(100).Int64(200).Int64(101).Int64(201).Bytes());
  const auto request = [&](int64_t user) {
    return CTestPayload().Int32(linkId).Int32(3).Int64(database).Int64(9000).Int64(user).Bytes();
  };

  // A user without a group: the derived projects leave every group.
  EXPECT_EQ(Status(admin, ETransactionType::kReassignWorkspace, request(loner)), 0);
  EXPECT_EQ(Groups().GetProjectRights(others, database, 201), 0);
  EXPECT_EQ(Groups().GetProjectRights(others, database, 200), 0);
  EXPECT_EQ(Groups().GetProjectRights(owners, database, 100), 2);
  // The relayed payload is 12 bytes, the 3 and the 9000. The user is not passed on in it, and the
  // database travels outside the payload.
  const auto sent = link.ReceivedRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Type(), ToWire(ETransactionType::kReassignWorkspaceOnDataServer));
  EXPECT_EQ(sent[0].DatabaseId(), database);
  EXPECT_EQ(sent[0].payload.size(), 12u);
  EXPECT_EQ(sent[0].Int32At(0), 3);
  EXPECT_EQ(sent[0].Int64At(4), 9000);

  // The owner's group: 200 takes 100's level; 101's level 0 is not moved.
  ASSERT_TRUE(Users().SetGroup(owner, owners));
  {
    // The first request cleared 200 in others. It is given back so that its removal can be seen
    // again.
    const CCoreLockGuard guard(Groups().GetLock());
    ASSERT_TRUE(Groups().FindById(others)->GetRights().SetProjectRights(database, 200, 1));
  }
  EXPECT_EQ(Status(admin, ETransactionType::kReassignWorkspace, request(owner)), 1);
  EXPECT_EQ(Groups().GetProjectRights(owners, database, 200), 2);
  EXPECT_EQ(Groups().GetProjectRights(others, database, 200), 0);

  // Unequal lists change nothing.
  {
    const CCoreLockGuard guard(Groups().GetLock());
    ASSERT_TRUE(Groups().FindById(others)->GetRights().SetProjectRights(database, 200, 1));
  }
  const Bytes before = RightsOf(others);
  // Announces two pairs but ends after three ids, so 101 has no partner.
  link.AnswerWith(ToWire(ETransactionType::kReassignWorkspaceOnDataServer),
                  ToWire(ETransactionType::kReassignWorkspaceOnDataServerReply),
                  CTestPayload().Int32(2).Int64(100).Int64(200).Int64(101).Bytes());
  EXPECT_EQ(Status(admin, ETransactionType::kReassignWorkspace, request(owner)), 0);
  EXPECT_EQ(RightsOf(others), before);
  // A server that is not connected.
  EXPECT_EQ(Status(admin, ETransactionType::kReassignWorkspace,
                   CTestPayload().Int32(0).Int32(3).Int64(database).Int64(9000).Int64(owner).Bytes()),
            0);
}

// The cases share one connection. The group's rights and the number of users are compared after
// the last of them, so a request that was half carried out would show there.
TEST_F(CentralServerUserAdministrationTest, RequestsTooShortForTheirFieldsGetTheirFailureReplies) {
  CTestAdministrator& admin = LogIn();
  const int32_t group = AddGroup("kept");
  const Bytes packed = PackedRights(3, 4, 1);
  {
    const CCoreLockGuard guard(Groups().GetLock());
    ASSERT_TRUE(Groups().FindById(group)->SetPackedRights(packed.data(), static_cast<int32_t>(packed.size())));
  }
  // A text whose length runs past the payload.
  const Bytes pastEnd = {50, 0, 0, 0, 0, 'a', 'b'};
  // The fields take 4 + 6 + 4 = 14 bytes and resize adds 6, so 6 bytes stand where the length
  // promises 1000000.
  Bytes hugeBlock = CTestPayload().Int32(group).Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Int32(1000000).Bytes();
  hugeBlock.resize(20, 0x11);
  // How the result is read depends on replyType: for 7 it is the first payload byte, for 6 it is
  // not checked, and otherwise it is the number at resultOffset.
  struct Case {
    const char* what;
    int32_t type;
    Bytes payload;
    int32_t replyType;
    size_t resultOffset;
    int32_t result;
  };
  // Not every payload is cut off: the empty name of type 63 is complete and refused for its
  // content, with the same result 2 as a text that runs past the end. The lambdas are called on
  // the spot to join a valid beginning to the broken text.
  const Case cases[] = {
      {"23 password past the payload", 23, [&] {
         Bytes b = CTestPayload().Text("admin").Bytes();
         b.insert(b.end(), pastEnd.begin(), pastEnd.end());
         return b;
       }(), 24, 2, 2},
      {"55 two bytes", 55, {1, 0}, 7, 0, 0},
      {"55 text past the end", 55, [&] {
         Bytes b{1, 0};
         b.insert(b.end(), pastEnd.begin(), pastEnd.end());
         return b;
       }(), 7, 0, 0},
      {"56 two bytes", 56, {1, 0}, 7, 0, 0},
      {"63 empty name", 63, CTestPayload().Int32(0).Text("").Text("").Bytes(), 64, 0, 2},
      {"63 text past the end", 63, [&] {
         Bytes b = CTestPayload().Int32(0).Bytes();
         b.insert(b.end(), pastEnd.begin(), pastEnd.end());
         return b;
       }(), 64, 0, 2},
      {"91 two texts", 91, CTestPayload().Text("hank").Text("Hank").Bytes(), 92, 8, 3},
      {"93 short", 93, {1, 2, 3, 4}, 7, 0, 0},
      {"94 short", 94, {1, 2, 3}, 7, 0, 0},
      {"95 short", 95, CTestPayload().Int64(1).Bytes(), 7, 0, 0},
      {"96 short", 96, {9}, 7, 0, 0},
      {"263 block past the payload", 263, hugeBlock, 7, 0, 0},
      {"296 twenty bytes", 296, Bytes(20, 0), 7, 0, 0},
      {"a relayed type shorter than 4 bytes", 85, {0, 0}, 6, 0, 0},
      {"301", 301, CTestPayload().Int32(0).Int32(0).Bytes(), 6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CTestReply reply = Exchange(admin, c.type, c.payload);
    EXPECT_EQ(reply.Type(), c.replyType);
    if (c.replyType == 7) {
      ASSERT_FALSE(reply.payload.empty());
      EXPECT_EQ(reply.payload[0], c.result);
    } else if (c.replyType != 6) {
      EXPECT_EQ(PayloadInt32(reply.payload, c.resultOffset), c.result);
    }
    // An ordinary request after each case shows that the connection is still open and that the
    // next message is read from its proper start.
    EXPECT_TRUE(ListsUsers(admin));
  }
  EXPECT_EQ(Users().GetUserCount(), 0);
  EXPECT_EQ(RightsOf(group), packed);
}

TEST_F(CentralServerUserAdministrationTest, ARelayedRequestGetsNotHandledWhenNoServerCanAnswerIt) {
  const int32_t notConnected = Server().GetCPInterfaceManager().AddCPServer("Away", "", "");
  int32_t silentId = -1;
  CScriptedCPServer& silent = NewLink(&silentId);
  // Type 85 is kept unanswered, so this server is connected and reachable but silent.
  silent.HoldRequests(85);
  CTestAdministrator& admin = LogIn();
  // With no time to wait, the case of the silent server ends without holding up the test.
  Server().GetIncomingRouter().SetRelayWaitLimit(0);
  const struct {
    const char* what;
    int32_t id;
  } cases[] = {{"not registered", 99}, {"registered, not connected", notConnected}, {"never answering", silentId}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CTestReply reply;
    ASSERT_TRUE(admin.Send(ToWire(ETransactionType::kGetDataServerProperties),
                           CTestPayload().Int32(c.id).Int32(0).Bytes(), &reply));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kTransactionNotHandledReply));
    // The administrator gets back the id of its own request, whatever id the relay used.
    EXPECT_EQ(reply.TransactionId(), reply.requestTransactionId);
  }
  // Only the one that can be reached was sent the request, under ids of
  // its own.
  ASSERT_TRUE(silent.WaitForRequests(1));
  EXPECT_EQ(silent.ReceivedTypes(), std::vector<int32_t>{85});
  // This answer comes after the administrator was told that the request was not handled. The
  // request that follows shows that a late answer does not disturb its connection.
  EXPECT_EQ(silent.AnswerHeldWithStatus(1), 1u);
  EXPECT_TRUE(ListsUsers(admin));
}

}  // namespace

namespace {

// Fault caught: a change that its file could not take was reported as done.
TEST_F(CentralServerUserAdministrationTest, AChangeItsFileCannotTakeIsAFailureAndTheNextSaveWritesIt) {
  CTestAdministrator& admin = LogIn();
  const std::string folder = Server().GetDataFolder();
  // A folder where the file should be: no file can be renamed over it.
  const std::string nowhere = folder + "in-the-way";
  ASSERT_EQ(mkdir(nowhere.c_str(), 0700), 0);
  // Saving the users fails from here on, while the list in memory goes on working.
  Users().SetFilePath(nowhere);
  const CTestReply added =
      Exchange(admin, ETransactionType::kAddUser, CTestPayload().Text("ivan").Text("Ivan").Text("pw").Bytes());
  // Result 3 and id -1 report the failed save, yet the user stays in memory, so the count below is
  // 1.
  EXPECT_EQ(PayloadInt32(added.payload, 8), 3);
  EXPECT_EQ(added.Int64At(0), -1);
  ASSERT_EQ(Users().GetUserCount(), 1);
  int64_t id = -1;
  // The reply gave no id, so it is taken from the list.
  Users().ForEach([&id](const CCentralServerUser& user) { id = user.id; });
  // Fails for the same reason, but the new full name stays in memory and is expected in the file
  // at the end.
  EXPECT_EQ(
      Status(admin, ETransactionType::kEditUser, CTestPayload().Int64(id).Text("ivan").Text("Ivan I").Text("").Bytes()),
      0);

  Groups().SetFilePath(nowhere);
  const CTestReply group = Exchange(admin, ETransactionType::kAddGroup, CTestPayload().Text("Kept").Text("").Bytes());
  // A group whose save failed has a result of its own, 2, and is kept in memory as well.
  EXPECT_EQ(PayloadInt32(group.payload, 4), 2);
  EXPECT_EQ(PayloadInt32(group.payload, 0), -1);
  EXPECT_EQ(Groups().GetGroupCount(), 1);

  Users().SetFilePath(folder + "QVCentralServerUserData.cfg");
  Groups().SetFilePath(folder + "QVCentralServerGroupData.cfg");
  // Only the group changes here, but the save writes what the earlier failures left in memory, so
  // ivan and his edited name reach the file too. 0 is the id of the one group added above.
  ASSERT_EQ(Status(admin, ETransactionType::kSetUsersGroup, CTestPayload().Int64(id).Int32(0).Bytes()), 1);
  ASSERT_EQ(Status(admin, ETransactionType::kEditGroup, CTestPayload().Int32(0).Text("Kept").Text("now saved").Bytes()),
            1);
  CCentralServerUserManager users;
  users.SetFilePath(folder + "QVCentralServerUserData.cfg");
  ASSERT_EQ(users.Load(), ECentralServerListLoad::kLoaded);
  const CCoreLockGuard guard(users.GetLock());
  ASSERT_NE(users.FindById(id), nullptr);
  EXPECT_EQ(users.FindById(id)->fullName, "Ivan I");
  EXPECT_EQ(users.FindById(id)->groupId, 0);
}

}  // namespace
