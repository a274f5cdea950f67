/*
 * Runs CEntityNameRule::IsValidNewName over tables of names held in narrow and in wide strings.
 * Narrow and Wide fill each CCoreString unit by unit from a string that knows its length, so a NUL
 * inside a name reaches the rule instead of ending the name. Both tables refuse the same kinds of
 * name, so the verdict must not depend on how a name is stored.
 */
#include "foundation/EntityNameRule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CCoreString Narrow(const std::string& bytes) {
  CCoreString text;
  if (!bytes.empty()) {
    EXPECT_TRUE(text.Allocate(static_cast<int32_t>(bytes.size()) + 1));
    for (size_t i = 0; i < bytes.size(); ++i) *text.GetAt(static_cast<int32_t>(i)) = bytes[i];
  }
  return text;
}

CCoreString Wide(const QVWString& units) {
  CCoreString text;
  // Assigned first so that the string is wide even when it stays empty.
  text = u"";
  if (!units.empty()) {
    EXPECT_TRUE(text.EnsureLength(static_cast<int32_t>(units.size())));
    for (size_t i = 0; i < units.size(); ++i) EXPECT_TRUE(text.SetWideAt(static_cast<int32_t>(i), units[i]));
  }
  return text;
}

TEST(EntityNameRuleTest, NarrowNamesAreJudgedByTheirBytes) {
  // In UTF-8, U+0085 is C2 85 and U+00A0 is C2 A0, so after C2 the second byte decides: 85 and 9F
  // are controls, A0 is allowed.
  const struct {
    const char* what;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", "Main.cpp", true},
      {"blanks and dots inside", "Release 1.6 ..notes", true},
      {"three dots", "...", true},
      {"UTF-8 letters", "R\xC3\xA9sum\xC3\xA9", true},
      {"UTF-8 above the C1 range", "a\xC2\xA0" "b", true},
      {"empty", "", false},
      {"dot", ".", false},
      {"dot dot", "..", false},
      {"slash", "src/main.cpp", false},
      {"backslash", "src\\main.cpp", false},
      {"colon", "C:name", false},
      {"tab", "a\tb", false},
      {"line feed at the end", "name\n", false},
      {"DEL", "a\x7F", false},
      {"NUL inside", std::string("a\0b", 3), false},
      {"UTF-8 of U+0085", "a\xC2\x85", false},
      {"UTF-8 of U+009F", "\xC2\x9F" "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CEntityNameRule::IsValidNewName(Narrow(c.bytes)), c.valid);
  }
}

TEST(EntityNameRuleTest, WideNamesAreJudgedByTheirUnits) {
  const struct {
    const char* what;
    QVWString units;
    bool valid;
  } cases[] = {
      {"plain", u"Main.cpp", true},
      {"letters beyond ASCII", u"\u00e9t\u00e9 \u65e5\u672c", true},
      {"no-break space", u"a\u00a0b", true},
      {"empty", u"", false},
      {"dot", u".", false},
      {"dot dot", u"..", false},
      {"slash", u"a/b", false},
      {"backslash", u"a\\b", false},
      {"colon", u"a:b", false},
      {"carriage return", u"a\rb", false},
      {"DEL", u"a\u007f", false},
      {"C1 control", u"a\u0085", false},
      {"NUL inside", QVWString(u"a\0b", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CCoreString name = Wide(c.units);
    // A narrow string here would only repeat the test above.
    ASSERT_TRUE(name.IsWide());
    EXPECT_EQ(CEntityNameRule::IsValidNewName(name), c.valid);
  }
}

}  // namespace
