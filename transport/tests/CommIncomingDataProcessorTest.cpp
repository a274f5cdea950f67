/*
 * Runs the incoming-data processors on their real thread against a fake connection and a manual
 * clock. A test queues blocks through Receive, the processor's thread cuts them into frames, and
 * the fake owner records the frames and close requests that come out. Time moves only when a test
 * advances the clock, and Settle or the Await calls hold the test until the thread has caught up,
 * so no test sleeps. Fixture and owner share one cache, since a block is allocated on the test's
 * side and freed by the owner after delivery.
 */
#include "transport/CommIncomingDataProcessor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "transport/CommIncomingTransactionProcessor.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The connection as the processor sees it: records what it is handed.
class FakeOwner : public CCommIncomingDataOwner {
 public:
  explicit FakeOwner(CCacheMemoryManager& cache) : m_cache(cache) {}

  // Runs on the processor's thread. The bytes are copied before the buffer is freed, because
  // taking a frame also means owning its buffer, and tests compare the copy later.
  bool OnFrameReceived(uint8_t* buffer, int32_t length) override {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_frames.emplace_back(buffer, buffer + length);
    }
    EXPECT_TRUE(m_cache.Free(buffer));
    // Cleared inside the callback, so the processor already sees an authenticated connection when
    // the delivery returns, and before the waiters are notified.
    if (authenticateOnFrame) awaitingAuthentication.store(false);
    m_changed.notify_all();
    return true;
  }

  void OnForceCloseRequested(ECommForceCloseReason reason) override {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_closes.push_back(reason);
    }
    m_changed.notify_all();
  }

  bool IsAwaitingAuthentication() const override { return awaitingAuthentication.load(); }
  bool IsAcceptedConnection() const override { return accepted.load(); }

  // Waits without a time limit, so a frame that never comes shows as a hanging test. The result is
  // a copy made under the lock and may hold more than n frames.
  std::vector<Bytes> AwaitFrames(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_frames.size() >= n; });
    return m_frames;
  }
  ECommForceCloseReason AwaitClose() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_closes.empty(); });
    return m_closes.front();
  }
  std::vector<Bytes> Frames() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_frames;
  }
  std::vector<ECommForceCloseReason> Closes() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_closes;
  }

  // Atomic because the test thread stores them while the processor's thread reads them through the
  // two overrides above.
  std::atomic<bool> awaitingAuthentication{false};
  std::atomic<bool> accepted{false};
  // A plain bool, so a test sets it before queuing the frame whose delivery reads it.
  bool authenticateOnFrame = false;

 private:
  CCacheMemoryManager& m_cache;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Bytes> m_frames;
  std::vector<ECommForceCloseReason> m_closes;
};

// A processor that counts the passes that ended with nothing left to
// deliver, so that tests know when the thread has gone through the queue.
template <class Base>
class ObservedProcessor : public Base {
 public:
  explicit ObservedProcessor(CCacheMemoryManager& cache) : Base(cache) {}
  // The thread must end here and not in Base: it calls the CutQueuedData override, which uses the
  // mutex and counter of this class, and these are gone once this destructor has finished.
  ~ObservedProcessor() override { this->StopProcessing(); }

  // Wakes the thread and waits until it has been through the queue; every
  // check of the pass before is done by then.
  void Settle() {
    // The count is taken before the wake. Read afterwards, it could already include the pass that
    // the wake caused, and the wait would then need one more pass that may not come.
    size_t seen = 0;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      seen = m_idlePasses;
    }
    this->Wake();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_idlePasses > seen; });
  }

 protected:
  ECommCutResult CutQueuedData(CCommSocketBlockManager& queue, uint8_t** buffer, int32_t* length) override {
    const ECommCutResult result = Base::CutQueuedData(queue, buffer, length);
    // Only kIncomplete ends a pass with nothing left to deliver. After a cut frame more may follow
    // in the queue, so that result is not counted.
    if (result == ECommCutResult::kIncomplete) {
      {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_idlePasses;
      }
      m_changed.notify_all();
    }
    return result;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_idlePasses = 0;
};

template <class Base>
class ProcessorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformSetClock(&m_clock);
    m_processor = std::make_unique<ObservedProcessor<Base>>(m_cache);
    // The owner is set before the thread starts, so no pass runs without one.
    m_processor->SetOwner(&m_owner);
    ASSERT_TRUE(m_processor->Start());
  }
  void TearDown() override {
    // Destroying the processor stops its thread, which has to happen while the clock is still
    // installed, as its time checks run on that thread.
    m_processor.reset();
    PlatformSetClock(nullptr);
  }

  // Queues bytes [from, to) as one received block.
  bool Receive(const Bytes& bytes, size_t from = 0, size_t to = SIZE_MAX) {
    // The default end is clamped to the size, so Receive(frame, 2000) on a frame of 5066 bytes
    // queues the last 3066.
    to = std::min(to, bytes.size());
    auto* block = static_cast<uint8_t*>(m_cache.Allocate(static_cast<int64_t>(to - from)));
    std::memcpy(block, bytes.data() + from, to - from);
    // An accepted block belongs to the processor. A refused one stays with the caller and must be
    // freed here.
    if (!m_processor->QueueBlock(block, static_cast<int32_t>(to - from))) {
      EXPECT_TRUE(m_cache.Free(block));
      return false;
    }
    return true;
  }

  // Builds a valid frame of 66 header bytes plus the payload: Frame(40, 10) has 76 bytes with
  // payload values 66 to 75. Longer payloads repeat every 256 bytes through the cast. The header
  // is sealed last, when the type is already in place; a test that wants a bad header changes
  // bytes after this.
  static Bytes Frame(int32_t type, size_t payloadSize) {
    Bytes frame(66 + payloadSize);
    EXPECT_TRUE(InitializeFrameHeader(frame.data(), static_cast<int32_t>(frame.size())));
    SetFrameInt32(frame.data(), kFrameOffsetType, type);
    for (size_t i = 66; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
    EXPECT_TRUE(SealFrameHeader(frame.data()));
    return frame;
  }

  CPlatformManualClock m_clock{PlatformUnixToFileTime(1700000000), 1000};
  // Declared before the owner, which keeps a reference to it, and before the processor, so it
  // outlives both.
  CCacheMemoryManager m_cache;
  FakeOwner m_owner{m_cache};
  std::unique_ptr<ObservedProcessor<Base>> m_processor;
};

using IncomingTransactionTest = ProcessorFixture<CCommIncomingTransactionProcessor>;
using IncomingStreamTest = ProcessorFixture<CCommIncomingDataProcessor>;

TEST_F(IncomingTransactionTest, TwoFramesInOneReadAreDeliveredInOrder) {
  const Bytes a = Frame(40, 10);
  const Bytes b = Frame(41, 3000);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  ASSERT_TRUE(Receive(both));
  m_processor->Wake();
  // A block of 76 + 3066 bytes must split at exactly 76. Settle follows, so that the queue's byte
  // count is read after the pass that emptied it.
  EXPECT_EQ(m_owner.AwaitFrames(2), (std::vector<Bytes>{a, b}));
  m_processor->Settle();
  EXPECT_EQ(m_processor->GetQueuedBytes(), 0);
  EXPECT_TRUE(m_owner.Closes().empty());
}

TEST_F(IncomingTransactionTest, FrameOverThreeReadsIsDeliveredOnceComplete) {
  const Bytes frame = Frame(42, 5000);
  // The first cut at 40 falls inside the 66-byte header and the second at 2000 inside the payload.
  // Settling after each shows that neither a partial header nor a partial payload is delivered.
  ASSERT_TRUE(Receive(frame, 0, 40));
  m_processor->Settle();
  ASSERT_TRUE(Receive(frame, 40, 2000));
  m_processor->Settle();
  EXPECT_TRUE(m_owner.Frames().empty());
  ASSERT_TRUE(Receive(frame, 2000));
  m_processor->Settle();
  EXPECT_EQ(m_owner.Frames(), std::vector<Bytes>{frame});
}

// Regression: a bad header dropped the queue but kept the connection, whose
// stream had lost its frame boundary for good.
TEST_F(IncomingTransactionTest, BadHeaderClosesTheConnection) {
  Bytes bad = Frame(43, 100);
  bad[70] ^= 1;
  bad[2] ^= 1;
  ASSERT_TRUE(Receive(bad));
  // This frame is sound but lies behind the bad one, where its start can no longer be relied on,
  // so it is dropped as well.
  ASSERT_TRUE(Receive(Frame(44, 10)));
  m_processor->Wake();
  EXPECT_EQ(m_owner.AwaitClose(), ECommForceCloseReason::kBadHeader);
  m_processor->Settle();
  EXPECT_TRUE(m_owner.Frames().empty());
  EXPECT_EQ(m_processor->GetQueuedBytes(), 0);
  // Nothing more is taken from this stream until the connection is closed.
  EXPECT_FALSE(Receive(Frame(45, 10)));
  // Flush is what makes the processor take data again: frame 45 was refused before it, while frame
  // 46 is accepted and delivered after it. The close count stays at one.
  EXPECT_FALSE(m_processor->Flush());
  ASSERT_TRUE(Receive(Frame(46, 10)));
  m_processor->Wake();
  EXPECT_EQ(m_owner.AwaitFrames(1).size(), 1u);
  EXPECT_EQ(m_owner.Closes().size(), 1u);
}

TEST_F(IncomingTransactionTest, OversizedFrameClosesTheConnectionBeforeItArrives) {
  m_processor->SetMaxFrameSize(66 + 4096);
  const Bytes frame = Frame(47, 4097);
  // Only the header is queued, for a frame one byte over the limit (66 + 4097 against 66 + 4096),
  // so the decision has to come from the header alone.
  ASSERT_TRUE(Receive(frame, 0, 66));
  m_processor->Wake();
  EXPECT_EQ(m_owner.AwaitClose(), ECommForceCloseReason::kOversizedFrame);
}

// Regression: a frame that never completed only had its bytes dropped,
// leaving the stream out of step with its frame boundaries.
TEST_F(IncomingTransactionTest, FrameThatStopsArrivingClosesTheConnection) {
  const Bytes frame = Frame(48, 500);
  ASSERT_TRUE(Receive(frame, 0, 100));
  m_processor->Settle();
  m_clock.AdvanceMs(4000);
  // New bytes restart the wait.
  ASSERT_TRUE(Receive(frame, 100, 200));
  // This pass has to see the new bytes while the clock still stands at 4000, since the wait
  // restarts from there. Nothing happens at 8999, which is 4999 after the last bytes; at 9000 the
  // full 5000 ms have passed and the connection is closed.
  m_processor->Settle();
  m_clock.AdvanceMs(4999);
  m_processor->Settle();
  EXPECT_TRUE(m_owner.Closes().empty());
  m_clock.AdvanceMs(1);
  m_processor->Wake();
  EXPECT_EQ(m_owner.AwaitClose(), ECommForceCloseReason::kFrameTimeout);
  EXPECT_EQ(m_processor->GetQueuedBytes(), 0);
  EXPECT_TRUE(m_owner.Frames().empty());
}

TEST_F(IncomingTransactionTest, AcceptedConnectionMustAuthenticateWithItsFirstData) {
  m_owner.accepted.store(true);
  m_owner.awaitingAuthentication.store(true);
  // The frame arrives, but authenticateOnFrame is off, so the connection is still unauthenticated
  // after its first data.
  ASSERT_TRUE(Receive(Frame(1, 62)));
  m_processor->Wake();
  EXPECT_EQ(m_owner.AwaitClose(), ECommForceCloseReason::kNotAuthenticated);
  ASSERT_TRUE(Receive(Frame(1, 62)));
  m_processor->Settle();
  // The first Settle shows that the second frame has gone through the queue, the next one that the
  // checks of that pass are over too. Only then does a count of one prove that the close is not
  // requested again.
  m_processor->Settle();
  EXPECT_EQ(m_owner.Closes().size(), 1u);
}

TEST_F(IncomingTransactionTest, AuthenticatedAcceptedConnectionStaysOpen) {
  m_owner.accepted.store(true);
  m_owner.awaitingAuthentication.store(true);
  m_owner.authenticateOnFrame = true;
  ASSERT_TRUE(Receive(Frame(1, 62)));
  m_processor->Settle();
  // Far beyond the ten seconds after which a silent accepted connection is closed, so the watch
  // must have ended with the authentication.
  m_clock.AdvanceMs(60000);
  m_processor->Settle();
  EXPECT_EQ(m_owner.Frames().size(), 1u);
  EXPECT_TRUE(m_owner.Closes().empty());
}

TEST_F(IncomingTransactionTest, SilentAcceptedConnectionIsClosedAfterTenSeconds) {
  m_owner.accepted.store(true);
  m_owner.awaitingAuthentication.store(true);
  // The limit itself is still allowed: 10000 ms keeps the connection and 10001 closes it. The
  // frame timeout differs, as it already fires when its 5000 ms are reached.
  m_clock.AdvanceMs(10000);
  m_processor->Settle();
  EXPECT_TRUE(m_owner.Closes().empty());
  m_clock.AdvanceMs(1);
  m_processor->Wake();
  EXPECT_EQ(m_owner.AwaitClose(), ECommForceCloseReason::kNotAuthenticated);
}

TEST_F(IncomingTransactionTest, OutgoingConnectionIsNeverClosedByTheWatch) {
  // Only the accepted flag differs from the tests that end in a close; it stays false here.
  m_owner.awaitingAuthentication.store(true);
  ASSERT_TRUE(Receive(Frame(2, 4)));
  m_processor->Settle();
  m_clock.AdvanceMs(60000);
  m_processor->Settle();
  EXPECT_EQ(m_owner.Frames().size(), 1u);
  EXPECT_TRUE(m_owner.Closes().empty());
}

TEST_F(IncomingTransactionTest, FlushLetsTheThreadFinishThenDropsTheRest) {
  EXPECT_FALSE(m_processor->Flush());
  const Bytes frame = Frame(49, 300);
  ASSERT_TRUE(Receive(frame));
  // The start of a second frame, 100 of its 366 bytes. Flush must let the whole frame before it be
  // delivered and then discard this remainder.
  ASSERT_TRUE(Receive(frame, 0, 100));
  // Its result tells only whether the thread was still busy when asked,
  // which depends on how far it got; what it leaves behind does not.
  m_processor->Flush();
  EXPECT_EQ(m_owner.Frames(), std::vector<Bytes>{frame});
  EXPECT_EQ(m_processor->GetQueuedBytes(), 0);
}

TEST_F(IncomingTransactionTest, StoppedProcessorRefusesData) {
  EXPECT_TRUE(m_processor->StopProcessing());
  EXPECT_FALSE(m_processor->IsRunning());
  // Receive frees the refused block itself, so nothing leaks from the cache.
  EXPECT_FALSE(Receive(Frame(50, 1)));
}

TEST_F(IncomingStreamTest, RawStreamIsDeliveredAsItComes) {
  const Bytes bytes = {9, 8, 7, 6, 5, 4, 3};
  ASSERT_TRUE(Receive(bytes, 0, 3));
  ASSERT_TRUE(Receive(bytes, 3));
  m_processor->Settle();
  Bytes joined;
  // The pieces are joined before comparing, because a raw stream has no frames and how the 3 and 4
  // bytes are grouped on delivery depends on the thread's timing.
  for (const Bytes& piece : m_owner.Frames()) joined.insert(joined.end(), piece.begin(), piece.end());
  EXPECT_EQ(joined, bytes);
  EXPECT_TRUE(m_owner.Closes().empty());
}

}  // namespace
