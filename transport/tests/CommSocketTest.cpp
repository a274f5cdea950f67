/*
 * Drives real loopback TCP connections through the socket class to check connecting, framing,
 * replying, closing and idle handling. Several tests join two test sockets with ConnectPair: a
 * request sent on one end is read on the other, recorded by the router and, if an answer function
 * is set, answered over the same connection. Others put a bare platform socket at one end, which
 * can reset the connection, send garbage or never read. Hooks and handlers run on other threads,
 * so tests learn of them through events, atomics and a condition variable. Sockets must be
 * destroyed before the router and manager they point to.
 */
#include "transport/CommSocket.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Socket.h"
#include "transport/CommAcceptedSocket.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocketClient.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/CommTransactionRouter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 10000;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int32_t kRequestType = 100;
constexpr int32_t kReplyType = 101;

// A client-kind socket with the hooks the tests watch, always on loopback.
class TestSocket : public CCommSocketClient {
 public:
  // With the handshake off a socket counts as authenticated as soon as it is connected, so tests
  // can send requests straight away. Binding to the manager is what gives the socket its number.
  TestSocket(CCommTransactionContextManager* manager, CCommTransactionRouter* router) {
    SetHandshakeEnabled(false);
    if (manager != nullptr) {
      EXPECT_GE(SetContextManager(manager), 0);
    }
    SetIncomingRouter(router);
  }
  // Shut down here and not left to the base: once a base destructor runs, the overrides and
  // members that OnClose and OnIdleCheck use are already gone. Derived test classes repeat the
  // call for the same reason.
  ~TestSocket() override { ShutdownSocket(); }

  void SetWaitTimeoutMs(uint32_t ms) {
    SetWaitTimeout(ms);
    // A thread already waiting would otherwise sit out the old timeout before it used the new one.
    WakeEventThread();
  }

  std::atomic<int32_t> closes{0};
  CPlatformEvent closed{false, false};
  // The idle check sees the local address as foreign.
  std::atomic<bool> addressForeign{false};
  std::atomic<int32_t> idleChecks{0};
  std::atomic<bool> lastIdleResult{false};
  CPlatformEvent idleChecked{false, false};

 protected:
  bool OnClose() override {
    // The base closes first, then the count goes up, and the event comes last. A test woken by
    // closed therefore finds the socket closed and the count up to date.
    const bool result = CCommSocketClient::OnClose();
    ++closes;
    closed.Set();
    return result;
  }
  bool OnIdleCheck() override {
    const bool result = CCommSocketClient::OnIdleCheck();
    // Stored before the event is set, so that whoever waits for idleChecked reads the result of a
    // check that has finished.
    lastIdleResult.store(result);
    ++idleChecks;
    idleChecked.Set();
    return result;
  }
  [[nodiscard]] bool IsLocalAddress(const CCoreString& address) const override {
    // With the flag set no address is local; otherwise the real rule decides, so one connection
    // can be tested both ways.
    return !addressForeign.load() && CCommSocketClient::IsLocalAddress(address);
  }
  [[nodiscard]] CCoreString GetThisComputerAddress() const override { return CCoreString("127.0.0.1"); }
};

// Records every request it is handed; a handler may answer it.
class RecordingRouter : public CCommTransactionRouter {
 public:
  explicit RecordingRouter(CCommTransactionContextManager& manager) {
    SetContextManager(&manager);
    EXPECT_TRUE(Start());
  }
  ~RecordingRouter() override { Shutdown(); }

  // The count covers all requests since the router was made, not those since the last call: after
  // one request, asking for two waits for one more. When the time runs out it returns what there
  // is, so callers check the size. The result is a copy and stays valid while further requests
  // arrive.
  std::vector<Bytes> AwaitRequests(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    (void)m_changed.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return m_requests.size() >= count; });
    return m_requests;
  }

  // Answers a request; the base releases it unanswered.
  std::function<bool(CCommTransactionContext*)> answer;

 protected:
  bool HandleRequest(CCommTransactionContext* context) override {
    {
      // The bytes are copied before the request is answered, since the context may be released
      // after that. The lock ends with this block, so a waiting test is not held up while an
      // answer goes out.
      std::lock_guard<std::mutex> guard(m_mutex);
      m_requests.emplace_back(context->GetRequest(), context->GetRequest() + context->GetRequestLength());
    }
    m_changed.notify_all();
    // The function is read here without the lock, so a test has to set it before any request can
    // arrive.
    return answer ? answer(context) : CCommTransactionRouter::HandleRequest(context);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Bytes> m_requests;
};

// Takes the address with its first part in the top byte: 0x7F000001 splits into 7F, 00, 00 and 01
// and gives 127.0.0.1.
std::string Dotted(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// A failed ASSERT only leaves this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop as well. Binding to port 0 lets the system pick a free port, which the tests then read
// from GetLocalPort.
void OpenListener(CPlatformSocket* listener) {
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, listener), kSocketErrorNone);
  ASSERT_EQ(listener->SetReuseAddress(true), kSocketErrorNone);
  ASSERT_EQ(listener->Bind(PlatformIPv4SocketAddress{kLoopback, 0}), kSocketErrorNone);
  ASSERT_EQ(listener->Listen(), kSocketErrorNone);
}

// Payload bytes of a received frame: a decoded frame still carries its
// encrypted size, and its plain length says how much of it is payload.
int32_t PayloadLength(const uint8_t* frame) {
  return GetFrameInt32(frame, frame[kFrameOffsetEncrypt] != 0 ? kFrameOffsetPlainLength : kFrameOffsetCarriedLength);
}

// A payload whose every byte depends on its offset.
uint8_t PatternByte(int64_t offset) { return static_cast<uint8_t>((offset * 2654435761u) >> 13); }

// Installs a clock that moves by hand for the life of the guard.
class ManualClockGuard {
 public:
  // The platform keeps a pointer to the member clock, so the destructor has to take it back before
  // the member goes. Declare the guard ahead of the sockets that read the time, so that it is
  // destroyed after them.
  ManualClockGuard() { PlatformSetClock(&clock); }
  ~ManualClockGuard() { PlatformSetClock(nullptr); }
  ManualClockGuard(const ManualClockGuard&) = delete;
  ManualClockGuard& operator=(const ManualClockGuard&) = delete;

  CPlatformManualClock clock;
};

class CommSocketTest : public ::testing::Test {
 protected:
  std::unique_ptr<TestSocket> MakeSocket() { return std::make_unique<TestSocket>(&m_manager, &m_router); }

  // client connects to a listener of 127.0.0.1; server takes the accepted
  // end.
  void ConnectPair(TestSocket& client, TestSocket& server) {
    CPlatformSocket listener;
    ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
    // Connecting before accepting works on one thread because the system completes the connection
    // in the listener's queue; Accept only picks it up.
    ASSERT_TRUE(client.ConnectToPort(listener.GetLocalPort()));
    CPlatformSocket accepted;
    PlatformIPv4SocketAddress peer;
    ASSERT_EQ(listener.Accept(&accepted, &peer), kSocketErrorNone);
    ASSERT_TRUE(server.AttachAcceptedConnection(std::move(accepted), Dotted(peer.address).c_str(), peer.port));
  }

  // A request frame of total bytes: type 100, payload bytes from the
  // pattern; encoded on the way unless encoded is false.
  uint8_t* MakeRequest(int32_t total, bool encoded) {
    // The total includes the header, so a total of kCommFrameHeaderSize makes an empty payload. A
    // frame belongs to the caller until a send succeeds; after a refused send the caller has to
    // free it.
    uint8_t* frame = m_manager.AllocateEmptyFrame(total);
    EXPECT_NE(frame, nullptr);
    if (frame == nullptr) {
      return nullptr;
    }
    SetFrameInt32(frame, kFrameOffsetType, kRequestType);
    for (int32_t i = kCommFrameHeaderSize; i < total; ++i) {
      // The pattern's offset counts from the start of the frame and not of the payload. Checks on
      // the receiving side must use the same index.
      frame[i] = PatternByte(i);
    }
    frame[kFrameOffsetEncrypt] = encoded ? 1 : 0;
    return frame;
  }

  // Answers every request with type 101 and its payload reversed.
  void AnswerWithReversedPayload() {
    m_router.answer = [this](CCommTransactionContext* context) {
      const uint8_t* request = context->GetRequest();
      const int32_t length = kCommFrameHeaderSize + PayloadLength(request);
      // Built from the request so that the reply carries its transaction id; by that the waiting
      // sender gets the right reply.
      uint8_t* reply = m_manager.AllocateResponseFrame(length, request);
      if (reply == nullptr) {
        return false;
      }
      SetFrameInt32(reply, kFrameOffsetType, kReplyType);
      for (int32_t i = kCommFrameHeaderSize; i < length; ++i) {
        // With a header of H bytes and 3 payload bytes, length is H + 3: reply[H] takes request[H
        // + 2], reply[H + 1] takes request[H + 1] and reply[H + 2] takes request[H].
        reply[i] = request[length - 1 - i + kCommFrameHeaderSize];
      }
      return context->SetReply(reply);
    };
  }

  // Declared before the router that is built on it, so it is destroyed after it. Sockets made by
  // the tests are locals and go before both.
  CCommTransactionContextManager m_manager;
  RecordingRouter m_router{m_manager};
};

TEST_F(CommSocketTest, ConnectRefusesInvalidPortsWithoutStartingAThread) {
  auto socket = MakeSocket();
  // Ports 1 and 65535 are refused too, although they fit in 16 bits. 70000 cut to 16 bits would be
  // 4464, an ordinary port, so the range has to be checked on the full value.
  for (const int32_t port : {0, 1, 65535, -1, 70000}) {
    SCOPED_TRACE(port);
    EXPECT_FALSE(socket->Connect("127.0.0.1", port));
    EXPECT_FALSE(socket->ConnectToPort(port));
    EXPECT_FALSE(socket->IsRunning());
  }
}

TEST_F(CommSocketTest, ConnectToPortReachesALoopbackListener) {
  CPlatformSocket listener;
  ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
  auto socket = MakeSocket();
  ASSERT_TRUE(socket->ConnectToPort(listener.GetLocalPort()));
  EXPECT_TRUE(socket->IsConnected());
  EXPECT_TRUE(socket->IsAuthenticated());
  EXPECT_EQ(std::string(socket->GetRemoteAddress().GetBuffer()), "127.0.0.1");
  EXPECT_EQ(socket->GetRemotePort(), listener.GetLocalPort());
  EXPECT_EQ(std::string(socket->GetLocalAddress().GetBuffer()), "127.0.0.1");

  CPlatformSocket accepted;
  PlatformIPv4SocketAddress peer;
  ASSERT_EQ(listener.Accept(&accepted, &peer), kSocketErrorNone);
  // The port the listener sees must be the one the socket reports as its own, which shows both
  // ends describe the same connection.
  EXPECT_EQ(peer.port, socket->GetLocalPort());
  EXPECT_TRUE(socket->CloseSocket());
  EXPECT_FALSE(socket->IsConnected());
}

TEST_F(CommSocketTest, ConnectToAPortNobodyListensOnFailsAndLeavesNoSocket) {
  CPlatformSocket holder;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &holder), kSocketErrorNone);
  // Bound but not listening: the port stays taken, so no other program can start listening on it,
  // and a connection to it is refused.
  ASSERT_EQ(holder.Bind(PlatformIPv4SocketAddress{kLoopback, 0}), kSocketErrorNone);
  auto socket = MakeSocket();
  EXPECT_FALSE(socket->ConnectToPort(holder.GetLocalPort()));
  EXPECT_FALSE(socket->IsConnected());
  EXPECT_FALSE(socket->HasSocket());
}

TEST_F(CommSocketTest, ClosingASocketThatNeverConnectedReturnsFalseAndStillCallsOnClose) {
  auto socket = MakeSocket();
  // False says there was no connection to close. The hook runs all the same, so an OnClose
  // override cannot assume that there was one.
  EXPECT_FALSE(socket->CloseSocket());
  EXPECT_EQ(socket->closes.load(), 1);
  EXPECT_FALSE(socket->IsActive());
}

TEST_F(CommSocketTest, TwoSocketsExchangeRequestsAndReplies) {
  AnswerWithReversedPayload();
  auto client = MakeSocket();
  auto server = MakeSocket();
  ASSERT_NO_FATAL_FAILURE(ConnectPair(*client, *server));
  // Encoded small and large (compressed), and one sent as it is.
  const struct {
    int32_t total;
    bool encoded;
  } cases[] = {{kCommFrameHeaderSize, true}, {kCommFrameHeaderSize + 5, true}, {200000, true}, {5000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    uint8_t* request = MakeRequest(c.total, c.encoded);
    ASSERT_NE(request, nullptr);
    CCommTransactionContext* context = nullptr;
    // On success the context with its reply is the caller's, who gives it back with ReleaseContext
    // at the end of each round.
    ASSERT_TRUE(client->SendRequestAndWait(request, &context));
    ASSERT_NE(context, nullptr);
    const uint8_t* reply = context->GetReply();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(GetFrameInt32(reply, kFrameOffsetType), kReplyType);
    EXPECT_EQ(GetFrameInt64(reply, kFrameOffsetTransactionId), context->GetTransactionId());
    ASSERT_EQ(kCommFrameHeaderSize + PayloadLength(reply), c.total);
    bool intact = true;
    for (int32_t i = kCommFrameHeaderSize; i < c.total; ++i) {
      // The reply mirrors the pattern: for a payload of 5 bytes after a header of H, reply[H] must
      // equal PatternByte(H + 4). One flag gathers the result so that a bad large frame does not
      // report thousands of failures; for an empty payload it stays true.
      intact = intact && reply[i] == PatternByte(c.total - 1 - i + kCommFrameHeaderSize);
    }
    EXPECT_TRUE(intact);
    EXPECT_TRUE(client->ReleaseContext(context));
  }
}

// A server moves a logged-in connection to a router of its own while the
// connection runs: what was queued stays, the next requests go to the new
// router.
TEST_F(CommSocketTest, TheIncomingRouterMayChangeOnARunningConnection) {
  // Declared before the sockets, so that it outlives the server that points to it for part of the
  // test.
  RecordingRouter second{m_manager};
  auto client = MakeSocket();
  auto server = MakeSocket();
  ASSERT_NO_FATAL_FAILURE(ConnectPair(*client, *server));
  const auto send = [&](uint8_t marker) {
    uint8_t* request = MakeRequest(kCommFrameHeaderSize + 1, true);
    ASSERT_NE(request, nullptr);
    // The single payload byte is overwritten with a marker, so each recorded request shows which
    // send it came from.
    request[kCommFrameHeaderSize] = marker;
    ASSERT_TRUE(client->SendRequest(request));
  };
  ASSERT_NO_FATAL_FAILURE(send(1));
  // Waits for the first request to be recorded before the switch; one still on its way could
  // otherwise reach the second router.
  ASSERT_EQ(m_router.AwaitRequests(1).size(), 1U);
  server->SetIncomingRouter(&second);
  EXPECT_EQ(server->GetIncomingRouter(), &second);
  ASSERT_NO_FATAL_FAILURE(send(2));
  ASSERT_NO_FATAL_FAILURE(send(3));
  // Markers 2 and 3 must arrive in the order they were sent, so the switch may not reorder
  // requests.
  const std::vector<Bytes> moved = second.AwaitRequests(2);
  ASSERT_EQ(moved.size(), 2U);
  EXPECT_EQ(moved[0][kCommFrameHeaderSize], 2);
  EXPECT_EQ(moved[1][kCommFrameHeaderSize], 3);
  const std::vector<Bytes> first = m_router.AwaitRequests(1);
  ASSERT_EQ(first.size(), 1U);
  EXPECT_EQ(first[0][kCommFrameHeaderSize], 1);
  // Back to the first: a server gives up a connection it no longer serves.
  server->SetIncomingRouter(&m_router);
  ASSERT_NO_FATAL_FAILURE(send(4));
  // Two and not one, since the router still holds the request with marker 1; the new one is at
  // index 1.
  const std::vector<Bytes> back = m_router.AwaitRequests(2);
  ASSERT_EQ(back.size(), 2U);
  EXPECT_EQ(back[1][kCommFrameHeaderSize], 4);
  // Returns at once, as both are already there, and shows that the request with marker 4 did not
  // go to the second router.
  EXPECT_EQ(second.AwaitRequests(2).size(), 2U);
}

TEST_F(CommSocketTest, AFrameOf25000000BytesTravelsIntact) {
  constexpr int32_t kTotal = 25000000;
  auto client = MakeSocket();
  auto server = MakeSocket();
  ASSERT_NO_FATAL_FAILURE(ConnectPair(*client, *server));
  // Sent unencoded, so the carried length is simply the total less the header and the bytes can be
  // compared with the pattern as they arrive.
  uint8_t* request = MakeRequest(kTotal, false);
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(client->SendRequest(request));

  const std::vector<Bytes> received = m_router.AwaitRequests(1);
  ASSERT_EQ(received.size(), 1u);
  const Bytes& frame = received.front();
  ASSERT_EQ(frame.size(), static_cast<size_t>(kTotal));
  EXPECT_EQ(GetFrameInt32(frame.data(), kFrameOffsetCarriedLength), kTotal - kCommFrameHeaderSize);
  int64_t firstBad = -1;
  // Stops at the first wrong byte and keeps its offset, so a failure tells where the frame broke.
  for (int64_t i = kCommFrameHeaderSize; i < kTotal && firstBad < 0; ++i) {
    if (frame[static_cast<size_t>(i)] != PatternByte(i)) {
      firstBad = i;
    }
  }
  EXPECT_EQ(firstBad, -1);
}

TEST_F(CommSocketTest, APeersCloseIsReportedAsACloseEvent) {
  const struct {
    bool clientCloses;
  } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clientCloses ? "client closes" : "server closes");
    auto client = MakeSocket();
    auto server = MakeSocket();
    ASSERT_NO_FATAL_FAILURE(ConnectPair(*client, *server));
    TestSocket& closing = c.clientCloses ? *client : *server;
    TestSocket& peer = c.clientCloses ? *server : *client;
    EXPECT_TRUE(closing.CloseSocket());
    ASSERT_TRUE(peer.closed.Wait(kBoundMs));
    // An orderly end of the stream gives reason 0; a reset connection gives an error code instead.
    EXPECT_EQ(peer.GetCloseReason(), 0);
    EXPECT_FALSE(peer.IsConnected());
    EXPECT_FALSE(peer.HasSocket());
    EXPECT_EQ(peer.closes.load(), 1);
  }
}

// An accepted connection whose incoming-data thread cannot start.
class NoDataThreadSocket : public CCommAcceptedSocket {
 public:
  ~NoDataThreadSocket() override { ShutdownSocket(); }

 protected:
  // Stands for a thread that cannot be started, at the point where the connection sets up its
  // reading side.
  bool CreateIncomingProcessor() override { return false; }
};

// A listener whose every accepted connection cannot start its
// incoming-data thread; it records what it is told of them.
class NoDataThreadListener : public TestSocket {
 public:
  using TestSocket::TestSocket;
  ~NoDataThreadListener() override { ShutdownSocket(); }
  CPlatformEvent notStarted{false, false};
  std::atomic<int32_t> notStartedCount{0};

 protected:
  // The listener gets its accepted connections from this hook, so each of them fails to start its
  // data thread.
  [[nodiscard]] std::unique_ptr<CCommAcceptedSocket> AllocateAcceptedSocket() override {
    return std::make_unique<NoDataThreadSocket>();
  }
  void OnAcceptedConnectionNotStarted(const CCoreString& address, int32_t port) override {
    CCoreString copy(address);
    EXPECT_STREQ(copy.GetBuffer(), "127.0.0.1");
    EXPECT_GT(port, 0);
    // Counted before the event is set, so the test can read the count as soon as it wakes.
    ++notStartedCount;
    notStarted.Set();
  }
};

// The peer's end of a connection: false when the stream has not ended in
// the bound (a byte came, or nothing).
bool PeerSeesTheEnd(CPlatformSocket& peer) {
  // Polling first puts a bound on the wait, since Receive alone could block. Poll also reports a
  // socket as readable when its stream has ended, and only the receive tells that apart from data.
  pollfd ready{static_cast<int>(peer.GetHandle()), POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(kBoundMs)) != 1) {
    return false;
  }
  uint8_t byte = 0;
  // Starts at 1 so that a receive that leaves it untouched is not mistaken for the end of the
  // stream, which is a count of 0.
  size_t count = 1;
  (void)peer.Receive(&byte, 1, &count);
  return count == 0;
}

// A connection whose incoming-data thread could not start stayed open and dropped what it received.
TEST_F(CommSocketTest, AConnectionWithoutItsDataThreadIsRefusedAndClosedAtOnce) {
  {
    SCOPED_TRACE("attached by hand");
    CPlatformSocket listener;
    ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
    CPlatformSocket peer;
    ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &peer), kSocketErrorNone);
    ASSERT_EQ(peer.Connect(PlatformIPv4SocketAddress{kLoopback, listener.GetLocalPort()}), kSocketErrorNone);
    CPlatformSocket accepted;
    PlatformIPv4SocketAddress address;
    ASSERT_EQ(listener.Accept(&accepted, &address), kSocketErrorNone);
    NoDataThreadSocket server;
    ASSERT_GE(server.SetContextManager(&m_manager), 0);
    EXPECT_FALSE(server.AttachAcceptedConnection(std::move(accepted), Dotted(address.address).c_str(), address.port));
    EXPECT_FALSE(server.HasSocket());
    EXPECT_FALSE(server.IsConnected());
    // The server object is still alive here, so the end the peer sees comes from the refused
    // attach and not from a destructor.
    EXPECT_TRUE(PeerSeesTheEnd(peer));
  }
  {
    SCOPED_TRACE("accepted by a listener");
    NoDataThreadListener listener(&m_manager, &m_router);
    ASSERT_TRUE(listener.Listen(0, CCoreString("127.0.0.1")));
    CPlatformSocket peer;
    ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &peer), kSocketErrorNone);
    ASSERT_EQ(peer.Connect(PlatformIPv4SocketAddress{kLoopback, static_cast<uint16_t>(listener.GetLocalPort())}),
              kSocketErrorNone);
    ASSERT_TRUE(listener.notStarted.Wait(kBoundMs));
    EXPECT_TRUE(PeerSeesTheEnd(peer));
    // A connection that failed to start is not kept in the listener's list.
    EXPECT_EQ(listener.GetAcceptedSocketCount(), 0);
    EXPECT_EQ(listener.notStartedCount.load(), 1);
    EXPECT_TRUE(listener.CloseSocket());
  }
}

TEST_F(CommSocketTest, AnInactiveSocketRefusesSendsAndHoldsBackReadsUntilActiveAgain) {
  auto client = MakeSocket();
  auto server = MakeSocket();
  ASSERT_NO_FATAL_FAILURE(ConnectPair(*client, *server));

  client->SetActive(false);
  uint8_t* refused = MakeRequest(kCommFrameHeaderSize + 8, true);
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(client->SendRequest(refused));
  // The free succeeds only because the refused send left the frame with its caller.
  EXPECT_TRUE(m_manager.FreeBlock(refused));
  client->SetActive(true);

  server->SetActive(false);
  // The send succeeds although the server is inactive, as it only needs the client's side. The
  // request must not be lost and is handled once the server is active again.
  ASSERT_TRUE(client->SendRequest(MakeRequest(kCommFrameHeaderSize + 8, true)));
  server->SetActive(true);
  EXPECT_EQ(m_router.AwaitRequests(1).size(), 1u);
}

TEST_F(CommSocketTest, AClosedSocketConnectsAgainUnderTheSameNumber) {
  CPlatformSocket listener;
  ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
  auto socket = MakeSocket();
  // The number comes from the binding to the manager, not from a connection, so closing does not
  // give it up. The second round connects an object that has already been closed once.
  const int32_t number = socket->GetSocketNumber();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(socket->ConnectToPort(listener.GetLocalPort()));
    CPlatformSocket accepted;
    PlatformIPv4SocketAddress peer;
    ASSERT_EQ(listener.Accept(&accepted, &peer), kSocketErrorNone);
    EXPECT_TRUE(socket->CloseSocket());
    EXPECT_EQ(socket->GetSocketNumber(), number);
  }
}

// Regression: a close event carrying an error forgot its descriptor unclosed.
TEST_F(CommSocketTest, ACloseEventWithAnErrorClosesTheDescriptor) {
  CPlatformSocket listener;
  ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
  auto socket = MakeSocket();
  ASSERT_TRUE(socket->ConnectToPort(listener.GetLocalPort()));
  // Read while the socket is open, since the number cannot be had from it after the close.
  const int64_t handle = socket->GetSocketHandle();
  ASSERT_GE(handle, 0);
  // Linux lists each open descriptor of the process here, so the entry disappears when the
  // descriptor is closed. Finding it first makes its later absence mean something.
  const std::filesystem::path descriptor = "/proc/self/fd/" + std::to_string(handle);
  ASSERT_TRUE(std::filesystem::exists(descriptor));
  CPlatformSocket peer;
  PlatformIPv4SocketAddress address;
  ASSERT_EQ(listener.Accept(&peer, &address), kSocketErrorNone);

  ASSERT_TRUE(socket->SendRequest(MakeRequest(kCommFrameHeaderSize + 100, false)));
  uint8_t first = 0;
  size_t count = 0;
  // Taking one byte proves that the data has arrived and leaves the rest of the frame unread,
  // which the close below depends on.
  ASSERT_EQ(peer.Receive(&first, 1, &count), kSocketErrorNone);
  ASSERT_EQ(count, 1u);
  // Closing with unread bytes resets the connection.
  peer.Close();

  ASSERT_TRUE(socket->closed.Wait(kBoundMs));
  // The reset is reported under the Winsock error code, unlike an orderly close with its reason 0.
  EXPECT_EQ(socket->GetCloseReason(), kWsaEConnReset);
  EXPECT_FALSE(socket->HasSocket());
  EXPECT_FALSE(std::filesystem::exists(descriptor));
}

TEST_F(CommSocketTest, AnAcceptedConnectionWhosePeerBreaksTheFramingIsClosed) {
  CPlatformSocket listener;
  ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
  CPlatformSocket peer;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &peer), kSocketErrorNone);
  ASSERT_EQ(peer.Connect(PlatformIPv4SocketAddress{kLoopback, listener.GetLocalPort()}), kSocketErrorNone);
  CPlatformSocket accepted;
  PlatformIPv4SocketAddress address;
  ASSERT_EQ(listener.Accept(&accepted, &address), kSocketErrorNone);
  auto server = MakeSocket();
  ASSERT_TRUE(server->AttachAcceptedConnection(std::move(accepted), Dotted(address.address).c_str(), address.port));

  uint8_t garbage[kCommFrameHeaderSize];
  // With all bytes 0xFF each 32-bit header field reads as -1, a length no frame can have, so the
  // stream cannot be split into frames from here on.
  std::memset(garbage, 0xFF, sizeof garbage);
  ASSERT_EQ(peer.SendAll(garbage, sizeof garbage), kSocketErrorNone);
  ASSERT_TRUE(server->closed.Wait(kBoundMs));
  EXPECT_FALSE(server->HasSocket());
  // The peer sees the end of the stream.
  uint8_t byte = 0;
  size_t count = 1;
  (void)peer.Receive(&byte, 1, &count);
  EXPECT_EQ(count, 0u);
}

TEST_F(CommSocketTest, ClosingEndsASendThatWaitsForAStalledPeer) {
  CPlatformSocket listener;
  ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
  auto socket = MakeSocket();
  ASSERT_TRUE(socket->ConnectToPort(listener.GetLocalPort()));
  CPlatformSocket peer;
  PlatformIPv4SocketAddress address;
  ASSERT_EQ(listener.Accept(&peer, &address), kSocketErrorNone);

  // More than every socket buffer holds, to a peer that never reads.
  uint8_t* frame = MakeRequest(25000000, false);
  ASSERT_NE(frame, nullptr);
  // Starts as true, so the false checked at the end must come from the send itself.
  std::atomic<bool> sent{true};
  std::thread sender([&] {
    sent.store(socket->SendRequest(frame));
    if (!sent.load()) {
      // A failed send leaves the frame with this thread, which has to give the block back.
      m_manager.FreeBlock(frame);
    }
  });
  // May run before the send starts or in the middle of it. In the first case the send finds no
  // connection, in the second the close ends its wait; both give false. If the wait did not end,
  // the join would hang.
  EXPECT_TRUE(socket->CloseSocket());
  sender.join();
  EXPECT_FALSE(sent.load());
}

// Regression: the idle check closed quiet loopback connections as foreign (7777).
TEST_F(CommSocketTest, TheIdleCheckKeepsLoopbackConnectionsAndClosesForeignOnesWith7777) {
  ManualClockGuard time;
  auto client = MakeSocket();
  auto server = MakeSocket();
  ASSERT_NO_FATAL_FAILURE(ConnectPair(*client, *server));
  // The manual clock wakes no one. A wait of 1 ms of real time lets the event thread come round
  // often enough to notice that the clock has moved.
  client->SetWaitTimeoutMs(1);

  // One second past the limit, so the check is due without depending on the exact boundary.
  time.clock.AdvanceMs(CCommSocketEventProcessor::kIdleCheckAfterMs + 1000);
  ASSERT_TRUE(client->idleChecked.Wait(kBoundMs));
  EXPECT_TRUE(client->lastIdleResult.load());
  EXPECT_TRUE(client->IsConnected());
  EXPECT_EQ(client->closes.load(), 0);

  // Set before the clock moves; otherwise a check could run first and still judge the address as
  // local.
  client->addressForeign.store(true);
  time.clock.AdvanceMs(CCommSocketEventProcessor::kIdleCheckAfterMs + 1000);
  ASSERT_TRUE(client->closed.Wait(kBoundMs));
  EXPECT_FALSE(client->lastIdleResult.load());
  EXPECT_EQ(client->GetCloseReason(), CCommSocketEventProcessor::kIdleCloseReason);
  EXPECT_FALSE(client->HasSocket());
  // The server does no idle check of note here; it closes because its peer's end has gone.
  ASSERT_TRUE(server->closed.Wait(kBoundMs));
}

}  // namespace
