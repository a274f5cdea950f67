/*
 * Reads payload fields back from frames built in memory. CPayloadFrame collects the fields in
 * order and puts a header in front that carries their length; the reader then walks the payload
 * with a cursor that starts at 0 behind the header. The tests check the values and also the
 * cursor, which must not move when a read is refused.
 */
#include "transport/CommPayloadReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/CommFrameHeader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frame whose header carries payload's length, with payload after it.
class CPayloadFrame {
 public:
  CPayloadFrame& Int32(int32_t value) {
    const size_t at = m_payload.size();
    // The payload grows before its data pointer is taken, because resizing may move the bytes. The
    // offset counts from the payload's start, not the frame's.
    m_payload.resize(at + 4);
    SetFrameInt32(m_payload.data(), static_cast<int32_t>(at), value);
    return *this;
  }
  CPayloadFrame& Int64(int64_t value) {
    // The low half goes first: -5 is stored as 0xFFFFFFFB followed by 0xFFFFFFFF.
    return Int32(static_cast<int32_t>(value & 0xFFFFFFFF)).Int32(static_cast<int32_t>(value >> 32));
  }
  // A narrow text record: count, width 0, the bytes, the terminator, then
  // the pad up to its span of 8 + n.
  CPayloadFrame& Text(const std::string& text) {
    Int32(static_cast<int32_t>(text.size()));
    m_payload.push_back(0);
    m_payload.insert(m_payload.end(), text.begin(), text.end());
    // One terminator and two pad bytes. With 4 for the count and 1 for the width, "Jane" takes 4 +
    // 1 + 4 + 3 = 12 bytes.
    m_payload.insert(m_payload.end(), 3, 0);
    return *this;
  }
  CPayloadFrame& Raw(const Bytes& bytes) {
    m_payload.insert(m_payload.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // The whole frame, its payload cut to keep bytes.
  [[nodiscard]] Bytes Frame(size_t keep = SIZE_MAX) const {
    // The header gets the length that is kept, not the full one, so a cut frame agrees with its
    // header and the reader has to notice the cut in the record itself. The remaining header bytes
    // stay zero.
    Bytes frame(kCommFrameHeaderSize, 0);
    const size_t kept = std::min(keep, m_payload.size());
    SetFrameInt32(frame.data(), kFrameOffsetCarriedLength, static_cast<int32_t>(kept));
    frame.insert(frame.end(), m_payload.begin(), m_payload.begin() + static_cast<std::ptrdiff_t>(kept));
    return frame;
  }

 private:
  Bytes m_payload;
};

// Hands over a pointer to the frame's bytes, so callers keep the frame in a named object while
// they read.
CCommPayloadReader ReaderOver(const Bytes& frame) {
  return CCommPayloadReader(frame.data(), static_cast<int32_t>(frame.size()));
}

TEST(CommPayloadReaderTest, FieldsAndTextsAreReadInTurnAndTheCursorEndsAtTheEnd) {
  const Bytes frame = CPayloadFrame().Int32(7).Int64(-5).Text("Jane").Text("").Raw({1, 2, 3}).Frame();
  CCommPayloadReader reader = ReaderOver(frame);
  int32_t number = 0;
  int64_t wide = 0;
  std::string first;
  // Starts with a text of its own, so the empty result below shows that the read replaced it.
  std::string second = "not read";
  Bytes rest;
  ASSERT_TRUE(reader.ReadInt32(&number));
  ASSERT_TRUE(reader.ReadInt64(&wide));
  int32_t stored = 0;
  // Peeking leaves the cursor in place, as the ReadText after it gets the same record. The 13
  // reported for "Jane" is one more than the 12 bytes the record spans in the payload, so it is no
  // distance to the next record.
  ASSERT_TRUE(reader.PeekTextStoredSize(&stored));
  EXPECT_EQ(stored, 13);
  ASSERT_TRUE(reader.ReadText(&first));
  ASSERT_TRUE(reader.ReadText(&second));
  ASSERT_TRUE(reader.ReadBytes(3, &rest));
  EXPECT_EQ(number, 7);
  EXPECT_EQ(wide, -5);
  EXPECT_EQ(first, "Jane");
  EXPECT_EQ(second, "");
  EXPECT_EQ(rest, (Bytes{1, 2, 3}));
  EXPECT_EQ(reader.GetPosition(), reader.GetSize());
  EXPECT_FALSE(reader.ReadInt32(&number));
  EXPECT_FALSE(reader.Skip(1));
  EXPECT_TRUE(reader.Seek(0));
  // Skip may go to 12, inside the 35 payload bytes, but takes no negative count: the way back is
  // Seek.
  EXPECT_TRUE(reader.Skip(12));
  EXPECT_FALSE(reader.Seek(reader.GetSize() + 1));
  EXPECT_FALSE(reader.Skip(-1));
}

TEST(CommPayloadReaderTest, ATextCutAnywhereBeforeItsTerminatorIsRefusedAndTheCursorStays) {
  const CPayloadFrame payload = CPayloadFrame().Text("Jane");
  // Head 5, text 4, terminator 1: the record reads from 10 bytes on.
  for (size_t keep = 0; keep <= 12; ++keep) {
    SCOPED_TRACE(keep);
    const Bytes frame = payload.Frame(keep);
    CCommPayloadReader reader = ReaderOver(frame);
    std::string text;
    EXPECT_EQ(reader.ReadText(&text), keep >= 10);
    // A missing pad is tolerated and the cursor then stops at the payload's end: keep 10 gives 10,
    // 11 gives 11 and 12 gives 12. Up to 9 the read fails and the cursor stays at 0.
    EXPECT_EQ(reader.GetPosition(), keep >= 10 ? static_cast<int32_t>(keep) : 0);
  }
  // Count and width alone. Even an empty text needs its terminator, so the record reads only from
  // 6 bytes on.
  const Bytes empty = CPayloadFrame().Text("").Frame(5);
  CCommPayloadReader reader = ReaderOver(empty);
  std::string text;
  EXPECT_FALSE(reader.ReadText(&text));
}

TEST(CommPayloadReaderTest, BadRecordsAndShortFramesReadNothing) {
  struct Case {
    const char* name;
    Bytes frame;
  };
  // The first two payloads have 8 bytes, as many as a valid empty text, so the count or the width
  // is what gets them refused, not their length.
  const Case cases[] = {
      {"negative count", CPayloadFrame().Int32(-1).Raw({0, 0, 0, 0}).Frame()},
      {"width flag 2", CPayloadFrame().Int32(0).Raw({2, 0, 0, 0}).Frame()},
      {"no payload", CPayloadFrame().Frame()},
      {"short header", Bytes(kCommFrameHeaderSize - 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCommPayloadReader reader = ReaderOver(c.frame);
    std::string text;
    int32_t size = 0;
    EXPECT_FALSE(reader.ReadText(&text));
    EXPECT_FALSE(reader.PeekTextStoredSize(&size));
    EXPECT_EQ(reader.GetPosition(), 0);
  }
  // A null frame has size 0 whatever length is passed with it.
  CCommPayloadReader none(nullptr, 100);
  EXPECT_EQ(none.GetSize(), 0);
}

}  // namespace
