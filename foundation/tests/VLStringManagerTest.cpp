/*
 * Tests reading and writing of length-prefixed string records through a cursor over a caller's
 * buffer. A record is a four-byte little-endian length L, a width byte (0 narrow, 1 UTF-16), the
 * text and a terminator. SetBuffer must come first; each successful write or read then moves the
 * cursor by the record's span, which is larger than the bytes written. Reads with an end pointer
 * must stay inside it, and a record that does not fit or has a bad header leaves the cursor in
 * place and the output empty.
 */
#include "foundation/VLStringManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Gives UTF-16 text even for u"", which the empty UTF-16 record needs: its width byte is 1
// although there are no characters.
CCoreString Wide(const QVWChar* s) {
  CCoreString text;
  text = s;
  return text;
}

// Copies bytes into a heap block of exactly their size, so that a read past
// the end is an over-read of the allocation.
class ExactBlock {
 public:
  // length must not exceed bytes.size(). A length of 0 still yields a non-null pointer, so an
  // empty block has Begin() equal to End() and is accepted as a buffer.
  explicit ExactBlock(const Bytes& bytes, size_t length)
      : m_data(new uint8_t[length]), m_length(length) {
    std::memcpy(m_data.get(), bytes.data(), length);
  }
  [[nodiscard]] const uint8_t* Begin() const { return m_data.get(); }
  [[nodiscard]] const uint8_t* End() const { return m_data.get() + m_length; }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_length;
};

// One text with its expected record. The three sizes differ: UTF-16 "abc" writes 13 bytes, moves
// the cursor by 14 and asks for 16 bytes of storage.
struct RecordCase {
  const char* name;
  CCoreString text;
  // Exactly the bytes written. Empty UTF-16 text gets a single zero byte after the header, not
  // two.
  Bytes bytes;
  // How far the cursor moves: 8 plus L times the character width, so 8 + 3 * 2 = 14 for UTF-16
  // "abc".
  int64_t span;
  // The span plus one character for the terminator: 11 + 1 for narrow "abc", 14 + 2 for UTF-16.
  int64_t storedSize;
  // False for empty text even though the record is valid. The cursor tells the cases apart: it
  // moves by 8 here and stays put on a bad record.
  bool readResult;
};

TEST(VLStringManagerTest, WritesRecordsByteForByteAndReadsThemBack) {
  const RecordCase cases[] = {
      {"narrow abc", CCoreString("abc"), {0x03, 0, 0, 0, 0x00, 0x61, 0x62, 0x63, 0x00}, 11, 12, true},
      {"UTF-16 abc", Wide(u"abc"), {0x03, 0, 0, 0, 0x01, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0}, 14, 16, true},
      {"empty narrow", CCoreString(), {0, 0, 0, 0, 0x00, 0x00}, 8, 9, false},
      {"empty UTF-16", Wide(u""), {0, 0, 0, 0, 0x01, 0x00}, 8, 10, false},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CVLStringManager::GetStoredSize(c.text), c.storedSize);

    // Filler shows that nothing past the record is written.
    Bytes buffer(static_cast<size_t>(c.storedSize) + 4, 0xEE);
    CVLStringManager writer;
    ASSERT_TRUE(writer.SetBuffer(buffer.data()));
    ASSERT_TRUE(writer.WriteString(c.text));
    EXPECT_EQ(writer.GetCursor() - buffer.data(), c.span);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(c.bytes.size())), c.bytes);
    // Covers the gap inside the span as well: narrow "abc" writes 9 bytes and moves by 11, so
    // bytes 9 and 10 keep the filler.
    for (size_t i = c.bytes.size(); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "offset " << i;

    CVLStringManager reader;
    ASSERT_TRUE(reader.SetBuffer(buffer.data(), buffer.data() + c.storedSize));
    // Starts with old content so that a read which leaves the output untouched is noticed.
    CCoreString out("old");
    EXPECT_EQ(reader.ReadString(out), c.readResult);
    EXPECT_EQ(out.IsWide(), c.text.IsWide());
    CCoreString expected(c.text);
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(reader.GetCursor() - buffer.data(), c.span);
  }
}

TEST(VLStringManagerTest, NoBufferFailsWithEmptyText) {
  CVLStringManager manager;
  CCoreString out("old");
  EXPECT_FALSE(manager.ReadString(out));
  EXPECT_EQ(out.GetLength(), 0);
  EXPECT_FALSE(out.IsWide());
  EXPECT_FALSE(manager.WriteString(CCoreString("abc")));
  EXPECT_FALSE(manager.SetBuffer(static_cast<uint8_t*>(nullptr)));
  EXPECT_EQ(manager.GetCursor(), nullptr);

  // A read-only buffer is never written.
  const uint8_t bytes[16] = {};
  ASSERT_TRUE(manager.SetBuffer(bytes, bytes + sizeof bytes));
  EXPECT_FALSE(manager.WriteString(CCoreString("abc")));
  // An end before the beginning is refused.
  EXPECT_FALSE(manager.SetBuffer(bytes + 1, bytes));
}

class VLStringTwoRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // Roomy enough for both writes, since the writer is given no end: the second record starts at
    // 11 and needs 14 bytes of storage, 25 in all. The zero fill also defines the two gap bytes
    // after the first record.
    m_buffer.assign(32, 0);
    CVLStringManager writer;
    ASSERT_TRUE(writer.SetBuffer(m_buffer.data()));
    ASSERT_TRUE(writer.WriteString(CCoreString("abc")));
    ASSERT_TRUE(writer.WriteString(Wide(u"xy")));
    // The second record starts at the first one's span and ends with its
    // terminator at offset 11 + 5 + 3 * 2.
    m_buffer.resize(kEndOfSecond);
  }

  static constexpr size_t kSecond = 11;
  // Header 5, text 3 and terminator 1. The first record is readable from 9 bytes on, although the
  // next one starts at 11.
  static constexpr size_t kEndOfFirst = 9;
  static constexpr size_t kEndOfSecond = 22;
  Bytes m_buffer;
};

TEST_F(VLStringTwoRecords, OneReaderFindsBoth) {
  CVLStringManager reader;
  ASSERT_TRUE(reader.SetBuffer(m_buffer.data(), m_buffer.data() + m_buffer.size()));
  CCoreString first;
  CCoreString second;
  ASSERT_TRUE(reader.ReadString(first));
  EXPECT_EQ(reader.GetCursor() - m_buffer.data(), static_cast<ptrdiff_t>(kSecond));
  ASSERT_TRUE(reader.ReadString(second));
  EXPECT_TRUE(first == "abc");
  EXPECT_TRUE(second.IsWide());
  EXPECT_EQ(QVWString(second.GetWideBuffer()), u"xy");
  // The second span reaches one byte past the terminator: the cursor stops at the end.
  EXPECT_EQ(reader.GetCursor(), m_buffer.data() + m_buffer.size());
  CCoreString third("old");
  // With no bytes left the read fails and still clears the old text.
  EXPECT_FALSE(reader.ReadString(third));
  EXPECT_EQ(third.GetLength(), 0);
}

// Catches reads of peer data that trust L and run past the received bytes.
TEST_F(VLStringTwoRecords, EveryCutFailsInsideTheBuffer) {
  // Cut 0 is included: an empty range is a legal buffer from which nothing can be read.
  for (size_t cut = 0; cut <= kEndOfSecond; ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const ExactBlock block(m_buffer, cut);
    CVLStringManager reader;
    ASSERT_TRUE(reader.SetBuffer(block.Begin(), block.End()));
    CCoreString out("old");
    const bool firstFits = cut >= kEndOfFirst;
    EXPECT_EQ(reader.ReadString(out), firstFits);
    if (!firstFits) {
      EXPECT_EQ(reader.GetCursor(), block.Begin());
      EXPECT_EQ(out.GetLength(), 0);
      continue;
    }
    EXPECT_TRUE(out == "abc");
    // With a cut of 9 or 10 the first span would pass the end, so the position is taken from the
    // reader rather than assumed to be 11.
    const uint8_t* before = reader.GetCursor();
    // The second record ends exactly at the full 22 bytes, so even a cut of 21, which loses half
    // of its terminator, must fail.
    EXPECT_EQ(reader.ReadString(out), cut == kEndOfSecond);
    if (cut < kEndOfSecond) {
      EXPECT_EQ(reader.GetCursor(), before);
      EXPECT_EQ(out.GetLength(), 0);
    }
  }
}

TEST_F(VLStringTwoRecords, FlippedHeaderByteFailsFlippedTextByteReads) {
  for (size_t i = 0; i < kSecond; ++i) {
    SCOPED_TRACE("flipped byte " + std::to_string(i));
    Bytes bytes(m_buffer.begin(), m_buffer.begin() + kSecond);
    bytes[i] ^= 0xFF;
    const ExactBlock block(bytes, bytes.size());
    CVLStringManager reader;
    ASSERT_TRUE(reader.SetBuffer(block.Begin(), block.End()));
    CCoreString out;
    // Flipping byte 0 turns L from 3 into 252, too long for 11 bytes; byte 3 makes L negative;
    // byte 4 gives a width that is neither 0 nor 1. Bytes 5 to 10 are text, terminator and gap.
    // The read succeeds even with the terminator at byte 8 flipped, so its room is required but
    // not its value.
    const bool headerByte = i < 5;
    EXPECT_EQ(reader.ReadString(out), !headerByte);
    EXPECT_EQ(reader.GetCursor() == block.Begin(), headerByte);
  }
}

TEST(VLStringManagerTest, NegativeOrOversizedLengthFailsWithCursorKept) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The extreme lengths catch size arithmetic done in 32 bits: INT32_MIN doubled for UTF-16 wraps
  // to 0, and INT32_MAX overflows once the header is added. In the last row L = 1 would fit, so
  // only the width byte can cause the failure.
  const Case cases[] = {
      {"L = -1", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0, 0}},
      {"L = INT32_MIN, UTF-16", {0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0, 0}},
      {"L = INT32_MAX", {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x61, 0, 0}},
      {"width flag 2", {0x01, 0x00, 0x00, 0x00, 0x02, 0x61, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExactBlock block(c.bytes, c.bytes.size());
    CVLStringManager reader;
    ASSERT_TRUE(reader.SetBuffer(block.Begin(), block.End()));
    CCoreString out("old");
    EXPECT_FALSE(reader.ReadString(out));
    EXPECT_EQ(reader.GetCursor(), block.Begin());
    EXPECT_EQ(out.GetLength(), 0);
  }

  // The unbounded form refuses a negative L too instead of stepping backwards.
  Bytes negative = cases[0].bytes;
  CVLStringManager unbounded;
  // Without an end there is nothing to measure a large L against, so the caller must guarantee the
  // room; of the bad lengths only the negative one is tried here.
  ASSERT_TRUE(unbounded.SetBuffer(negative.data()));
  CCoreString out;
  EXPECT_FALSE(unbounded.ReadString(out));
  EXPECT_EQ(unbounded.GetCursor(), negative.data());
}

TEST(VLStringManagerTest, TextEndsAtFirstTerminatorWhileLTellsTheSpan) {
  // abc lengthened by GetAt and written without Compact.
  CCoreString text("abc");
  // Reaching index 4 raises the length to 5 while the characters still end after "abc", so the
  // record is written with L = 5.
  ASSERT_NE(text.GetAt(4), nullptr);
  Bytes buffer(static_cast<size_t>(CVLStringManager::GetStoredSize(text)), 0xEE);
  CVLStringManager manager;
  ASSERT_TRUE(manager.SetBuffer(buffer.data()));
  ASSERT_TRUE(manager.WriteString(text));
  // Setting the buffer again rewinds the same manager to the start and gives it an end for
  // reading.
  ASSERT_TRUE(manager.SetBuffer(buffer.data(), buffer.data() + buffer.size()));
  CCoreString out;
  EXPECT_TRUE(manager.ReadString(out));
  EXPECT_TRUE(out == "abc");
  EXPECT_EQ(out.GetLength(), 3);
  // The cursor follows L, not the three characters returned; otherwise the next record would be
  // looked for two bytes too early.
  EXPECT_EQ(manager.GetCursor() - buffer.data(), 8 + 5);
}

}  // namespace
