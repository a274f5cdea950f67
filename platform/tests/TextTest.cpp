/*
 * Checks the conversions between UTF-16 and UTF-8 and the printable test against literal code
 * units and bytes; damaged input is expected to give U+FFFD, not a failure.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformText, Utf16ToUtf8EncodesEveryPlaneAndReplacesLoneSurrogates) {
  // 0xD83D 0xDE00 is the pair for U+1F600 and becomes F0 9F 98 80; 0xD800 has no low half after it
  // and becomes EF BF BD.
  const QVWChar text[] = {u'a', 0x00E9, 0x2026, 0xD83D, 0xDE00, 0xD800, u'z'};
  EXPECT_EQ(PlatformUtf16ToUtf8(text, 7), "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80\xEF\xBF\xBDz");
}

TEST(PlatformText, Utf8ToUtf16RoundTripsAndReplacesBadSequences) {
  const std::string good = "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80";
  const QVWString wide = PlatformUtf8ToUtf16(good.data(), good.size());
  EXPECT_EQ(wide, (QVWString{u'a', 0x00E9, 0x2026, 0xD83D, 0xDE00}));
  EXPECT_EQ(PlatformUtf16ToUtf8(wide.data(), wide.size()), good);

  // A truncated sequence, an overlong form and a stray continuation byte.
  const std::string bad = "\xE2\x80" "x" "\xC0\xAF" "\x80";
  // One U+FFFD per bad sequence, not per byte: E2 80, C0 AF and 80 give one each.
  EXPECT_EQ(PlatformUtf8ToUtf16(bad.data(), bad.size()), (QVWString{0xFFFD, u'x', 0xFFFD, 0xFFFD}));
}

TEST(PlatformText, PrintableKnowsUnicodeBeyondAscii) {
  struct Case {
    char32_t c;
    bool printable;
  } const cases[] = {
      {U'a', true},   {U' ', true},   {0x07, false},  {U'\t', false}, {0x7F, false}, {0x85, false},
      {0xE9, true},   {0x2013, true}, {0x201C, true}, {0x2026, true}, {0x4E2D, true}, {0xD800, false},
      {0x1F600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    EXPECT_EQ(PlatformIsPrintable(c.c), c.printable);
  }
}

}  // namespace
