/*
 * Tests the natural text comparison, the file name comparison built for paths, and the byte
 * helpers that tell text from binary. The tests call these functions directly and share no state,
 * so they can run in any order. Most are tables walked by a loop, with SCOPED_TRACE naming the row
 * that failed. The comparison tests check the results in both argument orders, and one also checks
 * triples, because sorting depends on a consistent order. The classification tests pin the exact
 * byte limits and UTF-8 forms at which the answer changes.
 */
#include "foundation/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Digit runs compare by value, so "a007" equals "a7", and letter case is ignored. Elsewhere single
// characters decide: the space in "a 1" sorts before the digit of "a1", and the underscore in
// "a_1" after it. The runs of 20 and 21 digits exceed 64 bits, so a comparison that parsed them
// into an integer would overflow.
TEST(CompareTextNaturalTest, OrdersDigitRunsAsNumbers) {
  const struct {
    const char* a;
    const char* b;
    int32_t result;
  } cases[] = {
      {"a", "B", -1},
      {"x2", "x10", -1},
      {"file9", "file10", -1},
      {"Item 2", "item 2", 0},
      {"ver1.9", "ver1.10", -1},
      {"a007", "a7", 0},
      {"a", "a1", -1},
      {"", "a", -1},
      {"", "", 0},
      {"abc", "ABD", -1},
      // Runs longer than any 64-bit number.
      {"n123456789012345678901234567890", "n123456789012345678901234567891", -1},
      {"n99999999999999999999", "n100000000000000000000", -1},
      {"2x", "abc1", -1},
      {"a 1", "a1", -1},
      {"a_1", "a1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
    EXPECT_EQ(CompareTextNatural(c.a, c.b), c.result);
    // Swapping the arguments must flip the sign, and an expected 0 stays 0, so each row checks
    // both directions.
    EXPECT_EQ(CompareTextNatural(c.b, c.a), -c.result);
  }
}

// Regression: "abc1" against "2x" and "2x" against "abc1" were both -1.
TEST(CompareTextNaturalTest, IsAntisymmetricAndTransitiveOverATable) {
  // The 40 texts give 64,000 triples. Equal spellings such as "a1" and "a01", or "1a" and "1A",
  // are there on purpose: both members of such a pair must sort alike against each other text.
  const std::vector<const char*> texts = {
      "",       "a",     "A",      "a1",    "a01",   "a2",     "a10",    "a10b",  "a10B",   "a9z",
      "abc1",   "2x",    "10",     "9",     "010",   "x 2",    "x-2",    "x2",    "x10",    "x_10",
      "file9",  "File10", "ver1.9", "ver1.10", "ver1.9.1", " lead", "~tail", "a.b", "a1b2", "a1b10",
      "1a",     "1A",    "1",      "0",     "00",    "Zeta", "zeta2", "z", "!1", "1!",
  };
  for (const char* a : texts) {
    for (const char* b : texts) {
      SCOPED_TRACE(testing::Message() << '"' << a << "\" vs \"" << b << '"');
      const int32_t ab = CompareTextNatural(a, b);
      // Callers get exactly -1, 0 or 1, not just a sign; the negation check below also relies on
      // this.
      ASSERT_TRUE(ab == -1 || ab == 0 || ab == 1);
      ASSERT_EQ(CompareTextNatural(b, a), -ab);
      for (const char* c : texts) {
        const int32_t bc = CompareTextNatural(b, c);
        const int32_t ac = CompareTextNatural(a, c);
        // From a <= b and b <= c must follow a <= c, and one strict step makes the result strict.
        // ASSERT ends the test at the first broken triple instead of reporting thousands.
        if (ab <= 0 && bc <= 0) {
          ASSERT_LE(ac, 0) << '"' << c << '"';
          if (ab < 0 || bc < 0) {
            ASSERT_LT(ac, 0) << '"' << c << '"';
          }
        }
      }
    }
  }
}

TEST(CompareTextNaturalTest, WideTextsCompareAlike) {
  // The wide text stands once on the left and once on the right, each time against a narrow one,
  // so both mixed pairings are covered.
  CCoreString wide("file9");
  wide.ToWide();
  EXPECT_EQ(CompareTextNatural(wide, "FILE10"), -1);
  EXPECT_EQ(CompareTextNatural("file10", wide), 1);
}

TEST(CompareFileNameNaturalTest, ComparesTitlesThenExtensions) {
  // The folders are chosen to sort the other way, /w after /v, so a comparison of whole paths
  // would give 1 here.
  EXPECT_EQ(CompareFileNameNatural("/w/file9.txt", "/v/file10.txt"), -1);
  EXPECT_EQ(CompareFileNameNatural("/w/a.doc", "/v/a.txt"), -1);
  EXPECT_EQ(CompareFileNameNatural("/w/A.TXT", "/v/a.txt"), 0);
  // An empty path gives 0 from either side, unlike CompareTextNatural, which puts empty text
  // before "a".
  EXPECT_EQ(CompareFileNameNatural("", "/v/a.txt"), 0);
  EXPECT_EQ(CompareFileNameNatural("/v/a.txt", ""), 0);
}

TEST(BufferTextTest, CompareBytesChecksLengthAndCount) {
  // Both arrays hold the same five bytes, so each false result below comes from the lengths, the
  // count or the null pointer, never from differing content. Comparing 4 of 5 bytes succeeds,
  // while a count of 5 with a length of 5 is expected to fail, as is a count of 0.
  const uint8_t buffer[] = {1, 2, 3, 4, 5};
  const uint8_t pattern[] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(CompareBytes(buffer, 5, pattern, 4));
  EXPECT_FALSE(CompareBytes(buffer, 3, pattern, 4));
  EXPECT_FALSE(CompareBytes(nullptr, 5, pattern, 2));
  EXPECT_FALSE(CompareBytes(buffer, 5, pattern, 5));
  EXPECT_FALSE(CompareBytes(buffer, 5, pattern, 0));
}

TEST(BufferTextTest, ClassifiesMarksTextAndBinary) {
  // With 100 letters an appended zero is byte 101 and goes unnoticed; substr(1) leaves 99, which
  // moves the zero to byte 100, the last one that counts.
  const std::string letters(100, 'q');
  const struct {
    const char* name;
    std::string bytes;
    BufferTextKind kind;
  } cases[] = {
      {"UTF-16 little-endian mark", std::string("\xFF\xFEh\0i\0", 6), BufferTextKind::kMarkedText},
      {"UTF-16 big-endian mark", std::string("\xFE\xFF\0h", 4), BufferTextKind::kMarkedText},
      {"UTF-8 mark", "\xEF\xBB\xBFtext", BufferTextKind::kMarkedText},
      {"UTF-32 big-endian mark", std::string("\0\0\xFE\xFF", 4), BufferTextKind::kMarkedText},
      {"UTF-8 mark cut short", "\xEF\xBB", BufferTextKind::kBinary},
      {"accented letter within the first 100 bytes", "caf\xE9 au lait", BufferTextKind::kBinary},
      {"zero byte at 101", letters + std::string(1, '\0'), BufferTextKind::kPlainText},
      {"zero byte at 100", letters.substr(1) + std::string(1, '\0'), BufferTextKind::kBinary},
      {"tabs and line ends", "a\tb\r\nc\n", BufferTextKind::kPlainText},
      {"delete character", "a\x7F", BufferTextKind::kBinary},
      {"escape character", "a\x1B[0m", BufferTextKind::kBinary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size is passed separately because several rows contain zero bytes, which would end a C
    // string early.
    EXPECT_EQ(ClassifyBufferText(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.kind);
  }
  // Null or zero-length input counts as plain text. The byte 0x01 would make a buffer binary, but
  // a length of 0 keeps it from being looked at.
  EXPECT_EQ(ClassifyBufferText(nullptr, 10), BufferTextKind::kPlainText);
  EXPECT_EQ(ClassifyBufferText("\x01", 0), BufferTextKind::kPlainText);
  EXPECT_FALSE(HasByteOrderMark(nullptr, 4));
}

// Regression: valid UTF-8 without a mark but with a non-ASCII character in
// its first bytes was binary, so it could be neither compared nor merged.
TEST(BufferTextTest, ValidUtf8IsTextAndInvalidSequencesStayBinary) {
  // The three-byte sign after 99 letters covers bytes 100 to 102. A check that stopped dead at
  // byte 100 would see a lone lead byte and call the text binary.
  const std::string ninetyNine(99, 'q');
  // The rows sit on both sides of the UTF-8 limits: F4 8F BF BF is U+10FFFF and passes, F4 90 80
  // 80 would be U+110000 and fails. C0 AF and E0 80 AF both spell "/" in too many bytes, and ED A0
  // 80 is the surrogate U+D800.
  const struct {
    const char* name;
    std::string bytes;
    BufferTextKind kind;
  } cases[] = {
      {"two-byte letters", "caf\xC3\xA9 au lait", BufferTextKind::kPlainText},
      {"three-byte sign", "\xE2\x82\xAC 10\r\n", BufferTextKind::kPlainText},
      {"four-byte symbol", "\xF0\x9F\x98\x80\n", BufferTextKind::kPlainText},
      {"highest code point", "\xF4\x8F\xBF\xBF", BufferTextKind::kPlainText},
      {"a character across byte 100", ninetyNine + "\xE2\x82\xAC", BufferTextKind::kPlainText},
      {"a lone continuation byte", "a\x80" "b", BufferTextKind::kBinary},
      {"a lead without its continuation", "caf\xE9 au lait", BufferTextKind::kBinary},
      {"an overlong form", "\xC0\xAF", BufferTextKind::kBinary},
      {"an overlong three-byte form", "\xE0\x80\xAF", BufferTextKind::kBinary},
      {"a surrogate", "\xED\xA0\x80", BufferTextKind::kBinary},
      {"above U+10FFFF", "\xF4\x90\x80\x80", BufferTextKind::kBinary},
      {"a byte that begins nothing", "\xF8\x88\x80\x80\x80", BufferTextKind::kBinary},
      {"a character cut at the end", "ab\xE2\x82", BufferTextKind::kBinary},
      {"valid text with a control byte", std::string("\xC3\xA9\x01", 3), BufferTextKind::kBinary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifyBufferText(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.kind);
  }
  const uint8_t euro[] = {0xE2, 0x82, 0xAC};
  // The result is the length of the sequence at the pointer, or 0 when it is cut short, starts on
  // a continuation byte or is null.
  EXPECT_EQ(ValidUtf8SequenceLength(euro, 3), 3);
  EXPECT_EQ(ValidUtf8SequenceLength(euro, 2), 0);
  EXPECT_EQ(ValidUtf8SequenceLength(euro + 1, 2), 0);
  EXPECT_EQ(ValidUtf8SequenceLength(nullptr, 3), 0);
}

}  // namespace
