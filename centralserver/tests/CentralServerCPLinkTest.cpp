// The links of the connection point servers: the log-in 9 with its proof,
// the user log-in 25 and log-out 28 through a link, and the end of a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "CentralServerCPLinkFixture.h"
#include "CentralServerTestSupport.h"
#include "DeliveryWatch.h"
#include "ScriptedCPServer.h"
#include "centralserver/CentralServerCPInterfaceFile.h"
#include "centralserver/CentralServerInterface.h"
#include "dataserver/rights/UserRightsManager.h"
#include "support/ScopedTestClock.h"
#include "support/TemporaryFolder.h"
#include "transport/TransactionTypes.h"

namespace {

using CentralServerCPLinkTest = CCentralServerCPLinkFixture;

// Drives scripted connection point servers against the in-process central server over real
// connections. A log-in is answered 0 when accepted, 1 when refused and 2 when the proof is right
// but the server is already connected. The links are served on other threads, so a test first
// makes a round trip on the same link, or waits on a delivery watch, before it reads state that a
// reply does not vouch for. Objects found in a manager are read under that manager's lock. The
// second fixture below starts with an accepted link and a group, for the requests that need both.
TEST_F(CentralServerCPLinkTest, ARightLogInIsAcceptedWithTheOptionsAndAProofOfTheCentralServer) {
  CScriptedCPServer cp;
  ASSERT_TRUE(cp.Connect(Port()));
  const CScriptedLogIn logIn = cp.LogIn(EScriptedLogIn::kRight, kSecret, kSecondName);
  EXPECT_EQ(logIn.result, 0);
  EXPECT_EQ(logIn.id, m_secondId);
  EXPECT_EQ(logIn.reserved, 0);
  EXPECT_EQ(logIn.optionsText, Server().GetGlobalOptionsText());
  EXPECT_TRUE(logIn.proofValid);
  EXPECT_EQ(CountUnauthorized(), 0U);
  // The log-in queues its notification after its reply went out: a round
  // trip on the link's router makes sure it is queued before it is counted.
  EXPECT_NE(cp.LogInUser("nobody such", "x"), -1);
  // Delivery was stopped in the fixture, so the entry of the log-in is still there to count. The
  // refused user log-in adds none.
  EXPECT_EQ(Server().GetNotificationManager().GetQueuedCount(), 1U);

  // The file now holds the address the server logged in from.
  CCentralServerCPInterfaceManager reread;
  // A second manager is filled from the file, so the check sees what was saved and not what the
  // server holds in memory.
  CCentralServerCPInterfaceFile file;
  file.SetManager(&reread);
  file.SetFilePath(Server().GetCPInterfaceFile().GetFilePath());
  ASSERT_EQ(file.Load(), ECentralServerListLoad::kLoaded);
  const CCoreLockGuard guard(reread.GetLock());
  ASSERT_NE(reread.FindById(m_secondId), nullptr);
  EXPECT_EQ(reread.FindById(m_secondId)->GetAddress(), "127.0.0.1");
}

TEST_F(CentralServerCPLinkTest, ANameInAnotherCaseOrWithDoubledBlanksIsAccepted) {
  // The registered name is written "Second Link" with one blank. Getting m_secondId back shows
  // that the spelling was matched to that entry and no other.
  for (const char* name : {"SECOND LINK", "second   link"}) {
    SCOPED_TRACE(name);
    CScriptedCPServer cp;
    ASSERT_TRUE(cp.Connect(Port()));
    const CScriptedLogIn logIn = cp.LogIn(EScriptedLogIn::kRight, kSecret, name);
    EXPECT_EQ(logIn.result, 0);
    EXPECT_TRUE(logIn.proofValid);
    EXPECT_EQ(logIn.id, m_secondId);
  }
}

// One refused log-in. Each row differs in a single point from a log-in that would be accepted: the
// name, the secret used for the proof, or the deviation chosen by how.
struct RefusalCase {
  const char* what;
  EScriptedLogIn how;
  const char* name;
  const char* secret;
};

TEST_F(CentralServerCPLinkTest, RefusedLogInsAreLoggedBeforeTheReplyAndAttachNothing) {
  const RefusalCase cases[] = {
      {"unknown name", EScriptedLogIn::kRight, "Nobody Here", kSecret},
      {"wrong proof", EScriptedLogIn::kWrongMac, kSecondName, kSecret},
      {"another secret", EScriptedLogIn::kRight, kSecondName, "another-secret"},
      {"301 s early", EScriptedLogIn::kEarly, kSecondName, kSecret},
      {"301 s late", EScriptedLogIn::kLate, kSecondName, kSecret},
      {"challenge missing", EScriptedLogIn::kNoChallenge, kSecondName, kSecret},
      {"time missing", EScriptedLogIn::kNoTime, kSecondName, kSecret},
      {"proof missing", EScriptedLogIn::kNoMac, kSecondName, kSecret},
      {"challenge malformed", EScriptedLogIn::kBadChallenge, kSecondName, kSecret},
      {"time malformed", EScriptedLogIn::kBadTime, kSecondName, kSecret},
      {"proof malformed", EScriptedLogIn::kBadMac, kSecondName, kSecret},
      {"empty payload", EScriptedLogIn::kEmptyPayload, kSecondName, kSecret},
      {"name length past the payload", EScriptedLogIn::kNameTooLong, kSecondName, kSecret},
  };
  // The log-ins below take their time from the same clock that replaces the process clock, so the
  // early and late rows are off by their own offset and not by how long the test runs.
  const CScopedTestClock clock(PlatformGetClock().GetSystemFileTime(), 1000);
  for (const RefusalCase& refusal : cases) {
    SCOPED_TRACE(refusal.what);
    CScriptedCPServer cp;
    ASSERT_TRUE(cp.Connect(Port()));
    // The events add up over the rows, so each row compares with its own starting count.
    const size_t before = CountUnauthorized();
    const CScriptedLogIn logIn = cp.LogIn(refusal.how, refusal.secret, refusal.name, clock.GetSystemFileTime());
    EXPECT_EQ(logIn.result, 1);
    EXPECT_EQ(logIn.id, 0);
    EXPECT_TRUE(logIn.proof.empty());
    // Read straight after the reply with no waiting, which works only because the server logs the
    // event before it answers.
    EXPECT_EQ(CountUnauthorized(), before + 1);
    EXPECT_EQ(Server().GetCPInterfaceManager().FindBySocket(0), nullptr);
    {
      // The extra scope gives the lock back before the next log-in, which the server has to enter
      // in this manager on its own thread.
      const CCoreLockGuard guard(Server().GetCPInterfaceManager().GetLock());
      EXPECT_FALSE(Server().GetCPInterfaceManager().FindById(m_secondId)->IsConnected());
    }
    // After a refusal a right log-in on the same connection is accepted.
    const CScriptedLogIn right = cp.LogIn(EScriptedLogIn::kRight, kSecret, kSecondName, clock.GetSystemFileTime());
    EXPECT_EQ(right.result, 0);
    // The watch has to exist before the disconnect, or the announcement could pass uncounted and
    // the loop below would wait for one that never comes.
    CDeliveryWatch watch(Server().GetNotificationManager());
    cp.Disconnect();
    // The link is taken out once the listener sees the connection go, and
    // that is announced.
    for (;;) {
      // The count is read before the state. If the link goes between the two, its announcement
      // already lifts the count past seen and the wait returns at once; a delivery about something
      // else only costs another turn. The row must not end earlier, because the next one expects
      // the server to be unconnected.
      const size_t seen = watch.GetCount();
      {
        const CCoreLockGuard guard(Server().GetCPInterfaceManager().GetLock());
        if (!Server().GetCPInterfaceManager().FindById(m_secondId)->IsConnected()) break;
      }
      ASSERT_TRUE(watch.DeliverUntil(seen + 1));
    }
  }
}

TEST_F(CentralServerCPLinkTest, WithoutALinkSecretEveryLogInIsRefused) {
  ASSERT_TRUE(Server().GetOptions().SetText(kCentralOptionLinkSecret, ""));
  CScriptedCPServer cp;
  ASSERT_TRUE(cp.Connect(Port()));
  // The proof is made with the same empty secret the server has, so matching secrets are not
  // enough: an unset secret refuses everyone.
  EXPECT_EQ(cp.LogIn(EScriptedLogIn::kRight, "", kSecondName).result, 1);
  EXPECT_EQ(cp.LogIn(EScriptedLogIn::kRight, kSecret, kSecondName).result, 1);
  EXPECT_EQ(CountUnauthorized(), 2U);
}

TEST_F(CentralServerCPLinkTest, ASecondConnectionOfAConnectedServerGetsTwoOnlyWithARightProof) {
  CScriptedCPServer first;
  ASSERT_TRUE(first.ConnectAndLogIn(Port(), kSecret, kSecondName));
  CScriptedCPServer second;
  ASSERT_TRUE(second.Connect(Port()));
  // The answer 2 tells the caller that this server is connected, so it is given only after the
  // proof has held. With a wrong proof the answer is the plain 1. Both count as unauthorized,
  // hence 2 events.
  EXPECT_EQ(second.LogIn(EScriptedLogIn::kRight, kSecret, kSecondName).result, 2);
  EXPECT_EQ(second.LogIn(EScriptedLogIn::kWrongMac, kSecret, kSecondName).result, 1);
  EXPECT_EQ(CountUnauthorized(), 2U);
}

// Regression: a recorded log-in must not be played again on a new
// connection while its time is still inside the window.
TEST_F(CentralServerCPLinkTest, TheBytesOfAnAcceptedLogInReplayedAfterTheLinkClosedAreRefused) {
  CScriptedCPServer cp;
  ASSERT_TRUE(cp.Connect(Port()));
  ASSERT_EQ(cp.LogIn(EScriptedLogIn::kRight, kSecret, kSecondName).result, 0);
  cp.Disconnect();
  CScriptedCPServer replay;
  ASSERT_TRUE(replay.Connect(Port()));
  // The same object replays the bytes it sent before.
  ASSERT_TRUE(cp.Connect(Port()));
  const CScriptedLogIn replayed = cp.LogIn(EScriptedLogIn::kReplayed, kSecret, kSecondName);
  // The test does not wait for the old link to be taken out. Should it still be attached, a fresh
  // right log-in would get 2, so 1 shows that the repeated bytes themselves are refused.
  EXPECT_EQ(replayed.result, 1);
}

TEST_F(CentralServerCPLinkTest, BeforeTheLogInUserRequestsAreNotHandledAfterItUnknownTypesAreNot) {
  CScriptedCPServer cp;
  ASSERT_TRUE(cp.Connect(Port()));
  CTestReply reply;
  // Name and password are right, so the missing log-in of the link is the only reason left for not
  // handling the request.
  ASSERT_TRUE(cp.Send(ToWire(ETransactionType::kUserLogIn), -1,
                      CTestPayload().Int32(0).Text("alice").Text("alice-pw").Bytes(), &reply));
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kTransactionNotHandledReply));
  ASSERT_EQ(cp.LogIn(EScriptedLogIn::kRight, kSecret, kSecondName).result, 0);
  // Types the link does not handle get the same reply after the log-in, and they must not end the
  // link: the user log-in after the loop still has to succeed.
  for (const int32_t type : {23, 91, 300}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(cp.Send(type, -1, CTestPayload().Int32(1).Bytes(), &reply));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kTransactionNotHandledReply));
  }
  EXPECT_EQ(cp.LogInUser("alice", "alice-pw"), 0);
}

TEST_F(CentralServerCPLinkTest, UserLogInCarriesTheIdTheFullNameAndTheGroupsRights) {
  const int32_t groupId = Server().GetGroupManager().AddGroup("Writers", "", -1, 0);
  ASSERT_GE(groupId, 0);
  ASSERT_TRUE(Server().GetUserManager().SetGroup(m_aliceId, groupId));
  // The rights are given for a user but kept with the group, so the user has to be in the group
  // before this call.
  ASSERT_TRUE(Server().GetGroupManager().SetProjectRightsForUser(7, m_aliceId, {11, 12}, {1, 2}));
  std::vector<uint8_t> rights;
  ASSERT_TRUE(Server().GetUserManager().GetUserRights(m_aliceId, &rights));
  // With empty rights the comparison of the blocks below would pass without checking anything.
  ASSERT_FALSE(rights.empty());

  CScriptedCPServer cp;
  ASSERT_TRUE(cp.ConnectAndLogIn(Port(), kSecret, kSecondName));
  CTestReply reply;
  ASSERT_EQ(cp.LogInUser("alice", "alice-pw", &reply), 0);
  // The reply holds the result at 0, the user id at 4 and the size of the rights block at 16.
  EXPECT_EQ(reply.Int64At(4), m_aliceId);
  EXPECT_EQ(reply.Int32At(12), 0);
  ASSERT_EQ(reply.Int32At(16), static_cast<int32_t>(rights.size()));
  const std::string fullName = "Alice Example";
  ASSERT_EQ(reply.Int32At(22), static_cast<int32_t>(fullName.size()));
  EXPECT_EQ(std::string(reply.payload.begin() + 27, reply.payload.begin() + 27 + 13), fullName);
  // The name field starts at 20: two bytes, the length at 22, one byte, the text from 27, then two
  // bytes. That is 9 bytes besides the text, so a name of 13 characters puts the rights at 20 + 13
  // + 9 = 42.
  const size_t rightsAt = 20 + fullName.size() + 9;
  ASSERT_EQ(reply.payload.size(), rightsAt + rights.size());
  EXPECT_TRUE(std::equal(rights.begin(), rights.end(), reply.payload.begin() + static_cast<std::ptrdiff_t>(rightsAt)));
  EXPECT_TRUE(IsLoggedInThrough(m_aliceId, m_secondId));

  // A user without a group: accepted, no rights block.
  ASSERT_EQ(cp.LogInUser("bob", "bob-pw", &reply), 0);
  EXPECT_EQ(reply.Int32At(16), 0);

  // The user is logged in at this moment, yet a wrong password gives 2. The reply then carries
  // neither an id nor rights.
  ASSERT_EQ(cp.LogInUser("alice", "wrong", &reply), 2);
  EXPECT_EQ(reply.Int64At(4), 0);
  EXPECT_EQ(reply.Int32At(16), 0);
}

// Regression: the link's own id counts, not the id in the payload, and a
// log-out acts only on a user of its own link.
TEST_F(CentralServerCPLinkTest, LogInAndLogOutActOnlyThroughTheUsersOwnLink) {
  CScriptedCPServer second;
  ASSERT_TRUE(second.ConnectAndLogIn(Port(), kSecret, kSecondName));
  CScriptedCPServer first;
  ASSERT_TRUE(first.ConnectAndLogIn(Port(), kSecret, m_firstName));

  CTestReply reply;
  // Claims to be the first server in its payload.
  ASSERT_TRUE(second.Send(ToWire(ETransactionType::kUserLogIn), -1,
                          CTestPayload().Int32(FirstId()).Text("alice").Text("alice-pw").Bytes(), &reply));
  ASSERT_EQ(reply.Int32At(0), 0);
  // The payload named the first server, but the user is bound to the link the request came in on.
  EXPECT_TRUE(IsLoggedInThrough(m_aliceId, m_secondId));

  // The password is right, so 1 means that the user is logged in through another link.
  EXPECT_EQ(first.LogInUser("alice", "alice-pw"), 1);
  // The refused log-out has to leave the user logged in, which the next line checks; only the link
  // that logged the user in gets a 1.
  EXPECT_EQ(first.LogOutUser(m_aliceId), 0);
  EXPECT_TRUE(IsLoggedInThrough(m_aliceId, m_secondId));
  EXPECT_EQ(second.LogOutUser(m_aliceId), 1);
  EXPECT_FALSE(IsLoggedInThrough(m_aliceId, m_secondId));
  // Once the own link has logged the user out, the other link can take the user over.
  EXPECT_EQ(first.LogInUser("alice", "alice-pw"), 0);
}

// Regression: the users of an ended link stayed logged in and could log in
// nowhere else until the central server restarted.
TEST_F(CentralServerCPLinkTest, AnEndedLinkKeepsItsAddressAndLogsItsUsersOut) {
  CScriptedCPServer first;
  ASSERT_TRUE(first.ConnectAndLogIn(Port(), kSecret, m_firstName));
  {
    CScriptedCPServer second;
    ASSERT_TRUE(second.ConnectAndLogIn(Port(), kSecret, kSecondName));
    ASSERT_EQ(second.LogInUser("alice", "alice-pw"), 0);
    // Makes sure the user really is blocked while the second link lives; otherwise the success at
    // the end would prove nothing.
    ASSERT_EQ(first.LogInUser("alice", "alice-pw"), 1);
    second.Disconnect();
  }
  // The log-in through the other link succeeds once the ended link is taken
  // out with its users, which is announced.
  CDeliveryWatch watch(Server().GetNotificationManager());
  for (;;) {
    // The watch was made after the disconnect, so the end of the link may have been announced
    // already. Checking the state before each wait covers that case, and reading the count before
    // the state covers an end that falls between the two.
    const size_t seen = watch.GetCount();
    if (!IsLoggedInThrough(m_aliceId, m_secondId)) break;
    ASSERT_TRUE(watch.DeliverUntil(seen + 1));
  }
  EXPECT_EQ(first.LogInUser("alice", "alice-pw"), 0);
  const CCoreLockGuard guard(Server().GetCPInterfaceManager().GetLock());
  const CCentralServerCPInterface* second = Server().GetCPInterfaceManager().FindById(m_secondId);
  EXPECT_FALSE(second->IsConnected());
  // Only the connection ends: the address recorded at the log-in stays with the entry.
  EXPECT_EQ(second->GetAddress(), "127.0.0.1");
}

// The links' threads use the user manager, which goes before the link
// manager does: none may outlive the shutdown.
TEST_F(CentralServerCPLinkTest, TheShutdownEndsTheThreadOfEveryLinkWhileItsUsersAreLoggedIn) {
  CScriptedCPServer first;
  ASSERT_TRUE(first.ConnectAndLogIn(Port(), kSecret, m_firstName));
  ASSERT_EQ(first.LogInUser("alice", "alice-pw"), 0);
  // TearDown calls Stop once more, so a second call must do no harm. The managers are still read
  // after this one.
  m_run.Stop();
  // FirstId takes this lock again on the same thread while the guard holds it, so the test depends
  // on a lock that its owner may enter twice.
  const CCoreLockGuard guard(Server().GetCPInterfaceManager().GetLock());
  for (const int32_t id : {FirstId(), m_secondId}) {
    EXPECT_FALSE(Server().GetCPInterfaceManager().FindById(id)->IsRunning()) << id;
  }
}

TEST_F(CentralServerCPLinkTest, MalformedUserRequestsAreAnsweredAndTheLinkGoesOn) {
  CScriptedCPServer cp;
  ASSERT_TRUE(cp.ConnectAndLogIn(Port(), kSecret, kSecondName));
  struct Row {
    const char* what;
    int32_t type;
    std::vector<uint8_t> payload;
    int32_t replyType;
  };
  // The lengths in the password rows lie: -5 is negative, and 50 is claimed where a single byte
  // follows the flag byte. The last row is one byte short of the 8 bytes of a user id.
  const std::vector<Row> rows = {
      {"25 of 3 bytes", 25, {1, 2, 3}, 26},
      {"25 password length negative", 25, CTestPayload().Int32(0).Text("alice").Int32(-5).Byte(0).Bytes(), 26},
      {"25 password past the end", 25, CTestPayload().Int32(0).Text("alice").Int32(50).Byte(0).Byte('x').Bytes(), 26},
      {"28 of 7 bytes", 28, {1, 0, 0, 0, 0, 0, 0}, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CTestReply reply;
    ASSERT_TRUE(cp.Send(row.type, -1, row.payload, &reply));
    EXPECT_EQ(reply.Type(), row.replyType);
    // The two replies differ in shape: 26 starts with a four-byte result, where 2 is the refusal
    // also used for a wrong password, while 7 carries a single status byte, 0 for refused.
    if (row.replyType == 26) {
      EXPECT_EQ(reply.Int32At(0), 2);
    } else {
      ASSERT_FALSE(reply.payload.empty());
      EXPECT_EQ(reply.payload[0], 0);
    }
    // A good request after each bad one shows that the link is still served. The same user logs in
    // again every time, which its own link may do without a log-out.
    EXPECT_EQ(cp.LogInUser("bob", "bob-pw"), 0);
  }
}

}  // namespace

namespace {

// Adds a logged-in link and a group holding only the first user, so each request can be tried with
// a group member and with a user who has no group.
class CentralServerCPRequestsTest : public CentralServerCPLinkTest {
 protected:
  void SetUp() override {
    CentralServerCPLinkTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Without this check the
    // set-up would go on with a server that may not be running.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_cp.ConnectAndLogIn(Port(), kSecret, kSecondName));
    m_groupId = Server().GetGroupManager().AddGroup("Readers", "", -1, 0);
    ASSERT_GE(m_groupId, 0);
    ASSERT_TRUE(Server().GetUserManager().SetGroup(m_aliceId, m_groupId));
  }
  // Sets the flags directly on the group in memory, under its lock because the link's thread reads
  // them too. The flag at index 4 decides about password changes.
  void SetGroupFlags(std::array<uint8_t, kGroupFlagCount> flags) {
    const CCoreLockGuard guard(Server().GetGroupManager().GetLock());
    Server().GetGroupManager().FindById(m_groupId)->flags = flags;
  }
  // Returns the status byte, or -1 when no proper status reply came, so a broken exchange is not
  // taken for a refusal with 0. The user is named in the header of the frame; the number at the
  // start of the payload is left at 0.
  int32_t ChangePassword(CScriptedCPServer& cp, int64_t userId, const std::string& password) {
    CTestReply reply;
    if (!cp.Send(ToWire(ETransactionType::kChangePassword), userId, CTestPayload().Int64(0).Text(password).Bytes(),
                 &reply) ||
        reply.Type() != 7 || reply.payload.empty()) {
      return -1;
    }
    return reply.payload[0];
  }
  bool PasswordVerifies(int64_t userId, const std::string& password) {
    std::string hash;
    {
      // The hash is copied under the lock and verified after its release, so the link's thread
      // need not wait for a password computation.
      const CCoreLockGuard guard(Server().GetUserManager().GetLock());
      hash = Server().GetUserManager().FindById(userId)->passwordHash;
    }
    return Server().GetPasswordHash().Verify(hash, password);
  }
  std::string StoredHash(int64_t userId) {
    const CCoreLockGuard guard(Server().GetUserManager().GetLock());
    // The returned copy is made before the guard lets go of the lock.
    return Server().GetUserManager().FindById(userId)->passwordHash;
  }

  // TearDown stops the server while this connection is still open, since members are destroyed
  // only after it.
  CScriptedCPServer m_cp;
  int32_t m_groupId = -1;
};

TEST_F(CentralServerCPRequestsTest, GlobalOptionsCarryTheGroupsFlagsForAMemberAndTheSystemsOtherwise) {
  SetGroupFlags({1, 0, 1, 0, 1});
  const std::array<uint8_t, kGroupFlagCount> system = Server().GetSystemFlags();
  const std::string text = Server().GetGlobalOptionsText();
  struct Case {
    const char* what;
    int64_t userId;
    std::array<uint8_t, kGroupFlagCount> flags;
  };
  // Only the first row has a group. A user without one, the header value -1 and an unknown id are
  // not refused; they get the system's flags.
  const Case cases[] = {{"group member", m_aliceId, {1, 0, 1, 0, 1}},
                        {"no group", m_bobId, system},
                        {"header user -1", -1, system},
                        {"unknown user", 999999, system}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTestReply reply;
    ASSERT_TRUE(m_cp.Send(ToWire(ETransactionType::kGetGlobalOptions), c.userId, {}, &reply));
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetGlobalOptionsReply));
    // Checking the whole frame's size catches a field too many or too few. Within the payload the
    // five flags come first, then a zero byte, the date order at 6 and the length of the options
    // text at 14.
    ASSERT_EQ(reply.frame.size(), 66 + 14 + (text.size() + 9) + 9);
    EXPECT_TRUE(std::equal(c.flags.begin(), c.flags.end(), reply.payload.begin()));
    EXPECT_EQ(reply.payload[5], 0);
    EXPECT_EQ(reply.Int32At(6), Server().GetDateOrder());
    EXPECT_EQ(reply.Int32At(14), static_cast<int32_t>(text.size()));
  }
}

TEST_F(CentralServerCPRequestsTest, PasswordChangesFollowTheGroupsFlagThenTheSystemsAndOnlyTheUsersLink) {
  ASSERT_EQ(m_cp.LogInUser("alice", "alice-pw"), 0);
  ASSERT_EQ(m_cp.LogInUser("bob", "bob-pw"), 0);
  // The system's flag is read and not assumed, so the expectations for the user without a group
  // hold for either setting.
  const bool systemAllows = Server().GetSystemFlags()[4] != 0;

  // The group's cleared flag wins over the system-wide one.
  SetGroupFlags({0, 0, 0, 0, 0});
  EXPECT_EQ(ChangePassword(m_cp, m_aliceId, "alice-new"), 0);
  EXPECT_TRUE(PasswordVerifies(m_aliceId, "alice-pw"));

  SetGroupFlags({0, 0, 0, 0, 1});
  // Kept so that the check can tell a newly stored hash from the old one.
  const std::string oldHash = StoredHash(m_aliceId);
  EXPECT_EQ(ChangePassword(m_cp, m_aliceId, "alice-new"), 1);
  EXPECT_NE(StoredHash(m_aliceId), oldHash);
  EXPECT_NE(StoredHash(m_aliceId).find("argon2"), std::string::npos);
  EXPECT_TRUE(PasswordVerifies(m_aliceId, "alice-new"));

  // Without a group the system-wide flag decides.
  EXPECT_EQ(ChangePassword(m_cp, m_bobId, "bob-new"), systemAllows ? 1 : 0);
  EXPECT_EQ(PasswordVerifies(m_bobId, "bob-new"), systemAllows);

  // Another link changes nothing of a user it did not log in.
  CScriptedCPServer first;
  ASSERT_TRUE(first.ConnectAndLogIn(Port(), kSecret, m_firstName));
  // The group's flag still allows changes here, so the refusal comes from the link alone: this
  // user is logged in through m_cp.
  EXPECT_EQ(ChangePassword(first, m_aliceId, "stolen"), 0);
  EXPECT_TRUE(PasswordVerifies(m_aliceId, "alice-new"));

  // Malformed: shorter than 8 bytes, text past the end.
  CTestReply reply;
  // The second payload has its 8 bytes and then a text that claims 40 characters but brings one.
  for (const std::vector<uint8_t>& payload :
       {std::vector<uint8_t>{1, 2, 3}, CTestPayload().Int64(0).Int32(40).Byte(0).Byte('x').Bytes()}) {
    ASSERT_TRUE(m_cp.Send(ToWire(ETransactionType::kChangePassword), m_aliceId, payload, &reply));
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kStatusReply));
    EXPECT_EQ(reply.payload[0], 0);
  }
  EXPECT_TRUE(PasswordVerifies(m_aliceId, "alice-new"));
}

TEST_F(CentralServerCPRequestsTest, NotificationsAreQueuedWithTheirValuesAndShortOnesDropped) {
  CCentralServerNotificationManager& queue = Server().GetNotificationManager();
  // The link's log-in queues its kind 0 after its reply went out: one round
  // trip on the link's router makes sure it is counted in before.
  EXPECT_EQ(m_cp.LogInUser("bob", "bob-pw"), 0);
  // Counted only after the round trip; taken earlier, the late entry of the link's own log-in
  // could be mistaken for one of the notifications.
  const size_t before = queue.GetQueuedCount();
  // Short ones first: nothing is queued, and the link still answers (its
  // router runs in order, so the answer follows the notifications).
  ASSERT_TRUE(m_cp.Notify(ToWire(ETransactionType::kIntegrityCheckNotification), std::vector<uint8_t>(23, 0)));
  ASSERT_TRUE(m_cp.Notify(ToWire(ETransactionType::kBackupCompletedNotification), std::vector<uint8_t>(11, 0)));
  EXPECT_EQ(m_cp.LogInUser("bob", "bob-pw"), 0);
  EXPECT_EQ(queue.GetQueuedCount(), before);
  ASSERT_TRUE(m_cp.Notify(ToWire(ETransactionType::kIntegrityCheckNotification),
                          CTestPayload().Int32(3).Int64(44).Int32(5).Int32(60).Int32(2).Bytes()));
  ASSERT_TRUE(
      m_cp.Notify(ToWire(ETransactionType::kBackupCompletedNotification), CTestPayload().Int32(3).Int64(45).Bytes()));
  EXPECT_EQ(m_cp.LogInUser("bob", "bob-pw"), 0);
  // One entry for each of the two complete notifications; the user log-ins add none.
  EXPECT_EQ(queue.GetQueuedCount(), before + 2);
}

TEST_F(CentralServerCPRequestsTest, RightsNotificationsChangeTheGroupsAndMalformedOnesChangeNothing) {
  // The rights of the group member in packed form. Comparing the whole block shows any change, not
  // just one to a known project.
  auto packed = [&] {
    std::vector<uint8_t> rights;
    (void)Server().GetUserManager().GetUserRights(m_aliceId, &rights);
    return rights;
  };
  // The count is passed apart from the lists so that a row can claim more or fewer entries than it
  // sends.
  auto added = [&](int32_t count, std::vector<int64_t> projects, std::vector<int32_t> levels) {
    CTestPayload payload;
    payload.Int32(3).Int64(7).Int64(m_aliceId).Int32(count);
    for (const int64_t project : projects) payload.Int64(project);
    for (const int32_t level : levels) payload.Int32(level);
    return payload.Bytes();
  };
  const std::vector<uint8_t> empty = packed();
  struct Row {
    const char* what;
    int32_t type;
    std::vector<uint8_t> payload;
  };
  // A count of 3 would need 3 * 8 + 3 * 4 = 36 bytes, but two projects with two levels bring 24.
  // For 295 a count of 2 needs 16 bytes and gets 8.
  const std::vector<Row> dropped = {
      {"294 n negative", 294, added(-1, {5}, {1})},
      {"294 n past the payload", 294, added(3, {5, 6}, {1, 1})},
      {"294 n of 0", 294, added(0, {}, {})},
      {"295 n negative", 295, CTestPayload().Int32(3).Int64(7).Int32(-2).Int64(5).Bytes()},
      {"295 n past the payload", 295, CTestPayload().Int32(3).Int64(7).Int32(2).Int64(5).Bytes()},
  };
  for (const Row& row : dropped) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(m_cp.Notify(row.type, row.payload));
    // Notifications have no reply. The answer to this log-in shows that the one sent before it has
    // been dealt with.
    EXPECT_EQ(m_cp.LogInUser("bob", "bob-pw"), 0);
    EXPECT_EQ(packed(), empty);
  }

  // The level 9 for project 6 is out of range on purpose: it is read back as 3 below.
  ASSERT_TRUE(m_cp.Notify(ToWire(ETransactionType::kUserRightsProjectsAddedNotification), added(2, {5, 6}, {1, 9})));
  EXPECT_EQ(m_cp.LogInUser("bob", "bob-pw"), 0);
  {
    const CCoreLockGuard guard(Server().GetGroupManager().GetLock());
    CUserRightsManager& rights = Server().GetGroupManager().FindById(m_groupId)->GetRights();
    EXPECT_EQ(rights.GetProjectRights(7, 5), 1);
    EXPECT_EQ(rights.GetProjectRights(7, 6), 3);
  }
  // The group file holds the change.
  CCentralServerGroupManager reread;
  // This has to be the file the server itself writes in the test's folder; the second manager then
  // sees only what was saved.
  reread.SetFilePath(m_folder.PathOf("QVCentralServerGroupData.cfg"));
  ASSERT_EQ(reread.Load(), ECentralServerListLoad::kLoaded);
  {
    const CCoreLockGuard guard(reread.GetLock());
    EXPECT_EQ(reread.FindById(m_groupId)->GetRights().GetProjectRights(7, 5), 1);
  }

  ASSERT_TRUE(m_cp.Notify(ToWire(ETransactionType::kUserRightsProjectsDeletedNotification),
                          CTestPayload().Int32(3).Int64(7).Int32(2).Int64(5).Int64(6).Bytes()));
  EXPECT_EQ(m_cp.LogInUser("bob", "bob-pw"), 0);
  // Held to the end of the test, because rights refers into a group owned by the manager.
  const CCoreLockGuard guard(Server().GetGroupManager().GetLock());
  CUserRightsManager& rights = Server().GetGroupManager().FindById(m_groupId)->GetRights();
  EXPECT_EQ(rights.GetProjectRights(7, 5), 0);
}

}  // namespace
