// Typed category paths become the data layer's "|||" paths.

#include "commandline/CategoryPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Maps an empty string to an empty std::string without asking for its buffer.
std::string Text(CCoreString text) { return text.IsEmpty() ? std::string() : std::string(text.GetBuffer()); }

TEST(CategoryPathTest, TypedSeparatorsBecomeTheDataLayersSeparator) {
  struct SCase {
    const char* typed;
    const char* normalised;
    // The expected return value: true once a typed separator was replaced or dropped, even if
    // nothing is left, as for "/". Text already in the "|||" form gives false and stays as it is.
    bool turned;
  };
  const SCase cases[] = {
      {"/a//b/", "a|||b", true},
      {"\\a\\\\b\\", "a|||b", true},
      {"a/b", "a|||b", true},
      {"a\\b/c", "a|||b|||c", true},
      {"Releases/2024/Q1", "Releases|||2024|||Q1", true},
      {"///a", "a", true},
      {"/", "", true},
      {"", "", false},
      {"a", "a", false},
      {"a|||b", "a|||b", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.typed);
    CCoreString path(c.typed);
    EXPECT_EQ(NormaliseCategoryPath(path), c.turned);
    EXPECT_EQ(Text(path), c.normalised);
  }
}

TEST(CategoryPathTest, TheLastSeparatorSplitsParentAndName) {
  struct SCase {
    const char* path;
    const char* before;
    const char* after;
  };
  // A path without a separator is all name, so "a" has nothing before it; a trailing separator
  // leaves an empty name.
  const SCase cases[] = {
      {"a|||b|||c", "a|||b", "c"},
      {"a|||b", "a", "b"},
      {"a", "", "a"},
      {"", "", ""},
      {"a|||", "a", ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Text(GetTextBeforeSeparator(c.path)), c.before);
    EXPECT_EQ(Text(GetTextAfterSeparator(c.path)), c.after);
  }
}

}  // namespace
