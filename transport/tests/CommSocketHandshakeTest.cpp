#include "transport/CommConnectionAuthenticationManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TransactionTestSupport.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "transport/CommAcceptedSocket.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommSocketClient.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/CommTransactionRouter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 10000;
constexpr char kOtherText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

Bytes Copy(const uint8_t* frame, int32_t length) { return Bytes(frame, frame + length); }

class WatchedAcceptedSocket;

// What the tests learn of one accepted connection; kept by the listener,
// so it outlives the connection.
struct AcceptedRecord {
  std::mutex mutex;
  std::vector<Bytes> sent;
  std::atomic<bool> authenticated{false};
  CPlatformEvent closed{true, false};
  CPlatformEvent destroyed{true, false};
  // Set once the event thread runs (its incoming-data thread exists).
  CPlatformEvent running{true, false};

  // The passes of the authentication watch, and the clock's tick when the
  // connection asked to be force-closed (-1: not yet).
  std::mutex watchMutex;
  std::condition_variable watchChanged;
  int32_t watchPasses = 0;
  int64_t closeRequestedAtMs = -1;
  // The live connection, for Nudge; null once it is being destroyed.
  WatchedAcceptedSocket* socket = nullptr;

  // Wakes the incoming-data thread and waits until the watch has run one
  // whole pass since, or the close was requested. True then.
  bool SettleWatch();
  void Nudge();
};

// An accepted connection that reports its handshake, its close, the frames
// it sends and its authentication watch.
class WatchedAcceptedSocket : public CCommAcceptedSocket {
 public:
  WatchedAcceptedSocket(std::shared_ptr<AcceptedRecord> record, CPlatformEvent& changed)
      : m_record(std::move(record)), m_changed(changed) {
    std::lock_guard<std::mutex> guard(m_record->watchMutex);
    m_record->socket = this;
  }
  ~WatchedAcceptedSocket() override {
    {
      std::lock_guard<std::mutex> guard(m_record->watchMutex);
      m_record->socket = nullptr;
    }
    ShutdownSocket();
    m_record->destroyed.Set();
  }

  void Nudge() { WakeIncomingProcessor(); }

  [[nodiscard]] bool TransmitFrame(CCommTransactionContext& context, uint8_t* frame, int32_t length) override {
    {
      std::lock_guard<std::mutex> guard(m_record->mutex);
      m_record->sent.push_back(Copy(frame, length));
    }
    return CCommAcceptedSocket::TransmitFrame(context, frame, length);
  }

 protected:
  void OnHandshakeCompleted() override {
    CCommAcceptedSocket::OnHandshakeCompleted();
    m_record->authenticated.store(true);
    m_changed.Set();
  }
  bool OnClose() override {
    const bool result = CCommAcceptedSocket::OnClose();
    m_record->closed.Set();
    return result;
  }
  void SignalReady() override {
    CCommAcceptedSocket::SignalReady();
    m_record->running.Set();
  }
  // Asked on every pass of the watch, before it reads the clock.
  [[nodiscard]] bool IsAwaitingAuthentication() const override {
    {
      std::lock_guard<std::mutex> guard(m_record->watchMutex);
      ++m_record->watchPasses;
    }
    m_record->watchChanged.notify_all();
    return CCommAcceptedSocket::IsAwaitingAuthentication();
  }
  void OnForceCloseRequested(ECommForceCloseReason reason) override {
    {
      std::lock_guard<std::mutex> guard(m_record->watchMutex);
      if (reason == ECommForceCloseReason::kNotAuthenticated && m_record->closeRequestedAtMs < 0) {
        m_record->closeRequestedAtMs = static_cast<int64_t>(PlatformGetClock().GetTickMs());
      }
    }
    m_record->watchChanged.notify_all();
    CCommAcceptedSocket::OnForceCloseRequested(reason);
  }

 private:
  std::shared_ptr<AcceptedRecord> m_record;
  CPlatformEvent& m_changed;
};

void AcceptedRecord::Nudge() {
  std::lock_guard<std::mutex> guard(watchMutex);
  if (socket != nullptr) {
    socket->Nudge();
  }
}

bool AcceptedRecord::SettleWatch() {
  int32_t seen = 0;
  {
    std::lock_guard<std::mutex> guard(watchMutex);
    seen = watchPasses;
  }
  // A pass counted after the snapshot read the clock as it is now; the
  // start of the pass after it shows that it has decided.
  for (int32_t target = seen + 1; target <= seen + 2; ++target) {
    Nudge();
    std::unique_lock<std::mutex> lock(watchMutex);
    if (!watchChanged.wait_for(lock, std::chrono::milliseconds(kBoundMs),
                               [&] { return watchPasses >= target || closeRequestedAtMs >= 0; })) {
      return false;
    }
    if (closeRequestedAtMs >= 0) {
      return true;
    }
  }
  return true;
}

// A listener whose connections are watched.
class TestListener : public CCommSocket {
 public:
  TestListener(CCommTransactionContextManager& manager, CCommTransactionRouter& router) {
    EXPECT_GE(SetContextManager(&manager), 0);
    SetIncomingRouter(&router);
  }
  ~TestListener() override { ShutdownSocket(); }

  // Waits until count connections have authenticated / been removed.
  bool AwaitAuthenticated(int32_t count) {
    return AwaitCount([&] { return CountAuthenticated() >= count; });
  }
  bool AwaitRecords(size_t count) {
    return AwaitCount([&] { return RecordCount() >= count; });
  }
  bool AwaitRemoved(int32_t count) {
    return AwaitCount([&] { return m_removedCount.load() >= count; });
  }
  int32_t CountAuthenticated() {
    std::lock_guard<std::mutex> guard(m_mutex);
    int32_t count = 0;
    for (const auto& record : m_records) {
      count += record->authenticated.load() ? 1 : 0;
    }
    return count;
  }
  std::shared_ptr<AcceptedRecord> Record(size_t index) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return index < m_records.size() ? m_records[index] : nullptr;
  }
  size_t RecordCount() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_records.size();
  }
  // The accepted keys in the order of removal.
  std::vector<int64_t> RemovedKeys() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_keys;
  }

 protected:
  [[nodiscard]] std::unique_ptr<CCommAcceptedSocket> AllocateAcceptedSocket() override {
    auto record = std::make_shared<AcceptedRecord>();
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_records.push_back(record);
    }
    m_changed.Set();
    return std::make_unique<WatchedAcceptedSocket>(record, m_changed);
  }
  bool OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) override {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_keys.push_back(accepted->GetAcceptedKey());
    }
    ++m_removedCount;
    m_changed.Set();
    return true;
  }

 private:
  bool AwaitCount(const std::function<bool()>& done) {
    while (!done()) {
      if (!m_changed.Wait(kBoundMs)) {
        return done();
      }
    }
    return true;
  }

  std::mutex m_mutex;
  std::vector<std::shared_ptr<AcceptedRecord>> m_records;
  std::vector<int64_t> m_keys;
  std::atomic<int32_t> m_removedCount{0};
  CPlatformEvent m_changed{false, false};
};

// A listener whose address can be made to go away, and whose listens and
// closes are recorded. Its event loop times out often, so that the idle
// check follows a move of the manual clock at once.
class RestartingListener : public TestListener {
 public:
  static constexpr uint32_t kShortWaitMs = 10;
  // What this computer's address is, once the listener's went away.
  static constexpr char kComputerAddress[] = "localhost";

  struct ListenCall {
    std::string address;
    int32_t port = 0;
    bool listening = false;
  };

  RestartingListener(CCommTransactionContextManager& manager, CCommTransactionRouter& router)
      : TestListener(manager, router) {
    SetWaitTimeout(kShortWaitMs);
  }
  ~RestartingListener() override {
    ShutdownSocket();
    if (blocker.IsValid()) {
      blocker.Close();
    }
  }

  [[nodiscard]] bool Listen(int32_t port, CCoreString address) override {
    const bool result = TestListener::Listen(port, address);
    {
      std::lock_guard<std::mutex> guard(m_listenMutex);
      m_listens.push_back(ListenCall{address.IsEmpty() ? "" : address.GetBuffer(), port, result && IsConnected()});
    }
    m_listenChanged.notify_all();
    return result;
  }

  // Waits until count listens were made; their record then.
  std::vector<ListenCall> AwaitListens(size_t count) {
    std::unique_lock<std::mutex> lock(m_listenMutex);
    (void)m_listenChanged.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return m_listens.size() >= count; });
    return m_listens;
  }
  std::vector<int32_t> CloseReasons() {
    std::lock_guard<std::mutex> guard(m_listenMutex);
    return m_closeReasons;
  }
  // Listens, then waits until the event loop runs: its idle clock starts
  // at the loop's start, which a move of the clock must follow.
  bool ListenAndAwaitLoop(CCoreString address) {
    int32_t seen = 0;
    {
      std::lock_guard<std::mutex> guard(m_listenMutex);
      seen = m_readySignals;
    }
    if (!Listen(0, address)) {
      return false;
    }
    // The listen step signals once, then every pass of the loop.
    std::unique_lock<std::mutex> lock(m_listenMutex);
    return m_listenChanged.wait_for(lock, std::chrono::milliseconds(kBoundMs),
                                    [&] { return m_readySignals >= seen + 2; });
  }

  // Whether a restart is pending, once the restart that made the last
  // recorded listen has ended.
  bool IsRestartPending() {
    GetListenRestartTimer().WaitForTickDone();
    return GetListenRestartTimer().IsEnabled();
  }
  // The retry's tick now rather than at the end of its period.
  void HastenRestart() { GetListenRestartTimer().Wake(); }
  void RestartNow() { RestartListening(); }

  std::atomic<bool> addressGone{false};
  // When set, the port is taken by another socket as the address goes.
  std::atomic<bool> takePortOnClose{false};
  CPlatformSocket blocker;

 protected:
  [[nodiscard]] bool IsLocalAddress(const CCoreString& address) const override {
    if (address == kComputerAddress) {
      return true;
    }
    return !addressGone.load() && TestListener::IsLocalAddress(address);
  }
  [[nodiscard]] CCoreString GetThisComputerAddress() const override { return CCoreString(kComputerAddress); }
  void SignalReady() override {
    TestListener::SignalReady();
    {
      std::lock_guard<std::mutex> guard(m_listenMutex);
      ++m_readySignals;
    }
    m_listenChanged.notify_all();
  }
  bool OnClose() override {
    {
      std::lock_guard<std::mutex> guard(m_listenMutex);
      m_closeReasons.push_back(GetCloseReason());
    }
    if (takePortOnClose.load() && GetCloseReason() == kIdleCloseReason) {
      PlatformIPv4SocketAddress local{0x7F000001, static_cast<uint16_t>(GetLocalPort())};
      EXPECT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &blocker), kSocketErrorNone);
      EXPECT_EQ(blocker.Bind(local), kSocketErrorNone);
      EXPECT_EQ(blocker.Listen(), kSocketErrorNone);
    }
    return TestListener::OnClose();
  }

 private:
  std::mutex m_listenMutex;
  std::condition_variable m_listenChanged;
  std::vector<ListenCall> m_listens;
  std::vector<int32_t> m_closeReasons;
  int32_t m_readySignals = 0;
};

// A client on loopback; its handshake may be replaced and its connection
// text overridden.
class TestClient : public CCommSocketClient {
 public:
  explicit TestClient(CCommTransactionContextManager& manager) { EXPECT_GE(SetContextManager(&manager), 0); }
  ~TestClient() override { ShutdownSocket(); }

  [[nodiscard]] bool TransmitFrame(CCommTransactionContext& context, uint8_t* frame, int32_t length) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      sent.push_back(Copy(frame, length));
    }
    return CCommSocketClient::TransmitFrame(context, frame, length);
  }

  // The handshake of the class itself, for a replacement that wraps it.
  [[nodiscard]] bool RunOwnHandshake() { return CCommSocketClient::PerformHandshake(); }

  // A request of total bytes built by fill (type 1, version 22 in front, the
  // real name and digest), sent as the handshake; the reply lands in reply.
  bool SendHandshakeLike(int32_t total, const std::function<void(uint8_t*)>& fill) {
    CCommTransactionContextManager* manager = GetContextManager();
    uint8_t* frame = manager->AllocateEmptyFrame(total);
    if (frame == nullptr) {
      return false;
    }
    SetFrameType(frame, ETransactionType::kAuthenticateConnection);
    SetFrameInt32(frame, kCommFrameHeaderSize, kCommProtocolVersion);
    CCoreString name = GetConnectionName();
    CCoreString digest = BuildLocalDigest();
    if (total >= kHandshakeRequestLength) {
      std::memcpy(frame + kHandshakeNameOffset, name.GetBuffer(), static_cast<size_t>(name.GetLength()));
      std::memcpy(frame + kHandshakeDigestOffset, digest.GetBuffer(), static_cast<size_t>(digest.GetLength()));
    }
    fill(frame);
    SetAuthenticated(true);
    CCommTransactionContext* context = nullptr;
    if (!SendRequestAndWait(frame, &context)) {
      return false;
    }
    reply = Copy(context->GetReply(), context->GetReplyLength());
    manager->ReleaseContext(context);
    return true;
  }

  std::mutex mutex;
  std::vector<Bytes> sent;
  // Set when the connection has closed (the peer's close included).
  CPlatformEvent closed{true, false};
  std::string connectionText;
  // Replaces the handshake when set; its result is the handshake's.
  std::function<bool()> handshake;
  Bytes reply;

 protected:
  [[nodiscard]] std::string GetHandshakeConnectionText() const override {
    return connectionText.empty() ? CCommSocketClient::GetHandshakeConnectionText() : connectionText;
  }
  [[nodiscard]] bool PerformHandshake() override {
    return handshake ? handshake() : CCommSocketClient::PerformHandshake();
  }
  bool OnClose() override {
    const bool result = CCommSocketClient::OnClose();
    closed.Set();
    return result;
  }
  [[nodiscard]] CCoreString GetThisComputerAddress() const override { return CCoreString("127.0.0.1"); }
};

class NullRouter : public CCommTransactionRouter {
 public:
  explicit NullRouter(CCommTransactionContextManager& manager) {
    SetContextManager(&manager);
    EXPECT_TRUE(Start());
  }
  ~NullRouter() override { Shutdown(); }

  std::atomic<int32_t> requests{0};

 protected:
  bool HandleRequest(CCommTransactionContext* context) override {
    ++requests;
    return CCommTransactionRouter::HandleRequest(context);
  }
};

// Installs the manual clock for the life of the fixture's sockets.
class ClockHolder {
 public:
  ClockHolder() { PlatformSetClock(&clock); }
  ~ClockHolder() { PlatformSetClock(nullptr); }
  ClockHolder(const ClockHolder&) = delete;
  ClockHolder& operator=(const ClockHolder&) = delete;
  CPlatformManualClock clock;
};

class CommSocketHandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(RestartListener()); }

  void RestartListener() {
    m_listener.reset();
    m_listener = std::make_unique<TestListener>(m_serverManager, m_router);
    ASSERT_TRUE(m_listener->Listen(0, CCoreString("127.0.0.1")));
    ASSERT_GT(m_listener->GetLocalPort(), 0);
  }

  std::unique_ptr<TestClient> MakeClient() { return std::make_unique<TestClient>(m_clientManager); }

  // A client whose reply waits move the manual clock and block until the
  // first accepted connection has closed and the client has seen that
  // close, so that a refused handshake ends without waiting out its time
  // and whatever the peer sent before its close has been handled.
  std::unique_ptr<TestClient> MakeRefusedClient() {
    auto client = std::make_unique<TestClient>(m_stepped);
    TestClient* watched = client.get();
    m_stepped.onSlice = [this, watched](CCommTransactionContext&) {
      m_listener->AwaitRecords(1);
      std::shared_ptr<AcceptedRecord> record = m_listener->Record(0);
      if (record != nullptr) {
        (void)record->closed.Wait(kBoundMs);
      }
      (void)watched->closed.Wait(kBoundMs);
    };
    return client;
  }

  bool Connect(TestClient& client) {
    return client.Connect(CCoreString("127.0.0.1"), m_listener->GetLocalPort());
  }

  ClockHolder m_time;
  CCommTransactionContextManager m_serverManager;
  NullRouter m_router{m_serverManager};
  CCommTransactionContextManager m_clientManager;
  SteppedContextManager m_stepped{m_time.clock};
  std::unique_ptr<TestListener> m_listener;
};

TEST(CommConnectionAuthenticationManagerTest, TheDigestIsFixedByTextAndName) {
  const std::string text = kOtherText;
  const CCoreString digest = CCommConnectionAuthenticationManager::ComputeDigestWith(text, "127.0.0.1");
  EXPECT_TRUE(digest == "abc461e9644fd9b10f2b42ebf6238230");
  EXPECT_TRUE(CCommConnectionAuthenticationManager::ComputeDigestWith(text, "127.0.0.1") == digest);
  EXPECT_FALSE(CCommConnectionAuthenticationManager::ComputeDigestWith(text, "127.0.0.2") == digest);
  EXPECT_FALSE(CCommConnectionAuthenticationManager::ComputeDigestWith("ABCDEFGHIJKLMNOPQRSTUVWXYz", "127.0.0.1") ==
               digest);
  // A caller text that would fill the block is left out.
  const std::string longName(120 - text.size(), 'n');
  EXPECT_TRUE(CCommConnectionAuthenticationManager::ComputeDigestWith(text, longName.c_str()) ==
              CCommConnectionAuthenticationManager::ComputeDigestWith(text, ""));
  EXPECT_FALSE(CCommConnectionAuthenticationManager::ComputeDigestWith(text, longName.substr(1).c_str()) ==
               CCommConnectionAuthenticationManager::ComputeDigestWith(text, ""));
  EXPECT_TRUE(CCommConnectionAuthenticationManager::ComputeDigestWith("", "127.0.0.1").IsEmpty());
}

// A decoded frame of length bytes: not encrypted, so its carried length is
// its payload.
Bytes PlainFrame(int32_t length) {
  Bytes frame(static_cast<size_t>(length));
  EXPECT_TRUE(InitializeFrameHeader(frame.data(), length));
  frame[kFrameOffsetEncrypt] = 0;
  return frame;
}

CCommSocket::HandshakeRequest SampleRequest() {
  CCommSocket::HandshakeRequest request;
  request.name = "127.0.0.1";
  request.digest = "abc461e9644fd9b10f2b42ebf6238230";
  return request;
}

TEST(CommSocketHandshakeFrameTest, ARequestReadsBackAsWrittenAndEveryDamagedOneIsRefused) {
  Bytes frame = PlainFrame(CCommSocket::kHandshakeRequestLength);
  ASSERT_TRUE(CCommSocket::WriteHandshakeRequest(frame.data(), SampleRequest()));
  EXPECT_EQ(GetFrameType(frame.data()), ETransactionType::kAuthenticateConnection);
  CCommSocket::HandshakeRequest read;
  read.version = 0;
  ASSERT_TRUE(CCommSocket::ReadHandshakeRequest(frame.data(), CCommSocket::kHandshakeRequestLength, &read));
  EXPECT_EQ(read.version, kCommProtocolVersion);
  EXPECT_TRUE(read.name == "127.0.0.1");
  EXPECT_TRUE(read.digest == "abc461e9644fd9b10f2b42ebf6238230");

  for (int32_t length = 0; length < CCommSocket::kHandshakeRequestLength; ++length) {
    SCOPED_TRACE(length);
    CCommSocket::HandshakeRequest cut;
    EXPECT_FALSE(CCommSocket::ReadHandshakeRequest(frame.data(), length, &cut));
    EXPECT_TRUE(cut.name.IsEmpty());
  }
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"a name filling its field", [](Bytes& f) { std::memset(&f[CCommSocket::kHandshakeNameOffset], 'a', 25); },
       false},
      {"a digest filling its field", [](Bytes& f) { f[CCommSocket::kHandshakeRequestLength - 1] = 'f'; }, false},
      {"a payload length one short", [](Bytes& f) { SetFrameInt32(f.data(), kFrameOffsetCarriedLength, 61); }, false},
      {"a decrypted frame with a plain length one short",
       [](Bytes& f) {
         f[kFrameOffsetEncrypt] = 1;
         SetFrameInt32(f.data(), kFrameOffsetPlainLength, 61);
       },
       false},
      {"a decrypted frame with the whole plain length",
       [](Bytes& f) {
         f[kFrameOffsetEncrypt] = 1;
         SetFrameInt32(f.data(), kFrameOffsetPlainLength, 62);
       },
       true},
      {"a name of 24 characters", [](Bytes& f) { std::memset(&f[CCommSocket::kHandshakeNameOffset], 'a', 24); },
       true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Bytes spoiled = frame;
    test.spoil(spoiled);
    CCommSocket::HandshakeRequest request;
    EXPECT_EQ(CCommSocket::ReadHandshakeRequest(spoiled.data(), CCommSocket::kHandshakeRequestLength, &request),
              test.accepted);
  }
}

TEST(CommSocketHandshakeFrameTest, NamesAndDigestsThatDoNotFitTheirFieldsAreNotWritten) {
  const Bytes empty = PlainFrame(CCommSocket::kHandshakeRequestLength);
  CCommSocket::HandshakeRequest longName = SampleRequest();
  longName.name = std::string(25, 'n').c_str();
  CCommSocket::HandshakeRequest longDigest = SampleRequest();
  longDigest.digest = std::string(33, 'd').c_str();
  for (const CCommSocket::HandshakeRequest* request : {&longName, &longDigest}) {
    Bytes frame = empty;
    EXPECT_FALSE(CCommSocket::WriteHandshakeRequest(frame.data(), *request));
    EXPECT_EQ(frame, empty);
  }
}

TEST(CommSocketHandshakeFrameTest, AReplyIsReadOnlyWhenItIsOfType2AndHoldsItsVersion) {
  Bytes reply = PlainFrame(CCommSocket::kHandshakeReplyLength);
  SetFrameType(reply.data(), ETransactionType::kAuthenticateConnectionReply);
  SetFrameInt32(reply.data(), kCommFrameHeaderSize, 21);
  int32_t version = 0;
  ASSERT_TRUE(CCommSocket::ReadHandshakeReply(reply.data(), CCommSocket::kHandshakeReplyLength, &version));
  EXPECT_EQ(version, 21);
  version = 0;
  EXPECT_FALSE(CCommSocket::ReadHandshakeReply(reply.data(), CCommSocket::kHandshakeReplyLength - 1, &version));
  Bytes other = reply;
  SetFrameType(other.data(), ETransactionType::kAuthenticateConnection);
  EXPECT_FALSE(CCommSocket::ReadHandshakeReply(other.data(), CCommSocket::kHandshakeReplyLength, &version));
  Bytes shortPlain = reply;
  shortPlain[kFrameOffsetEncrypt] = 1;
  SetFrameInt32(shortPlain.data(), kFrameOffsetPlainLength, 3);
  EXPECT_FALSE(CCommSocket::ReadHandshakeReply(shortPlain.data(), CCommSocket::kHandshakeReplyLength, &version));
  EXPECT_EQ(version, 0);
}

TEST_F(CommSocketHandshakeTest, TheSameTextAuthenticatesWithTheFramesOfTheProtocol) {
  auto client = MakeClient();
  ASSERT_TRUE(Connect(*client));
  EXPECT_TRUE(client->IsAuthenticated());
  EXPECT_TRUE(client->IsVersionConfirmed());
  ASSERT_TRUE(m_listener->AwaitAuthenticated(1));

  {
    std::lock_guard<std::mutex> guard(client->mutex);
    ASSERT_EQ(client->sent.size(), 1u);
    const Bytes& request = client->sent[0];
    ASSERT_EQ(request.size(), 128u);
    EXPECT_EQ(GetFrameInt32(request.data(), kFrameOffsetType), 1);
    EXPECT_EQ(GetFrameInt32(request.data(), 66), 22);
    EXPECT_STREQ(reinterpret_cast<const char*>(request.data() + 70), "127.0.0.1");
    CCoreString digest = client->BuildLocalDigest();
    EXPECT_EQ(digest.GetLength(), 32);
    EXPECT_STREQ(reinterpret_cast<const char*>(request.data() + 95), digest.GetBuffer());
  }
  std::shared_ptr<AcceptedRecord> accepted = m_listener->Record(0);
  ASSERT_NE(accepted, nullptr);
  std::lock_guard<std::mutex> guard(accepted->mutex);
  ASSERT_EQ(accepted->sent.size(), 1u);
  const Bytes& reply = accepted->sent[0];
  ASSERT_EQ(reply.size(), 70u);
  EXPECT_EQ(GetFrameInt32(reply.data(), kFrameOffsetType), 2);
  EXPECT_EQ(GetFrameInt32(reply.data(), 66), 22);
  EXPECT_NE(reply[kFrameOffsetReply], 0);
}

// Regression: a request sent on a connection whose handshake had not ended
// took a number that the end of the handshake gave out again, so the peer
// dropped the first request after it as a repeat and its sender waited for
// ever (seen with a link asked for its list while it was connecting). Now
// such a request is refused at once, as on a connection not yet made.
TEST_F(CommSocketHandshakeTest, NothingButTheHandshakeGoesOutBeforeItHasEnded) {
  auto client = MakeClient();
  TestClient* connecting = client.get();
  int early = -1;
  client->handshake = [&] {
    uint8_t* frame = m_clientManager.AllocateEmptyFrame(kCommFrameHeaderSize + 4);
    if (frame == nullptr) return false;
    SetFrameInt32(frame, kFrameOffsetType, 500);
    early = connecting->SendRequest(frame) ? 1 : 0;
    return connecting->RunOwnHandshake();
  };
  ASSERT_TRUE(Connect(*client));
  EXPECT_EQ(early, 0);
  {
    std::lock_guard<std::mutex> guard(client->mutex);
    ASSERT_FALSE(client->sent.empty());
    EXPECT_EQ(GetFrameType(client->sent.back().data()), ETransactionType::kAuthenticateConnection);
  }

  uint8_t* frame = m_clientManager.AllocateEmptyFrame(kCommFrameHeaderSize + 4);
  ASSERT_NE(frame, nullptr);
  SetFrameInt32(frame, kFrameOffsetType, 500);
  // Once it has ended, requests go out again.
  EXPECT_TRUE(client->SendRequest(frame));
}

TEST_F(CommSocketHandshakeTest, ADifferentTextGetsNoReplyAndTheAcceptedSideCloses) {
  auto client = MakeRefusedClient();
  client->connectionText = kOtherText;
  EXPECT_FALSE(Connect(*client));
  EXPECT_FALSE(client->IsAuthenticated());
  ASSERT_TRUE(m_listener->AwaitRemoved(1));
  std::shared_ptr<AcceptedRecord> accepted = m_listener->Record(0);
  ASSERT_NE(accepted, nullptr);
  EXPECT_FALSE(accepted->authenticated.load());
  std::lock_guard<std::mutex> guard(accepted->mutex);
  EXPECT_TRUE(accepted->sent.empty());
}

// Regression: the peer's close, handled before the reply that came ahead of
// it, cleared the provisional authentication and the reply was dropped.
TEST_F(CommSocketHandshakeTest, ARightDigestWithVersion21IsAnsweredButNotAuthenticated) {
  auto client = MakeRefusedClient();
  client->handshake = [&] {
    return client->SendHandshakeLike(128, [](uint8_t* frame) { SetFrameInt32(frame, 66, 21); });
  };
  ASSERT_TRUE(Connect(*client));
  // A received frame keeps its encrypted size; its plain length is the payload.
  ASSERT_GE(client->reply.size(), 70u);
  EXPECT_EQ(GetFrameInt32(client->reply.data(), kFrameOffsetPlainLength), 4);
  EXPECT_EQ(GetFrameInt32(client->reply.data(), kFrameOffsetType), 2);
  EXPECT_EQ(GetFrameInt32(client->reply.data(), 66), 22);
  // Still unauthenticated after its first data: the accepted side closes.
  ASSERT_TRUE(m_listener->AwaitRemoved(1));
  EXPECT_EQ(m_listener->CountAuthenticated(), 0);
}

TEST_F(CommSocketHandshakeTest, ASilentClientWithAnotherTextIsClosedAfterTenSeconds) {
  auto client = MakeClient();
  client->connectionText = kOtherText;
  // Connected, it never sends its handshake.
  client->handshake = [] { return true; };
  const auto start = static_cast<int64_t>(m_time.clock.GetTickMs());
  ASSERT_TRUE(Connect(*client));
  ASSERT_TRUE(m_listener->AwaitRecords(1));
  std::shared_ptr<AcceptedRecord> accepted = m_listener->Record(0);
  ASSERT_NE(accepted, nullptr);
  ASSERT_TRUE(accepted->running.Wait(kBoundMs));
  // One second at a time; each second the watch has looked at the clock.
  ASSERT_TRUE(accepted->SettleWatch());
  for (int32_t second = 1; second <= 12; ++second) {
    m_time.clock.AdvanceMs(1000);
    ASSERT_TRUE(accepted->SettleWatch()) << second;
    std::lock_guard<std::mutex> guard(accepted->watchMutex);
    if (accepted->closeRequestedAtMs >= 0) {
      break;
    }
  }
  int64_t closedAfterMs = -1;
  {
    std::lock_guard<std::mutex> guard(accepted->watchMutex);
    closedAfterMs = accepted->closeRequestedAtMs - start;
  }
  EXPECT_GT(closedAfterMs, 10000);
  EXPECT_LE(closedAfterMs, 12000);
  ASSERT_TRUE(m_listener->AwaitRemoved(1));
  EXPECT_TRUE(client->closed.Wait(kBoundMs));
  EXPECT_FALSE(accepted->authenticated.load());
  std::lock_guard<std::mutex> guard(accepted->mutex);
  EXPECT_TRUE(accepted->sent.empty());
}

TEST_F(CommSocketHandshakeTest, MalformedHandshakesAndOtherFramesGetNoReply) {
  struct Case {
    const char* name;
    int32_t total;
    int32_t type;
    std::function<void(uint8_t*)> spoil;
  };
  const std::vector<Case> cases = {
      {"a request shorter than 128 bytes", 127, 1, [](uint8_t*) {}},
      {"a name without NUL in its field", 128, 1, [](uint8_t* frame) { std::memset(frame + 70, 'a', 25); }},
      {"a digest without NUL in its field", 128, 1, [](uint8_t* frame) { frame[127] = 'f'; }},
      {"a wrong digest", 128, 1, [](uint8_t* frame) { frame[95] ^= 1; }},
      {"another request before the handshake", 128, 100, [](uint8_t*) {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_NO_FATAL_FAILURE(RestartListener());
    auto client = MakeRefusedClient();
    client->handshake = [&] {
      return client->SendHandshakeLike(test.total, [&](uint8_t* frame) {
        SetFrameInt32(frame, kFrameOffsetType, test.type);
        test.spoil(frame);
      });
    };
    EXPECT_FALSE(Connect(*client));
    EXPECT_TRUE(client->reply.empty());
    ASSERT_TRUE(m_listener->AwaitRemoved(1));
    std::shared_ptr<AcceptedRecord> accepted = m_listener->Record(0);
    ASSERT_NE(accepted, nullptr);
    EXPECT_FALSE(accepted->authenticated.load());
    std::lock_guard<std::mutex> guard(accepted->mutex);
    EXPECT_TRUE(accepted->sent.empty());
  }
  EXPECT_EQ(m_router.requests.load(), 0);
}

using CommSocketListenTest = CommSocketHandshakeTest;

TEST_F(CommSocketListenTest, FiftyClientsAuthenticateAndClosingTheListenerFreesEveryConnection) {
  constexpr int32_t kClients = 50;
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int32_t i = 0; i < kClients; ++i) {
    clients.push_back(MakeClient());
    ASSERT_TRUE(Connect(*clients.back())) << i;
  }
  ASSERT_TRUE(m_listener->AwaitAuthenticated(kClients));
  EXPECT_EQ(m_listener->GetAcceptedSocketCount(), kClients);
  EXPECT_TRUE(m_listener->IsKnownHandle(m_listener->GetSocketHandle()));
  EXPECT_FALSE(m_listener->IsKnownHandle(-1));

  EXPECT_TRUE(m_listener->CloseSocket());
  EXPECT_EQ(m_listener->GetAcceptedSocketCount(), 0);
  EXPECT_EQ(m_listener->GetRemovedSocketCount(), 0);
  for (int32_t i = 0; i < kClients; ++i) {
    std::shared_ptr<AcceptedRecord> record = m_listener->Record(static_cast<size_t>(i));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->closed.Wait(0)) << i;
    EXPECT_TRUE(record->destroyed.Wait(0)) << i;
  }
}

TEST_F(CommSocketListenTest, ADescriptorNumberUsedAgainIsAccepted) {
  auto first = MakeClient();
  ASSERT_TRUE(Connect(*first));
  ASSERT_TRUE(m_listener->AwaitAuthenticated(1));
  // Made now, so that it does not take the number the first one frees.
  CPlatformSocket second;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &second), kSocketErrorNone);
  EXPECT_TRUE(first->CloseSocket());
  ASSERT_TRUE(m_listener->AwaitRemoved(1));
  const int64_t freed = m_listener->RemovedKeys().at(0);
  EXPECT_FALSE(m_listener->IsKnownHandle(freed));
  // Its threads joined, every number the client held is free as well. The
  // spares fill each free number below the freed one, so the next accept
  // has to take it, whenever the client's numbers were given back.
  first.reset();
  std::vector<CPlatformSocket> spares;
  for (;;) {
    CPlatformSocket spare;
    ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &spare), kSocketErrorNone);
    ASSERT_LE(spare.GetHandle(), freed);
    if (spare.GetHandle() == freed) {
      break;
    }
    spares.push_back(std::move(spare));
  }

  PlatformIPv4SocketAddress address{0x7F000001, static_cast<uint16_t>(m_listener->GetLocalPort())};
  ASSERT_EQ(second.Connect(address), kSocketErrorNone);
  ASSERT_TRUE(m_listener->AwaitRecords(2));
  EXPECT_EQ(m_listener->GetAcceptedSocketCount(), 1);
  EXPECT_TRUE(m_listener->IsKnownHandle(freed));
}

TEST_F(CommSocketListenTest, ConnectionsBeyondALimitAreClosedAtOnce) {
  struct Case {
    const char* name;
    int32_t total;
    int32_t perAddress;
  };
  for (const Case& test : {Case{"in all", 2, 256}, Case{"per address", 4096, 2}}) {
    SCOPED_TRACE(test.name);
    ASSERT_NO_FATAL_FAILURE(RestartListener());
    m_listener->SetMaxAcceptedConnections(test.total);
    m_listener->SetMaxConnectionsPerAddress(test.perAddress);
    auto one = MakeClient();
    auto two = MakeClient();
    ASSERT_TRUE(Connect(*one));
    ASSERT_TRUE(Connect(*two));
    // The refused one's reply wait runs on the manual clock: it gives up
    // without waiting out its time.
    m_stepped.onSlice = nullptr;
    auto three = std::make_unique<TestClient>(m_stepped);
    EXPECT_FALSE(Connect(*three));
    EXPECT_EQ(m_listener->GetAcceptedSocketCount(), 2);
    EXPECT_EQ(m_listener->RecordCount(), 2u);
  }
}

TEST_F(CommSocketListenTest, AListenerWhoseAddressWentAwayListensAgainOnItsPort) {
  RestartingListener listener(m_serverManager, m_router);
  ASSERT_TRUE(listener.ListenAndAwaitLoop(CCoreString("127.0.0.1")));
  const int32_t port = listener.GetLocalPort();
  listener.addressGone.store(true);
  m_time.clock.AdvanceMs(CCommSocketEventProcessor::kIdleCheckAfterMs + 1000);

  const std::vector<RestartingListener::ListenCall> listens = listener.AwaitListens(2);
  ASSERT_EQ(listens.size(), 2u);
  EXPECT_EQ(listens[1].address, RestartingListener::kComputerAddress);
  EXPECT_EQ(listens[1].port, port);
  EXPECT_TRUE(listens[1].listening);
  EXPECT_EQ(listener.CloseReasons(), std::vector<int32_t>{CCommSocketEventProcessor::kIdleCloseReason});
  EXPECT_FALSE(listener.IsRestartPending());
  EXPECT_TRUE(listener.GetLocalAddress() == "127.0.0.1");
  EXPECT_EQ(listener.GetLocalPort(), port);

  auto client = MakeClient();
  ASSERT_TRUE(client->Connect(CCoreString("127.0.0.1"), port));
  ASSERT_TRUE(listener.AwaitAuthenticated(1));

  // The owner's close is final: no restart follows it.
  EXPECT_TRUE(listener.CloseSocket());
  EXPECT_FALSE(listener.IsRestartPending());
  listener.RestartNow();
  EXPECT_EQ(listener.AwaitListens(0).size(), 2u);
  EXPECT_FALSE(listener.IsConnected());
}

TEST_F(CommSocketListenTest, AFailedRestartIsTriedAgainUntilItListens) {
  RestartingListener listener(m_serverManager, m_router);
  ASSERT_TRUE(listener.ListenAndAwaitLoop(CCoreString("127.0.0.1")));
  const int32_t port = listener.GetLocalPort();
  listener.takePortOnClose.store(true);
  listener.addressGone.store(true);
  m_time.clock.AdvanceMs(CCommSocketEventProcessor::kIdleCheckAfterMs + 1000);

  std::vector<RestartingListener::ListenCall> listens = listener.AwaitListens(2);
  ASSERT_EQ(listens.size(), 2u);
  EXPECT_FALSE(listens[1].listening);
  EXPECT_FALSE(listener.IsConnected());
  EXPECT_TRUE(listener.IsRestartPending());

  listener.blocker.Close();
  listener.HastenRestart();
  // A tick at the end of its period may have come first, still refused.
  for (size_t count = 3; count <= 4; ++count) {
    listens = listener.AwaitListens(count);
    ASSERT_EQ(listens.size(), count);
    if (listens.back().listening) {
      break;
    }
    listener.HastenRestart();
  }
  EXPECT_TRUE(listens.back().listening);
  EXPECT_EQ(listens.back().port, port);
  EXPECT_TRUE(listener.IsConnected());
  EXPECT_FALSE(listener.IsRestartPending());
}

// Regression: Listen reported success although the bind had failed.
TEST_F(CommSocketListenTest, ListenFailsWhenThePortIsTaken) {
  TestListener second(m_serverManager, m_router);
  EXPECT_FALSE(second.Listen(m_listener->GetLocalPort(), CCoreString("127.0.0.1")));
  EXPECT_FALSE(second.IsConnected());
  EXPECT_FALSE(second.Listen(1, CCoreString("127.0.0.1")));
}

}  // namespace
