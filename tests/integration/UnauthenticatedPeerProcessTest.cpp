// The three server programs of one installation (CTestServerSide) against
// peers that never log in, on all four ports: the connection point
// server's client port, the central server's connection point and
// administrator ports, and the data server's link port. What such a peer
// may send (the handshake and the port's log-in), what every other request
// gets (reply 6, and nothing changes), how long a half-sent frame or an
// idle connection is kept, how many one address may hold, and how much
// memory a header claiming a gibibyte makes a server take.
//
// Strangers speak raw bytes (CStranger): plain frames with the encrypt
// flag clear, which every port takes as they are, and a handshake request
// with the digest of an empty connection name.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "integration/TestAdministrator.h"
#include "integration/TestClient.h"
#include "integration/TestConnection.h"
#include "integration/TestServerSide.h"
#include "platform/ResourceLimits.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr int32_t kNotHandledReplyType = 6;
// A safety net for a server that has failed, never a measure.
constexpr uint32_t kBoundMs = 120000;
constexpr int32_t kGibibyte = 1 << 30;
// The most idle strangers a test opens on one port.
constexpr int32_t kStrangerLimit = 2000;

// One of the four ports, with its log-in and the answer a stranger's empty
// log-in gets: reply type, and the result at resultOffset.
struct Port {
  const char* name;
  ETestServer server;
  ETestSocketKind kind;
  int32_t logInType;
  int32_t replyType;
  int32_t resultOffset;
  int32_t refusedResult;
  // The listener's bounds (its RequireLogIn).
  int32_t maxNotLoggedIn;
};

const Port kPorts[] = {
    {"client port", ETestServer::kConnectionPoint, ETestSocketKind::kClient, 25, 27, 0, 4, 256},
    {"central connection point port", ETestServer::kCentral, ETestSocketKind::kCentralLink, 9, 10, 0, 1, 8},
    {"central administrator port", ETestServer::kCentral, ETestSocketKind::kAdministrator, 23, 24, 2, 2, 16},
    {"data server link port", ETestServer::kData, ETestSocketKind::kCentralLink, 11, 12, 0, 1, 8},
};

// A raw TCP connection of a test to a server on 127.0.0.1, from a chosen
// loopback address. Every wait is bounded and ends early with the event.
class CStranger {
 public:
  CStranger() = default;
  ~CStranger() { Close(); }
  CStranger(const CStranger&) = delete;
  CStranger& operator=(const CStranger&) = delete;

  [[nodiscard]] bool Connect(int32_t port, const char* from = "127.0.0.1") {
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    (void)::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
           ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
  }
  // False once the server has closed the connection.
  [[nodiscard]] bool Send(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
      const ssize_t wrote = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      sent += static_cast<size_t>(wrote);
    }
    return m_fd >= 0;
  }
  // Reads what comes until count bytes have come in all (true) or the
  // connection closed or waitMs passed without a byte (false).
  [[nodiscard]] bool Receive(size_t count, uint32_t waitMs = kBoundMs) {
    while (m_received < count) {
      if (!ReadOnce(waitMs)) return false;
    }
    return true;
  }
  // True once the server closed the connection, reading and dropping what
  // it sent before; false when it is still open after waitMs.
  [[nodiscard]] bool WaitForClose(uint32_t waitMs = kBoundMs) {
    while (!m_closed) {
      if (!ReadOnce(waitMs) && !m_closed) return false;
    }
    return true;
  }
  [[nodiscard]] bool IsClosed() const { return m_closed; }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  // One wait and one read; false when nothing came in time or it closed.
  bool ReadOnce(uint32_t waitMs) {
    if (m_fd < 0 || m_closed) return false;
    pollfd entry{m_fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(waitMs));
    if (ready <= 0) return false;
    uint8_t buffer[4096];
    const ssize_t read = ::recv(m_fd, buffer, sizeof(buffer), 0);
    if (read <= 0) {
      m_closed = true;
      return false;
    }
    m_received += static_cast<size_t>(read);
    return true;
  }

  int m_fd = -1;
  size_t m_received = 0;
  bool m_closed = false;
};

// A frame as a stranger sends it: not encoded, sealed, claiming carried
// payload bytes (the payload's own length unless more is claimed).
std::vector<uint8_t> PlainFrame(int32_t type, const std::vector<uint8_t>& payload, int32_t claimed = -1) {
  const int32_t carried = claimed >= 0 ? claimed : static_cast<int32_t>(payload.size());
  std::vector<uint8_t> frame(static_cast<size_t>(kCommFrameHeaderSize) + payload.size(), 0);
  (void)InitializeFrameHeader(frame.data(), kCommFrameHeaderSize);
  SetFrameInt32(frame.data(), kFrameOffsetType, type);
  SetFrameInt32(frame.data(), kFrameOffsetCarriedLength, carried);
  frame[kFrameOffsetCompress] = 0;
  frame[kFrameOffsetEncrypt] = 0;
  SealFrameHeader(frame.data());
  std::copy(payload.begin(), payload.end(), frame.begin() + kCommFrameHeaderSize);
  return frame;
}

// A handshake request under an empty connection name, not encoded.
std::vector<uint8_t> HandshakeFrame() {
  CCommSocket unconnected;
  CCommSocket::HandshakeRequest request;
  request.digest = unconnected.BuildLocalDigest();
  std::vector<uint8_t> frame(CCommSocket::kHandshakeRequestLength, 0);
  (void)InitializeFrameHeader(frame.data(), CCommSocket::kHandshakeRequestLength);
  (void)CCommSocket::WriteHandshakeRequest(frame.data(), request);
  frame[kFrameOffsetCompress] = 0;
  frame[kFrameOffsetEncrypt] = 0;
  SealFrameHeader(frame.data());
  return frame;
}

// The first count bytes of frame.
std::vector<uint8_t> Head(const std::vector<uint8_t>& frame, size_t count) {
  return std::vector<uint8_t>(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(count));
}

// The resident memory of process pid in bytes; 0 when it cannot be read.
int64_t ResidentBytes(int32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

class UnauthenticatedPeerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    m_alice = m_side.AddUser("alice", "Alice", "alice-password");
    ASSERT_NE(m_alice, -1) << m_side.GetProblem();
    m_database = m_side.AddDatabase("First", ETestDatabase::kEmpty);
    ASSERT_NE(m_database, -1) << m_side.GetProblem();
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  }
  void TearDown() override {
    EXPECT_TRUE(m_side.Stop()) << m_side.GetProblem();
  }

  [[nodiscard]] int32_t PortNumber(const Port& port) const {
    switch (port.logInType) {
      case 25:
        return m_side.GetClientPort();
      case 9:
        return m_side.GetCentralCPPort();
      case 23:
        return m_side.GetCentralAdminPort();
      default:
        return m_side.GetDataServerPort();
    }
  }
  // A client connected to the connection point server.
  [[nodiscard]] std::unique_ptr<CTestClient> Connect() {
    auto client = std::make_unique<CTestClient>();
    EXPECT_TRUE(client->Connect(m_side.GetClientPort()));
    return client;
  }
  [[nodiscard]] bool AllRunning() const {
    return m_side.IsRunning(ETestServer::kData) && m_side.IsRunning(ETestServer::kCentral) &&
           m_side.IsRunning(ETestServer::kConnectionPoint);
  }
  // A stranger that has passed the handshake: its answer has come.
  [[nodiscard]] bool Handshake(CStranger& stranger, int32_t port, const char* from = "127.0.0.1") {
    return stranger.Connect(port, from) && stranger.Send(HandshakeFrame()) &&
           stranger.Receive(static_cast<size_t>(kCommFrameHeaderSize));
  }
  // What a logged-in administrator reads of the installation: users,
  // administrators, groups and connection point servers, each reply's
  // payload by type. (No user logs in: the list of users holds the time of
  // each one's last log-in.)
  [[nodiscard]] std::map<int32_t, std::vector<uint8_t>> ReadState() {
    std::map<int32_t, std::vector<uint8_t>> state;
    CTestAdministrator administrator;
    EXPECT_TRUE(administrator.Connect(m_side.GetCentralAdminPort()));
    EXPECT_EQ(administrator.LogIn(CTestServerSide::kAdministratorName, m_side.GetAdministratorPassword()), 0);
    for (const int32_t type : {89, 58, 251, 35}) {
      CTestReply reply;
      EXPECT_TRUE(administrator.Send(type, {}, &reply)) << type;
      state[type] = reply.payload;
    }
    return state;
  }

  CTestServerSide m_side;
  int64_t m_alice = -1;
  int64_t m_database = -1;
};

TEST_F(UnauthenticatedPeerProcessTest, EveryRequestTypeBeforeLogInGetsReply6ButTheLogInAndChangesNothing) {
  const std::map<int32_t, std::vector<uint8_t>> before = ReadState();
  // Zero bytes read as zeros and empty texts by every handler.
  const std::vector<uint8_t> payload(64, 0);
  for (const Port& port : kPorts) {
    SCOPED_TRACE(port.name);
    CTestConnection connection(port.kind);
    ASSERT_TRUE(connection.Connect(PortNumber(port)));
    for (int32_t type = kCommMinTransactionType; type <= kCommMaxTransactionType; ++type) {
      SCOPED_TRACE(type);
      if (type <= ToWire(ETransactionType::kQueryTransactionSequenceReply) && type != ToWire(ETransactionType::kAuthenticateConnectionReply)) {
        // The connection's own frames (a handshake without digest, a
        // keep-alive, a lost-number query and its answer): the transport's,
        // answered at most by the transport's own frames.
        ASSERT_TRUE(connection.SendRawRequest(PlainFrame(type, payload)));
        continue;
      }
      // In the name of a real user and a real database.
      CTestReply reply;
      ASSERT_TRUE(connection.Exchange(type, m_database, m_alice, payload, &reply));
      if (type == port.logInType) {
        EXPECT_EQ(reply.Type(), port.replyType);
        EXPECT_EQ(reply.Int32At(static_cast<size_t>(port.resultOffset)), port.refusedResult);
      } else {
        EXPECT_EQ(reply.Type(), kNotHandledReplyType);
      }
    }
    EXPECT_TRUE(connection.IsConnected());
  }
  {
    SCOPED_TRACE("the system-wide options, which the graphical client reads before its log-in");
    CTestClient client;
    ASSERT_TRUE(client.Connect(m_side.GetClientPort()));
    CTestReply reply;
    ASSERT_TRUE(client.GetGlobalOptions(&reply));
    EXPECT_EQ(reply.Type(), 101);
  }
  EXPECT_TRUE(AllRunning());
  EXPECT_EQ(ReadState(), before);
  const std::unique_ptr<CTestClient> alice = Connect();
  ASSERT_EQ(alice->LogIn("alice", "alice-password").result, 0);
  std::vector<int64_t> ids;
  ASSERT_TRUE(alice->ListDatabases(&ids));
  EXPECT_EQ(ids, (std::vector<int64_t>{m_database}));
}

TEST_F(UnauthenticatedPeerProcessTest, AConnectionLoggedOutIsBeforeItsLogInAgain) {
  CTestClient client;
  ASSERT_TRUE(client.Connect(m_side.GetClientPort()));
  std::vector<int64_t> ids;
  // Regression: 104 listed the databases to a connection that never logged in.
  EXPECT_FALSE(client.ListDatabases(&ids));
  CTestReply reply;
  ASSERT_TRUE(client.Send(104, -1, {}, &reply));
  EXPECT_EQ(reply.Type(), kNotHandledReplyType);
  // Regression: 103 and a 28 naming another user's id got a status reply.
  EXPECT_EQ(client.ChangePassword("changed"), -1);
  EXPECT_EQ(client.LogOut(m_alice), -1);

  ASSERT_EQ(client.LogIn("alice", "alice-password").result, 0);
  ASSERT_TRUE(client.ListDatabases(&ids));
  EXPECT_EQ(ids, (std::vector<int64_t>{m_database}));
  EXPECT_EQ(client.LogOut(), 1);
  EXPECT_TRUE(client.IsConnected());
  ASSERT_TRUE(client.Send(104, -1, {}, &reply));
  EXPECT_EQ(reply.Type(), kNotHandledReplyType);
  ASSERT_EQ(client.LogIn("alice", "alice-password").result, 0);
  EXPECT_TRUE(client.ListDatabases(&ids));
  EXPECT_EQ(Connect()->LogIn("alice", "changed").result, 2);
}

TEST_F(UnauthenticatedPeerProcessTest, HalfSentFramesAndIdleStrangersAreClosedOnEveryPort) {
  const std::vector<uint8_t> handshake = HandshakeFrame();
  const std::vector<uint8_t> logIn = PlainFrame(25, std::vector<uint8_t>(64, 0));
  struct Case {
    std::string what;
    std::unique_ptr<CStranger> stranger;
  };
  std::vector<Case> cases;
  for (const Port& port : kPorts) {
    const int32_t number = PortNumber(port);
    const auto add = [&](const char* what) -> CStranger& {
      cases.push_back(Case{std::string(port.name) + ": " + what, std::make_unique<CStranger>()});
      return *cases.back().stranger;
    };
    CStranger& silent = add("nothing after the connect");
    ASSERT_TRUE(silent.Connect(number));
    CStranger& halfHandshake = add("half a handshake");
    ASSERT_TRUE(halfHandshake.Connect(number) && halfHandshake.Send(Head(handshake, 30)));
    CStranger& halfHeader = add("a handshake, then half a header");
    ASSERT_TRUE(Handshake(halfHeader, number) && halfHeader.Send(Head(logIn, 30)));
    CStranger& halfFrame = add("a handshake, then half a frame");
    ASSERT_TRUE(Handshake(halfFrame, number) && halfFrame.Send(Head(logIn, 100)));
    // Regression: a connection idle after its handshake was kept for good.
    CStranger& idle = add("a handshake, then nothing");
    ASSERT_TRUE(Handshake(idle, number));
  }
  for (Case& entry : cases) {
    SCOPED_TRACE(entry.what);
    EXPECT_TRUE(entry.stranger->WaitForClose());
  }
  EXPECT_TRUE(AllRunning());
  EXPECT_TRUE(Connect()->LogIn("alice", "alice-password").result == 0);
}

TEST_F(UnauthenticatedPeerProcessTest, AFrameTrickledInBeforeTheLogInIsClosedBeforeItIsWhole) {
  // A header announcing 900 bytes, then one byte at each wait that the
  // server lets pass without closing: a frame of 900 waits would be whole
  // only after that many.
  const std::vector<uint8_t> frame = PlainFrame(25, std::vector<uint8_t>(900, 0));
  constexpr size_t kMostBytes = 60;
  constexpr uint32_t kByteWaitMs = 500;
  std::vector<std::unique_ptr<CStranger>> strangers;
  for (const Port& port : kPorts) {
    strangers.push_back(std::make_unique<CStranger>());
    ASSERT_TRUE(Handshake(*strangers.back(), PortNumber(port)));
    ASSERT_TRUE(strangers.back()->Send(Head(frame, kCommFrameHeaderSize)));
  }
  for (size_t sent = 0; sent < kMostBytes; ++sent) {
    for (auto& stranger : strangers) {
      if (!stranger->IsClosed() && !stranger->WaitForClose(kByteWaitMs)) {
        (void)stranger->Send({0});
      }
    }
  }
  for (size_t i = 0; i < strangers.size(); ++i) {
    SCOPED_TRACE(kPorts[i].name);
    // Regression: each new byte restarted the wait for the next.
    EXPECT_TRUE(strangers[i]->IsClosed());
  }
  EXPECT_TRUE(AllRunning());
}

TEST_F(UnauthenticatedPeerProcessTest, IdleStrangersOfOneAddressAreCappedAndAnotherAddressStillGetsIn) {
  ASSERT_TRUE(PlatformRaiseOpenFileLimit(4 * (kStrangerLimit + 64)));
  std::vector<std::vector<std::unique_ptr<CStranger>>> held(std::size(kPorts));
  for (size_t i = 0; i < std::size(kPorts); ++i) {
    const Port& port = kPorts[i];
    SCOPED_TRACE(port.name);
    int32_t refused = 0;
    for (int32_t opened = 0; opened < kStrangerLimit && refused == 0; ++opened) {
      auto stranger = std::make_unique<CStranger>();
      if (Handshake(*stranger, PortNumber(port))) {
        held[i].push_back(std::move(stranger));
      } else {
        ++refused;
      }
    }
    std::printf("%s: %zu idle connections of one address held, %s\n", port.name, held[i].size(),
                refused > 0 ? "the next one refused" : "none refused");
    // Regression: every port held 256 (the cap of all connections of an
    // address), each for good.
    EXPECT_LE(static_cast<int32_t>(held[i].size()), port.maxNotLoggedIn);
    CStranger other;
    EXPECT_TRUE(Handshake(other, PortNumber(port), "127.0.0.2"));
  }
  for (size_t i = 0; i < std::size(kPorts); ++i) {
    SCOPED_TRACE(kPorts[i].name);
    size_t open = 0;
    for (auto& stranger : held[i]) open += stranger->WaitForClose() ? 0 : 1;
    EXPECT_EQ(open, 0U);
  }
  EXPECT_TRUE(AllRunning());
  EXPECT_TRUE(Connect()->LogIn("alice", "alice-password").result == 0);
}

TEST_F(UnauthenticatedPeerProcessTest, AHeaderClaimingAGibibyteIsRefusedBeforeAnyBufferOnEveryPort) {
  constexpr size_t kChunk = 64 * 1024;
  constexpr size_t kMostBytes = 16 * 1024 * 1024;
  constexpr int64_t kMostGrowth = 1024 * 1024;
  const std::vector<uint8_t> chunk(kChunk, 0);
  for (const Port& port : kPorts) {
    for (const bool handshaken : {false, true}) {
      SCOPED_TRACE(std::string(port.name) + (handshaken ? ", after the handshake" : ", before the handshake"));
      const int32_t pid = m_side.GetProcess(port.server).GetProcessId();
      // The header and up to 16 MiB after it; true when the server closed.
      const auto claim = [&] {
        CStranger stranger;
        if (!(handshaken ? Handshake(stranger, PortNumber(port)) : stranger.Connect(PortNumber(port)))) return false;
        const int32_t type = handshaken ? port.logInType : ToWire(ETransactionType::kAuthenticateConnection);
        bool accepted = stranger.Send(PlainFrame(type, {}, kGibibyte - kCommFrameHeaderSize));
        for (size_t sent = 0; accepted && sent < kMostBytes; sent += kChunk) accepted = stranger.Send(chunk);
        return stranger.WaitForClose();
      };
      // A first round sets up what every connection takes (its threads).
      ASSERT_TRUE(claim());
      const int64_t start = ResidentBytes(pid);
      ASSERT_GT(start, 0);
      // Regression: the server queued all 16 MiB towards the frame it claimed.
      EXPECT_TRUE(claim());
      const int64_t end = ResidentBytes(pid);
      std::printf("%s, %s: resident %lld -> %lld bytes\n", port.name, handshaken ? "handshaken" : "new",
                  static_cast<long long>(start), static_cast<long long>(end));
      EXPECT_LT(end - start, kMostGrowth);
    }
  }
  EXPECT_TRUE(AllRunning());
}

}  // namespace
