/*
 * Pins down the output of a printf dialect with its own length prefixes, for narrow text through
 * CoreFormat, for UTF-16 text through CoreFormatWide and for the CCoreString methods Format and
 * FormatWithString. Tables of exact results cover the conversions; later tests cover refused
 * conversions and the cut at a limit. The narrow and wide dialects read "%s" and "%S" the opposite
 * way round, so an argument's type must suit the width of its format. Reaching the limit still
 * counts as success.
 */
#include "foundation/CorePrintf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/CoreString.h"

namespace {

// Arguments travel by value, so arrays decay to pointers and each number keeps its deduced type.
// The limit of 4095 lies far above any result expected here.
template <typename... Args>
std::string Narrow(const char* format, Args... args) {
  std::string out;
  EXPECT_TRUE(CoreFormat(out, 4095, format, args...));
  return out;
}

template <typename... Args>
QVWString Wide(const QVWChar* format, Args... args) {
  QVWString out;
  EXPECT_TRUE(CoreFormatWide(out, 4095, format, args...));
  return out;
}

struct NarrowCase {
  const char* name;
  // Deferred, so the formatting runs inside the loop under the trace that names its row.
  std::function<std::string()> format;
  std::string expected;
};

TEST(CorePrintfTest, NarrowDialect) {
  // Typed on purpose: "%ld" has to read an int32_t as 32 bits even where long has 64, or the
  // argument after it would be misread.
  const int32_t minus5 = -5;
  const uint32_t allOnes = 0xFFFFFFFFu;
  const QVWChar wideText[] = u"h\u00e9";
  // Two results need arithmetic. 70000 through "%hd" keeps 16 bits, 70000 - 65536 = 4464.
  // Precision 2 in "%.2S" counts UTF-8 bytes, and one e acute uses both, so the second is left
  // out.
  const NarrowCase cases[] = {
      {"%I64d of INT64_MIN", [] { return Narrow("%I64d", INT64_MIN); }, "-9223372036854775808"},
      {"%I64u", [] { return Narrow("%I64u", UINT64_MAX); }, "18446744073709551615"},
      {"%I64x %I64X", [] { return Narrow("%I64x %I64X", int64_t{0xABCDEF0123}, uint64_t{0xABCDEF0123}); },
       "abcdef0123 ABCDEF0123"},
      // 32-bit arguments behind "l" keep the following arguments in step.
      {"%ld of a negative int32_t", [=] { return Narrow("%ld %d", minus5, 7); }, "-5 7"},
      {"%lu %lx %li", [=] { return Narrow("%lu %lx %li|", allOnes, allOnes, minus5); }, "4294967295 ffffffff -5|"},
      {"%I32d", [=] { return Narrow("%I32d", minus5); }, "-5"},
      {"%lld %zu %hd", [] { return Narrow("%lld %zu %hd", -1LL, size_t{12}, 70000); }, "-1 12 4464"},
      {"flags and width", [] { return Narrow("[%5d|%-5d|%05d|%+d|% d|%#x]", 42, 42, 42, 42, 42, 255); },
       "[   42|42   |00042|+42| 42|0xff]"},
      {"* width, negative * width", [] { return Narrow("[%*d|%*d]", 6, 42, -4, 42); }, "[    42|42  ]"},
      {"* precision, negative ignored", [] { return Narrow("[%.*s|%.*s]", 2, "abcdef", -1, "xyz"); },
       "[ab|xyz]"},
      {"float width and precision", [] { return Narrow("[%8.3f|%-8.2e|%g]", 3.14159, 1234.5, 0.5); },
       "[   3.142|1.23e+03|0.5]"},
      {"%S, %ls and %ws are UTF-16", [&] { return Narrow("%S %ls %ws", wideText, wideText, wideText); },
       "h\xC3\xA9 h\xC3\xA9 h\xC3\xA9"},
      {"%hs and %s are narrow", [] { return Narrow("%hs-%s", "ab", "cd"); }, "ab-cd"},
      {"string width and left", [] { return Narrow("[%5s|%-4s|%3S]", "ab", "ab", u"\u00e9"); },
       "[   ab|ab  | \xC3\xA9]"},
      {"precision never splits UTF-8", [] { return Narrow("[%.2S]", u"\u00e9\u00e9"); }, "[\xC3\xA9]"},
      {"null strings", [] { return Narrow("%s %S", static_cast<const char*>(nullptr),
                                          static_cast<const QVWChar*>(nullptr)); },
       "(null) (null)"},
      {"%c, %C, %lc", [] { return Narrow("%c%C%lc", 'x', QVWChar{0xE9}, QVWChar{'y'}); }, "x\xC3\xA9y"},
      {"%% and unknown conversions", [] { return Narrow("100%% %y%"); }, "100% %y%"},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.format(), c.expected);
  }
}

TEST(CorePrintfTest, WideDialectSwapsStringWidths) {
  // In a wide format "%s" takes UTF-16 and "%S" narrow text, whose byte 0xE9 widens to U+00E9.
  EXPECT_EQ(Wide(u"%s=%S", u"w\u00e9", "n\xE9"), u"w\u00e9=n\u00e9");
  EXPECT_EQ(Wide(u"%c%C%hc%lc", QVWChar{0x20AC}, 'a', 'b', QVWChar{'c'}), u"\u20ACabc");
  // The prefixes h, l and w fix the width of the argument, whatever the width of the format.
  EXPECT_EQ(Wide(u"%hs|%ls|%ws", "a", u"b", u"c"), u"a|b|c");
  // Width and precision count UTF-16 units, not UTF-8 bytes.
  EXPECT_EQ(Wide(u"[%3s|%.1s|%.1s]", u"\u00e9", u"\u00e9\u00e9", u"\U0001F600"), u"[  \u00e9|\u00e9|]");
  // One blank comes from the format and two from padding "2.2" to five places. 2.25 is exact in
  // binary, so the tie rounds to the even digit.
  EXPECT_EQ(Wide(u"%I64d %ld %5.1f", INT64_MIN, int32_t{-5}, 2.25), u"-9223372036854775808 -5   2.2");
}

// Catches a format that writes through "%n".
TEST(CorePrintfTest, PercentNIsRefused) {
  int written = 12345;
  // The conversion prints nothing but still consumes its pointer; otherwise "%d" would not receive
  // the 7.
  EXPECT_EQ(Narrow("a%nb%d", &written, 7), "ab7");
  EXPECT_EQ(written, 12345);
  QVWString wide;
  ASSERT_TRUE(CoreFormatWide(wide, 100, u"a%nb", &written));
  EXPECT_EQ(wide, u"ab");
  EXPECT_EQ(written, 12345);
}

TEST(CorePrintfTest, CutsAtTheLimit) {
  std::string out;
  ASSERT_TRUE(CoreFormat(out, 3, "abc%s", "def"));
  EXPECT_EQ(out, "abc");
  // A limit of 0 yields an empty text and still succeeds; only the null format below fails.
  ASSERT_TRUE(CoreFormat(out, 0, "%d", 1));
  EXPECT_EQ(out, "");
  // The padding comes before the digit, so the ten units kept are all blanks. With a huge
  // precision they are leading zeros instead.
  ASSERT_TRUE(CoreFormat(out, 10, "%1000000000d", 1));
  EXPECT_EQ(out, std::string(10, ' '));
  ASSERT_TRUE(CoreFormat(out, 10, "%.*d", INT_MAX, 1));
  EXPECT_EQ(out, std::string(10, '0'));
  EXPECT_FALSE(CoreFormat(out, 10, nullptr));

  QVWString wide;
  ASSERT_TRUE(CoreFormatWide(wide, 2, u"%s", u"\u00e9\u00e9\u00e9"));
  EXPECT_EQ(wide, u"\u00e9\u00e9");
  // After "a" one unit is left, but the emoji needs two, so the surrogate pair is dropped whole.
  ASSERT_TRUE(CoreFormatWide(wide, 2, u"a%s", u"\U0001F600"));
  EXPECT_EQ(wide, u"a");
  EXPECT_FALSE(CoreFormatWide(wide, 2, nullptr));
}

TEST(CorePrintfTest, CoreStringFormatsAreCutAtTheirBuffers) {
  const std::string longText(20000, 'x');
  const QVWString longWide(20000, u'y');
  CCoreString s;

  ASSERT_TRUE(s.Format("%s", longText.c_str()));
  EXPECT_EQ(s.GetLength(), 4095);
  ASSERT_TRUE(s.Format("%9000d", 1));
  EXPECT_EQ(s.GetLength(), 4095);

  // A narrow format given as a CCoreString has a limit of 8191, whereas Format above and the wide
  // form below stop at 4095. The result takes the width of the format.
  ASSERT_TRUE(s.FormatWithString(CCoreString("%s"), longText.c_str()));
  EXPECT_FALSE(s.IsWide());
  EXPECT_EQ(s.GetLength(), 8191);

  CCoreString wideFormat;
  wideFormat = u"%s";
  ASSERT_TRUE(s.FormatWithString(wideFormat, longWide.c_str()));
  EXPECT_TRUE(s.IsWide());
  EXPECT_EQ(s.GetLength(), 4095);

  // A pair that would straddle the limit is left out whole.
  const QVWString straddling = QVWString(4094, u'a') + u"\U0001F600";
  ASSERT_TRUE(s.FormatWithString(wideFormat, straddling.c_str()));
  EXPECT_EQ(s.GetLength(), 4094);

  CCoreString mixed;
  mixed = u"%S/%s";
  ASSERT_TRUE(s.FormatWithString(mixed, "narrow", u"wide"));
  EXPECT_EQ(QVWString(s.GetWideBuffer()), u"narrow/wide");

  CCoreString narrowFormat("%S|%s");
  ASSERT_TRUE(s.FormatWithString(narrowFormat, u"wide", "narrow"));
  EXPECT_TRUE(s == "wide|narrow");
}

}  // namespace
