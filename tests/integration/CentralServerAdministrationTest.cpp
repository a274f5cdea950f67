// The administrator protocol of the central server: log-in and sessions,
// administrator accounts, the editing lock, connection point servers, the
// system-wide options and the notifications to administrators.
#include <gtest/gtest.h>

#include "CentralServerAdministrationFixture.h"
#include "centralserver/CentralServerText.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/Options.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A log-in payload is the name's text record followed by the password's. Sending it by hand lets a
// test look at the raw reply, which the LogIn helper reduces to a result.
Bytes Credentials(const std::string& name, const std::string& password) {
  return CTestPayload().Text(name).Text(password).Bytes();
}

// The same connection is tried in two states, never logged in and after a refused log-in, and both
// must get the not-handled reply whatever the request type.
TEST_F(CentralServerAdministrationTest, RequestsBeforeALogInGetNotHandled) {
  CTestAdministrator& administrator = Connect();
  for (const int32_t type : {91, 89, 58, 35, 85}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(Exchange(administrator, type, CTestPayload().Int32(0).Int32(0).Bytes()).Type(),
              ToWire(ETransactionType::kTransactionNotHandledReply));
  }
  // A failed log-in does not open the connection either.
  EXPECT_EQ(administrator.LogIn("admin", "wrong"), 2);
  EXPECT_EQ(Exchange(administrator, ETransactionType::kListUsers, {0}).Type(),
            ToWire(ETransactionType::kTransactionNotHandledReply));
  EXPECT_EQ(Server().GetUserManager().GetUserCount(), 0);
}

// The results seen here are 0 for success, 1 for an account already in use and 2 for a wrong name
// or password. An unknown name and a wrong password give the same 2, so the answer does not tell
// which of them was wrong.
TEST_F(CentralServerAdministrationTest, LogInMatchesTheNameInAnyCaseAndThePasswordExactly) {
  CTestAdministrator& wrongCase = Connect();
  EXPECT_EQ(wrongCase.LogIn("admin", "ADMIN-PASSWORD"), 2);
  EXPECT_EQ(wrongCase.LogIn("nobody", kAdminPassword), 2);

  CTestAdministrator& first = Connect();
  // The upper-case name must find the account "admin". The reply holds the editing flag, a zero
  // byte and the int32 result at offset 2, which makes 2 + 4 = 6 bytes.
  const CTestReply reply = Exchange(first, ETransactionType::kAdminLogIn, Credentials("ADMIN", kAdminPassword));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kAdminLogInReply));
  EXPECT_EQ(reply.payload.size(), 6u);  // a frame of 72 bytes
  EXPECT_EQ(reply.payload[0], 1);       // the editing flag
  EXPECT_EQ(reply.payload[1], 0);
  EXPECT_EQ(PayloadInt32(reply.payload, 2), 0);

  // Only the holder of the right password learns that the account is in use.
  CTestAdministrator& second = Connect();
  EXPECT_EQ(second.LogIn("admin", "wrong"), 2);
  // Starting from true shows that a refused log-in sets the flag to false rather than leaving it
  // as it was.
  bool editing = true;
  EXPECT_EQ(second.LogIn("admin", kAdminPassword, &editing), 1);
  EXPECT_FALSE(editing);

  first.Close();
  // The log-in is retried while the result is 1, because the server may notice the close only
  // after this request arrives. Any other failure ends the retries at once.
  EXPECT_TRUE(LogInOnceFree(second, "admin", kAdminPassword));
  EXPECT_TRUE(ListsUsers(second));

  bool viewerEditing = true;
  EXPECT_EQ(Connect().LogIn("Viewer", kViewerPassword, &viewerEditing), 0);
  EXPECT_FALSE(viewerEditing);
}

// The three requests are well formed and name real accounts where they need one, so the missing
// flag is what refuses them. The accounts are then read from the manager itself, since a status of
// 0 alone would not show that the list stayed as it was.
TEST_F(CentralServerAdministrationTest, AnAccountWithoutTheEditingFlagChangesNoAccount) {
  CTestAdministrator& viewer = LogIn("viewer");
  const Bytes add = CTestPayload().Byte(1).Byte(0).Text("third").Text("pw").Bytes();
  const Bytes edit = CTestPayload().Byte(1).Byte(0).Text("admin").Text("taken").Text("pw").Bytes();
  const Bytes remove = CTestPayload().Text("admin").Bytes();
  EXPECT_EQ(Status(viewer, ETransactionType::kAddAdministrator, add), 0);
  EXPECT_EQ(Status(viewer, ETransactionType::kEditAdministrator, edit), 0);
  EXPECT_EQ(Status(viewer, ETransactionType::kDeleteAdministrator, remove), 0);
  const auto accounts = Server().GetAdminManager().ListAdministrators();
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].name, "admin");
  EXPECT_EQ(accounts[1].name, "viewer");
}

// Three accounts cover the flag pairs: logged in and editing, logged in without editing, and
// editing but not logged in. The third is added after the log-ins and never used.
TEST_F(CentralServerAdministrationTest, TheAccountListSendsEveryPasswordEmptyInItsSlot) {
  CTestAdministrator& admin = LogIn("admin");
  CTestAdministrator& viewer = LogIn("viewer");
  ASSERT_TRUE(Server().GetAdminManager().AddAdministrator("idle", "idle-pw", true));
  struct Expected {
    std::string name;
    uint8_t loggedIn;
    uint8_t editing;
  };
  const Expected expected[] = {{"admin", 1, 1}, {"viewer", 1, 0}, {"idle", 0, 1}};
  // Both administrators must get the same list, so neither the editing flag nor whose account it
  // is changes what is shown.
  for (CTestAdministrator* who : {&admin, &viewer}) {
    SCOPED_TRACE(who == &admin ? "admin" : "viewer");
    const CTestReply reply = Exchange(*who, ETransactionType::kListAdministrators, {});
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kListAdministratorsReply));
    ASSERT_EQ(PayloadInt32(reply.payload, 0), 3);
    size_t offset = 4;
    int32_t length = 70;
    for (const Expected& account : expected) {
      SCOPED_TRACE(account.name);
      EXPECT_EQ(reply.payload.at(offset), account.loggedIn);
      EXPECT_EQ(reply.payload.at(offset + 1), account.editing);
      size_t span = 0;
      EXPECT_EQ(ReplyText(reply.payload, offset + 2, &span), account.name);
      size_t passwordSpan = 0;
      EXPECT_EQ(ReplyText(reply.payload, offset + 2 + span, &passwordSpan), "");
      // An empty text still takes up its 8 bytes, so the password's place in the record stays and
      // a reader can step over it.
      EXPECT_EQ(passwordSpan, 8u);
      // For "admin" the step is 18 + 14 + 9 = 41 bytes. The two flags, the 13-byte name record and
      // the 8-byte password record make up 23 of them; the other 18 are stepped over without a
      // check.
      offset += 18 + StoredSize(account.name) + 9;
      length += 18 + StoredSize(account.name) + 9;
    }
    // The length starts at 70, the 66 bytes a frame has besides its payload plus the int32 count.
    // The accounts add 41, 42 and 40, so the frame is 193 bytes and the payload 127.
    EXPECT_EQ(static_cast<int32_t>(reply.payload.size()) + 66, length);
  }
}

// The steps build on each other: "third" is added, refused a second time in another case, renamed
// to "fourth", logged in, and then protected from deletion by that log-in. The last part reads the
// saved file back.
TEST_F(CentralServerAdministrationTest, AccountsAreAddedEditedAndDeletedAndSaved) {
  CTestAdministrator& admin = LogIn();
  EXPECT_EQ(Status(admin, ETransactionType::kAddAdministrator,
                   CTestPayload().Byte(0).Byte(0).Text("third").Text("third-pw").Bytes()),
            1);
  EXPECT_EQ(Status(admin, ETransactionType::kAddAdministrator,
                   CTestPayload().Byte(0).Byte(0).Text("THIRD").Text("x").Bytes()),
            0);
  // An empty password keeps the stored one.
  EXPECT_EQ(Status(admin, ETransactionType::kEditAdministrator,
                   CTestPayload().Byte(1).Byte(0).Text("third").Text("fourth").Text("").Bytes()),
            1);
  CTestAdministrator& fourth = Connect();
  // The account was added with a first byte of 0 and edited with 1, so true here shows that the
  // edit changed the flag along with the name. The log-in with "third-pw" shows that the password
  // survived.
  bool editing = false;
  EXPECT_EQ(fourth.LogIn("fourth", "third-pw", &editing), 0);
  EXPECT_TRUE(editing);
  // A logged-in account, one's own included, is not deleted.
  EXPECT_EQ(Status(admin, ETransactionType::kDeleteAdministrator, CTestPayload().Text("fourth").Bytes()), 0);
  EXPECT_EQ(Status(admin, ETransactionType::kDeleteAdministrator, CTestPayload().Text("admin").Bytes()), 0);
  // Nobody has logged in as "viewer" in this test, so this deletion goes through where the two
  // before it were refused.
  EXPECT_EQ(Status(admin, ETransactionType::kDeleteAdministrator, CTestPayload().Text("viewer").Bytes()), 1);

  // A second options object and a second manager read the file afresh, so the two accounts found
  // must have been written there and are not just in the running server's memory. The section has
  // to be selected before the manager loads from it.
  CCentralServerOptions reread;
  reread.SetFilePath(Server().GetOptions().GetFilePath());
  ASSERT_EQ(reread.Load(), EOptionsLoadResult::kLoaded);
  reread.SelectUser(CCoreString(kCentralServerOptionsSection));
  CCentralServerAdminManager accounts;
  accounts.SetOptions(&reread);
  ASSERT_TRUE(accounts.Load());
  const auto listed = accounts.ListAdministrators();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "admin");
  EXPECT_EQ(listed[1].name, "fourth");
}

// A status of 1 means the lock is held by the asker and 0 that it was refused. The steps move the
// lock from a to b, and then free it by closing b's connection instead of sending an end request.
TEST_F(CentralServerAdministrationTest, OneAdministratorAtATimeHoldsTheEditingLock) {
  CTestAdministrator& a = LogIn("admin");
  CTestAdministrator& b = LogIn("viewer");
  // The account logged in as "admin", so the upper-case name also shows that the check for one's
  // own account ignores case.
  const Bytes aName = CTestPayload().Text("ADMIN").Bytes();
  const Bytes bName = CTestPayload().Text("viewer").Bytes();
  EXPECT_EQ(Status(a, ETransactionType::kBeginUserInformationEdit, aName), 1);
  EXPECT_EQ(Status(b, ETransactionType::kBeginUserInformationEdit, bName), 0);
  // Asking again while holding the lock succeeds but is not counted. After these two grants a
  // single end request frees the lock, as b's successful begin below shows.
  EXPECT_EQ(Status(a, ETransactionType::kBeginUserInformationEdit, aName), 1);
  // Only one's own account.
  EXPECT_EQ(Status(b, ETransactionType::kBeginUserInformationEdit, aName), 0);
  EXPECT_EQ(Status(b, ETransactionType::kEndUserInformationEdit, aName), 0);
  EXPECT_EQ(Status(a, ETransactionType::kEndUserInformationEdit, aName), 1);
  EXPECT_EQ(Status(b, ETransactionType::kBeginUserInformationEdit, bName), 1);
  EXPECT_EQ(Status(a, ETransactionType::kBeginUserInformationEdit, aName), 0);

  // The holder's connection closes: the lock is free with its session.
  b.Close();
  CTestAdministrator& again = Connect();
  // A new log-in as "viewer" can only succeed once the old session has ended. Without this wait
  // a's request could still find the lock held by b.
  ASSERT_TRUE(LogInOnceFree(again, "viewer", kViewerPassword));
  EXPECT_EQ(Status(a, ETransactionType::kBeginUserInformationEdit, aName), 1);
}

TEST_F(CentralServerAdministrationTest, ConnectionPointServersAreListedAddedEditedAndRemoved) {
  // The watch stops delivery before the link logs in, so that the link's entry stays queued until
  // DeliverUntil lets it out and the later counts are exact.
  CDeliveryWatch watch(Server().GetNotificationManager());
  int32_t linkId = -1;
  CScriptedCPServer& link = NewLink(&linkId);
  CTestAdministrator& admin = LogIn();
  // The link's log-in told the administrators.
  ASSERT_TRUE(watch.DeliverUntil(1));

  const CTestReply list = Exchange(admin, ETransactionType::kListConnectionPointServers, {});
  ASSERT_EQ(list.Type(), ToWire(ETransactionType::kListConnectionPointServersReply));
  ASSERT_EQ(PayloadInt32(list.payload, 0), 2);
  // Each server's record is an int32 id, the connected byte, a byte that is 0 here, and three text
  // records: name, description and address. Hence the step of 6 before the texts, and then one
  // span after each text.
  size_t offset = 4;
  const std::string names[] = {Server().BuildDefaultCPServerName(), "Link 0"};
  const std::string descriptions[] = {"", "described"};
  const uint8_t connected[] = {0, 1};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // The server with id 0 is there without being added by the test. It is not connected, so its
    // address is empty.
    EXPECT_EQ(PayloadInt32(list.payload, offset), i == 0 ? 0 : linkId);
    EXPECT_EQ(list.payload.at(offset + 4), connected[i]);
    EXPECT_EQ(list.payload.at(offset + 5), 0);
    size_t span = 0;
    offset += 6;
    EXPECT_EQ(ReplyText(list.payload, offset, &span), names[i]);
    offset += span;
    EXPECT_EQ(ReplyText(list.payload, offset, &span), descriptions[i]);
    offset += span;
    const std::string address = ReplyText(list.payload, offset, &span);
    EXPECT_EQ(address, i == 0 ? "" : "127.0.0.1");
    offset += span;
  }

  struct Case {
    const char* what;
    int32_t type;
    Bytes payload;
    int32_t replyType;
    int32_t result;
  };
  // The order matters: the second case adds "Fresh", which is what makes "fresh" a taken name in
  // the fourth. The same result number can have different reasons, as 2 stands for a taken name
  // when adding but for an unconnected server or an empty name when renaming.
  const Case cases[] = {
      {"a registered name in another case", 60, CTestPayload().Text("LINK 0").Text("").Bytes(), 61, 2},
      {"a new name", 60, CTestPayload().Text("Fresh").Text("new one").Bytes(), 61, 0},
      {"renaming one that is not connected", 63, CTestPayload().Int32(0).Text("Renamed").Text("").Bytes(), 64, 2},
      {"renaming to a name taken", 63, CTestPayload().Int32(linkId).Text("fresh").Text("").Bytes(), 64, 1},
      {"an empty name", 63, CTestPayload().Int32(linkId).Text("").Text("").Bytes(), 64, 2},
  };
  // The watch counts from its creation, so the link's log-in is already 1 and the five cases bring
  // it to 6. Refused requests queue an entry too.
  size_t delivered = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CTestReply reply = Exchange(admin, c.type, c.payload);
    EXPECT_EQ(reply.Type(), c.replyType);
    EXPECT_EQ(reply.payload.size(), 4u);
    EXPECT_EQ(PayloadInt32(reply.payload, 0), c.result);
    // One system-changed entry each.
    EXPECT_EQ(Server().GetNotificationManager().GetQueuedCount(), 1u);
    ASSERT_TRUE(watch.DeliverUntil(++delivered));
  }
  {
    // The lock covers the lookups and the use of the pointer they return. The block gives it back
    // before the removals below, which change the same manager while this thread waits for their
    // replies.
    const CCoreLockGuard guard(Server().GetCPInterfaceManager().GetLock());
    EXPECT_NE(Server().GetCPInterfaceManager().FindByName("Fresh"), nullptr);
    EXPECT_EQ(Server().GetCPInterfaceManager().FindById(0)->GetName(), names[0]);
  }

  // A connected server is asked for its uninstaller, and removed whatever
  // it answers.
  link.AnswerWithStatus(65, 0);
  EXPECT_EQ(Status(admin, ETransactionType::kRemoveConnectionPointServer, CTestPayload().Int32(linkId).Bytes()), 1);
  EXPECT_EQ(link.ReceivedTypes(), std::vector<int32_t>{65});
  // The id is gone after the first removal, so a repeated one gets 0.
  EXPECT_EQ(Status(admin, ETransactionType::kRemoveConnectionPointServer, CTestPayload().Int32(linkId).Bytes()), 0);
  int32_t secondId = -1;
  CScriptedCPServer& second = NewLink(&secondId);
  second.AnswerWithStatus(65, 1);
  EXPECT_EQ(Status(admin, ETransactionType::kRemoveConnectionPointServer, CTestPayload().Int32(secondId).Bytes()), 1);
  // Only a server that answers 65 with 1 is sent 66 as well; the first link answered 0 and got 65
  // alone. The wait allows for 66 arriving after the administrator already has the reply.
  ASSERT_TRUE(second.WaitForRequests(2));
  EXPECT_EQ(second.ReceivedTypes(), (std::vector<int32_t>{65, 66}));
  const CCoreLockGuard guard(Server().GetCPInterfaceManager().GetLock());
  EXPECT_EQ(Server().GetCPInterfaceManager().FindById(linkId), nullptr);
  EXPECT_EQ(Server().GetCPInterfaceManager().FindById(secondId), nullptr);
}

TEST_F(CentralServerAdministrationTest, TheSystemWideOptionsAreReadWrittenAndPassedOn) {
  CTestAdministrator& admin = LogIn();
  // The payload is six flag bytes, an int32 and a text. The flags are mixed so that swapped or
  // shifted bytes would show when they are read back.
  const Bytes set = CTestPayload()
                        .Byte(1)
                        .Byte(0)
                        .Byte(1)
                        .Byte(1)
                        .Byte(0)
                        .Byte(0)
                        .Int32(2)
                        .Text("example.org")
                        .Bytes();
  EXPECT_EQ(Status(admin, ETransactionType::kSetGlobalOptions, set), 1);
  const CTestReply reply = Exchange(admin, ETransactionType::kGetGlobalOptions, {});
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetGlobalOptionsReply));
  // With 11 characters the first text counts as 20 and the empty one as 9, so the frame is 96 + 20
  // + 9 = 125 bytes and the payload 59.
  EXPECT_EQ(reply.payload.size() + 66, 96u + StoredSize("example.org") + StoredSize(""));
  EXPECT_EQ(Bytes(reply.payload.begin(), reply.payload.begin() + 6), (Bytes{1, 0, 1, 1, 0, 0}));
  EXPECT_EQ(PayloadInt32(reply.payload, 6), 2);
  EXPECT_EQ(PayloadInt32(reply.payload, 10), 0);
  size_t span = 0;
  // The texts start after six flags and two int32 values, 6 + 4 + 4 = 14. The first spans 8 + 11 =
  // 19 bytes, which puts the second at 33.
  EXPECT_EQ(ReplyText(reply.payload, 14, &span), "example.org");
  EXPECT_EQ(ReplyText(reply.payload, 14 + span), "");

  // Reading the file into a separate object shows that the set request saved the options and did
  // not only change them in memory.
  COptions reread;
  reread.SetFilePath(Server().GetOptions().GetFilePath());
  ASSERT_EQ(reread.Load(), EOptionsLoadResult::kLoaded);
  reread.SelectUser(CCoreString(kCentralServerOptionsSection));
  bool flag = false;
  ASSERT_TRUE(reread.GetRequireUserWorkspaces(flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(reread.GetRequireExplicitLogIn(flag));
  EXPECT_FALSE(flag);
  ASSERT_TRUE(reread.GetAllowPasswordChange(flag));
  EXPECT_FALSE(flag);
  int32_t order = -1;
  ASSERT_TRUE(reread.GetGlobalDateOrder(order));
  EXPECT_EQ(order, 2);
  CCoreString text;
  ASSERT_TRUE(reread.GetGlobalAdditionalText(text));
  EXPECT_EQ(CoreStringToUtf8(text), "example.org");

  // 299 with no connection point server connected reaches none.
  const Bytes passOn = CTestPayload().Text("example.net").Bytes();
  EXPECT_EQ(Status(admin, ETransactionType::kSetGlobalOptionsText, passOn), 0);
  CScriptedCPServer& first = NewLink();
  CScriptedCPServer& second = NewLink();
  first.AnswerWithStatus(299, 1);
  second.AnswerWithStatus(299, 1);
  EXPECT_EQ(Status(admin, ETransactionType::kSetGlobalOptionsText, passOn), 1);
  for (CScriptedCPServer* link : {&first, &second}) {
    const auto received = link->ReceivedRequests();
    // The earlier attempt was made before either link existed. Exactly one request each shows that
    // it was not held back and sent to them later.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Type(), ToWire(ETransactionType::kSetGlobalOptionsText));
    EXPECT_EQ(ReplyText(received[0].payload, 0), "example.net");
  }
  // The text itself is not kept.
  EXPECT_EQ(Server().GetGlobalOptionsText(), "example.org");
}

TEST_F(CentralServerAdministrationTest, TheNewestVersionIsUnknownWithoutAnUpdateService) {
  CTestAdministrator& admin = LogIn();
  const CTestReply reply = Exchange(admin, ETransactionType::kGetNewestVersion, {});
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetNewestVersionReply));
  // The frame is 88 + 9 + 9 = 106 bytes, so the payload has 40. The checks below read the int32,
  // the byte at 4 and the two empty texts at 6 and 14, each 8 bytes long.
  EXPECT_EQ(reply.payload.size() + 66, 88u + 9 + 9);
  EXPECT_EQ(PayloadInt32(reply.payload, 0), 1);
  EXPECT_EQ(reply.payload.at(4), 0);
  size_t span = 0;
  EXPECT_EQ(ReplyText(reply.payload, 6, &span), "");
  EXPECT_EQ(span, 8u);
  EXPECT_EQ(ReplyText(reply.payload, 14, &span), "");
}

// Two administrators are logged in and a third connection is not. The first half checks what is
// sent and to whom, the second what happens to a session whose connection has closed.
TEST_F(CentralServerAdministrationTest, EveryLoggedInAdministratorReceivesTheNotifications) {
  CTestAdministrator& a = LogIn("admin");
  CTestAdministrator& b = LogIn("viewer");
  CTestAdministrator& outsider = Connect();
  // Delivery has to be stopped before the first notification. If it were running, an integrity
  // report could go out before the next one replaces it, and the counts below would vary.
  CDeliveryWatch watch(Server().GetNotificationManager());

  Server().NotifySystemChanged();
  // Three reports before one tick: the newest values only.
  Server().NotifyIntegrityCheck(3, 0x0000000500000007LL, 1, 10, 1);
  Server().NotifyIntegrityCheck(3, 0x0000000500000007LL, 2, 50, 2);
  Server().NotifyIntegrityCheck(4, 0x0000000600000008LL, 9, 100, 3);
  Server().NotifyBackupCompleted(2, 0x0000000100000002LL);
  // Five calls leave three entries, because the three integrity reports become one even though the
  // last is about another server and database.
  ASSERT_TRUE(watch.DeliverUntil(3));

  for (CTestAdministrator* administrator : {&a, &b}) {
    ASSERT_TRUE(administrator->GetConnection().WaitForReceivedRequests(3));
    const auto received = administrator->GetConnection().GetReceivedRequests();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].Type(), ToWire(ETransactionType::kSystemChangedNotification));
    EXPECT_EQ(received[0].payload.size(), 0u);
    EXPECT_EQ(received[1].Type(), ToWire(ETransactionType::kIntegrityCheckNotification));
    ASSERT_EQ(received[1].payload.size(), 24u);  // a frame of 90 bytes
    // The 64-bit id 0x0000000600000008 arrives low half first, as 8 and then 6. All six values
    // come from the last report, with nothing left of the two before it.
    const int32_t check[] = {4, 8, 6, 9, 100, 3};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(PayloadInt32(received[1].payload, 4 * i), check[i]) << i;
    EXPECT_EQ(received[2].Type(), ToWire(ETransactionType::kBackupCompletedNotification));
    ASSERT_EQ(received[2].payload.size(), 12u);  // 78 bytes
    EXPECT_EQ(PayloadInt32(received[2].payload, 0), 2);
    EXPECT_EQ(PayloadInt32(received[2].payload, 4), 2);
    EXPECT_EQ(PayloadInt32(received[2].payload, 8), 1);
  }
  // Being connected is not enough. The two logged-in administrators have their notifications by
  // now, and this connection has none.
  EXPECT_TRUE(outsider.GetConnection().GetReceivedRequests().empty());

  // A closed connection's account receives nothing; its editing lock is
  // free.
  EXPECT_EQ(Status(b, ETransactionType::kBeginUserInformationEdit, CTestPayload().Text("viewer").Bytes()), 1);
  b.Close();
  CTestAdministrator& probe = Connect();
  // The new log-in succeeds only after b's session has ended, so the lock request and the
  // notification below cannot meet the old session.
  ASSERT_TRUE(LogInOnceFree(probe, "viewer", kViewerPassword));
  EXPECT_EQ(Status(a, ETransactionType::kBeginUserInformationEdit, CTestPayload().Text("admin").Bytes()), 1);
  Server().NotifyBackupCompleted(5, 6);
  // The watch counts from its creation, so this one entry makes four in all. Administrator a has
  // then received four, while probe, which logged in after the first three, gets only this one.
  ASSERT_TRUE(watch.DeliverUntil(4));
  ASSERT_TRUE(a.GetConnection().WaitForReceivedRequests(4));
  ASSERT_TRUE(probe.GetConnection().WaitForReceivedRequests(1));
  EXPECT_EQ(b.GetConnection().GetReceivedRequests().size(), 3u);
}

// Entries must leave the queue even when there is nobody to send them to, or a later log-in would
// be flooded with old news.
TEST_F(CentralServerAdministrationTest, WithNoAdministratorLoggedInTheEntriesAreConsumed) {
  CTestAdministrator& outsider = Connect();
  CDeliveryWatch watch(Server().GetNotificationManager());
  Server().NotifySystemChanged();
  Server().NotifyBackupCompleted(1, 1);
  // The watch counts an entry when it is handed to the sink, so both count as delivered although
  // no administrator receives them.
  ASSERT_TRUE(watch.DeliverUntil(2));
  EXPECT_EQ(Server().GetNotificationManager().GetQueuedCount(), 0u);
  // Something sent later arrives, so nothing earlier was on its way.
  ASSERT_EQ(outsider.LogIn("admin", kAdminPassword), 0);
  Server().NotifySystemChanged();
  ASSERT_TRUE(watch.DeliverUntil(3));
  ASSERT_TRUE(outsider.GetConnection().WaitForReceivedRequests(1));
  const auto received = outsider.GetConnection().GetReceivedRequests();
  // One notification, not three, shows that the two entries from before the log-in were not kept
  // for this connection.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Type(), ToWire(ETransactionType::kSystemChangedNotification));
}

}  // namespace
