/*
 * Tests the coding of file contents into stored blocks and back, and the function that sorts
 * contents into kinds. The fixture's Encode and Decode wrap a single codec, and most tests take
 * the stored block, plain size and checksum from the first and pass them, intact or altered, to
 * the second. A separate coder from the test support reads the same blocks and writes its own, so
 * a mistake made alike in both directions of the codec would still be found. Inputs are generated
 * and repeatable: text that compresses well and random bytes that do not.
 */
#include "client/data/VersionContentCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/Checksum.h"
#include "support/ClientVersionContents.h"

namespace {

using Bytes = std::vector<uint8_t>;
using EDecode = CVersionContentCodec::EDecodeResult;

// The line is 56 bytes long and repeats without a gap, so 64 bytes are one whole line and the
// first 8 bytes of the next.
Bytes TextOf(size_t size) {
  const std::string line = "The quick brown fox jumps over the lazy dog 0123456789\r\n";
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(line[i % line.size()]);
  return bytes;
}

// The standard fixes the sequence this generator gives for a seed, so each run tests the same
// bytes and a failure can be repeated.
Bytes RandomOf(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

class VersionContentCodecTest : public ::testing::Test {
 protected:
  CVersionContentCodec::SEncoded Encode(const Bytes& plain) {
    CVersionContentCodec::SEncoded encoded;
    // An ASSERT cannot be used in a function that returns a value, so a failed encoding is
    // recorded and the test goes on with whatever encoded holds.
    EXPECT_TRUE(m_codec.Encode(plain.data(), static_cast<int64_t>(plain.size()), &encoded));
    return encoded;
  }
  // The real length of the buffer and the announced storedSize are passed separately, which lets a
  // test make them disagree.
  EDecode Decode(const Bytes& stored, int64_t storedSize, int32_t plainSize, uint32_t crc, Bytes* plain) {
    return m_codec.Decode(stored.data(), static_cast<int64_t>(stored.size()), storedSize, plainSize, crc, plain);
  }

  CVersionContentCodec m_codec;
};

TEST_F(VersionContentCodecTest, RoundTripsEverySizeAndTheIndependentCoderAgrees) {
  const struct {
    const char* name;
    Bytes plain;
  } cases[] = {
      {"one byte", Bytes{'x'}},
      {"4 KiB of text", TextOf(4096)},
      {"1 MiB of text", TextOf(1 << 20)},
      {"1 MiB of random bytes", RandomOf(1 << 20, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CVersionContentCodec::SEncoded encoded = Encode(c.plain);
    EXPECT_EQ(encoded.plainSize, static_cast<int32_t>(c.plain.size()));
    // The checksum is taken over the plain bytes, not over the stored block.
    EXPECT_EQ(encoded.crc, UpdateCRC32(c.plain.data(), c.plain.size(), kCRC32Start, false));
    // The stored block is filled up to whole 16-byte cipher blocks, even for a single byte of
    // contents.
    EXPECT_EQ(encoded.stored.size() % 16, 0u);
    Bytes plain;
    ASSERT_EQ(Decode(encoded.stored, static_cast<int64_t>(encoded.stored.size()), encoded.plainSize, encoded.crc,
                     &plain),
              EDecode::kDecoded);
    EXPECT_EQ(plain, c.plain);
    // Our block decodes with the other coder, and its block with ours.
    Bytes other;
    ASSERT_TRUE(DecodeClientContents(encoded.stored, encoded.plainSize, encoded.crc, &other));
    EXPECT_EQ(other, c.plain);
    CClientVersionContents theirs;
    ASSERT_TRUE(EncodeClientContents(c.plain, &theirs));
    ASSERT_EQ(Decode(theirs.stored, static_cast<int64_t>(theirs.stored.size()), theirs.originalSize,
                     theirs.contentCrc, &plain),
              EDecode::kDecoded);
    EXPECT_EQ(plain, c.plain);
  }
}

TEST_F(VersionContentCodecTest, LargeContentsKeepEveryByteAndOnlyThoseThatShrinkAreStoredSmaller) {
  Bytes randomThenText = RandomOf(1 << 20, 3);
  const Bytes text = TextOf(1 << 20);
  randomThenText.insert(randomThenText.end(), text.begin(), text.end());
  // The 8192 zeros compress very well and the random bytes after them do not, so how the contents
  // begin says little about the rest.
  Bytes zerosThenRandom(8192, 0);
  const Bytes random = RandomOf((1 << 20) + 3, 4);
  zerosThenRandom.insert(zerosThenRandom.end(), random.begin(), random.end());
  const struct {
    const char* name;
    Bytes plain;
    bool shrinks;  // whether the stored block must be well below the plain size
  } cases[] = {
      {"2 MiB of text", TextOf(2 << 20), true},
      {"3 MiB and 5 bytes of random bytes", RandomOf((3 << 20) + 5, 9), false},
      {"1 MiB of random bytes, then 1 MiB of text", randomThenText, false},
      {"8 KiB of zeros, then random bytes", zerosThenRandom, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CVersionContentCodec::SEncoded encoded = Encode(c.plain);
    const auto size = static_cast<int64_t>(c.plain.size());
    if (c.shrinks) {
      // For 2 MiB of text the stored block must stay under 2097152 / 4 = 524288 bytes.
      EXPECT_LT(static_cast<int64_t>(encoded.stored.size()), size / 4);
    } else {
      // Never more than one binary literal a byte, the end code and the
      // cipher's last block.
      EXPECT_LE(static_cast<int64_t>(encoded.stored.size()), 2 + (9 * size + 23) / 8 + 16);
    }
    Bytes plain;
    ASSERT_EQ(Decode(encoded.stored, static_cast<int64_t>(encoded.stored.size()), encoded.plainSize, encoded.crc,
                     &plain),
              EDecode::kDecoded);
    EXPECT_TRUE(plain == c.plain);
    Bytes other;
    ASSERT_TRUE(DecodeClientContents(encoded.stored, encoded.plainSize, encoded.crc, &other));
    EXPECT_TRUE(other == c.plain);
  }
}

// A null pointer is accepted when the size is 0, whereas the next test has it refused with size 5.
// Decoding nothing succeeds and must still empty the output, which is why it starts with two bytes
// in it.
TEST_F(VersionContentCodecTest, AnEmptyFileHasNoStoredBlock) {
  CVersionContentCodec::SEncoded encoded;
  ASSERT_TRUE(m_codec.Encode(nullptr, 0, &encoded));
  EXPECT_TRUE(encoded.stored.empty());
  EXPECT_EQ(encoded.plainSize, 0);
  Bytes plain{1, 2};
  EXPECT_EQ(Decode({}, 0, 0, encoded.crc, &plain), EDecode::kDecoded);
  EXPECT_TRUE(plain.empty());
}

TEST_F(VersionContentCodecTest, RefusesSizesThatTheFieldsCannotCarry) {
  CVersionContentCodec::SEncoded encoded;
  const uint8_t byte = 0;
  // 1 << 31 is 2147483648, one more than the 32-bit signed plainSize can hold. Only one byte
  // stands behind the pointer, so the size has to be refused before any data is read.
  EXPECT_FALSE(m_codec.Encode(&byte, int64_t{1} << 31, &encoded));
  EXPECT_FALSE(m_codec.Encode(&byte, -1, &encoded));
  EXPECT_FALSE(m_codec.Encode(nullptr, 5, &encoded));
}

TEST_F(VersionContentCodecTest, EveryDamageFailsItsCheck) {
  const Bytes original = TextOf(4096);
  const CVersionContentCodec::SEncoded encoded = Encode(original);
  const auto size = static_cast<int64_t>(encoded.stored.size());
  Bytes flippedFirst = encoded.stored;
  flippedFirst[0] ^= 0x01;
  Bytes flippedLast = encoded.stored;
  flippedLast.back() ^= 0x80;
  // Cutting exactly 16 bytes leaves whole cipher blocks, so the length alone does not look odd.
  Bytes cut(encoded.stored.begin(), encoded.stored.end() - 16);
  const struct {
    const char* name;
    Bytes stored;
    int64_t storedSize;
    int32_t plainSize;
    uint32_t crc;
  } cases[] = {
      {"first byte flipped", flippedFirst, size, encoded.plainSize, encoded.crc},
      {"last byte flipped", flippedLast, size, encoded.plainSize, encoded.crc},
      {"cut by a block", cut, size, encoded.plainSize, encoded.crc},
      {"cut, stored size cut too", cut, size - 16, encoded.plainSize, encoded.crc},
      {"wrong CRC", encoded.stored, size, encoded.plainSize, encoded.crc ^ 1u},
      {"plain size too small", encoded.stored, size, encoded.plainSize - 1, encoded.crc},
      {"plain size too large", encoded.stored, size, encoded.plainSize + 1, encoded.crc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes plain{9};
    EXPECT_NE(Decode(c.stored, c.storedSize, c.plainSize, c.crc, &plain), EDecode::kDecoded);
    // The 9 put in beforehand must be gone: a failed decoding hands back no bytes, neither old
    // ones nor partly decoded ones.
    EXPECT_TRUE(plain.empty());
  }
  Bytes plain;
  // The table above accepts any failure, while these two pin down the reason. A buffer shorter
  // than the announced size is a wrong stored size, and a plain size one too large is reported as
  // that.
  EXPECT_EQ(Decode(cut, size, encoded.plainSize, encoded.crc, &plain), EDecode::kWrongStoredSize);
  EXPECT_EQ(Decode(encoded.stored, size, encoded.plainSize + 1, encoded.crc, &plain), EDecode::kWrongPlainSize);
}

// Kind 1 needs a byte order mark at the start, 2 means binary, and 0 covers the rest, including no
// data. Without a mark only the first hundred bytes count: 0xC3 at index 150 is not noticed, but
// at index 50 it makes the contents binary, because the '7' after it does not complete a UTF-8
// letter. In the last row 0xC3 0xA9 is a complete letter, so that stays 0.
TEST(DetectContentKindTest, ClassifiesByMarkAndTheFirstHundredBytes) {
  Bytes lateHighByte = TextOf(200);
  lateHighByte[150] = 0xC3;
  Bytes earlyHighByte = TextOf(200);
  earlyHighByte[50] = 0xC3;
  const struct {
    const char* name;
    Bytes data;
    int32_t kind;
  } cases[] = {
      {"no data", {}, 0},
      {"plain text", TextOf(64), 0},
      {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 'a'}, 1},
      {"UTF-16 LE mark", {0xFF, 0xFE, 'a', 0}, 1},
      {"UTF-16 BE mark", {0xFE, 0xFF, 0, 'a'}, 1},
      {"UTF-32 BE mark", {0x00, 0x00, 0xFE, 0xFF}, 1},
      {"tab, line feed, carriage return", {'a', '\t', '\n', '\r'}, 0},
      {"a control byte", {'a', 0x01, 'b'}, 2},
      {"a high byte after the first hundred", lateHighByte, 0},
      {"a high byte among the first hundred", earlyHighByte, 2},
      // Regression: valid UTF-8 without a mark was stored as binary.
      {"UTF-8 letters among the first hundred", {'c', 'a', 'f', 0xC3, 0xA9}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectContentKind(c.data.data(), static_cast<int64_t>(c.data.size())), c.kind);
  }
}

}  // namespace
