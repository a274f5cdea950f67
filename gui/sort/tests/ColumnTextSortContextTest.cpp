/*
 * Checks how a sort key splits text into number and text elements, and how two keys compare. The
 * natural-order cases go through CompareTexts, which parses both texts into fresh keys, while the
 * date test sets the time fields by hand.
 */
#include "gui/sort/ColumnTextSortContext.h"

#include <gtest/gtest.h>

namespace {

int32_t CompareTexts(const CCoreString& a, const CCoreString& b) {
  CColumnTextSortContext first;
  CColumnTextSortContext second;
  first.Parse(a);
  second.Parse(b);
  return first.Compare(second);
}

CCoreString Wide(const char* text) {
  CCoreString s(text);
  s.ToWide();
  return s;
}

TEST(ColumnTextSortContextTest, ParseSplitsDigitRunsFromTextRuns) {
  CColumnTextSortContext key;
  ASSERT_TRUE(key.Parse("Release 10 build 7"));
  ASSERT_EQ(key.GetElementCount(), 4);
  EXPECT_EQ(static_cast<const CColumnTextSortContextElementText*>(key.GetElement(0))->m_text, CCoreString("Release "));
  EXPECT_EQ(static_cast<const CColumnTextSortContextElementNumber*>(key.GetElement(1))->m_value, 10);
  EXPECT_EQ(static_cast<const CColumnTextSortContextElementText*>(key.GetElement(2))->m_text, CCoreString(" build "));
  EXPECT_EQ(static_cast<const CColumnTextSortContextElementNumber*>(key.GetElement(3))->m_value, 7);
  EXPECT_TRUE(key.HasNumber());

  // The same key is parsed again, so the count also shows that the earlier elements are dropped.
  // The minus sign stays text, which leaves the number 5 without a sign.
  ASSERT_TRUE(key.Parse("-5"));
  ASSERT_EQ(key.GetElementCount(), 2);
  EXPECT_EQ(key.GetElement(0)->m_kind, CColumnTextSortContextElementBase::kText);
  EXPECT_EQ(static_cast<const CColumnTextSortContextElementNumber*>(key.GetElement(1))->m_value, 5);

  EXPECT_FALSE(key.Parse(""));
  EXPECT_EQ(key.GetElementCount(), 0);
  EXPECT_FALSE(key.HasNumber());
}

TEST(ColumnTextSortContextTest, ComparesNaturally) {
  struct Case {
    CCoreString a;
    CCoreString b;
    int32_t expected;
  };
  // Digit runs compare by value: 2 comes before 10, and "007" equals "7". The Wide entries mix
  // both string forms in one comparison.
  const Case cases[] = {
      {"file2", "File10", -1},  {"file1", "file2", -1},     {"10", "a", -1},
      {"abc", "abc1", -1},      {"", "a", -1},              {"a", "", 1},
      {"", "", 0},              {"007", "7", 0},            {Wide("page2"), "page10", -1},
      {"page10", Wide("page2"), 1}, {"1,234", "1,235", -1}, {"ABC", "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << CCoreString(c.a).GetBuffer() << " vs " << CCoreString(c.b).GetBuffer());
    EXPECT_EQ(CompareTexts(c.a, c.b), c.expected);
  }
}

TEST(ColumnTextSortContextTest, DateKeysCompareByTimeOnly) {
  CColumnTextSortContext early;
  CColumnTextSortContext late;
  // The texts are ordered the opposite way from the times, so a result of -1 can come only from
  // m_time. Flagging one of the two keys as a date is enough.
  early.Parse("zzz");
  late.Parse("aaa");
  early.m_time = 100;
  late.m_time = 200;
  late.m_isDate = true;
  EXPECT_EQ(early.Compare(late), -1);
  EXPECT_EQ(late.Compare(early), 1);
}

TEST(ColumnTextSortContextTest, NumberBeyondTheRangeAddsNoElement) {
  CColumnTextSortContext key;
  EXPECT_FALSE(key.AddNumberText("99999999999999999999999"));
  EXPECT_EQ(key.GetElementCount(), 0);
  EXPECT_TRUE(key.AddNumberText("42"));
  EXPECT_EQ(key.GetElementCount(), 1);
}

}  // namespace
