/*
 * Checks CRC-32 and CRC-64 in steps: a bit-by-bit loop confirms the table code, and the table code
 * then serves as the reference for the version that folds with carry-less multiplication. These
 * kernels take and return the bare register. UpdateCRC32 and UpdateCRC64 return that register
 * while more data follows and its complement at the end, and are compared with known values, with
 * zlib and with themselves on split input.
 */
#include "foundation/Checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../src/crypto/ChecksumKernels.h"

namespace {

// The register run one bit at a time, straight from the polynomial.
template <typename T>
T BitwiseCRC(const uint8_t* p, size_t n, T crc, T reflectedPoly) {
  for (size_t i = 0; i < n; ++i) {
    // The byte goes into the low eight bits and the register shifts right, so the lowest bit
    // leaves first. A register of 2 becomes 1, and a register of 1 becomes the polynomial. There
    // is no complement at the end, to match what the kernels return.
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ reflectedPoly : crc >> 1;
  }
  return crc;
}

// Both polynomials are written with their bits reversed, as the right shift in BitwiseCRC needs.
constexpr uint32_t kPoly32 = 0xEDB88320u;
constexpr uint64_t kPoly64 = 0x95AC9329AC4BC9B5ull;

class ChecksumTest : public testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(20240611);
    // The 64 spare bytes leave room for the largest length, 2^20 + 7, at the highest offset used,
    // 15.
    m_data.resize((1u << 20) + 64);
    for (uint8_t& b : m_data) b = static_cast<uint8_t>(rng());
  }
  const uint8_t* At(size_t offset) const { return m_data.data() + offset; }

  std::vector<uint8_t> m_data;
};

// Lengths around every block size of both paths, and a few large ones.
std::vector<size_t> Lengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {1023u, 4096u, 65536u + 13u, (1u << 20) + 7u}) lengths.push_back(n);
  return lengths;
}

TEST(ChecksumKnownValuesTest, CRC32AndCRC64OfStandardTexts) {
  struct Case {
    const char* text;
    bool moreFollows;
    uint32_t crc32;
  };
  // The two empty rows show the effect of the flag: the register comes back as it started, all
  // ones, or complemented to 0.
  const Case cases[] = {
      {"123456789", false, 0xCBF43926u},
      {"abc", false, 0x352441C2u},
      {"", false, 0u},
      {"", true, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" moreFollows=" + (c.moreFollows ? "1" : "0"));
    EXPECT_EQ(UpdateCRC32(c.text, std::strlen(c.text), kCRC32Start, c.moreFollows), c.crc32);
  }
  EXPECT_EQ(UpdateCRC64("123456789", 9, kCRC64Start, false), 0x3558E8E979F60D7Eull);
  const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
  // The kernel returns the bare register, so the complement is taken here to reach the finished
  // value.
  EXPECT_EQ(~CRC64ByTable(digits, 9, kCRC64Start), 0x3558E8E979F60D7Eull);
  if (CanFoldCRC64()) {
    EXPECT_EQ(~CRC64ByFolding(digits, 9, kCRC64Start), 0x3558E8E979F60D7Eull);
  }
  // The hash of a narrow "abc" with its terminator, and of the UTF-16 form.
  EXPECT_EQ(UpdateCRC64("abc", 4, kCRC64Start, false), 0x423EED2100C018F4ull);
  const uint8_t wide[] = {'a', 0, 'b', 0, 'c', 0, 0, 0};
  EXPECT_EQ(UpdateCRC64(wide, sizeof(wide), kCRC64Start, false), 0x1289337299C41207ull);
}

TEST(ChecksumKnownValuesTest, PiecesChainToTheWholeValue) {
  // Passing true keeps the register uncomplemented, which is what the next piece must start from.
  // A finished value would start it from the wrong state.
  uint32_t crc = UpdateCRC32("1234", 4, kCRC32Start, true);
  EXPECT_EQ(UpdateCRC32("56789", 5, crc, false), 0xCBF43926u);
  uint64_t crc64 = UpdateCRC64("1234", 4, kCRC64Start, true);
  EXPECT_EQ(UpdateCRC64("56789", 5, crc64, false), 0x3558E8E979F60D7Eull);
}

// A null pointer overrides the length of 100. The register comes back unchanged while more
// follows, and complemented otherwise, which turns the start value into 0.
TEST(ChecksumKnownValuesTest, NullPointerProcessesNothing) {
  EXPECT_EQ(UpdateCRC32(nullptr, 100, 0x12345678u, true), 0x12345678u);
  EXPECT_EQ(UpdateCRC32(nullptr, 100, kCRC32Start, false), 0u);
  EXPECT_EQ(UpdateCRC64(nullptr, 100, 0x1234ull, true), 0x1234ull);
  EXPECT_EQ(UpdateCRC64(nullptr, 100, kCRC64Start, false), 0ull);
}

TEST_F(ChecksumTest, TablesMatchTheBitwiseDefinition) {
  // Eight offsets cover the positions within an 8-byte word, where code that reads whole words may
  // treat the first bytes differently.
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t n = 0; n <= 300; ++n) {
      SCOPED_TRACE("offset " + std::to_string(offset) + " length " + std::to_string(n));
      ASSERT_EQ(CRC32ByTable(At(offset), n, kCRC32Start), BitwiseCRC(At(offset), n, kCRC32Start, kPoly32));
      ASSERT_EQ(CRC64ByTable(At(offset), n, kCRC64Start), BitwiseCRC(At(offset), n, kCRC64Start, kPoly64));
    }
  }
}

TEST_F(ChecksumTest, FoldingMatchesTablesOnEveryLengthAndAlignment) {
  if (!CanFoldCRC32()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  // Seeds other than the start value stand for a chain in progress, so the folding code must bring
  // in the register it is given.
  for (uint32_t seed : {kCRC32Start, 0u, 0x9E3779B9u}) {
    for (size_t offset = 0; offset < 16; ++offset) {
      for (size_t n : Lengths()) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " offset " + std::to_string(offset) + " length " +
                     std::to_string(n));
        ASSERT_EQ(CRC32ByFolding(At(offset), n, seed), CRC32ByTable(At(offset), n, seed));
      }
    }
  }
}

TEST_F(ChecksumTest, CRC64FoldingMatchesTablesOnEveryLengthAndAlignment) {
  if (!CanFoldCRC64()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  // Seeds whose low bytes differ, since a short message takes its register
  // bytes apart.
  for (const uint64_t seed : {kCRC64Start, uint64_t{0}, uint64_t{0x0123456789ABCDEF}}) {
    for (size_t offset = 0; offset < 16; ++offset) {
      for (size_t n : Lengths()) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " offset " + std::to_string(offset) + " length " +
                     std::to_string(n));
        // Short messages are copied into a heap block that ends where they
        // end, so that the address sanitizer catches a read past them.
        std::vector<uint8_t> copy;
        const uint8_t* bytes = At(offset);
        if (n > 0 && n <= 300) {
          // Copies from the start of the data so that the offset within the block is kept. With
          // offset 3 and length 5 the block has 8 bytes and reading starts at its fourth.
          copy.assign(At(0), At(offset) + n);
          bytes = copy.data() + offset;
        }
        ASSERT_EQ(CRC64ByFolding(bytes, n, seed), CRC64ByTable(At(offset), n, seed));
      }
    }
  }
}

TEST_F(ChecksumTest, CRC32EqualsZlib) {
  for (size_t offset : {0u, 3u}) {
    for (size_t n : Lengths()) {
      SCOPED_TRACE("offset " + std::to_string(offset) + " length " + std::to_string(n));
      // zlib takes 0 as its start and complements internally, so its result is compared with the
      // finished value.
      const uLong zlib = crc32(0, At(offset), static_cast<uInt>(n));
      ASSERT_EQ(UpdateCRC32(At(offset), n, kCRC32Start, false), zlib);
    }
  }
}

TEST_F(ChecksumTest, AnySplitChainsToTheWholeValue) {
  const size_t total = 5000;
  const uint32_t whole32 = UpdateCRC32(At(0), total, kCRC32Start, false);
  const uint64_t whole64 = UpdateCRC64(At(0), total, kCRC64Start, false);
  // 0 and 5000 make one piece empty, which must pass the register through unchanged. The others
  // fall on and next to multiples of 16 and 64, or leave a single byte.
  for (size_t split : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 1000u, 4097u, 4999u, 5000u}) {
    SCOPED_TRACE("split at " + std::to_string(split));
    const uint32_t head32 = UpdateCRC32(At(0), split, kCRC32Start, true);
    EXPECT_EQ(UpdateCRC32(At(split), total - split, head32, false), whole32);
    const uint64_t head64 = UpdateCRC64(At(0), split, kCRC64Start, true);
    EXPECT_EQ(UpdateCRC64(At(split), total - split, head64, false), whole64);
  }
}

}  // namespace
