/*
 * Checks that converting between CCoreString and UTF-8 keeps the bytes, whether the source text is
 * narrow or wide, and leaves the source's width alone.
 */
#include "foundation/CoreStringUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CCoreString Wide(const QVWChar* s) {
  CCoreString text;
  text = s;
  return text;
}

TEST(CoreStringUtf8Test, EitherWidthGivesItsUtf8AndTheOriginalKeepsItsWidth) {
  struct Case {
    const char* name;
    CCoreString text;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", CCoreString(), ""},
      {"narrow ASCII", CCoreString("Proj/Sub"), "Proj/Sub"},
      {"narrow UTF-8 bytes", CCoreString("J\xC3\xBCrg"), "J\xC3\xBCrg"},
      {"wide ASCII", Wide(u"Proj"), "Proj"},
      {"wide outside ASCII", Wide(u"J\u00FCrg \u20AC"), "J\xC3\xBCrg \xE2\x82\xAC"},
      {"wide pair", Wide(u"\U0001F600"), "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The width is read before the conversion, so a conversion that narrowed its source in place
    // would show up afterwards.
    const bool wide = c.text.IsWide();
    EXPECT_EQ(CoreStringToUtf8(c.text), c.expected);
    EXPECT_EQ(c.text.IsWide(), wide);
  }
}

TEST(CoreStringUtf8Test, Utf8BecomesANarrowTextOfTheSameBytesUpToTheFirstNul) {
  CCoreString text = CoreStringFromUtf8("J\xC3\xBCrg");
  EXPECT_FALSE(text.IsWide());
  EXPECT_EQ(CoreStringToUtf8(text), "J\xC3\xBCrg");
  EXPECT_TRUE(CoreStringFromUtf8("").IsEmpty());
  // The explicit length 5 puts the NUL and "cd" into the std::string, so the cut happens in the
  // conversion.
  EXPECT_EQ(CoreStringToUtf8(CoreStringFromUtf8(std::string("ab\0cd", 5))), "ab");
}

}  // namespace
