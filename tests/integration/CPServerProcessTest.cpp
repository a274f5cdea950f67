// QVCPServer as an operator runs it, beside the data server and the central
// server of its installation (CTestServerSide) or beside a scripted central
// server (CScriptedCentralServer): its start and stop, its central link,
// and what its clients may and may not do.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cpserver/CPServerOptions.h"
#include "cpserver/CPServerServiceTables.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "foundation/CoreString.h"
#include "integration/ScriptedCentralServer.h"
#include "integration/TestClient.h"
#include "integration/TestConnection.h"
#include "integration/TestPayloadText.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "support/HashCollision.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace {

// Comments and trace texts below call messages by their wire numbers: 7 is kStatusReply, 9
// kConnectionPointLogIn, 10 its reply, 28 kUserLogOut, 65 kCheckConnectionPointUninstaller, 67
// kSetConnectionPointName, 68 kDisconnectUser and 100 kGetGlobalOptions.
constexpr int32_t kStatusReplyType = ToWire(ETransactionType::kStatusReply);
constexpr int32_t kNotHandledReplyType = ToWire(ETransactionType::kTransactionNotHandledReply);
constexpr int32_t kGlobalOptionsReplyType = ToWire(ETransactionType::kGetGlobalOptionsReply);

// A socket listening on a free port of 127.0.0.1 for its life.
struct HeldPort {
  // The checks are EXPECT because gtest's fatal assertions cannot be used in a constructor.
  HeldPort() {
    constexpr uint32_t kLoopback = 0x7F000001;
    EXPECT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &socket), kSocketErrorNone);
    // Port 0 lets the system pick a free port, so the number is known only after the bind and
    // Port() asks the socket for it.
    EXPECT_EQ(socket.Bind(PlatformIPv4SocketAddress{kLoopback, 0}), kSocketErrorNone);
    EXPECT_EQ(socket.Listen(), kSocketErrorNone);
  }
  [[nodiscard]] int32_t Port() const { return socket.GetLocalPort(); }
  CPlatformSocket socket;
};

// The status byte of a reply 7; -1 for any other reply.
int32_t StatusOf(const CTestReply& reply) {
  // A status byte is 0 to 255, so -1 cannot be mistaken for one. A reply 7 without payload gives
  // -1 too.
  return reply.Type() == kStatusReplyType && !reply.payload.empty() ? reply.payload[0] : -1;
}

// gtest builds a new fixture for each test, so each test has its own CTestServerSide and starts
// just the servers it names; a Start() without arguments starts the whole installation.
class CPServerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem(); }

  // A client connected to the connection point server.
  std::unique_ptr<CTestClient> Connect() {
    auto client = std::make_unique<CTestClient>();
    // A failed connect is recorded but the client is still returned, never null, so callers may
    // use the result without a check.
    EXPECT_TRUE(client->Connect(m_side.GetClientPort()));
    return client;
  }
  // A client logged in as name; its log-in's result must be 0.
  std::unique_ptr<CTestClient> LogIn(const std::string& name, const std::string& password) {
    std::unique_ptr<CTestClient> client = Connect();
    const CTestLogIn logIn = client->LogIn(name, password);
    // EXPECT because ASSERT needs a function that returns void. After a failed log-in the test
    // goes on with a client that has no session, and its later checks fail as well.
    EXPECT_EQ(logIn.result, 0) << name;
    return client;
  }
  // The session is alive: its 100 is forwarded and answered.
  static bool HasSession(CTestClient& client) {
    CTestReply reply;
    // Both parts are needed: a client without a session does get an answer to its 100, but of the
    // not-handled type. The answer also needs a working central link, so this checks more than an
    // open connection.
    return client.GetGlobalOptions(&reply) && reply.Type() == kGlobalOptionsReplyType;
  }
  // Every server stops with status 0 and its stopped event last, and no
  // log holds an error.
  void ExpectCleanStop() {
    // The servers stop first and the logs are read afterwards, so that errors logged during the
    // shutdown count too.
    EXPECT_TRUE(m_side.Stop()) << m_side.GetProblem();
    const std::vector<std::string> errors = m_side.GetErrorEvents();
    // The streamed front() is evaluated only when the expectation fails, and then the list has at
    // least one entry.
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  std::vector<uint32_t> CPEvents() { return m_side.GetEvents(ETestServer::kConnectionPoint); }
  std::string CPOption(int32_t id) {
    // The options are read afresh from the server's own file, so the result is what is stored on
    // disk, not what a running server holds in memory.
    CCPServerOptions options;
    options.SetFilePath(CCoreString((m_side.GetDataFolder(ETestServer::kConnectionPoint) + "QVCPServer.cfg").c_str()));
    (void)options.Load();
    options.SelectUser(CCoreString(kCPServerOptionsSection));
    return options.GetText(id);
  }

  // As a member of the base class it exists before the members of derived fixtures and outlives
  // them; the scripted fixture takes the link secret from it while its own members are being
  // built.
  CTestServerSide m_side;
};

TEST_F(CPServerProcessTest, RunsAsAChildProcessAndStopsOnSigterm) {
  ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  const std::vector<std::string>& lines = m_side.GetProcess(ETestServer::kConnectionPoint).GetLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "QVCPServer listening on 127.0.0.1:" + std::to_string(m_side.GetClientPort())),
            lines.end());
  EXPECT_EQ(m_side.Stop(ETestServer::kConnectionPoint), 0);
  // The whole list is compared, so a failed first attempt at the central link would show here as
  // an additional event.
  EXPECT_EQ(CPEvents(), (std::vector<uint32_t>{kCPServerEventStarted, kCPServerEventStopped}));
  ExpectCleanStop();
}

TEST_F(CPServerProcessTest, StopsNormallyWhileTheCentralServerIsDownAndItsClientsGetResult3) {
  ASSERT_NE(m_side.AddUser("erin", "Erin", "erin-password"), -1) << m_side.GetProblem();
  ASSERT_TRUE(m_side.Start({ETestServer::kCentral})) << m_side.GetProblem();
  // The central server is gone before the connection point server starts, so the first attempt at
  // the link must fail. That failure comes before the started event in the list expected below: a
  // missing central server does not keep the server from starting.
  ASSERT_EQ(m_side.Stop(ETestServer::kCentral), 0);
  ASSERT_TRUE(m_side.Start({ETestServer::kConnectionPoint})) << m_side.GetProblem();

  const std::unique_ptr<CTestClient> client = Connect();
  // Name and password are right, so result 3 tells of the link and not of the user. The user id is
  // -1 here, where a wrong password gives result 2 and id 0.
  const CTestLogIn logIn = client->LogIn("erin", "erin-password");
  EXPECT_EQ(logIn.result, 3);
  EXPECT_EQ(logIn.userId, -1);
  CTestReply reply;
  // A request without a session is answered as not handled; it is not left waiting for the absent
  // central server.
  ASSERT_TRUE(client->GetGlobalOptions(&reply));
  EXPECT_EQ(reply.Type(), kNotHandledReplyType);

  EXPECT_EQ(m_side.Stop(ETestServer::kConnectionPoint), 0);
  EXPECT_EQ(CPEvents(), (std::vector<uint32_t>{kCPServerEventCentralServerFailed, kCPServerEventStarted,
                                               kCPServerEventStopped}));
}

TEST_F(CPServerProcessTest, ACentralAddressWithoutPortIsNotTried) {
  ASSERT_NE(m_side.AddUser("erin", "Erin", "erin-password"), -1) << m_side.GetProblem();
  ASSERT_TRUE(m_side.SetCPServerOption(kCPOptionCentralServer, "127.0.0.1"));
  // All servers run, the central one included, so the missing port is the only reason left for the
  // log-in's result 3.
  ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  // Not logged in at the central server that runs.
  EXPECT_EQ(Connect()->LogIn("erin", "erin-password").result, 3);
  EXPECT_EQ(m_side.Stop(ETestServer::kConnectionPoint), 0);
  const std::vector<uint32_t> events = CPEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), kCPServerEventCentralServerFailed);
  // The address is still stored as it was set: the server has not completed or replaced it.
  EXPECT_EQ(CPOption(kCPOptionCentralServer), "127.0.0.1");
}

TEST_F(CPServerProcessTest, AClientPortHeldByAnotherProgramEndsTheStartWithStatus2) {
  // The socket must live until the end of the test, so that the port is still taken when the
  // server tries to listen on it.
  const HeldPort held;
  ASSERT_TRUE(m_side.SetClientPort(held.Port()));
  EXPECT_FALSE(m_side.Start({ETestServer::kConnectionPoint}));
  EXPECT_EQ(m_side.GetLastExitStatus(ETestServer::kConnectionPoint), 2);
  const std::vector<uint32_t> events = CPEvents();
  ASSERT_FALSE(events.empty());
  // Only the last event is compared. No central server runs in this test, so events about the link
  // may stand before it.
  EXPECT_EQ(events.back(), kCPServerEventClientSocketFailed);
}

TEST_F(CPServerProcessTest, TheClientFormOfTheLogInAnswersEachOutcome) {
  const int64_t dave = m_side.AddUser("dave", "Dave Example", "dave-password");
  ASSERT_NE(dave, -1) << m_side.GetProblem();
  ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  {
    SCOPED_TRACE("right password");
    const std::unique_ptr<CTestClient> client = Connect();
    const CTestLogIn logIn = client->LogIn("dave", "dave-password");
    EXPECT_EQ(logIn.result, 0);
    EXPECT_EQ(logIn.userId, dave);
    EXPECT_EQ(logIn.reply.Int32At(12), 0);
    EXPECT_EQ(logIn.fullName, "Dave Example");
    EXPECT_EQ(logIn.serverName, CTestServerSide::kCPServerName);
    SCOPED_TRACE("a second log-in on the same connection");
    // The credentials are right, so result 4 is the refusal of a second log-in on one connection.
    // The session already there must survive it, which the next check shows.
    const CTestLogIn again = client->LogIn("dave", "dave-password");
    EXPECT_EQ(again.result, 4);
    EXPECT_TRUE(HasSession(*client));
  }
  {
    SCOPED_TRACE("wrong password");
    // The temporary client lives until the end of this statement, so its connection does not reach
    // into the next block.
    const CTestLogIn logIn = Connect()->LogIn("dave", "not-daves");
    EXPECT_EQ(logIn.result, 2);
    EXPECT_EQ(logIn.userId, 0);
    EXPECT_EQ(logIn.fullName, "");
  }
  {
    SCOPED_TRACE("empty name");
    // An empty name gets result 4, the same as a malformed log-in, and not the 2 of a wrong
    // password.
    EXPECT_EQ(Connect()->LogIn("", "dave-password").result, 4);
  }
  ExpectCleanStop();
}

TEST_F(CPServerProcessTest, ASecondLogInUnderTheSameNameReplacesTheSessionOnlyWithTheRightPassword) {
  const int64_t alice = m_side.AddUser("alice", "Alice", "alice-password");
  ASSERT_NE(alice, -1) << m_side.GetProblem();
  // The second connection point server is registered before the start, so that the central server
  // knows its name when the test logs in under it below.
  const int32_t otherId = m_side.RegisterCPServer("Other Connection Point Server");
  ASSERT_NE(otherId, -1) << m_side.GetProblem();
  ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();

  const std::unique_ptr<CTestClient> first = LogIn("alice", "alice-password");
  const std::unique_ptr<CTestClient> second = Connect();
  // Fault caught: the session of a name was closed before the central
  // server had checked the new password.
  EXPECT_EQ(second->LogIn("ALICE", "wrong-password").result, 2);
  EXPECT_TRUE(HasSession(*first));
  // The name differs from the first log-in in case only and still replaces that session, so
  // sessions are matched without regard to case. The first connection is closed, the second takes
  // over.
  EXPECT_EQ(second->LogIn("ALICE", "alice-password").result, 0);
  EXPECT_TRUE(first->WaitForClosed());
  EXPECT_TRUE(HasSession(*second));

  // The central server still has alice logged in through this server:
  // another connection point server cannot log her in.
  CTestConnection other(ETestSocketKind::kCentralLink);
  ASSERT_TRUE(other.Connect(m_side.GetCentralCPPort()));
  const std::string name = "Other Connection Point Server";
  // The request is made with this installation's link secret and the current system time. Its
  // challenge, send time and mac must go into the 9 in the order used below, after the name.
  const CCommLinkProofRequest proof = CCommLinkProof::MakeRequest(
      m_side.GetLinkSecret(), "cp-central", name, PlatformGetClock().GetSystemFileTime());
  CTestReply reply;
  ASSERT_TRUE(other.Exchange(
      9, -1, -1, CTestPayload().Text(name).Text(proof.challenge).Text(proof.sendTime).Text(proof.mac).Bytes(),
      &reply));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kConnectionPointLogInReply));
  ASSERT_EQ(reply.Int32At(0), 0);
  EXPECT_EQ(reply.Int32At(4), otherId);
  ASSERT_TRUE(other.Exchange(ToWire(ETransactionType::kUserLogIn), -1, -1,
                             CTestPayload().Int32(otherId).Text("alice").Text("alice-password").Bytes(), &reply));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kUserLogInCentralReply));
  // The password is right, so result 1 instead of 0 can only come from the session held through
  // the first server. Had the replacement above logged the user out centrally, this log-in would
  // have succeeded.
  EXPECT_EQ(reply.Int32At(0), 1);
  other.Close();
  ExpectCleanStop();
}

TEST_F(CPServerProcessTest, AClientActsOnlyForItsOwnUserAndNeverWithTheServersTypes) {
  const int64_t alice = m_side.AddUser("alice", "Alice", "alice-password");
  const int64_t bob = m_side.AddUser("bob", "Bob", "bob-password");
  ASSERT_NE(bob, -1) << m_side.GetProblem();
  ASSERT_NE(m_side.AddDatabase("First", ETestDatabase::kEmpty), -1) << m_side.GetProblem();
  ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  const std::unique_ptr<CTestClient> aliceClient = LogIn("alice", "alice-password");
  const std::unique_ptr<CTestClient> bobClient = LogIn("bob", "bob-password");

  // The log-out names bob's id but comes over alice's connection: status 0, and bob's session goes
  // on.
  EXPECT_EQ(aliceClient->LogOut(bob), 0);
  EXPECT_TRUE(HasSession(*bobClient));

  // The header now claims bob's id while the session belongs to alice. The password change must
  // fail, and the log-in with the new password below confirms that it was not carried out.
  aliceClient->SetHeaderUserId(bob);
  EXPECT_EQ(aliceClient->ChangePassword("changed-by-alice"), 0);
  // Her own id goes back into the header, so that the requests below are refused for their type
  // and not for a wrong user.
  aliceClient->SetHeaderUserId(alice);
  EXPECT_EQ(Connect()->LogIn("bob", "changed-by-alice").result, 2);
  EXPECT_TRUE(HasSession(*bobClient));

  for (const int32_t type : {73, 76, 11, 39, 41, 99, 267}) {
    SCOPED_TRACE(type);
    CTestReply reply;
    ASSERT_TRUE(aliceClient->Send(type, -1, CTestPayload().Int32(0).Int32(0).Int64(0).Bytes(), &reply));
    EXPECT_EQ(reply.Type(), kNotHandledReplyType);
  }
  std::vector<int64_t> databases;
  // A permitted request still succeeds after the refused ones, so a refusal costs the client
  // neither its connection nor its session.
  EXPECT_TRUE(aliceClient->ListDatabases(&databases));
  EXPECT_TRUE(HasSession(*aliceClient));
  EXPECT_TRUE(HasSession(*bobClient));
  ExpectCleanStop();
}

TEST_F(CPServerProcessTest, TwoNamesWithOneHashKeepTwoSessions) {
  // '0' to '?': no case mapping changes them.
  const auto names = FindTextsWithOneHash('0', 24, 4);
  ASSERT_TRUE(names.has_value());
  ASSERT_NE(names->first, names->second);
  // The collision is checked with the string class's own hash. Without it the test would pass and
  // show nothing about names that share a hash.
  ASSERT_EQ(CCoreString(names->first.c_str()).GetHash(), CCoreString(names->second.c_str()).GetHash());
  ASSERT_NE(m_side.AddUser(names->first, "First", "first-password"), -1) << m_side.GetProblem();
  ASSERT_NE(m_side.AddUser(names->second, "Second", "second-password"), -1) << m_side.GetProblem();
  ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  const std::unique_ptr<CTestClient> first = LogIn(names->first, "first-password");
  // A log-in under the same name would close the first session. If sessions were told apart by
  // hash alone, this one would do so, and the checks below would fail.
  const std::unique_ptr<CTestClient> second = LogIn(names->second, "second-password");
  EXPECT_TRUE(HasSession(*first));
  EXPECT_TRUE(HasSession(*second));
  EXPECT_TRUE(first->IsConnected());
  ExpectCleanStop();
}

TEST_F(CPServerProcessTest, MalformedRequestsGetTheirFailureAnswerAndTheListenerGoesOn) {
  ASSERT_NE(m_side.AddUser("alice", "Alice", "alice-password"), -1) << m_side.GetProblem();
  ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  struct Row {
    const char* what;
    int32_t type;
    std::vector<uint8_t> payload;
    int32_t replyType;  // 0: nothing is expected
    int32_t result;     // 27's result or 7's status
  };
  // Each payload is either too short for its fields or announces a text longer than what follows.
  // In the second row the length says 1000, but only two bytes come after it. A 25 is answered by
  // 27 with result 4, the others by 7 with status 0.
  const Row rows[] = {
      {"25 of 4 bytes", 25, CTestPayload().Int32(0).Bytes(), 27, 4},
      {"25 with a name past the payload", 25, CTestPayload().Int32(0).Int32(1000).Byte(0).Byte('a').Bytes(), 27, 4},
      {"28 of 4 bytes", 28, CTestPayload().Int32(0).Bytes(), 7, 0},
      {"103 without text at 8", 103, CTestPayload().Int64(0).Bytes(), 7, 0},
      {"103 with a text past the end", 103, CTestPayload().Int64(0).Int32(1000).Byte(0).Byte('x').Bytes(), 7, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The malformed request comes on a logged-in connection for its own
    // user, so that only its form is wrong.
    const std::unique_ptr<CTestClient> client = LogIn("alice", "alice-password");
    CTestReply reply;
    ASSERT_TRUE(client->Send(row.type, -1, row.payload, &reply));
    ASSERT_EQ(reply.Type(), row.replyType);
    // The result is a 32-bit number at the start of a 27 but a single byte in a 7, so the row's
    // reply type decides how it is read.
    EXPECT_EQ(row.replyType == 27 ? reply.Int32At(0) : StatusOf(reply), row.result);
    // The password is what it was: the 103 went nowhere.
    EXPECT_EQ(Connect()->LogIn("alice", "alice-password").result, 0);
  }
  {
    SCOPED_TRACE("a request with the reply flag set");
    const std::unique_ptr<CTestClient> client = LogIn("alice", "alice-password");
    // The frame is built by hand to set the reply flag on a request. Version, lengths and user id
    // are filled in properly, with four zero bytes as payload, so that the flag is the only thing
    // out of order.
    std::vector<uint8_t> frame(kCommFrameHeaderSize + 4, 0);
    SetFrameType(frame.data(), ETransactionType::kGetGlobalOptions);
    SetFrameInt32(frame.data(), kFrameOffsetVersion, kCommProtocolVersion);
    SetFrameInt32(frame.data(), kFrameOffsetPlainLength, 4);
    SetFrameInt32(frame.data(), kFrameOffsetCarriedLength, 4);
    SetFrameInt64(frame.data(), kFrameOffsetTransactionId, 77);
    SetFrameInt64(frame.data(), kFrameOffsetDatabaseId, -1);
    SetFrameInt64(frame.data(), kFrameOffsetUserId, client->GetUserId());
    SetFrameInt32(frame.data(), kFrameOffsetSequence, -1);
    SetFrameInt32(frame.data(), kFrameOffsetAcknowledgement, -1);
    frame[kFrameOffsetReply] = 1;
    ASSERT_TRUE(client->GetConnection().SendRawRequest(frame));
    // No answer to the raw frame is expected. A normal request on the same connection must still
    // be answered, so the flagged frame has neither blocked the connection nor ended the session.
    EXPECT_TRUE(HasSession(*client));
    EXPECT_EQ(Connect()->LogIn("alice", "alice-password").result, 0);
  }
  ExpectCleanStop();
}

// --- against a scripted central server ------------------------------------------------------

class CPServerScriptedCentralTest : public CPServerProcessTest {
 protected:
  // The scripted server runs and its address is in the options before any test starts the
  // connection point server. The ids 71 and 72 are the ones the tests look for in replies and
  // requests.
  void SetUp() override {
    CPServerProcessTest::SetUp();
    m_central.AddUser("alice", "alice-password", 71, "Alice");
    m_central.AddUser("bob", "bob-password", 72, "Bob");
    ASSERT_TRUE(m_central.Start());
    ASSERT_TRUE(m_side.SetCPServerOption(kCPOptionCentralServer, m_central.GetAddress()));
  }
  // Starts the connection point server and waits for its 9.
  void StartCPServer() {
    ASSERT_TRUE(m_side.Start({ETestServer::kConnectionPoint})) << m_side.GetProblem();
    // The wait ends when the 9 has arrived at the scripted server, so tests may read that request
    // from the record right afterwards.
    ASSERT_TRUE(m_central.GetPeer().WaitForRequests(9, 1));
  }
  CScriptedPeer& Central() { return m_central.GetPeer(); }

  // Built with the installation's own link secret, so its proofs are the right ones unless a test
  // changes them with SetProof.
  CScriptedCentralServer m_central{m_side.GetLinkSecret()};
};

TEST_F(CPServerScriptedCentralTest, TheLinkLogsInWithItsProofAndUsesTheIdOfReply10) {
  StartCPServer();
  const std::vector<CScriptedRequest> logIns = Central().GetRequests(ToWire(ETransactionType::kConnectionPointLogIn));
  size_t offset = 0;
  std::string name;
  ASSERT_TRUE(ReadPayloadText(logIns.at(0).frame.payload, &offset, &name));
  EXPECT_EQ(name, CTestServerSide::kCPServerName);

  const std::unique_ptr<CTestClient> client = LogIn("alice", "alice-password");
  EXPECT_EQ(client->GetUserId(), 71);
  const std::vector<CScriptedRequest> userLogIns = Central().GetRequests(ToWire(ETransactionType::kUserLogIn));
  ASSERT_EQ(userLogIns.size(), 1U);
  // The client does not know this id. The connection point server puts the id it got in reply 10
  // at the front of the log-in it passes on.
  EXPECT_EQ(userLogIns[0].frame.Int32At(0), CScriptedCentralServer::kConnectionPointId);
  EXPECT_EQ(m_side.Stop(ETestServer::kConnectionPoint), 0);
  EXPECT_EQ(CPEvents(), (std::vector<uint32_t>{kCPServerEventStarted, kCPServerEventStopped}));
}

TEST_F(CPServerScriptedCentralTest, AWrongOrMissingProofOfTheCentralServerClosesTheLink) {
  for (const EScriptedProof proof : {EScriptedProof::kWrong, EScriptedProof::kNone}) {
    SCOPED_TRACE(static_cast<int32_t>(proof));
    m_central.SetProof(proof);
    // The record is emptied for each proof, so that StartCPServer waits for the 9 of this start
    // and is not satisfied by the one before.
    Central().ClearRequests();
    const size_t made = Central().GetConnectionsMade();
    StartCPServer();
    // The order of the two waits matters: before the link is tried there is no connection either,
    // so waiting only for its absence could succeed too early.
    ASSERT_TRUE(Central().WaitForConnectionsMade(made + 1));
    EXPECT_TRUE(Central().WaitForNoConnection());
    EXPECT_EQ(Connect()->LogIn("alice", "alice-password").result, 3);
    // The client's log-in was answered with 3 by the connection point server alone; the user's
    // password never went to a central server that had not proved itself.
    EXPECT_EQ(Central().CountRequests(ToWire(ETransactionType::kUserLogIn)), 0U);
    EXPECT_EQ(m_side.Stop(ETestServer::kConnectionPoint), 0);
    const std::vector<uint32_t> events = CPEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), kCPServerEventCentralServerFailed);
  }
}

TEST_F(CPServerScriptedCentralTest, AClientWhoseConnectionDropsIsLoggedOutCentrally) {
  StartCPServer();
  std::unique_ptr<CTestClient> client = LogIn("alice", "alice-password");
  client->Close();
  // The client sent no log-out, so this 28 is the connection point server's own. It carries the
  // user id at offset 0 and the server's id at offset 8.
  ASSERT_TRUE(Central().WaitForRequests(28, 1));
  EXPECT_EQ(Central().GetRequests(ToWire(ETransactionType::kUserLogOut)).at(0).frame.Int64At(0), 71);
  EXPECT_EQ(Central().GetRequests(ToWire(ETransactionType::kUserLogOut)).at(0).frame.Int32At(8),
            CScriptedCentralServer::kConnectionPointId);
  // The record went with it: a new log-in of that name closes nothing.
  const std::unique_ptr<CTestClient> again = LogIn("alice", "alice-password");
  EXPECT_TRUE(HasSession(*again));
}

TEST_F(CPServerScriptedCentralTest, TheCentralServersRequestsRenameTheServerAndThrowUsersOut) {
  StartCPServer();
  const std::unique_ptr<CTestClient> alice = LogIn("alice", "alice-password");
  CTestReply reply;
  {
    SCOPED_TRACE("68 for a user not logged in here");
    ASSERT_TRUE(
        Central().Send(ToWire(ETransactionType::kDisconnectUser), -1, -1, CTestPayload().Int64(72).Bytes(), &reply));
    // User 72 exists at the central server but has no session here, so the request is answered
    // with status 0.
    EXPECT_EQ(StatusOf(reply), 0);
  }
  {
    SCOPED_TRACE("68 for alice");
    ASSERT_TRUE(
        Central().Send(ToWire(ETransactionType::kDisconnectUser), -1, -1, CTestPayload().Int64(71).Bytes(), &reply));
    EXPECT_EQ(StatusOf(reply), 1);
    EXPECT_TRUE(alice->WaitForClosed());
    // A request after the close: any 28 of the removal would have come
    // before it.
    const std::unique_ptr<CTestClient> bob = LogIn("bob", "bob-password");
    EXPECT_TRUE(HasSession(*bob));
    // The central server asked for this removal itself, so it gets no 28 back, unlike when a
    // client's connection drops.
    EXPECT_EQ(Central().CountRequests(ToWire(ETransactionType::kUserLogOut)), 0U);
  }
  {
    // The build puts the uninstaller beside the program (its absence is
    // the in-process tests' case).
    SCOPED_TRACE("65: the uninstaller beside the program");
    const std::string program = CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint);
    // The cut keeps the slash: "/a/b/prog" gives "/a/b/". For a path without a slash, rfind
    // returns npos, and npos + 1 wraps to 0, which leaves the bare file name.
    const std::string uninstaller = program.substr(0, program.rfind('/') + 1) + kCPServerUninstallerName;
    // Checked on its own first, so that an uninstaller missing from the build is reported as such
    // and not as a wrong answer to the 65.
    ASSERT_EQ(::access(uninstaller.c_str(), X_OK), 0) << uninstaller;
    ASSERT_TRUE(Central().Send(ToWire(ETransactionType::kCheckConnectionPointUninstaller), -1, -1, {}, &reply));
    EXPECT_EQ(StatusOf(reply), 1);
  }
  {
    SCOPED_TRACE("67");
    ASSERT_TRUE(Central().Send(ToWire(ETransactionType::kSetConnectionPointName), -1, -1,
                               CTestPayload().Text("").Bytes(), &reply));
    // An empty name is refused with status 0; the valid one after it is accepted on the same link.
    EXPECT_EQ(StatusOf(reply), 0);
    ASSERT_TRUE(Central().Send(ToWire(ETransactionType::kSetConnectionPointName), -1, -1,
                               CTestPayload().Text("Renamed Server").Bytes(), &reply));
    EXPECT_EQ(StatusOf(reply), 1);
  }
  EXPECT_EQ(m_side.Stop(ETestServer::kConnectionPoint), 0);
  // Read after the server has stopped: the new name is in its options file and not only in the
  // memory of the process that took the 67.
  EXPECT_EQ(CPOption(kCPOptionServerName), "Renamed Server");
}

}  // namespace
