/*
 * Builds request payloads byte by byte, whole, cut short or with impossible counts, and checks
 * what the reader makes of them. Payload lays out the fields, ExactPayload copies a chosen number
 * of its bytes to the heap, and a reader made from that block is checked for its result, its
 * outputs and its cursor. The request frame test goes another way: MakeFrame puts a header before
 * the payload, and ForRequest works out how much of the frame the reader may use.
 */
#include "dataserver/DataServerRequestReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ETextResult = CDataServerRequestReader::ETextResult;

CCoreString Wide(const QVWChar* s) {
  CCoreString text;
  text = s;
  return text;
}

// A request payload laid out field by field, the way a client builds it.
class Payload {
 public:
  // Lowest byte first, whatever the host's byte order. The cast to unsigned keeps the shifts of a
  // negative value well defined: -5 becomes FB FF FF FF.
  Payload& Int32(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) m_bytes.push_back(static_cast<uint8_t>(bits >> shift));
    return *this;
  }
  // Low half first, so all eight bytes run from lowest to highest: 0x0000000100000002 becomes 02
  // 00 00 00 01 00 00 00.
  Payload& Int64(int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    return Int32(static_cast<int32_t>(static_cast<uint32_t>(bits))).Int32(static_cast<int32_t>(bits >> 32));
  }
  Payload& Byte(uint8_t value) {
    m_bytes.push_back(value);
    return *this;
  }
  // A text record followed by the zero bytes up to its span, where the next
  // text of a run starts.
  Payload& Text(const CCoreString& text) {
    // Zeroed first, so the bytes between the end of the record and the end of its span go out as
    // zeros.
    Bytes record(static_cast<size_t>(CVLStringManager::GetStoredSize(text)), 0);
    CVLStringManager strings;
    EXPECT_TRUE(strings.SetBuffer(record.data()));
    EXPECT_TRUE(strings.WriteString(text));
    // Copies up to the writer's cursor, so the payload grows by the step from one text to the
    // next. "abc" adds 11 bytes: four of count, one of width flag, three characters, a terminator
    // and two of padding.
    m_bytes.insert(m_bytes.end(), record.begin(), record.begin() + (strings.GetCursor() - record.data()));
    return *this;
  }
  // A text record's head as a peer may send it, whatever follows.
  Payload& TextHead(int32_t count, uint8_t widthFlag) { return Int32(count).Byte(widthFlag); }
  Payload& Zeros(size_t count) {
    m_bytes.insert(m_bytes.end(), count, 0);
    return *this;
  }

  [[nodiscard]] const Bytes& Get() const { return m_bytes; }
  [[nodiscard]] int64_t Size() const { return static_cast<int64_t>(m_bytes.size()); }

 private:
  Bytes m_bytes;
};

// The first length bytes of a payload in a heap block of exactly that size,
// so that a read past the end is an over-read of the allocation.
class ExactPayload {
 public:
  // The length must not exceed bytes.size(), since the copy reads that many. For length 0 one byte
  // is still allocated, so the reader gets a real pointer with size 0, and the copy is skipped.
  ExactPayload(const Bytes& bytes, size_t length) : m_data(new uint8_t[length == 0 ? 1 : length]), m_length(length) {
    if (length > 0) std::memcpy(m_data.get(), bytes.data(), length);
  }
  explicit ExactPayload(const Payload& payload) : ExactPayload(payload.Get(), payload.Get().size()) {}

  // The reader gets a raw pointer and no ownership, so the block has to outlive its readers.
  [[nodiscard]] CDataServerRequestReader Reader() const {
    return CDataServerRequestReader(m_data.get(), static_cast<int64_t>(m_length));
  }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_length;
};

// What the database handlers' common request shape gives: an id, a name
// and a number, all read or the request refused.
bool ReadIdNameNumber(CDataServerRequestReader& reader, int64_t* id, CCoreString* name, int32_t* number) {
  // Stops at the first refused field, so the outputs behind it keep the caller's values. An empty
  // name is accepted.
  return reader.ReadInt64(id) && reader.ReadString(name) && reader.ReadInt32(number);
}

TEST(DataServerRequestReaderTest, ReadsEachKindOfFieldInOrder) {
  Payload payload;
  // The single byte after the id moves the later fields to odd offsets (the texts start at 13 and
  // 25, the array at 39), so the reads must cope with unaligned data.
  payload.Int32(-5)
      .Int64(0x1122334455667788)
      .Byte(0xAB)
      .Text("name")
      .Text(Wide(u"\u00e9t\u00e9"))
      .Int32(2)
      .Int64(-1)
      .Int64(42);
  ExactPayload block(payload);
  CDataServerRequestReader reader = block.Reader();

  int32_t number = 0;
  int64_t id = 0;
  uint8_t flag = 0;
  CCoreString narrow;
  CCoreString wide;
  std::vector<int64_t> ids;
  ASSERT_TRUE(reader.ReadInt32(&number));
  ASSERT_TRUE(reader.ReadInt64(&id));
  ASSERT_TRUE(reader.ReadByte(&flag));
  ASSERT_EQ(reader.ReadText(&narrow), ETextResult::kText);
  ASSERT_EQ(reader.ReadText(&wide), ETextResult::kText);
  ASSERT_TRUE(reader.ReadInt64Array(&ids));

  EXPECT_EQ(number, -5);
  EXPECT_EQ(id, 0x1122334455667788);
  EXPECT_EQ(flag, 0xAB);
  EXPECT_FALSE(narrow.IsWide());
  EXPECT_TRUE(narrow == CCoreString("name"));
  ASSERT_TRUE(wide.IsWide());
  EXPECT_EQ(QVWString(wide.GetWideBuffer()), QVWString(u"\u00e9t\u00e9"));
  EXPECT_EQ(ids, (std::vector<int64_t>{-1, 42}));
  // All 59 bytes are used up: 13 for the fixed fields, 12 and 14 for the texts, 20 for the array
  // with its count. One more byte must then be refused.
  EXPECT_EQ(reader.GetRemaining(), 0);
  EXPECT_FALSE(reader.ReadByte(&flag));
}

// In these rows a span is 8 bytes plus the characters, which is more than the record itself. For
// "xy" in UTF-16 the record takes 4 + 1 + 4 + 2 = 11 bytes and the span 12, so a reader that
// stepped by the record would read the 77 one byte early.
TEST(DataServerRequestReaderTest, TextsOfARunStartOneSpanApart) {
  const struct {
    const char* name;
    CCoreString text;
    int64_t span;
  } cases[] = {
      {"narrow abc", CCoreString("abc"), 11},
      {"UTF-16 xy", Wide(u"xy"), 12},
      {"empty narrow", CCoreString(""), 8},
      {"empty UTF-16", Wide(u""), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Payload payload;
    payload.Text(c.text).Int32(77);
    ExactPayload block(payload);
    CDataServerRequestReader reader = block.Reader();
    CCoreString out;
    EXPECT_EQ(reader.ReadText(&out), c.text.IsEmpty() ? ETextResult::kEmpty : ETextResult::kText);
    EXPECT_EQ(out.IsWide(), c.text.IsWide());
    EXPECT_EQ(reader.GetPosition(), c.span);
    int32_t after = 0;
    EXPECT_TRUE(reader.ReadInt32(&after));
    EXPECT_EQ(after, 77);
  }
}

TEST(DataServerRequestReaderTest, EmptyTextMovesOnWhileABadOneStays) {
  // Count 0 with only its six record bytes left: the span reaches past the
  // end, so the cursor stops there.
  Payload empty;
  empty.TextHead(0, 0).Byte(0);
  ExactPayload emptyBlock(empty);
  CDataServerRequestReader reader = emptyBlock.Reader();
  CCoreString out("old");
  EXPECT_EQ(reader.ReadText(&out), ETextResult::kEmpty);
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_EQ(reader.GetPosition(), 6);

  CDataServerRequestReader again = emptyBlock.Reader();
  // ReadString folds three results into two: an empty text counts as success, a bad one as
  // failure.
  EXPECT_TRUE(again.ReadString(&out));

  Payload bad;
  bad.TextHead(-1, 0).Zeros(4);
  ExactPayload badBlock(bad);
  CDataServerRequestReader badReader = badBlock.Reader();
  out = "old";
  EXPECT_EQ(badReader.ReadText(&out), ETextResult::kBad);
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_FALSE(out.IsWide());
  EXPECT_EQ(badReader.GetPosition(), 0);
  EXPECT_FALSE(badReader.ReadString(&out));
  EXPECT_EQ(badReader.GetPosition(), 0);
}

// A text of n characters needs 5 + n + 1 bytes when narrow and 5 + 2n + 2 in UTF-16. Four narrow
// characters need 10 and the row has 9; three wide ones need 13 and the rows have 11 and 12. Six
// wide ones need 19, while the 12 present would do for a narrow text. With 0x7FFFFFFF that sum no
// longer fits in a signed 32-bit integer.
TEST(DataServerRequestReaderTest, TextsThatRunPastThePayloadAreBadAndLeaveTheCursor) {
  const struct {
    const char* name;
    Payload payload;
  } cases[] = {
      {"negative count", Payload().TextHead(-1, 0).Zeros(8)},
      {"most negative count", Payload().TextHead(std::numeric_limits<int32_t>::min(), 0).Zeros(8)},
      {"count 0x7FFFFFFF narrow", Payload().TextHead(0x7FFFFFFF, 0).Zeros(8)},
      {"count 0x7FFFFFFF UTF-16", Payload().TextHead(0x7FFFFFFF, 1).Zeros(8)},
      {"narrow terminator past the end", Payload().TextHead(4, 0).Byte('a').Byte('b').Byte('c').Byte('d')},
      {"narrow count past the end", Payload().TextHead(20, 0).Zeros(10)},
      {"UTF-16 characters present, terminator missing", Payload().TextHead(3, 1).Zeros(6)},
      {"UTF-16 terminator cut in half", Payload().TextHead(3, 1).Zeros(7)},
      {"UTF-16 count fits narrow but not wide", Payload().TextHead(6, 1).Zeros(7)},
      {"width flag 2", Payload().TextHead(1, 2).Zeros(8)},
      {"head cut", Payload().Int32(0)},
      {"nothing", Payload()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExactPayload block(c.payload);
    CDataServerRequestReader reader = block.Reader();
    CCoreString out("old");
    EXPECT_EQ(reader.ReadText(&out), ETextResult::kBad);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(reader.GetPosition(), 0);
  }
}

// A count is accepted if count times entry size fits into the bytes behind it. 0x20000000 entries
// of 8 bytes make 0x100000000, which is 0 in 32 bits, so a product taken in 32 bits would let that
// row pass.
TEST(DataServerRequestReaderTest, ArraysWhoseCountRunsPastThePayloadAreRefused) {
  const struct {
    const char* name;
    int32_t count;
    int64_t entrySize;
    size_t entryBytes;
    bool accepted;
  } cases[] = {
      {"none", 0, 8, 0, true},
      {"exactly fits", 3, 8, 24, true},
      {"16-byte entries fit", 2, 16, 32, true},
      {"one entry too many", 4, 8, 24, false},
      {"16-byte entries past the end", 2, 16, 24, false},
      {"negative", -1, 8, 24, false},
      {"most negative", std::numeric_limits<int32_t>::min(), 8, 24, false},
      {"0x7FFFFFFF", 0x7FFFFFFF, 8, 24, false},
      {"wraps to 0 in 32 bits", 0x20000000, 8, 24, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Payload payload;
    payload.Int32(c.count).Zeros(c.entryBytes);
    ExactPayload block(payload);

    CDataServerRequestReader counted = block.Reader();
    // No row uses -99, so finding it afterwards shows that a refused count was not handed out.
    int32_t count = -99;
    EXPECT_EQ(counted.ReadCount(c.entrySize, &count), c.accepted);
    EXPECT_EQ(count, c.accepted ? c.count : -99);
    // An accepted count moves the cursor over its own four bytes; the entries are left to the
    // caller.
    EXPECT_EQ(counted.GetPosition(), c.accepted ? 4 : 0);

    if (c.entrySize == 8) {
      CDataServerRequestReader listed = block.Reader();
      // The old element must go either way: a refused array comes back empty, not with its former
      // contents.
      std::vector<int64_t> values{5};
      EXPECT_EQ(listed.ReadInt64Array(&values), c.accepted);
      EXPECT_EQ(values.size(), c.accepted ? static_cast<size_t>(c.count) : 0);
      EXPECT_EQ(listed.GetPosition(), c.accepted ? 4 + 8 * int64_t{c.count} : 0);
    }
  }
}

// With "report.txt" the whole request is 8 + 18 + 4 = 30 bytes and the text's record ends at byte
// 24. Cuts at 24 and 25 therefore hold a complete name in an incomplete span, and the request must
// still fail, at the number.
TEST(DataServerRequestReaderTest, RequestCutAtEveryLengthIsRefused) {
  const struct {
    const char* name;
    CCoreString text;
  } cases[] = {
      {"narrow", CCoreString("report.txt")},
      {"UTF-16", Wide(u"r\u00e9sum\u00e9.txt")},
      {"empty", CCoreString("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Payload payload;
    payload.Int64(0x0000000100000002).Text(c.text).Int32(9);
    for (size_t length = 0; length <= payload.Get().size(); ++length) {
      SCOPED_TRACE(testing::Message() << "length " << length);
      ExactPayload block(payload.Get(), length);
      CDataServerRequestReader reader = block.Reader();
      int64_t id = 0;
      CCoreString name;
      int32_t number = 0;
      const bool whole = length == payload.Get().size();
      EXPECT_EQ(ReadIdNameNumber(reader, &id, &name, &number), whole);
      EXPECT_LE(reader.GetPosition(), static_cast<int64_t>(length));
      if (whole) {
        EXPECT_EQ(id, 0x0000000100000002);
        EXPECT_TRUE(name == c.text);
        EXPECT_EQ(number, 9);
      }
    }
  }
}

TEST(DataServerRequestReaderTest, FixedReadsStayInsideThePayload) {
  Payload payload;
  payload.Int32(1).Int32(2).Int32(3);
  ExactPayload block(payload);
  CDataServerRequestReader reader = block.Reader();

  const uint8_t sentinel = 0;
  // Starts non-null so that the null left by a refused read can be seen.
  const uint8_t* bytes = &sentinel;
  EXPECT_FALSE(reader.ReadBytes(13, &bytes));
  EXPECT_EQ(bytes, nullptr);
  EXPECT_FALSE(reader.ReadBytes(-1, &bytes));
  EXPECT_FALSE(reader.Skip(13));
  EXPECT_FALSE(reader.Skip(-1));
  EXPECT_FALSE(reader.Seek(13));
  EXPECT_FALSE(reader.Seek(-1));
  EXPECT_EQ(reader.GetPosition(), 0);

  ASSERT_TRUE(reader.Seek(8));
  // Four bytes are left at offset 8, too few for a 64-bit value, so both the output and the cursor
  // must stay as they are.
  int64_t wide = 77;
  EXPECT_FALSE(reader.ReadInt64(&wide));
  EXPECT_EQ(wide, 77);
  EXPECT_EQ(reader.GetPosition(), 8);
  ASSERT_TRUE(reader.Seek(4));
  ASSERT_TRUE(reader.ReadBytes(8, &bytes));
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(reader.GetRemaining(), 0);
  // The end itself is a valid position, unlike 13 above, and a move by 0 from there succeeds.
  ASSERT_TRUE(reader.Seek(12));
  EXPECT_TRUE(reader.Skip(0));

  CDataServerRequestReader nothing(nullptr, 5);
  int32_t value = 0;
  EXPECT_EQ(nothing.GetSize(), 0);
  EXPECT_FALSE(nothing.ReadInt32(&value));
  CCoreString out;
  EXPECT_EQ(nothing.ReadText(&out), ETextResult::kBad);
}

// A decoded frame: 66 header bytes, then the payload and cipher padding.
Bytes MakeFrame(const Bytes& payload, size_t padding, bool encrypted, int32_t plainLength) {
  Bytes frame(static_cast<size_t>(kCommFrameHeaderSize) + payload.size() + padding, 0xEE);
  // Counts payload and padding together. The plain length is set apart from it, so a row can make
  // the two disagree.
  const auto carried = static_cast<int32_t>(payload.size() + padding);
  EXPECT_TRUE(InitializeFrameHeader(frame.data(), kCommFrameHeaderSize + carried));
  std::copy(payload.begin(), payload.end(), frame.begin() + kCommFrameHeaderSize);
  frame[kFrameOffsetEncrypt] = encrypted ? 1 : 0;
  SetFrameInt32(frame.data(), kFrameOffsetPlainLength, plainLength);
  return frame;
}

Bytes WithCarriedLength(Bytes frame, int32_t carried) {
  SetFrameInt32(frame.data(), kFrameOffsetCarriedLength, carried);
  return frame;
}

// The lengths are 66 + 12 = 78, and 82 with 4 bytes of padding. The plain length decides when the
// encrypt flag is set and the value is positive, but 400 must not take the reader past the 12
// bytes present. At length 70 the header still announces 12 bytes while 4 arrived, so the size is
// 4.
TEST(DataServerRequestReaderTest, RequestFramesAreReadAsFarAsThePeerSent) {
  const Bytes payload = Payload().Int32(1).Int32(2).Int32(3).Get();
  const struct {
    const char* name;
    Bytes frame;
    int32_t length;
    int64_t size;
  } cases[] = {
      {"unencoded: the carried length", MakeFrame(payload, 0, false, 0), 78, 12},
      {"encoded: the plain length, not the padding", MakeFrame(payload, 4, true, 12), 82, 12},
      {"never encoded, encrypt flag set: the carried length", MakeFrame(payload, 0, true, 0), 78, 12},
      {"plain length beyond the frame", MakeFrame(payload, 0, true, 400), 78, 12},
      {"negative plain length: the carried length", MakeFrame(payload, 0, true, -3), 78, 12},
      {"negative carried length", WithCarriedLength(MakeFrame(payload, 0, false, 0), -5), 78, 0},
      {"frame shorter than its header says", MakeFrame(payload, 0, false, 0), 70, 4},
      {"header only", MakeFrame({}, 0, false, 0), 66, 0},
      {"shorter than a header", MakeFrame({}, 0, false, 0), 65, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The length passed can be less than the vector holds, which is how the 70 and 65 rows act out
    // a frame that arrived short.
    CDataServerRequestReader reader = CDataServerRequestReader::ForRequest(c.frame.data(), c.length);
    EXPECT_EQ(reader.GetSize(), c.size);
    if (c.size >= 4) {
      int32_t first = 0;
      ASSERT_TRUE(reader.ReadInt32(&first));
      EXPECT_EQ(first, 1);
    }
  }
  EXPECT_EQ(CDataServerRequestReader::ForRequest(nullptr, 100).GetSize(), 0);
}

}  // namespace
