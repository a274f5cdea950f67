/*
 * Builds reply frames for a received request and compares what is sent, byte by byte, with the
 * expected header and payload. A reply is allocated for a context, filled through a cursor, and
 * then either sent, detached or given back to the cache when it is destroyed. A fake connection
 * records the frames, so tests can tell a sent reply from one that was refused. Numbers are
 * expected in little-endian order.
 */
#include "dataserver/DataServerReplyFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TransactionTestSupport.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kRequestType = ToWire(ETransactionType::kAddFile);
constexpr int32_t kReplyType = ToWire(ETransactionType::kAddFileReply);
// The ids differ in their upper and lower halves, so a header that lost or swapped a half would
// not match.
constexpr int64_t kTransactionId = 0x0000000500000042;
constexpr int64_t kDatabaseId = 0x0000000300000001;
constexpr int64_t kUserId = 7007;

// Yields a text stored as UTF-16, which takes two bytes a character in a frame, unlike one made
// from a char string.
CCoreString Wide(const QVWChar* s) {
  CCoreString text;
  text = s;
  return text;
}

// A request received on a recording connection, and what went back on it.
class DataServerReplyFrameTest : public ::testing::Test {
 protected:
  // The type and transaction id are written before the context is made from the frame. The header
  // checks later expect the same transaction, database and user ids in the reply.
  void SetUp() override {
    uint8_t* request = m_manager.AllocateFrame(kCommFrameHeaderSize + 8, kUserId, kDatabaseId);
    ASSERT_NE(request, nullptr);
    SetFrameInt32(request, kFrameOffsetType, kRequestType);
    SetFrameInt64(request, kFrameOffsetTransactionId, kTransactionId);
    m_context = m_manager.CreateIncomingContext(m_connection.GetSocketNumber(), request, kCommFrameHeaderSize + 8);
    ASSERT_NE(m_context, nullptr);
  }

  // The one frame sent back; empty when none or more went.
  [[nodiscard]] Bytes Reply() const {
    const std::vector<SentFrame> sent = m_connection.Sent();
    return sent.size() == 1 ? sent[0].bytes : Bytes();
  }
  // The frame must hold at least a whole header, since the copy begins right behind it.
  [[nodiscard]] static Bytes PayloadOf(const Bytes& frame) {
    return Bytes(frame.begin() + kCommFrameHeaderSize, frame.end());
  }

  // The length includes the header. The ids are those of the request, while the type is the
  // reply's own and the reply flag is set.
  static void ExpectAddressedReply(const Bytes& frame, int32_t type, int32_t length) {
    ASSERT_EQ(frame.size(), static_cast<size_t>(length));
    EXPECT_EQ(GetFrameInt32(frame.data(), kFrameOffsetType), type);
    EXPECT_EQ(GetFrameInt64(frame.data(), kFrameOffsetTransactionId), kTransactionId);
    EXPECT_EQ(GetFrameInt64(frame.data(), kFrameOffsetDatabaseId), kDatabaseId);
    EXPECT_EQ(GetFrameInt64(frame.data(), kFrameOffsetUserId), kUserId);
    EXPECT_EQ(frame[kFrameOffsetReply], 1);
  }

  // Declared before the connection, which is built with a reference to it; the context is created
  // by it too.
  CCommTransactionContextManager m_manager;
  FakeFrameSender m_connection{m_manager, ECommSocketRole::kAccepted};
  CCommTransactionContext* m_context = nullptr;
};

// Fills a block with 0xEE and frees it, so that a reply of the same size gets it back from the
// cache. The address check proves the reuse; without it, zeros could come from fresh memory and
// show nothing.
TEST_F(DataServerReplyFrameTest, FrameIsZeroFilledEvenFromAUsedBlock) {
  constexpr int32_t kPayload = 40;
  uint8_t* used = m_manager.AllocateBlock(kCommFrameHeaderSize + kPayload);
  ASSERT_NE(used, nullptr);
  std::memset(used, 0xEE, kCommFrameHeaderSize + kPayload);
  ASSERT_TRUE(m_manager.FreeBlock(used));

  CDataServerReplyFrame reply;
  ASSERT_TRUE(reply.Allocate(m_context, kReplyType, kPayload));
  EXPECT_EQ(reply.GetFrame(), used);
  EXPECT_EQ(reply.GetPayloadLength(), kPayload);
  EXPECT_EQ(GetFrameInt32(reply.GetFrame(), kFrameOffsetCarriedLength), kPayload);
  EXPECT_EQ(Bytes(reply.GetPayload(), reply.GetPayload() + kPayload), Bytes(kPayload, 0));
  ASSERT_TRUE(reply.Send(m_context));
  ExpectAddressedReply(Reply(), kReplyType, kCommFrameHeaderSize + kPayload);
}

TEST_F(DataServerReplyFrameTest, FieldsLandWhereTheCursorStandsAndTheRestStaysZero) {
  const CCoreString name("abc");
  const CCoreString domain = Wide(u"d\u00e9");
  // A byte, a zero byte, then a run of two texts: 18 + T(name) + T(domain).
  const int64_t length = 18 + CDataServerReplyFrame::GetTextSize(name) + CDataServerReplyFrame::GetTextSize(domain);
  CDataServerReplyFrame reply;
  ASSERT_TRUE(reply.Allocate(m_context, kReplyType, length + 13));
  ASSERT_TRUE(reply.WriteByte(1));
  ASSERT_TRUE(reply.Skip(1));
  ASSERT_TRUE(reply.WriteText(name));
  // A text moves the cursor by less than GetTextSize reserves: abc by 11 of 12, the UTF-16 text by
  // 12 of 14. The difference is the terminator, one byte or two. The second text therefore starts
  // at 13 and the cursor ends at 25.
  EXPECT_EQ(reply.GetPosition(), 2 + 11);
  ASSERT_TRUE(reply.WriteText(domain));
  EXPECT_EQ(reply.GetPosition(), 2 + 11 + 12);
  // Jumps from 25 to 44; the bytes passed over stay zero and are part of the comparison.
  ASSERT_TRUE(reply.Seek(length));
  ASSERT_TRUE(reply.WriteInt32(-2));
  ASSERT_TRUE(reply.WriteInt64(0x0000000700000009));
  const uint8_t tail = 0x5C;
  ASSERT_TRUE(reply.WriteBytes(&tail, 1));
  ASSERT_TRUE(reply.Send(m_context));
  // Sending gives the frame away, so the object no longer holds one.
  EXPECT_FALSE(reply.IsAllocated());

  Bytes expected(static_cast<size_t>(length + 13), 0);
  // After the leading byte and the skipped one come the character count as int32, a flag that is 0
  // for narrow and 1 for UTF-16, the characters and their terminator.
  const Bytes head = {1, 0, 3, 0, 0, 0, 0, 'a', 'b', 'c', 0};
  const Bytes second = {2, 0, 0, 0, 1, 'd', 0, 0xE9, 0, 0, 0};
  std::copy(head.begin(), head.end(), expected.begin());
  std::copy(second.begin(), second.end(), expected.begin() + 13);
  const Bytes numbers = {0xFE, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 7, 0, 0, 0, 0x5C};
  std::copy(numbers.begin(), numbers.end(), expected.begin() + length);
  const Bytes frame = Reply();
  ExpectAddressedReply(frame, kReplyType, static_cast<int32_t>(kCommFrameHeaderSize + length + 13));
  EXPECT_EQ(PayloadOf(frame), expected);
}

TEST_F(DataServerReplyFrameTest, TextsReserveTheirStoredSize) {
  // Each size is 8 bytes plus the characters with their terminator: abc gives 8 + 4 = 12, the
  // UTF-16 ab gives 8 + 6 = 14.
  const struct {
    const char* name;
    CCoreString text;
    int64_t size;
  } cases[] = {
      {"empty narrow", CCoreString(""), 9},
      {"narrow abc", CCoreString("abc"), 12},
      {"empty UTF-16", Wide(u""), 10},
      {"UTF-16 ab", Wide(u"ab"), 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CDataServerReplyFrame::GetTextSize(c.text), c.size);
    CDataServerReplyFrame tooShort;
    // One byte short must refuse the whole text and leave cursor and payload untouched. For abc
    // that means 11 bytes are not enough, although the cursor would move by just 11.
    ASSERT_TRUE(tooShort.Allocate(m_context, kReplyType, c.size - 1));
    EXPECT_FALSE(tooShort.WriteText(c.text));
    EXPECT_EQ(tooShort.GetPosition(), 0);
    EXPECT_EQ(Bytes(tooShort.GetPayload(), tooShort.GetPayload() + c.size - 1), Bytes(c.size - 1, 0));
    CDataServerReplyFrame fits;
    ASSERT_TRUE(fits.Allocate(m_context, kReplyType, c.size));
    EXPECT_TRUE(fits.WriteText(c.text));
  }
}

// With 6 bytes the int64 fails at once and the int32 moves the cursor to 4. From there anything
// longer than 2 bytes is refused, and the failed calls must not move the cursor, so two single
// bytes still fit exactly.
TEST_F(DataServerReplyFrameTest, WritesThatDoNotFitWriteNothing) {
  CDataServerReplyFrame reply;
  ASSERT_TRUE(reply.Allocate(m_context, kReplyType, 6));
  EXPECT_FALSE(reply.WriteInt64(-1));
  ASSERT_TRUE(reply.WriteInt32(-1));
  EXPECT_FALSE(reply.WriteInt32(-1));
  const uint8_t bytes[3] = {7, 7, 7};
  EXPECT_FALSE(reply.WriteBytes(bytes, 3));
  EXPECT_FALSE(reply.Skip(3));
  EXPECT_FALSE(reply.Seek(7));
  EXPECT_FALSE(reply.Seek(-1));
  EXPECT_EQ(reply.GetPosition(), 4);
  ASSERT_TRUE(reply.WriteByte(7));
  ASSERT_TRUE(reply.WriteByte(7));
  EXPECT_FALSE(reply.WriteByte(7));
  EXPECT_EQ(Bytes(reply.GetPayload(), reply.GetPayload() + 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 7, 7}));

  // Without a frame the calls fail quietly, even a Seek to 0.
  CDataServerReplyFrame none;
  EXPECT_FALSE(none.WriteByte(1));
  EXPECT_FALSE(none.Seek(0));
  EXPECT_FALSE(none.Send(m_context));
  EXPECT_EQ(none.GetPayload(), nullptr);
}

TEST_F(DataServerReplyFrameTest, AllocationRefusesWhatNoFrameCanCarry) {
  CDataServerReplyFrame reply;
  EXPECT_FALSE(reply.Allocate(nullptr, kReplyType, 4));
  EXPECT_FALSE(reply.Allocate(m_context, kReplyType, -1));
  // The limit applies to the whole frame, so a payload of that size is too long once the header is
  // added.
  EXPECT_FALSE(reply.Allocate(m_context, kReplyType, int64_t{kCommDefaultMaxFrameSize}));
  EXPECT_FALSE(reply.IsAllocated());
  // A context that no manager created offers no cache to take a frame from.
  CCommTransactionContext unmanaged;
  EXPECT_FALSE(reply.Allocate(&unmanaged, kReplyType, 4));
  // The refusals leave the object usable, and an empty payload is valid.
  EXPECT_TRUE(reply.Allocate(m_context, kReplyType, 0));
}

TEST_F(DataServerReplyFrameTest, UnsentFrameGoesBackToTheCache) {
  const uint8_t* frame = nullptr;
  {
    // The inner scope matters: its end destroys the reply, which must give the unsent frame back.
    CDataServerReplyFrame reply;
    ASSERT_TRUE(reply.Allocate(m_context, kReplyType, 4));
    frame = reply.GetFrame();
    // Another manager's context cannot take it: its cache does not hold it.
    CCommTransactionContextManager otherManager;
    FakeFrameSender otherConnection(otherManager, ECommSocketRole::kAccepted);
    uint8_t* otherRequest = otherManager.AllocateEmptyFrame(kCommFrameHeaderSize);
    ASSERT_NE(otherRequest, nullptr);
    SetFrameInt32(otherRequest, kFrameOffsetType, kRequestType);
    CCommTransactionContext* other =
        otherManager.CreateIncomingContext(otherConnection.GetSocketNumber(), otherRequest, kCommFrameHeaderSize);
    ASSERT_NE(other, nullptr);
    // The failed send leaves the frame with the reply, so it still goes back to its own cache.
    EXPECT_FALSE(reply.Send(other));
    EXPECT_TRUE(reply.IsAllocated());
    EXPECT_TRUE(otherConnection.Sent().empty());
  }
  // Given back already: the cache refuses it a second time.
  EXPECT_FALSE(m_manager.FreeBlock(frame));
  EXPECT_TRUE(m_connection.Sent().empty());
}

TEST_F(DataServerReplyFrameTest, StatusReplyCarriesTheOutcome) {
  for (const bool done : {true, false}) {
    SCOPED_TRACE(done);
    // A manager and connection for each round, so that exactly one sent frame is expected every
    // time.
    CCommTransactionContextManager manager;
    FakeFrameSender connection(manager, ECommSocketRole::kAccepted);
    CCommTransactionContext* context =
        manager.CreateIncomingContext(connection.GetSocketNumber(), MakeRequest(manager, kRequestType), kTestFrameLength);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(CDataServerReplyFrame::SendStatus(context, done));
    const std::vector<SentFrame> sent = connection.Sent();
    ASSERT_EQ(sent.size(), 1U);
    ASSERT_EQ(sent[0].bytes.size(), static_cast<size_t>(kStatusReplyLength));
    EXPECT_EQ(sent[0].Type(), kStatusReplyType);
    // The outcome is the first of two bytes; the second stays zero.
    EXPECT_EQ(PayloadOf(sent[0].bytes), (Bytes{static_cast<uint8_t>(done ? 1 : 0), 0}));
  }
}

TEST_F(DataServerReplyFrameTest, ValueReplyCarriesBothHalves) {
  // The low half comes first. In the last case it is 0xFFFFFFFE, with its top bit set: extending
  // its sign would give an upper half of 0xFFFFFFFF, where 0x80000000 is expected.
  const struct {
    int64_t value;
    Bytes payload;
  } cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x0000000100000002, {2, 0, 0, 0, 1, 0, 0, 0}},
      {static_cast<int64_t>(0x80000000FFFFFFFEULL), {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    CCommTransactionContextManager manager;
    FakeFrameSender connection(manager, ECommSocketRole::kAccepted);
    CCommTransactionContext* context =
        manager.CreateIncomingContext(connection.GetSocketNumber(), MakeRequest(manager, kRequestType), kTestFrameLength);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(CDataServerReplyFrame::SendValue(context, c.value));
    const std::vector<SentFrame> sent = connection.Sent();
    ASSERT_EQ(sent.size(), 1U);
    ASSERT_EQ(sent[0].bytes.size(), static_cast<size_t>(kValueReplyLength));
    EXPECT_EQ(sent[0].Type(), kValueReplyType);
    EXPECT_EQ(PayloadOf(sent[0].bytes), c.payload);
  }
}

TEST_F(DataServerReplyFrameTest, NotHandledReplyAnswersTheRequest) {
  ASSERT_TRUE(CDataServerReplyFrame::SendNotHandled(m_context));
  const Bytes frame = Reply();
  ExpectAddressedReply(frame, kNotHandledReplyType, kNotHandledReplyLength);
  EXPECT_EQ(PayloadOf(frame), (Bytes{0, 0, 0, 0}));
  // With no context there is nothing to answer, and each of the static senders reports failure.
  EXPECT_FALSE(CDataServerReplyFrame::SendNotHandled(nullptr));
  EXPECT_FALSE(CDataServerReplyFrame::SendStatus(nullptr, true));
  EXPECT_FALSE(CDataServerReplyFrame::SendValue(nullptr, 1));
}

TEST_F(DataServerReplyFrameTest, TheKeptFailureFormIsTheFrameAsItStoodWhenKept) {
  CDataServerReplyFrame reply;
  EXPECT_FALSE(reply.KeepFailureReply()) << "no frame yet";
  ASSERT_TRUE(reply.Allocate(m_context, kReplyType, 12));
  // The failure form is written first: 1 as int32 and -1 as int64 fill the 12 bytes.
  ASSERT_TRUE(reply.WriteInt32(1) && reply.WriteInt64(-1));
  ASSERT_TRUE(reply.KeepFailureReply());
  // Goes back to the start and writes the success form over it. The kept reply must be a copy, or
  // these writes would change it as well.
  ASSERT_TRUE(reply.Seek(0) && reply.WriteInt32(0) && reply.WriteInt64(77));
  uint8_t* frame = nullptr;
  uint8_t* failure = nullptr;
  // Both blocks now belong to the caller: the failure form is freed below and the frame is handed
  // to the context as its reply.
  reply.Detach(&frame, &failure);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(failure, nullptr);
  EXPECT_FALSE(reply.IsAllocated());
  EXPECT_EQ(Bytes(failure + kCommFrameHeaderSize, failure + kCommFrameHeaderSize + 12),
            (Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The headers are the same, so either block could answer the request.
  EXPECT_EQ(Bytes(failure, failure + kCommFrameHeaderSize), Bytes(frame, frame + kCommFrameHeaderSize));
  // The int64 follows the int32, at payload offset 4.
  EXPECT_EQ(GetFrameInt64(frame, kCommFrameHeaderSize + 4), 77);
  ASSERT_TRUE(m_manager.FreeBlock(failure));
  ASSERT_TRUE(m_context->SetReply(frame));
  ExpectAddressedReply(Reply(), kReplyType, kCommFrameHeaderSize + 12);
}

}  // namespace
