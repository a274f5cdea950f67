/*
 * Pins down the 66-byte frame header byte by byte: default values, field offsets, byte order, CRC
 * and the limits that the functions working on raw frame buffers refuse. Tests build a frame in a
 * vector, change fields through the setters, and seal it when a valid CRC matters, because a
 * setter does not renew the CRC. Buffers are often filled with a marker byte first, so that a
 * field left unwritten, or a write by a refused call, shows up. The later tests cover what builds
 * on the header: replies that take over a request's ids, the sent payload length and the copying
 * of frames.
 */
#include "transport/CommFrameHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/Checksum.h"
#include "transport/CommGenericReplies.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A failed read is recorded but does not stop the test; the caller then compares against a default
// header.
CCommFrameHeader ReadHeader(const Bytes& frame) {
  CCommFrameHeader header;
  EXPECT_TRUE(CCommFrameHeader::Read(frame.data(), static_cast<int64_t>(frame.size()), &header));
  return header;
}

TEST(CommFrameHeaderTest, NewFrameHasTheDefaultHeader) {
  for (const int32_t total : {66, 67, 200}) {
    SCOPED_TRACE(total);
    // The filler makes a field that the initializer forgets stand out, and shows that the payload
    // is zeroed as well.
    Bytes frame(static_cast<size_t>(total), 0xAB);
    ASSERT_TRUE(InitializeFrameHeader(frame.data(), total));
    const CCommFrameHeader header = ReadHeader(frame);
    EXPECT_EQ(header.type, 0);
    EXPECT_EQ(header.version, 22);
    EXPECT_EQ(header.plainLength, 0);
    EXPECT_EQ(header.carriedLength, total - 66);
    EXPECT_EQ(header.sendTime, 0);
    EXPECT_EQ(header.transactionId, -1);
    EXPECT_EQ(header.databaseId, -1);
    EXPECT_EQ(header.userId, -1);
    EXPECT_EQ(header.compress, 1);
    EXPECT_EQ(header.reply, 0);
    EXPECT_EQ(header.encrypt, 1);
    EXPECT_EQ(header.alreadyEncoded, 0);
    EXPECT_EQ(header.sequence, -1);
    EXPECT_EQ(header.acknowledgement, -1);
    EXPECT_EQ(header.keepSequence, 0);
    EXPECT_EQ(header.reserved, 0);
    EXPECT_EQ(header.payloadCRC, 0u);
    // The CRC covers the first 62 bytes; the last 4 of the 66 hold the CRC itself.
    EXPECT_EQ(header.headerCRC, UpdateCRC32(frame.data(), 62, kCRC32Start, false));
    for (size_t i = 66; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0) << i;
  }
}

TEST(CommFrameHeaderTest, RefusesBuffersThatCannotHoldAHeader) {
  Bytes frame(66, 0xAB);
  EXPECT_FALSE(InitializeFrameHeader(nullptr, 66));
  EXPECT_FALSE(InitializeFrameHeader(frame.data(), 65));
  EXPECT_FALSE(InitializeFrameHeader(frame.data(), 0));
  // The refused calls must not have written anything, even where part of the header would have
  // fitted.
  EXPECT_EQ(frame, Bytes(66, 0xAB));
  CCommFrameHeader header;
  EXPECT_FALSE(CCommFrameHeader::Read(frame.data(), 65, &header));
  EXPECT_FALSE(ValidateFrameHeader(nullptr));
  EXPECT_FALSE(SealFrameHeader(nullptr));
  EXPECT_EQ(ComputeHeaderCRC(nullptr), 0xFFFFFFFFu);
}

TEST(CommFrameHeaderTest, FieldsAreLittleEndianAtTheirOffsets) {
  CCommFrameHeader header;
  // The bytes within such a value differ from each other, so a wrong order or offset is seen.
  // Lowest byte first, 0x01020304 is stored as 04 03 02 01: frame[0] is 0x04 and frame[3] is 0x01.
  header.type = 0x01020304;
  header.version = 22;
  header.plainLength = 0x11121314;
  header.carriedLength = 0x21222324;
  header.sendTime = -2;
  header.transactionId = 0x3132333435363738;
  header.databaseId = 0x4142434445464748;
  header.userId = -0x5152535455565758;
  header.compress = 0x61;
  header.reply = 0x62;
  header.encrypt = 0x63;
  header.alreadyEncoded = 0x64;
  header.sequence = 0x71727374;
  header.acknowledgement = -3;
  header.keepSequence = 0x81;
  header.reserved = 0x82;
  header.payloadCRC = 0x91929394;
  header.headerCRC = 0xA1A2A3A4;
  Bytes frame(66);
  header.Write(frame.data());
  EXPECT_EQ(frame[0], 0x04);
  EXPECT_EQ(frame[3], 0x01);
  EXPECT_EQ(frame[8], 0x14);
  EXPECT_EQ(frame[12], 0x24);
  // -2 is FE FF FF FF in memory, so the first byte of the send time is 0xFE.
  EXPECT_EQ(frame[16], 0xFE);
  // An eight-byte field at offsets 20 to 27: lowest byte 0x38 first, highest byte 0x31 last.
  EXPECT_EQ(frame[20], 0x38);
  EXPECT_EQ(frame[27], 0x31);
  EXPECT_EQ(frame[28], 0x48);
  EXPECT_EQ(frame[44], 0x61);
  EXPECT_EQ(frame[47], 0x64);
  EXPECT_EQ(frame[48], 0x74);
  EXPECT_EQ(frame[52], 0xFD);
  EXPECT_EQ(frame[56], 0x81);
  EXPECT_EQ(frame[57], 0x82);
  EXPECT_EQ(frame[58], 0x94);
  EXPECT_EQ(frame[65], 0xA1);
  // Read takes the bytes as they are. The type is far above the valid range and the CRC is made
  // up, yet reading succeeds; checking is left to ValidateFrameHeader.
  EXPECT_EQ(ReadHeader(frame), header);
}

TEST(CommFrameHeaderTest, ValidationNeedsATypeInRangeAndAMatchingCRC) {
  struct Case {
    int32_t type;
    bool valid;
  };
  // Both ends of the range 1 to 310 and the values just outside it. Each header is sealed, so the
  // type alone decides.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{310, true}, Case{311, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.type);
    Bytes frame(66);
    ASSERT_TRUE(InitializeFrameHeader(frame.data(), 66));
    SetFrameInt32(frame.data(), kFrameOffsetType, c.type);
    ASSERT_TRUE(SealFrameHeader(frame.data()));
    EXPECT_EQ(ValidateFrameHeader(frame.data()), c.valid);
  }
  Bytes frame(66);
  ASSERT_TRUE(InitializeFrameHeader(frame.data(), 66));
  // A type has to be set first: with the default 0, validation would fail whatever the loop does.
  SetFrameType(frame.data(), ETransactionType::kConnectionPointLogIn);
  ASSERT_TRUE(SealFrameHeader(frame.data()));
  // A flip in bytes 0 to 61 leaves the stored CRC stale; a flip in 62 to 65 changes the stored CRC
  // itself.
  for (size_t i = 0; i < 66; ++i) {
    SCOPED_TRACE(i);
    Bytes corrupt = frame;
    corrupt[i] ^= 0x01;
    EXPECT_FALSE(ValidateFrameHeader(corrupt.data()));
  }
}

TEST(CommFrameHeaderTest, ResponseHeaderCarriesTheRequestIds) {
  Bytes request(70);
  // The user id comes before the database id. The positive ids need more than 32 bits and the
  // database id is negative, so a cut to 32 bits or a lost sign would show.
  ASSERT_TRUE(InitializeAddressedFrameHeader(request.data(), 70, 0x123456789, -7));
  // The request is not sealed after this, so the response has to take the ids without asking for a
  // valid request CRC.
  SetFrameInt64(request.data(), kFrameOffsetTransactionId, 0x7766554433);
  Bytes reply(80);
  ASSERT_TRUE(InitializeResponseFrameHeader(reply.data(), 80, request.data()));
  const CCommFrameHeader header = ReadHeader(reply);
  EXPECT_EQ(header.userId, 0x123456789);
  EXPECT_EQ(header.databaseId, -7);
  EXPECT_EQ(header.transactionId, 0x7766554433);
  EXPECT_EQ(header.reply, 1);
  // 80 - 66: the length comes from the reply's own size, not from the request, which carries 4.
  EXPECT_EQ(header.carriedLength, 14);
  EXPECT_EQ(header.headerCRC, ComputeHeaderCRC(reply.data()));
  EXPECT_FALSE(InitializeResponseFrameHeader(reply.data(), 80, nullptr));
}

TEST(CommFrameHeaderTest, GenericRepliesHaveTheirLayouts) {
  Bytes request(100);
  ASSERT_TRUE(InitializeAddressedFrameHeader(request.data(), 100, 41, 42));
  SetFrameType(request.data(), ETransactionType::kQueryProjectExists);
  SetFrameInt64(request.data(), kFrameOffsetTransactionId, 43);
  struct Case {
    const char* name;
    int32_t type;
    int32_t total;
    uint8_t compress;
    uint8_t encrypt;
    Bytes payload;
    // A plain function pointer, so the lambdas in the table capture nothing. They give the three
    // builders one signature by fixing their extra arguments.
    bool (*build)(uint8_t*, int32_t, const uint8_t*);
  };
  // A total is 66 plus the payload: 70 for four zero bytes, 68 for status 5 in two bytes, 74 for
  // two 32-bit values stored lowest byte first.
  const Case cases[] = {
      {"not handled", 6, 70, 0, 0, {0, 0, 0, 0},
       [](uint8_t* f, int32_t n, const uint8_t* r) { return BuildNotHandledReply(f, n, r); }},
      {"status", 7, 68, 1, 1, {5, 0},
       [](uint8_t* f, int32_t n, const uint8_t* r) { return BuildStatusReply(f, n, r, 5); }},
      {"value", 8, 74, 1, 1, {0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},
       [](uint8_t* f, int32_t n, const uint8_t* r) { return BuildValueReply(f, n, r, 0x01020304, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes reply(static_cast<size_t>(c.total), 0xEE);
    ASSERT_TRUE(c.build(reply.data(), c.total, request.data()));
    const CCommFrameHeader header = ReadHeader(reply);
    EXPECT_EQ(header.type, c.type);
    EXPECT_EQ(header.carriedLength, c.total - 66);
    EXPECT_EQ(header.transactionId, 43);
    EXPECT_EQ(header.databaseId, 42);
    EXPECT_EQ(header.userId, 41);
    EXPECT_EQ(header.reply, 1);
    EXPECT_EQ(header.compress, c.compress);
    EXPECT_EQ(header.encrypt, c.encrypt);
    // The builders seal the header themselves, so the caller must not change it afterwards without
    // sealing again.
    EXPECT_TRUE(ValidateFrameHeader(reply.data()));
    EXPECT_EQ(Bytes(reply.begin() + 66, reply.end()), c.payload);

    // Each layout has one exact size. Even one spare byte is refused, and the filler shows that
    // nothing was written.
    Bytes other(static_cast<size_t>(c.total) + 1, 0xEE);
    EXPECT_FALSE(c.build(other.data(), c.total + 1, request.data()));
    EXPECT_EQ(other, Bytes(other.size(), 0xEE));
    EXPECT_FALSE(c.build(reply.data(), c.total, nullptr));
  }
}

TEST(CommFrameHeaderTest, TheSentPayloadIsThePlainLengthOfAnEncodedFrameAndNeverMoreThanIsThere) {
  struct Case {
    const char* what;
    uint8_t encrypt;
    int32_t plain;
    int32_t carried;
    int32_t length;
    int32_t sent;
  };
  // The plain length counts only if the frame is marked encrypted and that length is not 0;
  // otherwise the carried length does. The result is then held between 0 and the bytes behind the
  // header: 40 announced in a frame of 76 gives 10, and -3 gives 0.
  const Case cases[] = {
      {"encoded: the plain length", 1, 5, 16, 66 + 16, 5},
      {"encoded, empty: the carried length", 1, 0, 0, 66, 0},
      {"never encoded: the carried length", 0, 0, 7, 66 + 7, 7},
      {"plain length of a frame not encoded is not used", 0, 9, 7, 66 + 7, 7},
      {"cut to what the frame holds", 0, 0, 40, 66 + 10, 10},
      {"a negative length", 0, 0, -3, 66 + 10, 0},
      {"a short frame", 0, 0, 7, 65, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Holds a full header even for the 65-byte case, because the setters below write into it; the
    // short length is only passed as an argument.
    Bytes frame(static_cast<size_t>(std::max(c.length, 66)), 0);
    SetFrameInt32(frame.data(), kFrameOffsetPlainLength, c.plain);
    SetFrameInt32(frame.data(), kFrameOffsetCarriedLength, c.carried);
    frame[kFrameOffsetEncrypt] = c.encrypt;
    EXPECT_EQ(GetFrameSentPayloadLength(frame.data(), c.length), c.sent);
  }
  EXPECT_EQ(GetFrameSentPayloadLength(nullptr, 100), 0);
}

TEST(CommFrameHeaderTest, CopyFrameKeepsTheDestinationTransactionId) {
  Bytes source(66 + 20);
  ASSERT_TRUE(InitializeAddressedFrameHeader(source.data(), 86, 5, 6));
  SetFrameInt64(source.data(), kFrameOffsetTransactionId, 100);
  // A plain length above the 20 bytes carried, as a compressed payload would have. The destination
  // therefore needs 66 + 30 = 96 bytes, although only 20 payload bytes are copied.
  SetFrameInt32(source.data(), kFrameOffsetPlainLength, 30);
  for (size_t i = 66; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);

  Bytes destination(66 + 30, 0xCC);
  ASSERT_TRUE(InitializeFrameHeader(destination.data(), 96));
  SetFrameInt64(destination.data(), kFrameOffsetTransactionId, 200);
  ASSERT_TRUE(CopyFrame(source.data(), 86, destination.data(), 96));
  // Only the transaction id stays the destination's own; the user id is the source's.
  EXPECT_EQ(GetFrameInt64(destination.data(), kFrameOffsetTransactionId), 200);
  EXPECT_EQ(GetFrameInt64(destination.data(), kFrameOffsetUserId), 5);
  EXPECT_TRUE(std::equal(source.begin() + 66, source.end(), destination.begin() + 66));

  // The destination must hold the larger of the plain and carried lengths.
  EXPECT_FALSE(CopyFrame(source.data(), 86, destination.data(), 95));
  // The source must hold what its header says it carries.
  EXPECT_FALSE(CopyFrame(source.data(), 85, destination.data(), 96));
  EXPECT_FALSE(CopyFrame(nullptr, 86, destination.data(), 96));
}

}  // namespace
