/*
 * Runs CWildcardParser over tables of names and patterns and compares each answer with the
 * expected one. One parser serves a whole match table, so a row's answer must not depend on what
 * the row before left behind. Patterns that the validity test refuses, such as "**" or an empty
 * one, stand in the match table as matching nothing.
 */
#include "foundation/WildcardParser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MatchCase {
  const char* name;
  const char* pattern;
  bool caseSensitive;
  bool matches;
};

TEST(WildcardParserTest, MatchesTheTable) {
  // An empty name matches neither "*" nor "*.*", yet "*.*" takes "noextension", which has no dot.
  const MatchCase cases[] = {
      {"readme.txt", "*.txt", false, true},
      {"README.TXT", "*.txt", false, true},
      {"README.TXT", "*.txt", true, false},
      {"README.TXT", "*.TXT", true, true},
      {"readme.txt", "*.doc", false, false},
      // '*' used to take the first ".txt" and never retry.
      {"a.txt.txt", "*.txt", false, true},
      {"a.txt", "*.txt", false, true},
      {"a.txt.doc", "*.txt", false, false},
      {"abcbc", "a*bc", false, true},
      {"xaybzb", "*a*b", false, true},
      {"abc", "a?c", false, true},
      {"ac", "a?c", false, false},
      {"abbc", "a?c", false, false},
      {"abc", "???", false, true},
      {"ab", "???", false, false},
      {"abc", "abc", false, true},
      {"abc", "ab", false, false},
      {"ab", "abc", false, false},
      {"abc", "*", false, true},
      {"abc", "a*", false, true},
      {"abc", "*c", false, true},
      {"abc", "a*c", false, true},
      {"ac", "a*c", false, true},
      {"abc", "*b*", false, true},
      {"abc", "*d*", false, false},
      {"abc", "a*?", false, false},  // "*?" is not a valid pattern
      {"a.b", "*.*", false, true},
      {"noextension", "*.*", false, true},
      {"", "*.*", false, false},
      {"", "*", false, false},
      {"abc", "", false, false},
      {"", "", false, false},
      {"abc", "**", false, false},
      {"a;b", "a;b", false, false},
      // Separators in the name are skipped after each matched character.
      {"a/b", "ab", false, true},
      {"a:\\b", "ab", false, true},
      {"c:/work/readme.txt", "*.txt", false, true},
      {"/work/a.txt.txt", "*.txt", false, true},
      {"/work/data.txt", "*data.txt", false, true},
  };
  CWildcardParser parser;
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern + (c.caseSensitive ? " (case)" : ""));
    // Set for each row, because the shared parser would otherwise keep the previous row's setting.
    parser.SetCaseSensitive(c.caseSensitive);
    EXPECT_EQ(parser.Matches(c.name, c.pattern), c.matches);
  }
}

TEST(WildcardParserTest, PathologicalPatternsFinishWithTheRightAnswer) {
  // Long enough that a matcher retrying every split among the nine '*' would not finish in
  // practice. No time limit is asserted, so such a matcher shows up as a hanging test.
  const std::string as(5000, 'a');
  CWildcardParser parser;
  EXPECT_FALSE(parser.Matches(as.c_str(), "*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(parser.Matches((as + "b").c_str(), "*a*a*a*a*a*a*a*a*b"));
  // The name has no 'b', so the final literal can never match, however the '?' are placed.
  EXPECT_FALSE(parser.Matches((as + "c").c_str(), "*a?a*a?a*a?a*b"));
}

// Repeated '?' is valid, but '*' next to another '*' or a '?' is not, nor are the quotes,
// separators and brackets listed.
TEST(WildcardParserTest, ValidPatterns) {
  struct Case {
    const char* pattern;
    bool valid;
  } const cases[] = {
      {"*.txt", true}, {"a?c", true},  {"??", true},   {"*.*", true},   {"", false},     {"**", false},
      {"*?", false},   {"?*", false},  {"a\"b", false}, {"a'b", false},  {"a,b", false},  {"a/b", false},
      {"a:b", false},  {"a;b", false}, {"a[b", false},  {"a]b", false},  {"a\\b", false}, {"a{b", false},
      {"a}b", false},  {"a|b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(CWildcardParser::IsValidPattern(c.pattern), c.valid);
  }
}

}  // namespace
