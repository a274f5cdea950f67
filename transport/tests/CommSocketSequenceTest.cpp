#include "transport/CommSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Socket.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocketClient.h"
#include "transport/CommSocketTransactionManager.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/CommTransactionRouter.h"

namespace {

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 10000;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int32_t kRequestType = 100;
constexpr int32_t kReplyType = 101;
// A one-way request nobody answers; it shows the peer a gap.
constexpr int32_t kNoticeType = 102;
// A request relayed without a wait; its answer is not the test's concern.
constexpr int32_t kRelayedType = 103;

// Answers kRequestType with kReplyType and counts the requests per type.
class CountingRouter : public CCommTransactionRouter {
 public:
  explicit CountingRouter(CCommTransactionContextManager& manager) {
    SetContextManager(&manager);
    EXPECT_TRUE(Start());
  }
  ~CountingRouter() override { Shutdown(); }

  // Waits until count requests of type arrived; the number that did.
  int32_t Await(int32_t type, int32_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    (void)m_changed.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return CountLocked(type) >= count; });
    return CountLocked(type);
  }
  int32_t Count(int32_t type) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return CountLocked(type);
  }

 protected:
  bool HandleRequest(CCommTransactionContext* context) override {
    const int32_t type = GetFrameInt32(context->GetRequest(), kFrameOffsetType);
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_types.push_back(type);
    }
    m_changed.notify_all();
    if (type != kRequestType) {
      return CCommTransactionRouter::HandleRequest(context);
    }
    CCommTransactionContextManager* manager = context->GetManager();
    uint8_t* reply = manager->AllocateResponseFrame(kCommFrameHeaderSize + 4, context->GetRequest());
    if (reply == nullptr) {
      return false;
    }
    SetFrameInt32(reply, kFrameOffsetType, kReplyType);
    SetFrameInt32(reply, kCommFrameHeaderSize, GetFrameInt32(context->GetRequest(), kCommFrameHeaderSize));
    return context->SetReply(reply);
  }

 private:
  int32_t CountLocked(int32_t type) const {
    int32_t count = 0;
    for (const int32_t seen : m_types) {
      count += seen == type ? 1 : 0;
    }
    return count;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<int32_t> m_types;
};

// A loopback client-kind socket without handshake whose wire can lose the
// first frame of a chosen type, and which counts what it sends per type.
class WireSocket : public CCommSocketClient {
 public:
  WireSocket(CCommTransactionContextManager& manager, CCommTransactionRouter& router) {
    SetHandshakeEnabled(false);
    EXPECT_GE(SetContextManager(&manager), 0);
    SetIncomingRouter(&router);
  }
  ~WireSocket() override { ShutdownSocket(); }

  bool SendOverlapped(const uint8_t* buffer, int64_t length) override {
    const int32_t type = length >= kCommFrameHeaderSize ? GetFrameInt32(buffer, kFrameOffsetType) : 0;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_sentTypes.push_back(type);
    }
    if (type == dropType.load() && !dropped.exchange(true)) {
      droppedEvent.Set();
      return true;
    }
    const bool sent = CCommSocketClient::SendOverlapped(buffer, length);
    if (sent && afterSent && type == afterSentType.load()) afterSent();
    return sent;
  }

  int32_t SentCount(int32_t type) {
    std::lock_guard<std::mutex> guard(m_mutex);
    int32_t count = 0;
    for (const int32_t sent : m_sentTypes) {
      count += sent == type ? 1 : 0;
    }
    return count;
  }

  std::atomic<int32_t> dropType{-1};
  std::atomic<bool> dropped{false};
  CPlatformEvent droppedEvent{false, false};
  // Runs on the sending thread once the bytes of a frame of afterSentType
  // are out, before the send returns: what another thread may do then.
  std::atomic<int32_t> afterSentType{-1};
  std::function<void()> afterSent;

 protected:
  [[nodiscard]] CCoreString GetThisComputerAddress() const override { return CCoreString("127.0.0.1"); }

 private:
  std::mutex m_mutex;
  std::vector<int32_t> m_sentTypes;
};

std::string Dotted(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

class CommSocketSequenceTest : public ::testing::Test {
 protected:
  CommSocketSequenceTest() { PlatformSetClock(&m_clock); }
  ~CommSocketSequenceTest() override {
    m_client.reset();
    m_server.reset();
    PlatformSetClock(nullptr);
  }

  // apart: the accepted side has a manager, and so a block cache, of its
  // own, so that the client's blocks are the client's alone.
  void ConnectPair(bool apart = false) {
    m_client = std::make_unique<WireSocket>(m_manager, m_clientRouter);
    m_server = apart ? std::make_unique<WireSocket>(m_peerManager, m_peerRouter)
                     : std::make_unique<WireSocket>(m_manager, m_serverRouter);
    CPlatformSocket listener;
    ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &listener), kSocketErrorNone);
    ASSERT_EQ(listener.Bind(PlatformIPv4SocketAddress{kLoopback, 0}), kSocketErrorNone);
    ASSERT_EQ(listener.Listen(), kSocketErrorNone);
    ASSERT_TRUE(m_client->ConnectToPort(listener.GetLocalPort()));
    CPlatformSocket accepted;
    PlatformIPv4SocketAddress peer;
    ASSERT_EQ(listener.Accept(&accepted, &peer), kSocketErrorNone);
    ASSERT_TRUE(m_server->AttachAcceptedConnection(std::move(accepted), Dotted(peer.address).c_str(), peer.port));
  }

  uint8_t* MakeFrame(int32_t type, int32_t marker) {
    uint8_t* frame = m_manager.AllocateEmptyFrame(kCommFrameHeaderSize + 4);
    EXPECT_NE(frame, nullptr);
    if (frame != nullptr) {
      SetFrameInt32(frame, kFrameOffsetType, type);
      SetFrameInt32(frame, kCommFrameHeaderSize, marker);
    }
    return frame;
  }

  CPlatformManualClock m_clock{PlatformUnixToFileTime(1700000000), 1000};
  CCommTransactionContextManager m_manager;
  CountingRouter m_clientRouter{m_manager};
  CountingRouter m_serverRouter{m_manager};
  CCommTransactionContextManager m_peerManager;
  CountingRouter m_peerRouter{m_peerManager};
  std::unique_ptr<WireSocket> m_client;
  std::unique_ptr<WireSocket> m_server;
};

// Regression: a lost frame was resent from its transaction id, as the wrong frame.
TEST_F(CommSocketSequenceTest, AFrameLostOnTheWireIsQueriedResentAndHandledOnce) {
  const struct {
    const char* name;
    bool clientLoses;
    int32_t lostType;
  } cases[] = {
      {"client's request", true, kRequestType},
      {"client's reply", true, kReplyType},
      {"accepted side's request", false, kRequestType},
      {"accepted side's reply", false, kReplyType},
  };
  int32_t marker = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ConnectPair());
    WireSocket& loser = c.clientLoses ? *m_client : *m_server;
    WireSocket& peer = c.clientLoses ? *m_server : *m_client;
    CountingRouter& handler = (c.lostType == kRequestType) == c.clientLoses ? m_serverRouter : m_clientRouter;
    CountingRouter& noticed = c.clientLoses ? m_serverRouter : m_clientRouter;
    // A first frame: the loss of a connection's very first frame goes unseen.
    const int32_t firstNotices = noticed.Count(kNoticeType);
    ASSERT_TRUE(loser.SendRequest(MakeFrame(kNoticeType, 0)));
    ASSERT_EQ(noticed.Await(kNoticeType, firstNotices + 1), firstNotices + 1);
    const int32_t handledBefore = handler.Count(kRequestType);
    loser.dropType.store(c.lostType);
    // A request answered by the other side; either it or its reply is lost.
    WireSocket& asker = c.lostType == kRequestType ? loser : peer;
    ++marker;
    uint8_t* request = MakeFrame(kRequestType, marker);
    std::atomic<bool> answered{false};
    std::atomic<int32_t> answer{-1};
    CPlatformEvent done{false, false};
    std::thread waiter([&] {
      CCommTransactionContext* context = nullptr;
      if (asker.SendRequestAndWait(request, &context)) {
        answered.store(true);
        answer.store(GetFrameInt32(context->GetReply(), kCommFrameHeaderSize));
        asker.ReleaseContext(context);
      }
      done.Set();
    });
    EXPECT_TRUE(loser.droppedEvent.Wait(kBoundMs));
    // The next frame shows the peer the gap.
    const int32_t noticesBefore = noticed.Count(kNoticeType);
    EXPECT_TRUE(loser.SendRequest(MakeFrame(kNoticeType, 0)));
    EXPECT_EQ(noticed.Await(kNoticeType, noticesBefore + 1), noticesBefore + 1);
    EXPECT_EQ(peer.GetTransactionManager().GetMissingCount(), 1u);

    m_clock.AdvanceMs(5000);
    // The timer may have asked already; asking again is answered the same.
    peer.GetTransactionManager().QueryMissing();
    EXPECT_TRUE(done.Wait(kBoundMs));
    // Ends the wait if the frame never came.
    asker.CloseSocket();
    waiter.join();
    EXPECT_TRUE(answered.load());
    EXPECT_EQ(answer.load(), marker);
    EXPECT_GE(peer.SentCount(ToWire(ETransactionType::kQueryTransactionSequence)), 1);
    EXPECT_GE(loser.SentCount(ToWire(ETransactionType::kQueryTransactionSequenceReply)), 1);
    EXPECT_EQ(handler.Count(kRequestType), handledBefore + 1);
    EXPECT_EQ(peer.GetTransactionManager().GetMissingCount(), 0u);
    m_client.reset();
    m_server.reset();
  }
}

// Regression: a context released during its send left its number unused; the peer dropped the next frame as a repeat.
TEST_F(CommSocketSequenceTest, ARelayedContextReleasedWhileItsSendReturnsStillUsesUpItsNumber) {
  ASSERT_NO_FATAL_FAILURE(ConnectPair(true));
  ASSERT_TRUE(m_client->SendRequest(MakeFrame(kNoticeType, 0)));
  ASSERT_EQ(m_peerRouter.Await(kNoticeType, 1), 1);
  const int32_t number = m_client->GetTransactionManager().GetNextSequence();

  constexpr int32_t kRelayedLength = kCommFrameHeaderSize + 1000;
  uint8_t* request = m_manager.AllocateEmptyFrame(kRelayedLength);
  ASSERT_NE(request, nullptr);
  SetFrameInt32(request, kFrameOffsetType, kRelayedType);
  // Sent as it is, as a relayed frame that is still encoded goes: the bytes
  // on the wire are the context's own frame.
  request[kFrameOffsetEncrypt] = 0;
  CCommTransactionContext* relayed = m_manager.CreateContext(request, true);
  ASSERT_NE(relayed, nullptr);
  // The reply's side, done while the send is still returning: the context
  // goes, and a new frame and context take its block and its object.
  std::vector<uint8_t*> taken;
  CCommTransactionContext* successor = nullptr;
  m_client->afterSentType.store(kRelayedType);
  m_client->afterSent = [&] {
    ASSERT_TRUE(m_manager.ReleaseContext(relayed));
    for (int32_t i = 0; i < 64 && (taken.empty() || taken.back() != request); ++i) {
      taken.push_back(m_manager.AllocateEmptyFrame(kRelayedLength));
    }
    ASSERT_EQ(taken.back(), request);
    taken.pop_back();
    successor = m_manager.CreateContext(request, true);
  };
  ASSERT_TRUE(relayed->ForwardTo(m_client.get()));
  ASSERT_NE(successor, nullptr);
  EXPECT_EQ(m_client->GetTransactionManager().GetNextSequence(), number + 1);

  ASSERT_TRUE(m_client->SendRequest(MakeFrame(kNoticeType, 0)));
  EXPECT_EQ(m_peerRouter.Await(kNoticeType, 2), 2);
  EXPECT_EQ(m_peerRouter.Count(kRelayedType), 1);
  EXPECT_EQ(m_server->GetTransactionManager().GetMissingCount(), 0u);
  EXPECT_TRUE(m_manager.ReleaseContext(successor));
  for (uint8_t* block : taken) EXPECT_TRUE(m_manager.FreeBlock(block));
}

TEST_F(CommSocketSequenceTest, OnlyTheConnectingSideSendsAKeepAliveAfter30QuietSeconds) {
  ASSERT_NO_FATAL_FAILURE(ConnectPair());
  m_clock.AdvanceMs(29000);
  EXPECT_FALSE(m_client->CheckKeepAlive());
  EXPECT_EQ(m_client->SentCount(ToWire(ETransactionType::kKeepAlive)), 0);

  m_clock.AdvanceMs(2000);
  // The timer may have sent it first; one goes out either way.
  m_client->CheckKeepAlive();
  EXPECT_EQ(m_client->SentCount(ToWire(ETransactionType::kKeepAlive)), 1);
  EXPECT_FALSE(m_client->CheckKeepAlive());
  EXPECT_FALSE(m_server->CheckKeepAlive());

  m_clock.AdvanceMs(31000);
  m_client->CheckKeepAlive();
  EXPECT_EQ(m_client->SentCount(ToWire(ETransactionType::kKeepAlive)), 2);
  EXPECT_FALSE(m_server->CheckKeepAlive());
  EXPECT_EQ(m_server->SentCount(ToWire(ETransactionType::kKeepAlive)), 0);
  // Keep-alives reach no handler.
  EXPECT_EQ(m_serverRouter.Count(ToWire(ETransactionType::kKeepAlive)), 0);
}

TEST(CommSocketConnectionFrameTest, QueriesAndAnswersReadBackAndShortOnesAreRefused) {
  const auto plainFrame = [](int32_t length) {
    std::vector<uint8_t> frame(static_cast<size_t>(length));
    EXPECT_TRUE(InitializeFrameHeader(frame.data(), length));
    frame[kFrameOffsetEncrypt] = 0;
    return frame;
  };
  std::vector<uint8_t> query = plainFrame(CCommSocket::kTransactionQueryLength);
  CCommSocket::WriteTransactionQuery(query.data(), 7);
  EXPECT_EQ(GetFrameType(query.data()), ETransactionType::kQueryTransactionSequence);
  std::vector<uint8_t> answer = plainFrame(CCommSocket::kTransactionQueryReplyLength);
  CCommSocket::WriteTransactionQueryReply(answer.data(), 9, true);
  EXPECT_EQ(GetFrameType(answer.data()), ETransactionType::kQueryTransactionSequenceReply);

  int32_t sequence = -1;
  bool held = false;
  ASSERT_TRUE(CCommSocket::ReadTransactionQuery(query.data(), CCommSocket::kTransactionQueryLength, &sequence));
  EXPECT_EQ(sequence, 7);
  ASSERT_TRUE(CCommSocket::ReadTransactionQueryReply(answer.data(), CCommSocket::kTransactionQueryReplyLength,
                                                     &sequence, &held));
  EXPECT_EQ(sequence, 9);
  EXPECT_TRUE(held);
  // The answer's last payload byte is padding.
  EXPECT_TRUE(CCommSocket::ReadTransactionQueryReply(answer.data(), CCommSocket::kTransactionQueryReplyLength - 1,
                                                     &sequence, &held));
  for (int32_t length = 0; length < CCommSocket::kTransactionQueryLength; ++length) {
    SCOPED_TRACE(length);
    sequence = -1;
    EXPECT_FALSE(CCommSocket::ReadTransactionQuery(query.data(), length, &sequence));
    EXPECT_FALSE(CCommSocket::ReadTransactionQueryReply(answer.data(), length, &sequence, &held));
    EXPECT_EQ(sequence, -1);
  }
  EXPECT_FALSE(CCommSocket::ReadTransactionQueryReply(answer.data(), CCommSocket::kTransactionQueryLength, &sequence,
                                                      &held));
  // A decrypted frame keeps its padded size; its plain length counts.
  answer[kFrameOffsetEncrypt] = 1;
  SetFrameInt32(answer.data(), kFrameOffsetPlainLength, 4);
  EXPECT_FALSE(CCommSocket::ReadTransactionQueryReply(answer.data(), CCommSocket::kTransactionQueryReplyLength,
                                                      &sequence, &held));
  SetFrameInt32(answer.data(), kFrameOffsetPlainLength, 5);
  answer[kCommFrameHeaderSize + 4] = 0;
  ASSERT_TRUE(CCommSocket::ReadTransactionQueryReply(answer.data(), CCommSocket::kTransactionQueryReplyLength,
                                                     &sequence, &held));
  EXPECT_FALSE(held);
}

}  // namespace
