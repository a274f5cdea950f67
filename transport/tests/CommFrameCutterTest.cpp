/*
 * Feeds byte blocks into a block queue and checks which frames the cutter hands out, in what
 * order, and what stays queued. Bytes run from Frame through Feed into the queue and come back
 * through CutAll, which copies each frame and frees its block. Queue, cutter and coder live as
 * long as one test and share one cache, so a loop that leaves bytes queued has to clear them
 * before its next round. The payload is the coder's concern: the cutter goes by headers, so the
 * corruption test decodes the cut frames too.
 */
#include "transport/CommFrameCutter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/Clock.h"
#include "transport/CommFrameCoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A queue and a cutter over a cache of their own, with verbs to feed byte
// blocks and cut what they hold.
class CommFrameCutterTest : public ::testing::Test {
 protected:
  // The frames are copies, so they outlive the cache blocks they came in. CutAll returns only on a
  // result other than kFrame, so last tells why cutting stopped.
  struct Outcome {
    std::vector<Bytes> frames;
    ECommCutResult last = ECommCutResult::kFrame;
  };

  // The platform is given a pointer to a member of the fixture, so TearDown has to take it back
  // before the fixture is destroyed.
  void SetUp() override { PlatformSetClock(&m_clock); }
  void TearDown() override { PlatformSetClock(nullptr); }

  // Queues bytes from up to, but not including, to as one block; to is cut to the size, so leaving
  // it out means the rest. An empty range queues nothing, because Append refuses a length of 0.
  // The appended block belongs to the queue and is not freed here.
  void Feed(const Bytes& bytes, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, bytes.size());
    if (from >= to) return;
    auto* block = static_cast<uint8_t*>(m_cache.Allocate(static_cast<int64_t>(to - from)));
    std::memcpy(block, bytes.data() + from, to - from);
    // A failed ASSERT leaves only this helper; the calling test runs on and fails at its later
    // checks.
    ASSERT_TRUE(m_queue.Append(block, static_cast<int32_t>(to - from)));
  }

  // Cuts until the cutter stops handing out frames.
  Outcome CutAll() {
    Outcome outcome;
    for (;;) {
      uint8_t* frame = nullptr;
      // Starts at a value that Cut has to overwrite, so the check for 0 below also shows that Cut
      // sets the length when it has no frame.
      int32_t length = -1;
      outcome.last = m_cutter.Cut(m_queue, &frame, &length);
      if (outcome.last != ECommCutResult::kFrame) {
        EXPECT_EQ(frame, nullptr);
        EXPECT_EQ(length, 0);
        return outcome;
      }
      // The copy has to come before the free. That Free succeeds shows each frame is a cache block
      // of its own which the caller must give back.
      outcome.frames.emplace_back(frame, frame + length);
      EXPECT_TRUE(m_cache.Free(frame));
    }
  }

  // Builds a frame of 66 header bytes plus payload. Sealing comes after the type is set, since the
  // header CRC covers the type. With encode set, the coder's output is copied and its block freed,
  // so the result may differ in length from 66 + payloadSize.
  Bytes Frame(int32_t type, size_t payloadSize, bool encode) {
    Bytes frame(66 + payloadSize);
    EXPECT_TRUE(InitializeFrameHeader(frame.data(), static_cast<int32_t>(frame.size())));
    SetFrameInt32(frame.data(), kFrameOffsetType, type);
    // Grows by 1 or 2 from byte to byte (92, 93, 95, 96, 98 from offset 66 on), so neighbours
    // differ and shifted or swapped bytes show up in a comparison.
    for (size_t i = 66; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 / 5);
    EXPECT_TRUE(SealFrameHeader(frame.data()));
    if (!encode) return frame;
    uint8_t* encoded = nullptr;
    int32_t length = 0;
    EXPECT_TRUE(m_coder.EncodeFrame(frame.data(), static_cast<int32_t>(frame.size()), &encoded, &length));
    Bytes bytes(encoded, encoded + length);
    EXPECT_TRUE(m_cache.Free(encoded));
    return bytes;
  }

  static Bytes Join(const std::vector<Bytes>& frames) {
    Bytes stream;
    for (const Bytes& f : frames) stream.insert(stream.end(), f.begin(), f.end());
    return stream;
  }

  // Decodes a copy in a cache block, as the coder works on blocks of the cache. The input block
  // goes to DecodeFrame and is not freed here; only a decoded frame that comes back is.
  ECommDecodeResult Decode(const Bytes& frame) {
    auto* block = static_cast<uint8_t*>(m_cache.Allocate(static_cast<int64_t>(frame.size())));
    std::memcpy(block, frame.data(), frame.size());
    uint8_t* decoded = nullptr;
    int32_t length = 0;
    const ECommDecodeResult result =
        m_coder.DecodeFrame(block, static_cast<int32_t>(frame.size()), frame[kFrameOffsetEncrypt] != 0, true,
                            &decoded, &length);
    if (decoded != nullptr) {
      EXPECT_TRUE(m_cache.Free(decoded));
    }
    return result;
  }

  CPlatformManualClock m_clock{PlatformUnixToFileTime(1700000000)};
  // Declared before the queue and the coder, which are built on it: members are destroyed in
  // reverse order, so the cache goes after both.
  CCacheMemoryManager m_cache;
  CCommSocketBlockManager m_queue{m_cache};
  CCommFrameCutter m_cutter;
  CCommFrameCoder m_coder{m_cache};
};

TEST_F(CommFrameCutterTest, QueuePeeksAndCutsAcrossBlocks) {
  const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Blocks of 2, 1 and 6 bytes, so the first four bytes lie in all three: 1 2, then 3, then 4.
  Feed(bytes, 0, 2);
  Feed(bytes, 2, 3);
  Feed(bytes, 3, 9);
  EXPECT_EQ(m_queue.GetQueuedBytes(), 9);
  EXPECT_EQ(m_queue.GetBlockCount(), 3);
  uint8_t peek[9] = {};
  // One byte more than is queued. Peek and Cut then fail as a whole instead of giving fewer bytes,
  // and the queue keeps its 9.
  EXPECT_FALSE(m_queue.Peek(peek, 10));
  ASSERT_TRUE(m_queue.Peek(peek, 4));
  EXPECT_EQ(Bytes(peek, peek + 4), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(m_queue.Cut(10), nullptr);
  EXPECT_EQ(m_queue.GetQueuedBytes(), 9);

  // Takes the first two blocks and one byte of the third, which leaves 5 bytes in a single block.
  uint8_t* first = m_queue.Cut(4);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Bytes(first, first + 4), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(m_queue.GetQueuedBytes(), 5);
  EXPECT_EQ(m_queue.GetBlockCount(), 1);
  // These bytes begin one byte into their block, yet the result has to be something that Free
  // accepts by itself.
  uint8_t* rest = m_queue.Cut(5);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(Bytes(rest, rest + 5), Bytes({5, 6, 7, 8, 9}));
  EXPECT_EQ(m_queue.GetQueuedBytes(), 0);
  EXPECT_TRUE(m_cache.Free(first));
  EXPECT_TRUE(m_cache.Free(rest));

  uint8_t* block = static_cast<uint8_t*>(m_cache.Allocate(3));
  // A refused Append leaves the block with the caller, which is why the same block can be appended
  // right after.
  EXPECT_FALSE(m_queue.Append(block, 0));
  EXPECT_FALSE(m_queue.Append(nullptr, 3));
  ASSERT_TRUE(m_queue.Append(block, 3));
  // A cut that is exactly one queued block hands that block on.
  EXPECT_EQ(m_queue.Cut(3), block);
  EXPECT_TRUE(m_cache.Free(block));
}

TEST_F(CommFrameCutterTest, TwoFramesInOneBlockComeOutInOrder) {
  const Bytes a = Frame(10, 100, true);
  // No payload: the frame is its 66-byte header alone, so a carried length of 0 has to count as
  // complete.
  const Bytes b = Frame(11, 0, false);
  Feed(Join({a, b}));
  const Outcome outcome = CutAll();
  ASSERT_EQ(outcome.frames.size(), 2u);
  EXPECT_EQ(outcome.frames[0], a);
  EXPECT_EQ(outcome.frames[1], b);
  EXPECT_EQ(outcome.last, ECommCutResult::kIncomplete);
  EXPECT_EQ(m_queue.GetQueuedBytes(), 0);
}

TEST_F(CommFrameCutterTest, FrameOverThreeBlocksComesOutOnceAfterTheLast) {
  const Bytes frame = Frame(12, 1000, true);
  // With 30 bytes even the 66-byte header is cut short; with 500 the header is whole but the
  // payload is not. Neither step may consume anything, or the frame at the end would lack its
  // start.
  Feed(frame, 0, 30);
  EXPECT_TRUE(CutAll().frames.empty());
  Feed(frame, 30, 500);
  EXPECT_TRUE(CutAll().frames.empty());
  Feed(frame, 500);
  const Outcome outcome = CutAll();
  ASSERT_EQ(outcome.frames.size(), 1u);
  EXPECT_EQ(outcome.frames[0], frame);
  EXPECT_EQ(outcome.last, ECommCutResult::kIncomplete);
}

TEST_F(CommFrameCutterTest, TheRestOfALargeFrameIsReadInPlaceAndCutWithoutACopy) {
  const Bytes large = Frame(13, CCommFrameCutter::kInPlaceFrameBytes, false);
  const Bytes next = Frame(14, 10, false);
  uint8_t* tail = nullptr;
  int32_t room = 0;
  // A header alone does not make the queue hold the size it announces.
  Feed(large, 0, 100);
  EXPECT_TRUE(CutAll().frames.empty());
  EXPECT_FALSE(m_queue.ReserveTail(&tail, &room));
  Feed(large, 100, 10000);
  // The cut is what opens the block: it learns the frame's size from the header and has the queue
  // hold the whole frame in one block. ReserveTail succeeds only after it, and its room is the
  // frame size less the 10000 bytes already there.
  EXPECT_TRUE(CutAll().frames.empty());
  ASSERT_TRUE(m_queue.ReserveTail(&tail, &room));
  ASSERT_EQ(room, static_cast<int32_t>(large.size()) - 10000);
  // The queued bytes lie directly before the tail, so this is the start of the frame's block. It
  // is kept to prove later that the frame handed out is this very memory.
  uint8_t* const block = tail - 10000;
  // While a read fills the tail nothing else may be queued.
  uint8_t* other = static_cast<uint8_t*>(m_cache.Allocate(4));
  EXPECT_FALSE(m_queue.Append(other, 4));
  EXPECT_TRUE(m_cache.Free(other));
  std::memcpy(tail, large.data() + 10000, 5000);
  ASSERT_TRUE(m_queue.CommitTail(5000));
  EXPECT_TRUE(CutAll().frames.empty());
  ASSERT_TRUE(m_queue.ReserveTail(&tail, &room));
  // 10000 + 5000 bytes are in. The cut between the two reads must not have moved the block.
  ASSERT_EQ(tail, block + 15000);
  std::memcpy(tail, large.data() + 15000, static_cast<size_t>(room));
  ASSERT_TRUE(m_queue.CommitTail(room));
  // Full: the next bytes go into blocks of their own.
  EXPECT_FALSE(m_queue.ReserveTail(&tail, &room));
  Feed(next);
  uint8_t* frame = nullptr;
  int32_t length = 0;
  // Cut is called directly because CutAll frees each frame after copying it, and here the address
  // itself is compared.
  ASSERT_EQ(m_cutter.Cut(m_queue, &frame, &length), ECommCutResult::kFrame);
  EXPECT_EQ(frame, block);
  EXPECT_EQ(Bytes(frame, frame + length), large);
  EXPECT_TRUE(m_cache.Free(frame));
  const Outcome rest = CutAll();
  ASSERT_EQ(rest.frames.size(), 1u);
  EXPECT_EQ(rest.frames[0], next);
}

TEST_F(CommFrameCutterTest, AnOpenFrameBlockLeavesNoByteBehindOrOutOfOrder) {
  const Bytes large = Frame(15, 2 * CCommFrameCutter::kInPlaceFrameBytes, false);
  const Bytes small = Frame(16, 10, false);
  {
    SCOPED_TRACE("bytes queued after the open block close it for reads in place");
    Feed(large, 0, 20000);
    EXPECT_TRUE(CutAll().frames.empty());
    // These 100 bytes sit in a block behind the open one. Reading on into the open block's tail
    // would put later bytes ahead of them, so ReserveTail has to refuse.
    Feed(large, 20000, 20100);
    uint8_t* tail = nullptr;
    int32_t room = 0;
    EXPECT_FALSE(m_queue.ReserveTail(&tail, &room));
    // Opened anew over all of it, then closed again by the next block.
    EXPECT_TRUE(CutAll().frames.empty());
    Feed(large, 20100);
    const Outcome outcome = CutAll();
    ASSERT_EQ(outcome.frames.size(), 1u);
    EXPECT_EQ(outcome.frames[0], large);
    EXPECT_EQ(m_queue.GetQueuedBytes(), 0);
  }
  {
    SCOPED_TRACE("a clear during a read leaves the block to the commit, which drops it");
    Feed(large, 0, 20000);
    EXPECT_TRUE(CutAll().frames.empty());
    uint8_t* tail = nullptr;
    int32_t room = 0;
    ASSERT_TRUE(m_queue.ReserveTail(&tail, &room));
    uint8_t* const block = tail - 20000;
    // The reader still holds the tail, as the memcpy below shows, so Clear must not free the block
    // under it. CommitTail later reports false and frees it.
    m_queue.Clear();
    std::memcpy(tail, large.data() + 20000, 1000);
    EXPECT_FALSE(m_queue.CommitTail(1000));
    EXPECT_EQ(m_queue.GetQueuedBytes(), 0);
    // Given back by the commit.
    EXPECT_FALSE(m_cache.Free(block));
    Feed(small);
    const Outcome outcome = CutAll();
    ASSERT_EQ(outcome.frames.size(), 1u);
    EXPECT_EQ(outcome.frames[0], small);
  }
  {
    SCOPED_TRACE("a failed read queues nothing and the block stays open");
    Feed(large, 0, 20000);
    EXPECT_TRUE(CutAll().frames.empty());
    uint8_t* tail = nullptr;
    int32_t room = 0;
    ASSERT_TRUE(m_queue.ReserveTail(&tail, &room));
    // A commit of 0 ends the read without adding bytes: the count stays at 20000 and the tail can
    // be reserved again.
    ASSERT_TRUE(m_queue.CommitTail(0));
    EXPECT_EQ(m_queue.GetQueuedBytes(), 20000);
    ASSERT_TRUE(m_queue.ReserveTail(&tail, &room));
    std::memcpy(tail, large.data() + 20000, static_cast<size_t>(room));
    ASSERT_TRUE(m_queue.CommitTail(room));
    const Outcome outcome = CutAll();
    ASSERT_EQ(outcome.frames.size(), 1u);
    EXPECT_EQ(outcome.frames[0], large);
  }
}

TEST_F(CommFrameCutterTest, BadHeaderDropsEverythingQueued) {
  Bytes bad = Frame(13, 20, false);
  // Byte 5 lies in the version field. The header is not sealed again, so its CRC no longer
  // matches.
  bad[5] ^= 1;
  Feed(bad);
  // An intact frame behind the bad one is dropped too: without a header that can be relied on,
  // there is no telling where the next frame starts.
  Feed(Frame(14, 20, false));
  const Outcome outcome = CutAll();
  EXPECT_TRUE(outcome.frames.empty());
  EXPECT_EQ(outcome.last, ECommCutResult::kBadHeader);
  EXPECT_EQ(m_queue.GetQueuedBytes(), 0);
}

// Regression: a header could announce any length, and the receiver would
// size a buffer by it and wait for it.
TEST_F(CommFrameCutterTest, OversizedFrameIsRefusedFromItsHeader) {
  // The limit counts the header. A carried length of 1001 makes 1067 bytes, one over; -1 is no
  // length at all; INT32_MAX plus 66 does not fit in 32 bits.
  m_cutter.SetMaxFrameSize(66 + 1000);
  for (const int32_t carried : {1001, -1, INT32_MAX}) {
    SCOPED_TRACE(carried);
    Bytes header = Frame(15, 0, false);
    SetFrameInt32(header.data(), kFrameOffsetCarriedLength, carried);
    // Sealed again so that the CRC matches and the length alone is the reason for the refusal.
    // Only the header is queued, so the cutter cannot have waited for the payload.
    ASSERT_TRUE(SealFrameHeader(header.data()));
    Feed(header);
    const Outcome outcome = CutAll();
    EXPECT_TRUE(outcome.frames.empty());
    EXPECT_EQ(outcome.last, ECommCutResult::kOversizedFrame);
    EXPECT_EQ(m_queue.GetQueuedBytes(), 0);
  }
  // Exactly at the limit of 1066 bytes. It also shows that the cutter goes on working after
  // refusals.
  Feed(Frame(15, 1000, false));
  EXPECT_EQ(CutAll().frames.size(), 1u);
}

TEST_F(CommFrameCutterTest, EveryTruncationWaitsForMore) {
  const std::vector<Bytes> frames = {Frame(20, 300, true), Frame(21, 0, true), Frame(22, 77, true),
                                     Frame(23, 50, false)};
  const Bytes stream = Join(frames);
  for (size_t n = 0; n <= stream.size(); ++n) {
    SCOPED_TRACE(n);
    // Two blocks per round, split at a third, so the break wanders through headers and payloads.
    // For n below 3 the first part is empty and Feed skips it.
    Feed(stream, 0, n / 3);
    Feed(stream, n / 3, n);
    const Outcome outcome = CutAll();
    size_t complete = 0;
    // Counts the frames that end within the first n bytes; one that ends exactly at n is complete.
    for (size_t end = 0; complete < frames.size() && end + frames[complete].size() <= n; ++complete) {
      end += frames[complete].size();
    }
    ASSERT_EQ(outcome.frames.size(), complete);
    for (size_t i = 0; i < complete; ++i) EXPECT_EQ(outcome.frames[i], frames[i]);
    EXPECT_EQ(outcome.last, ECommCutResult::kIncomplete);
    // Drops the partial frame, which would otherwise be joined to the next round's bytes.
    m_queue.Clear();
  }
}

TEST_F(CommFrameCutterTest, EverySingleByteCorruptionIsCaught) {
  const std::vector<Bytes> frames = {Frame(30, 200, true), Frame(31, 1, true), Frame(32, 40, true)};
  const Bytes stream = Join(frames);
  for (size_t i = 0; i < stream.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes corrupt = stream;
    corrupt[i] ^= 0x80;
    // The loop below moves hit to the frame that holds byte i and start to that frame's first
    // byte. For i equal to the first frame's size it steps once: hit is 1 and i - start is 0, a
    // header byte.
    size_t hit = 0;
    size_t start = 0;
    while (start + frames[hit].size() <= i) start += frames[hit++].size();
    const bool inHeader = i - start < 66;

    Feed(corrupt, 0, corrupt.size() / 2);
    Feed(corrupt, corrupt.size() / 2);
    const Outcome outcome = CutAll();
    if (inHeader) {
      EXPECT_EQ(outcome.last, ECommCutResult::kBadHeader);
      // The frames before the damaged one come out, then the bad header drops the rest: damage in
      // the header of frame 1 leaves one frame.
      ASSERT_EQ(outcome.frames.size(), hit);
    } else {
      // The cutter does not look into payloads, so all the frames come out and it falls to the
      // decoder to refuse the damaged one.
      EXPECT_EQ(outcome.last, ECommCutResult::kIncomplete);
      ASSERT_EQ(outcome.frames.size(), frames.size());
    }
    for (size_t f = 0; f < outcome.frames.size(); ++f) {
      // After header damage f stays below hit, so each frame that came out has to decode as
      // accepted.
      EXPECT_EQ(Decode(outcome.frames[f]), f == hit ? ECommDecodeResult::kCorrupt : ECommDecodeResult::kAccepted)
          << "frame " << f;
    }
    m_queue.Clear();
  }
}

}  // namespace
