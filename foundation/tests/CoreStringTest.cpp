/*
 * Fixes the behaviour of CCoreString, which holds either narrow or UTF-16 text and converts itself
 * when a call needs the other width. A table runs one operation per row on a new string and checks
 * both the answer and the text left behind. Further tests cover empty and moved-from buffers, the
 * lossy step from wide to narrow, appending across widths, hashes and loading from a string table.
 * Since reading a buffer can convert the string, the helper Text looks at a copy.
 */
#include "foundation/CoreString.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/StringTable.h"

namespace {

// The assignment from a wide pointer is what makes the string wide.
CCoreString Wide(const QVWChar* s) {
  CCoreString text;
  text = s;
  return text;
}

// The narrow text of a copy, so that looking does not convert the original.
std::string Text(const CCoreString& s) {
  CCoreString copy(s);
  return copy.GetBuffer();
}

std::string Bool(bool b) { return b ? "true" : "false"; }

// One row: the text a string starts with, an operation on it that returns
// its result as text, that result, and the string's text afterwards.
struct EdgeCase {
  const char* name;
  const char* input;
  std::function<std::string(CCoreString&)> operation;
  std::string result;
  std::string after;
};

std::string Number(int64_t n) { return std::to_string(n); }

TEST(CoreStringTest, EdgeCases) {
  // The second argument of Mid is the last position, not a length: Mid(1, 1) of "abc" gives "b",
  // and Mid(2, 1) ends before it starts and gives nothing. An end of -1 means the rest of the
  // text. For SetLength, ReplaceText and Format the answer tells whether something changed, so
  // setting the present length returns false. ReplaceText goes on behind what it inserted, so
  // "aXa" becomes "aaXaa" and stops there.
  const EdgeCase cases[] = {
      {"Mid(1, 1)", "abc", [](CCoreString& s) { return Text(s.Mid(1, 1)); }, "b", "abc"},
      {"Mid(0, -1)", "abc", [](CCoreString& s) { return Text(s.Mid(0, -1)); }, "abc", "abc"},
      {"Mid(1, 99)", "abc", [](CCoreString& s) { return Text(s.Mid(1, 99)); }, "bc", "abc"},
      {"Mid(2, 1)", "abc", [](CCoreString& s) { return Text(s.Mid(2, 1)); }, "", "abc"},
      {"Mid(3, 3)", "abc", [](CCoreString& s) { return Text(s.Mid(3, 3)); }, "", "abc"},
      {"GetAt past the end lengthens with terminators", "abc",
       [](CCoreString& s) {
         // Position 5 of "abc" forces a length of 6, with terminators at positions 3 to 5. The
         // text afterwards still reads "abc", since reading stops at the first of them.
         const char* at = s.GetAt(5);
         return Number(s.GetLength()) + (at != nullptr && *at == 0 ? " terminator" : " ?");
       },
       "6 terminator", "abc"},
      {"Compact after GetAt", "abc",
       [](CCoreString& s) {
         // Repeats the lengthening so that Compact has something to take back: it returns the
         // length from 6 to 3.
         s.GetAt(5);
         s.Compact();
         return Number(s.GetLength());
       },
       "3", "abc"},
      {"SetLength(5) pads", "abc", [](CCoreString& s) { return Bool(s.SetLength(5)); }, "true", "abc  "},
      {"SetLength(2) cuts", "abc", [](CCoreString& s) { return Bool(s.SetLength(2)); }, "true", "ab"},
      {"SetLength(3) is no change", "abc", [](CCoreString& s) { return Bool(s.SetLength(3)); }, "false", "abc"},
      {"TrimLeft of blanks", "   ", [](CCoreString& s) { return Bool(s.TrimLeft()); }, "true", ""},
      {"TrimRight of blanks", "   ", [](CCoreString& s) { return Bool(s.TrimRight()); }, "true", ""},
      {"TrimRight of 'a '", "a ", [](CCoreString& s) { return Bool(s.TrimRight()); }, "true", "a"},
      {"TrimLeft of tabs and line breaks", "\t\r\n x ", [](CCoreString& s) { return Bool(s.TrimLeft()); }, "true",
       "x "},
      {"ExtractNumber", "Version 1,234.5 build 7",
       [](CCoreString& s) {
         // The -1 shows that the call writes the number. The separators stay in the rest, and the
         // string itself is not altered.
         int64_t number = -1;
         CCoreString rest;
         const bool ok = s.ExtractNumber(number, rest);
         return Bool(ok) + " " + Number(number) + " [" + Text(rest) + "]";
       },
       "true 12345 [Version ,. build ]", "Version 1,234.5 build 7"},
      {"ExtractNumber without digits", "none",
       [](CCoreString& s) {
         // Without a digit the call fails, yet it sets both outputs: the number to 0 and the rest
         // to the whole text.
         int64_t number = -1;
         CCoreString rest;
         const bool ok = s.ExtractNumber(number, rest);
         return Bool(ok) + " " + Number(number) + " [" + Text(rest) + "]";
       },
       "false 0 [none]", "none"},
      // Catches a digit run too long for 64 bits being reported as a wrapped number.
      {"ExtractNumber overflow", "v 99999999999999999999",
       [](CCoreString& s) {
         // Twenty nines exceed the largest int64_t, which has 19 digits. The call fails with 0, as
         // it does without digits.
         int64_t number = -1;
         CCoreString rest;
         const bool ok = s.ExtractNumber(number, rest);
         return Bool(ok) + " " + Number(number);
       },
       "false 0", "v 99999999999999999999"},
      {"ReplaceText a by aa", "aXa", [](CCoreString& s) { return Bool(s.ReplaceText("a", "aa")); }, "true",
       "aaXaa"},
      {"ReplaceText ignoring case", "AxaXA", [](CCoreString& s) { return Bool(s.ReplaceText("xa", "-", true)); },
       "true", "A--"},
      {"ReplaceText without occurrence", "abc", [](CCoreString& s) { return Bool(s.ReplaceText("z", "y")); },
       "false", "abc"},
      // Catches an endless loop: the empty pattern is found at every position.
      {"ReplaceText of the empty pattern", "abc", [](CCoreString& s) { return Bool(s.ReplaceText("", "x")); },
       "false", "abc"},
      {"ReverseFindText from 0", "abcb", [](CCoreString& s) { return Number(s.ReverseFindText("b", 0)); }, "3",
       "abcb"},
      {"ReverseFindText from 2", "abcb", [](CCoreString& s) { return Number(s.ReverseFindText("b", 2)); }, "1",
       "abcb"},
      {"ReverseFindText longer than the string", "ab", [](CCoreString& s) { return Number(s.ReverseFindText("abc")); },
       "-1", "ab"},
      {"FindText empty pattern", "abc", [](CCoreString& s) { return Number(s.FindText("", 0)); }, "0", "abc"},
      {"FindText empty pattern ignoring case", "abc", [](CCoreString& s) { return Number(s.FindText("", 0, true)); },
       "-1", "abc"},
      {"FindText b from 3", "abc", [](CCoreString& s) { return Number(s.FindText("b", 3)); }, "-1", "abc"},
      {"FindText ignoring case", "xABc", [](CCoreString& s) { return Number(s.FindText("bC", 0, true)); }, "2",
       "xABc"},
      {"empty == \"\"", "", [](CCoreString& s) { return Bool(s == ""); }, "false", ""},
      {"empty narrow == empty wide", "", [](CCoreString& s) { return Bool(s == Wide(u"")); }, "true", ""},
      {"narrow == wide of the same text", "abc", [](CCoreString& s) { return Bool(s == Wide(u"abc")); }, "true",
       "abc"},
      {"CompareNoCase with a greater text", "abc",
       [](CCoreString& s) {
         // Ignoring case, the third letter decides: c comes before d. By plain byte values 'a'
         // (97) would be greater than 'A' (65) and the sign would flip.
         CCoreString upper("ABD");
         return Bool(s.CompareNoCase(upper) < 0);
       },
       "true", "abc"},
      {"CompareNoCase with an empty text", "abc",
       [](CCoreString& s) {
         // Compared both ways, because an empty side must order before any text and the sign has
         // to turn with the operands.
         CCoreString empty;
         const int32_t forward = s.CompareNoCase(empty);
         const int32_t backward = empty.CompareNoCase(s);
         return Number(forward) + " " + Number(backward);
       },
       "1 -1", "abc"},
      {"CompareNoCaseText", "abc", [](CCoreString& s) { return Number(s.CompareNoCaseText("ABC")); }, "0", "abc"},
      {"LoadString(0)", "old", [](CCoreString& s) { return Bool(s.LoadString(0)); }, "false", "old"},
      {"Format(null)", "old", [](CCoreString& s) { return Bool(s.Format(nullptr)); }, "false", "old"},
      {"Format to nothing", "old", [](CCoreString& s) { return Bool(s.Format("%s", "")); }, "false", "old"},
      {"RemoveTrailingBackslashes", "a \\\\", [](CCoreString& s) { return Bool(s.RemoveTrailingBackslashes()); },
       "true", "a"},
      {"AddTrailingBackslash twice", "dir",
       [](CCoreString& s) {
         // The second call finds the backslash in place, adds nothing and says so with false.
         const bool first = s.AddTrailingBackslash();
         const bool second = s.AddTrailingBackslash();
         return Bool(first) + " " + Bool(second);
       },
       "true false", "dir\\"},
      {"CountNoCase", "aAxAa", [](CCoreString& s) { return Number(s.CountNoCase(CCoreString("aa"))); }, "2",
       "aAxAa"},
      {"ReplaceAll with a wide replacement", "a.b.c",
       [](CCoreString& s) {
         // The replacement is wide while string and pattern are narrow, so the call has to bring
         // the widths together. The count starts at -1 to show that it is written.
         CCoreString p(".");
         CCoreString r = Wide(u"::");
         int32_t count = -1;
         const bool ok = s.ReplaceAll(p, r, false, count);
         return Bool(ok) + " " + Number(count);
       },
       "true 2", "a::b::c"},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    CCoreString s(c.input);
    // The operation must run before the text is read back in the next line, since some rows change
    // the string.
    EXPECT_EQ(c.operation(s), c.result);
    EXPECT_EQ(Text(s), c.after);
  }
}

TEST(CoreStringTest, BuffersOfEmptyAndMovedStrings) {
  CCoreString s;
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_FALSE(s.IsWide());
  // A string without text still hands out a readable empty buffer, so callers need no null check.
  EXPECT_STREQ(s.GetBuffer(), "");

  CCoreString source("abc");
  CCoreString moved(std::move(source));
  EXPECT_TRUE(moved == "abc");
  // The move leaves no buffer behind, but GetBuffer below must still return an empty text, and the
  // object can be assigned to again.
  EXPECT_EQ(source.GetBufferSize(), 0);  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_TRUE(source.IsEmpty());
  EXPECT_STREQ(source.GetBuffer(), "");
  source = std::move(moved);
  EXPECT_TRUE(source == "abc");

  CCoreString freed("abc");
  EXPECT_TRUE(freed.FreeBuffer());
  EXPECT_STREQ(freed.GetBuffer(), "");
  EXPECT_EQ(freed.GetLength(), 0);
  // A size of 0 is refused and must not create a buffer.
  EXPECT_FALSE(freed.Allocate(0));
  EXPECT_EQ(freed.GetBufferSize(), 0);

  const CCoreString wide = Wide(u"xy");
  // A copy keeps the width of its source instead of converting it.
  CCoreString copy(wide);
  EXPECT_TRUE(copy.IsWide());
  EXPECT_EQ(copy.GetLength(), 2);
}

struct NarrowingCase {
  const char* name;
  QVWString wide;
  std::string narrow;
  // What ToNarrow returns: false for the empty text, although the string is narrow afterwards in
  // that case too.
  bool result;
};

TEST(CoreStringTest, NarrowingYieldsAscii) {
  // Narrowing is not one character for one: an ellipsis becomes three dots, while an accented
  // letter or an emoji vanishes, both units of the latter together.
  const NarrowingCase cases[] = {
      {"typographic quotes, dash, ellipsis", u"\u201CHi\u201D \u2013 ok\u2026", "\"Hi\" - ok...", true},
      {"right single quote", u"it\u2019s", "it's", true},
      {"e acute disappears", u"caf\u00e9", "caf", true},
      {"bell becomes a blank", u"a\u0007b", "a b", true},
      {"tab, CR and LF stay", u"a\tb\r\n", "a\tb\r\n", true},
      {"bullet and private-use bullet", u"\u2022x\uF0A7", "Ox\"", true},
      {"grave accent becomes apostrophe", u"`q`", "'q'", true},
      {"em dash ends as double quote", u"a\u2014b", "a\"b", true},
      {"lone surrogate becomes a blank", u"a\xD800z", "a z", true},
      {"emoji disappears", u"x\U0001F600y", "xy", true},
      {"empty", u"", "", false},
  };
  for (const NarrowingCase& c : cases) {
    SCOPED_TRACE(c.name);
    CCoreString s = Wide(c.wide.c_str());
    EXPECT_EQ(s.ToNarrow(), c.result);
    EXPECT_FALSE(s.IsWide());
    EXPECT_EQ(std::string(s.GetBuffer()), c.narrow);
    // The length must follow the converted text. The first row grows by two through its ellipsis,
    // and "caf" is one shorter than its source.
    EXPECT_EQ(s.GetLength(), static_cast<int32_t>(c.narrow.size()));
  }

  // The round trip loses the letter: byte 0xE9 widens to U+00E9, which has no ASCII form and
  // disappears. The first ToNarrow still reports success with length 0, and the next has nothing
  // left to convert.
  CCoreString latin("\xE9");
  EXPECT_TRUE(latin.ToWide());
  EXPECT_EQ(QVWString(latin.GetWideBuffer()), u"\u00e9");
  EXPECT_TRUE(latin.ToNarrow());
  EXPECT_EQ(latin.GetLength(), 0);
  EXPECT_FALSE(latin.ToNarrow());
}

TEST(CoreStringTest, AppendStringTakesTheOtherWidth) {
  // The appended string decides the width of the result, so a narrow "d" turns the wide "abc"
  // narrow. The block below shows the opposite direction.
  CCoreString s = Wide(u"abc");
  EXPECT_TRUE(s.AppendString(CCoreString("d")));
  EXPECT_FALSE(s.IsWide());
  EXPECT_TRUE(s == "abcd");

  CCoreString n("ab");
  EXPECT_TRUE(n.AppendString(Wide(u"\u00e9")));
  EXPECT_TRUE(n.IsWide());
  EXPECT_EQ(QVWString(n.GetWideBuffer()), u"ab\u00e9");

  CCoreString m("ab");
  // Nothing is appended, hence false, but the string has already become wide.
  EXPECT_FALSE(m.AppendWide(u""));
  EXPECT_TRUE(m.IsWide());
  EXPECT_FALSE(m.AppendString(CCoreString()));
  EXPECT_FALSE(m.AppendNarrow(""));
  // Source and target are the same object, so the text must be taken in full before the growing
  // buffer overwrites or replaces it.
  EXPECT_TRUE(m.AppendString(m));
  EXPECT_TRUE(m == "abab");

  const CCoreString sum = CCoreString("x") + CCoreString("y");
  EXPECT_TRUE(sum == "xy");
}

TEST(CoreStringTest, HashDependsOnWidth) {
  // Fixed values, so a change to the hash function shows up here. The same three letters hash
  // differently in each width.
  EXPECT_EQ(CCoreString("abc").GetHash(), 0x423EED2100C018F4u);
  EXPECT_EQ(Wide(u"abc").GetHash(), 0x1289337299C41207u);
  CCoreString none;
  none.FreeBuffer();
  // A string without a buffer has a defined hash of 0.
  EXPECT_EQ(none.GetHash(), 0u);
}

TEST(CoreStringTest, LoadStringFromTheStringTable) {
  const std::string longText(5000, 'z');
  // Identifier 8 is present with an empty text, 10 is missing, and 9 is longer than a load
  // accepts.
  const PlatformStringEntry entries[] = {{7, "hello"}, {8, ""}, {9, longText.c_str()}};
  PlatformRegisterStringTable("CoreStringTest", entries);
  CCoreString s("old");
  EXPECT_TRUE(s.LoadString(7, "CoreStringTest"));
  EXPECT_TRUE(s == "hello");
  // An empty entry and a missing one both answer false and leave "hello" in place.
  EXPECT_FALSE(s.LoadString(8, "CoreStringTest"));
  EXPECT_FALSE(s.LoadString(10, "CoreStringTest"));
  EXPECT_TRUE(s == "hello");
  EXPECT_TRUE(s.LoadString(9, "CoreStringTest"));
  // The 5000 characters are cut to 4095, and the load still counts as a success.
  EXPECT_EQ(s.GetLength(), 4095);
  // The table is registered by name for the whole process, so it is taken out again before the
  // local texts it was built from go away.
  PlatformUnregisterStringTable("CoreStringTest");
}

}  // namespace
