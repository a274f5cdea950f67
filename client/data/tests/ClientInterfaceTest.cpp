/*
 * Exercises the client's connection layer: the saved server address and port, the log-in and its
 * failures, how a connection ends, and the blocking of a database after a failed wait. The options
 * tests need no network, as their subclass only records where Connect would go. The others talk to
 * a scripted peer, which is told beforehand how to answer and asked afterwards what arrived.
 * Counters, events and a mutex-guarded list of failures show what the client reported to its
 * owner.
 */
#include "client/data/ClientInterface.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>

#include "ClientPeerFixture.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/DataManager.h"
#include "foundation/PathHelpers.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommSocketEventProcessor.h"
#include "transport/DefaultPorts.h"
#include "transport/TransactionTypes.h"

namespace {

using namespace client_test;  // NOLINT(google-build-using-namespace)

// Records where Connect aims instead of connecting.
class CAimingInterface : public CClientInterface {
 public:
  CCoreString address;
  int32_t port = -1;

 protected:
  // Returning false makes Connect fail, so the options tests expect false there and judge by the
  // address and port kept here. The -1 in port remains if Connect does not get this far.
  [[nodiscard]] bool ConnectSocket(CClientInterfaceSocket& /*socket*/, const CCoreString& target,
                                   int32_t targetPort) override {
    address = target;
    port = targetPort;
    return false;
  }
  [[nodiscard]] CCoreString GetLocalHostName() const override { return "this-host"; }
};

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class ClientOptionsTest : public ::testing::Test {
 protected:
  CTemporaryFolder m_folder{"client-options"};
  // Points the user data folder at the temporary one, which keeps the tests away from the real
  // options file. m_folder has to be declared first, because this initializer reads its path.
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
};

TEST_F(ClientOptionsTest, TheFileLiesInTheUserFolderAndBothSettersSave) {
  const std::string path = std::string(GetUserDataFolder().GetBuffer()) + kClientOptionsFileName;
  {
    CAimingInterface client;
    // Creating a client writes nothing; the file appears with the first setter that stores a
    // value.
    EXPECT_FALSE(FileExists(path));
    ASSERT_TRUE(client.SetServerPort(9001));
    EXPECT_TRUE(FileExists(path));
    ASSERT_TRUE(client.SetServerAddress("127.0.0.1"));
    // An empty address is refused and does not replace the one just saved, as reread shows.
    EXPECT_FALSE(client.SetServerAddress(""));
  }
  // A second object can know these values only from the file.
  CAimingInterface reread;
  EXPECT_TRUE(reread.GetServerAddress() == "127.0.0.1");
  EXPECT_FALSE(reread.Connect());
  EXPECT_EQ(reread.port, 9001);
  EXPECT_TRUE(reread.address == "127.0.0.1");
}

TEST_F(ClientOptionsTest, SettingWhatTheFileHoldsLeavesItAloneAndAChangeIsSaved) {
  const std::string path = std::string(GetUserDataFolder().GetBuffer()) + kClientOptionsFileName;
  // Every save replaces the file, so a new inode tells that it was written.
  const auto inode = [&path] {
    struct stat info {};
    // A missing file gives 0, which is ruled out below before the number serves as a reference.
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
  };
  {
    CAimingInterface client;
    ASSERT_TRUE(client.SetServerAddress("127.0.0.1"));
    ASSERT_TRUE(client.SetServerPort(9003));
  }
  const ino_t written = inode();
  ASSERT_NE(written, ino_t{0});
  {
    CAimingInterface client;
    // Both values equal those on disk, so the setters succeed without a save. Port 9004 and the
    // new address then each cause one.
    ASSERT_TRUE(client.SetServerAddress("127.0.0.1"));
    ASSERT_TRUE(client.SetServerPort(9003));
    EXPECT_EQ(inode(), written);
    ASSERT_TRUE(client.SetServerPort(9004));
    EXPECT_NE(inode(), written);
    const ino_t portSaved = inode();
    ASSERT_TRUE(client.SetServerAddress("127.0.0.2"));
    EXPECT_NE(inode(), portSaved);
  }
  CAimingInterface reread;
  EXPECT_FALSE(reread.Connect());
  EXPECT_EQ(reread.port, 9004);
  EXPECT_TRUE(reread.address == "127.0.0.2");
}

TEST_F(ClientOptionsTest, PortsOutsideTheValidRangeAimAtTheDefaultPort) {
  for (int32_t port : {0, 1, 65535}) {
    SCOPED_TRACE(port);
    CAimingInterface client;
    // The setter accepts each of these values, and the range matters only when connecting. So 1
    // and 65535 are replaced by the default port just like 0.
    ASSERT_TRUE(client.SetServerPort(port));
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(client.port, kDefaultConnectionPointClientPort);
  }
}

TEST_F(ClientOptionsTest, AnEmptyAddressAimsAtThisComputer) {
  CAimingInterface client;
  ASSERT_TRUE(client.SetServerPort(9002));
  EXPECT_FALSE(client.Connect());
  EXPECT_TRUE(client.address == "this-host");
  // The getter also gives the host name in place of the empty setting.
  EXPECT_TRUE(client.GetServerAddress() == "this-host");
}

TEST_F(ClientOptionsTest, AFreshFolderAimsAtTheDefaultPort) {
  CAimingInterface client;
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(client.port, kDefaultConnectionPointClientPort);
  EXPECT_FALSE(client.IsConnected());
}

class ClientLogInTest : public ClientPeerTest {};

TEST_F(ClientLogInTest, ALogInFillsTheIdentityAndTheGlobalOptions) {
  ConnectAndLogIn();
  EXPECT_EQ(m_client->GetUserId(), kUserId);
  EXPECT_TRUE(m_client->IsLoggedInUser(kUserId));
  EXPECT_TRUE(m_client->GetUserName() == "Alice Smith");
  EXPECT_TRUE(m_client->GetConnectionPointServerName() == "CP One");
  const CTestReply logIn = LastRequest(25);
  // The log-in goes out with user -1, as no identity exists yet. Request 100 below carries the new
  // id, so it follows the log-in reply.
  EXPECT_EQ(logIn.DatabaseId(), -1);
  EXPECT_EQ(logIn.UserId(), -1);
  const CGlobalOptions options = Server().GetGlobalOptionsSnapshot();
  EXPECT_TRUE(options.GetRequireUserWorkspaces());
  EXPECT_FALSE(options.GetRequireExplicitLogIn());
  EXPECT_TRUE(options.GetRequireCheckInComments());
  EXPECT_FALSE(options.GetRequireChangeSetAssociation());
  EXPECT_TRUE(options.GetAllowPasswordChange());
  EXPECT_EQ(options.GetDateOrder(), 1);
  EXPECT_TRUE(Server().GetDomainName() == "corp");
  EXPECT_EQ(LastRequest(100).UserId(), kUserId);
  EXPECT_EQ(LastRequest(100).DatabaseId(), -1);
}

TEST_F(ClientLogInTest, EveryFailedLogInGivesItsCodeAndClosesTheConnection) {
  const Bytes cutName = [] {
    Bytes reply = LogInReply(0, kUserId, "Alice Smith", "CP One");
    // Overwrites the length of the first text, which starts after 16 fixed bytes, with more than
    // the payload holds. The rest of the reply stays valid.
    SetFrameInt32(reply.data(), 16, 1000);
    return reply;
  }();
  // Codes 2 and 3 are the server's own and pass through. What the client cannot read as a log-in
  // reply becomes 4: a wrong type, 15 bytes where the fixed part alone needs 16, or a text running
  // past the end.
  const struct {
    const char* name;
    CScriptedAnswer answer;
    int32_t result;
  } cases[] = {
      {"wrong password", {27, LogInReply(2, 0, "", "CP One")}, 2},
      {"central server away", {27, LogInReply(3, -1, "", "CP One")}, 3},
      {"a reply of another type", {26, LogInReply(0, kUserId, "Alice", "CP One")}, 4},
      {"a 27 of 15 bytes", {27, Bytes(15, 0)}, 4},
      {"a name past the payload", {27, cutName}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_peer.Answer(ToWire(ETransactionType::kUserLogIn), c.answer);
    // Each round needs a new connection, because the failed log-in of the round before closed it.
    ASSERT_TRUE(m_client->Connect());
    EXPECT_EQ(m_client->LogIn("alice", "secret"), c.result);
    EXPECT_FALSE(m_client->IsConnected());
    EXPECT_FALSE(m_client->IsLoggedIn());
    EXPECT_EQ(m_client->GetUserId(), -1);
  }
}

TEST_F(ClientLogInTest, NoAnswerGivesFiveAfterTheWait) {
  m_peer.AnswerNothing(ToWire(ETransactionType::kUserLogIn));
  ASSERT_TRUE(m_client->Connect());
  // Silence has its own result, apart from the 4 given for an unreadable reply, but it closes the
  // connection just the same.
  EXPECT_EQ(Stepped([&] { return m_client->LogIn("alice", "secret"); }), kLogInNoAnswer);
  EXPECT_FALSE(m_client->IsConnected());
}

TEST_F(ClientLogInTest, NotConnectedGivesFour) { EXPECT_EQ(m_client->LogIn("alice", "secret"), kLogInFailed); }

TEST_F(ClientLogInTest, ChangePasswordAndLogOut) {
  EXPECT_EQ(m_client->ChangePassword("new"), 0);
  ConnectAndLogIn();
  m_peer.AnswerStatus(ToWire(ETransactionType::kChangePassword), 1);
  EXPECT_EQ(m_client->ChangePassword("new"), 1);
  const CTestReply change = LastRequest(103);
  EXPECT_EQ(change.DatabaseId(), -1);
  EXPECT_EQ(change.UserId(), kUserId);
  EXPECT_EQ(change.Int64At(0), 0);
  // The text starts at offset 8 with its length, 3 for "new".
  EXPECT_EQ(change.Int32At(8), 3);
  EXPECT_TRUE(m_client->Disconnect());
  EXPECT_EQ(LastRequest(28).Int64At(0), kUserId);
  EXPECT_FALSE(m_client->IsConnected());
  // The first Disconnect sent the log-out, request 28, and closed; nothing is left for a second
  // one.
  EXPECT_FALSE(m_client->Disconnect());
}

// Regression: the client stayed logged in after LogOut until the connection
// closed, so the next request still went out as the old user.
TEST_F(ClientLogInTest, AfterALogOutNoRequestGoesOutAsTheOldUser) {
  // The client forgets the user whether the server accepts the log-out or refuses it; only the
  // return value follows the status.
  for (const uint8_t status : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(static_cast<int>(status));
    ConnectAndLogIn();
    m_peer.AnswerStatus(28, status);
    EXPECT_EQ(Server().LogOut(), status != 0);
    EXPECT_FALSE(m_client->IsLoggedIn());
    EXPECT_FALSE(m_client->IsLoggedInUser(kUserId));
    EXPECT_EQ(m_client->GetUserId(), -1);
    EXPECT_TRUE(m_client->IsConnected());
    // The connection is still open, so only the missing user holds the next request back. An
    // unchanged count shows that it was not sent.
    const size_t sent = m_peer.CountRequests(103);
    EXPECT_EQ(m_client->ChangePassword("new"), 0);
    EXPECT_EQ(m_peer.CountRequests(103), sent);
    EXPECT_FALSE(Server().LogOut());
    // The log-out left the connection open; closing it lets the next round start afresh.
    ASSERT_TRUE(Server().Close());
  }
}

class ClientConnectionTest : public ClientPeerTest {};

TEST_F(ClientConnectionTest, TheLastConnectSaysWhetherTheServerWasOfAnotherVersion) {
  EXPECT_EQ(m_client->GetLastConnectResult(), EClientConnectResult::kNone);
  ASSERT_TRUE(m_client->Connect());
  EXPECT_EQ(m_client->GetLastConnectResult(), EClientConnectResult::kConnected);
  // One version off is enough for a refusal, and it is reported differently from a server that
  // cannot be reached, as after Stop below.
  m_peer.SetHandshakeVersion(kCommProtocolVersion + 1);
  EXPECT_FALSE(m_client->Connect());
  EXPECT_FALSE(m_client->IsConnected());
  EXPECT_EQ(m_client->GetLastConnectResult(), EClientConnectResult::kOtherVersion);
  // The close that follows keeps the answer.
  m_client->GetServerInterface().Close();
  EXPECT_EQ(m_client->GetLastConnectResult(), EClientConnectResult::kOtherVersion);
  m_peer.Stop();
  EXPECT_FALSE(m_client->Connect());
  EXPECT_EQ(m_client->GetLastConnectResult(), EClientConnectResult::kNotReached);
}

TEST_F(ClientConnectionTest, AServerCloseIsALossButADisconnectIsNot) {
  ConnectAndLogIn();
  ASSERT_TRUE(m_client->Disconnect());
  EXPECT_EQ(m_client->lost.load(), 0);

  ConnectAndLogIn();
  // The Disconnect above may have set the event already, and a stale signal would end the wait
  // before the server's close arrives.
  m_client->closedEvent.Reset();
  m_peer.CloseConnections();
  ASSERT_TRUE(m_client->closedEvent.Wait(60000));
  EXPECT_EQ(m_client->lost.load(), 1);
  EXPECT_FALSE(m_client->IsLoggedIn());
  EXPECT_EQ(m_client->GetUserId(), -1);
  // The snapshot survives the close.
  EXPECT_TRUE(Server().GetDomainName() == "corp");
  m_client->GetServerInterface().Close();
  // Closing after a loss does not count as another one.
  EXPECT_EQ(m_client->lost.load(), 1);
}

TEST_F(ClientConnectionTest, ANotificationChangesNothingAndOtherRequestsAreNotHandled) {
  ConnectAndLogIn();
  ASSERT_TRUE(m_peer.Notify(ToWire(ETransactionType::kClientNotification), CTestPayload().Int32(1).Bytes()));
  CTestReply reply;
  // A request the client does not handle still gets a reply saying so, and it costs neither the
  // connection nor the log-in.
  ASSERT_TRUE(m_peer.Send(ToWire(ETransactionType::kDatabaseListChangedNotification), -1, -1,
                          CTestPayload().Int32(1).Bytes(), &reply));
  EXPECT_EQ(reply.Type(), kNotHandledReplyType);
  EXPECT_TRUE(m_client->IsLoggedIn());
  EXPECT_EQ(m_client->lost.load(), 0);
}

// A socket whose own address no longer belongs to this computer.
class CMovedSocket : public CClientInterfaceSocket {
 protected:
  [[nodiscard]] bool IsLocalAddress(const CCoreString& /*address*/) const override { return false; }
};

class CIdleInterface : public CClientDataServerInterface {
 public:
  // Closes while this class is still whole. Left to the base destructor, a late loss would no
  // longer reach this override, and lostEvent would already be gone.
  ~CIdleInterface() override { Close(); }
  void OnConnectionLost() override {
    // Counted before the event is set, so the woken test reads the new value.
    ++lost;
    lostEvent.Set();
  }
  std::atomic<int32_t> lost{0};
  CPlatformEvent lostEvent{false, false};

 protected:
  [[nodiscard]] std::unique_ptr<CClientInterfaceSocket> CreateSocket() override {
    return std::make_unique<CMovedSocket>();
  }
};

TEST_F(ClientConnectionTest, AnIdleCloseIsALoss) {
  CIdleInterface client;
  ASSERT_TRUE(client.SetServerAddress("127.0.0.1"));
  ASSERT_TRUE(client.SetServerPort(m_peer.GetPort()));
  ASSERT_TRUE(client.Connect());
  ASSERT_EQ(client.LogIn("alice", "secret"), 0);
  // The quiet time passes on the manual clock; the next idle check closes.
  m_clock.SetTickMs(PlatformTickMs() + CCommSocketEventProcessor::kIdleCheckAfterMs + 2000);
  // Installed only after its tick was moved ahead, so the first look at it already shows the quiet
  // time as over.
  PlatformSetClock(&m_clock);
  const bool lost = client.lostEvent.Wait(60000);
  // Taken out before the ASSERT, which on a failure leaves the test at once and would keep the
  // manual clock installed for whatever runs next.
  PlatformSetClock(nullptr);
  ASSERT_TRUE(lost);
  EXPECT_EQ(client.lost.load(), 1);
  EXPECT_FALSE(client.IsLoggedIn());
}

class ClientBlockingTest : public ClientPeerTest {};

TEST_F(ClientBlockingTest, AFailedWaitBlocksItsDatabaseOnly) {
  ConnectAndLogIn();
  m_peer.AnswerNothing(ToWire(ETransactionType::kGetDatabaseProjectCount));
  EXPECT_EQ(Stepped([&] { return Server().GetDatabaseProjectCount(kDatabase); }), -1);
  EXPECT_TRUE(m_client->IsDatabaseBlocked(kDatabase));
  EXPECT_FALSE(m_client->IsDatabaseBlocked(kDatabase + 1));
  {
    std::lock_guard<std::mutex> guard(m_client->mutex);
    ASSERT_EQ(m_client->failures.size(), 1u);
    EXPECT_EQ(m_client->failures[0].second, kDatabase);
  }
  // Not sent again while blocked; other databases and -1 still go out.
  m_peer.ClearRequests();
  EXPECT_EQ(Server().GetDatabaseProjectCount(kDatabase), -1);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetDatabaseProjectCount)), 0u);
  m_peer.Answer(ToWire(ETransactionType::kGetDatabaseLabelCount),
                {ToWire(ETransactionType::kValueReply), CTestPayload().Int64(12).Bytes()});
  EXPECT_EQ(Server().GetDatabaseLabelCount(kDatabase + 1), 12);
  m_peer.Answer(ToWire(ETransactionType::kListDatabases),
                {ToWire(ETransactionType::kListDatabasesReply), CTestPayload().Int32(1).Int64(kDatabase).Bytes()});
  std::vector<int64_t> ids;
  EXPECT_TRUE(Server().ListDatabases(&ids));
  const CTestReply list = LastRequest(104);
  EXPECT_EQ(list.DatabaseId(), -1);
  EXPECT_EQ(list.payload, Bytes(8, 0));
  m_peer.AnswerStatus(ToWire(ETransactionType::kChangePassword), 1);
  EXPECT_EQ(m_client->ChangePassword("x"), 1);
  m_client->GetServerInterface().ClearBlockedDatabases();
  EXPECT_FALSE(m_client->IsDatabaseBlocked(kDatabase));
  m_peer.Answer(ToWire(ETransactionType::kGetDatabaseProjectCount),
                {ToWire(ETransactionType::kValueReply), CTestPayload().Int64(3).Bytes()});
  EXPECT_EQ(Server().GetDatabaseProjectCount(kDatabase), 3);
  // Requests were cleared after the first failure, so this 1 is the last call alone; the blocked
  // call added nothing.
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetDatabaseProjectCount)), 1u);
}

// Regression: one request answered "not handled" blocked its database for
// good, so every later request about it failed without being sent.
TEST_F(ClientBlockingTest, AReplySixFailsOnlyItsRequest) {
  ConnectAndLogIn();
  m_peer.Answer(168, {kNotHandledReplyType, CTestPayload().Int32(0).Bytes(), false});
  EXPECT_EQ(Server().GetDatabaseProjectCount(kDatabase), -1);
  EXPECT_FALSE(m_client->IsDatabaseBlocked(kDatabase));
  {
    std::lock_guard<std::mutex> guard(m_client->mutex);
    ASSERT_EQ(m_client->failures.size(), 1u);
    // The failure is still reported to the owner, with 0 and the database, although nothing gets
    // blocked.
    EXPECT_EQ(m_client->failures[0], std::make_pair(0, kDatabase));
  }
  m_peer.Answer(169, {8, CTestPayload().Int64(12).Bytes()});
  EXPECT_EQ(Server().GetDatabaseLabelCount(kDatabase), 12);
  // Fails again, but the count of 2 proves that it was sent both times.
  EXPECT_EQ(Server().GetDatabaseProjectCount(kDatabase), -1);
  EXPECT_EQ(m_peer.CountRequests(168), 2u);
}

TEST_F(ClientBlockingTest, AWaitThatTheOwnerEndsFailsAndBlocks) {
  ConnectAndLogIn();
  m_peer.AnswerNothing(ToWire(ETransactionType::kGetDatabaseFileCount));
  EXPECT_EQ(Stepped([&] { return Server().GetDatabaseFileCount(kDatabase); }), -1);
  EXPECT_TRUE(m_client->IsDatabaseBlocked(kDatabase));
  EXPECT_EQ(m_client->waitTicks.load(), 1);
  std::lock_guard<std::mutex> guard(m_client->mutex);
  ASSERT_EQ(m_client->failures.size(), 1u);
  EXPECT_EQ(m_client->failures[0], std::make_pair(0, kDatabase));
}

TEST_F(ClientBlockingTest, AConnectionThatDiesDuringAWaitFailsTheRequest) {
  ConnectAndLogIn();
  m_peer.AnswerNothing(ToWire(ETransactionType::kGetDatabaseCheckedOutFileCount));
  // The request below blocks this thread, so another one closes the connection, and only once
  // request 171 has arrived. Closing earlier would make the send fail instead of the wait.
  std::thread closer([&] {
    if (m_peer.WaitForRequests(171, 1)) m_peer.CloseConnections();
  });
  EXPECT_EQ(Server().GetDatabaseCheckedOutFileCount(kDatabase), -1);
  // Needed before closer goes out of scope, as destroying a joinable std::thread ends the program.
  closer.join();
  std::lock_guard<std::mutex> guard(m_client->mutex);
  ASSERT_EQ(m_client->failures.size(), 1u);
  EXPECT_EQ(m_client->failures[0], std::make_pair(0, kDatabase));
}

TEST_F(ClientBlockingTest, TheSetSurvivesACloseAndBlocksAfterTheNextLogIn) {
  ConnectAndLogIn();
  m_peer.AnswerNothing(ToWire(ETransactionType::kGetDatabaseProjectCount));
  EXPECT_EQ(Stepped([&] { return Server().GetDatabaseProjectCount(kDatabase); }), -1);
  ASSERT_TRUE(m_client->Disconnect());
  ConnectAndLogIn();
  // A new log-in does not lift the block; ClearBlockedDatabases does, as the first test of this
  // group shows.
  EXPECT_TRUE(m_client->IsDatabaseBlocked(kDatabase));
}

}  // namespace
