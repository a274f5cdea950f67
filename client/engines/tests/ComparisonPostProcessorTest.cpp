/*
 * Checks the step that turns raw character marks into final states, partners and links for two
 * displayed lines. Refine is the path the table tests share: the generator marks characters, the
 * marks are copied to the records as changed, and Process rewrites those records in place. States
 * and Partners then flatten the records for comparison with a table. The random test follows the
 * same path with arbitrary marks and array sizes that do not fit the text, and checks rules in
 * place of fixed answers: indices in range and partners that name each other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/engines/CodePoints.h"
#include "client/engines/ComparisonGenerator.h"
#include "client/engines/ComparisonPostProcessor.h"

namespace {

// The two numbers differ, so a link that carries the line number of the wrong side fails its test.
constexpr int32_t kFirstLineNumber = 7;
constexpr int32_t kSecondLineNumber = 9;

// One displayed line: its text and one record per code point, as the text
// views make them.
struct DisplayLine {
  // Records are counted by code point, not by byte: "café" has five bytes in UTF-8 and gets four
  // records.
  explicit DisplayLine(const char* bytes) : text(bytes) {
    std::vector<uint32_t> codePoints;
    DecodeCodePoints(text, &codePoints);
    records.resize(codePoints.size());
  }

  // One digit per record. In the tables below 0 stands for a character only the second line has, 1
  // for one only the first has, 2 for a pair that differs and 3 for a pair that matches.
  [[nodiscard]] std::string States() const {
    std::string states;
    for (const CharacterRecord& r : records) states += static_cast<char>('0' + r.m_state);
    return states;
  }

  [[nodiscard]] std::vector<int32_t> Partners() const {
    std::vector<int32_t> partners;
    for (const CharacterRecord& r : records) partners.push_back(r.m_partner);
    return partners;
  }

  // Counts over every slot of the line, so a stray second link is noticed as well as a missing
  // one.
  [[nodiscard]] int LinksInUse() const {
    int inUse = 0;
    for (const CharacterRecord& r : records) {
      for (const CharacterLink& link : r.m_links) inUse += link.m_inUse != 0 ? 1 : 0;
    }
    return inUse;
  }

  CCoreString text;
  std::vector<CharacterRecord> records;
};

// Marks the characters the generator marks (state 2) and runs Process.
bool Refine(DisplayLine& first, DisplayLine& second) {
  CComparisonGenerator generator;
  // When a side has no characters the preparation fails and no marks are set; the result is then
  // left to Process.
  if (generator.PrepareCharacters(first.text, second.text)) {
    for (size_t i = 0; i < first.records.size(); ++i) {
      if (generator.IsFirstMarked(static_cast<int32_t>(i))) first.records[i].m_state = kCharacterChanged;
    }
    for (size_t i = 0; i < second.records.size(); ++i) {
      if (generator.IsSecondMarked(static_cast<int32_t>(i))) second.records[i].m_state = kCharacterChanged;
    }
  }
  CComparisonPostProcessor processor;
  // The processor works on the vectors' own storage, so the marks must be set before Process and
  // the vectors must not be resized until it has run.
  processor.SetFirstLine(first.records.data(), static_cast<int32_t>(first.records.size()), first.text);
  processor.SetSecondLine(second.records.data(), static_cast<int32_t>(second.records.size()), second.text);
  return processor.Process(kFirstLineNumber, kSecondLineNumber);
}

TEST(ComparisonPostProcessorTest, RefinesTheAcceptanceLines) {
  struct Case {
    const char* first;
    const char* second;
    const char* firstStates;
    const char* secondStates;
    std::vector<int32_t> firstPartners;
    std::vector<int32_t> secondPartners;
  };
  // A partner of -1 means none: in abc against abXc the X has -1, and c at 2 pairs with 3. For abc
  // against ababc the added run ends up at the front, so abc pairs with 2, 3 and 4. With "(" in
  // place of b the run stays at 2 and 3, and only c pairs with 4.
  const Case cases[] = {
      {"abc", "abc", "333", "333", {0, 1, 2}, {0, 1, 2}},
      {"abc", "abXc", "333", "3303", {0, 1, 3}, {0, 1, -1, 2}},
      {"ab", "abcd", "33", "3300", {0, 1}, {0, 1, -1, -1}},
      {"abc", "ababc", "333", "00333", {2, 3, 4}, {-1, -1, 0, 1, 2}},
      {"a(c", "a(a(c", "333", "33003", {0, 1, 4}, {0, 1, -1, -1, 2}},
      {"abc", "ab", "331", "33", {0, 1, -1}, {0, 1}},
      // Regression: code points; the records of "é" and "e" are the fourth.
      {"caf\xC3\xA9", "cafe", "3332", "3332", {0, 1, 2, 3}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    DisplayLine first(c.first);
    DisplayLine second(c.second);
    ASSERT_TRUE(Refine(first, second));
    EXPECT_EQ(first.States(), c.firstStates);
    EXPECT_EQ(second.States(), c.secondStates);
    EXPECT_EQ(first.Partners(), c.firstPartners);
    EXPECT_EQ(second.Partners(), c.secondPartners);
  }
}

// Each case leaves exactly one link in use, or none.
TEST(ComparisonPostProcessorTest, LinksNameWhereAChangeAttaches) {
  struct Case {
    const char* first;
    const char* second;
    bool hasLink;
    bool onFirstLine;  // the record that holds the link
    int32_t record;
    int slot;
    int32_t side;
    int32_t index;
    int32_t runEnd;
    int32_t lineNumber;
  };
  const Case cases[] = {
      {"abc", "abc", false, true, 0, 0, 0, 0, 0, 0},
      {"abc", "abXc", true, true, 2, 0, kLinkSecondLine, 2, 2, kSecondLineNumber},
      {"ab", "abcd", true, true, 1, 2, kLinkSecondLine, 2, 3, kSecondLineNumber},
      {"abc", "ab", true, false, 1, 2, kLinkFirstLine, 2, 2, kFirstLineNumber},
      // The run shifted left twice took its link along.
      {"abc", "ababc", true, true, 0, 0, kLinkSecondLine, 0, 1, kSecondLineNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    DisplayLine first(c.first);
    DisplayLine second(c.second);
    ASSERT_TRUE(Refine(first, second));
    EXPECT_EQ(first.LinksInUse() + second.LinksInUse(), c.hasLink ? 1 : 0);
    if (!c.hasLink) continue;
    const CharacterLink& link =
        (c.onFirstLine ? first : second).records.at(static_cast<size_t>(c.record)).m_links[c.slot];
    EXPECT_EQ(link.m_inUse, 1);
    EXPECT_EQ(link.m_side, c.side);
    EXPECT_EQ(link.m_index, c.index);
    EXPECT_EQ(link.m_runEnd, c.runEnd);
    EXPECT_EQ(link.m_lineNumber, c.lineNumber);
  }
}

// An empty side, whichever it is, makes Process return false and leave the record of the other
// side as it was. The processor is reused, so the second pair of calls must also replace the lines
// set before.
TEST(ComparisonPostProcessorTest, NoRecordsOnEitherSideIsRefused) {
  CharacterRecord record;
  CComparisonPostProcessor processor;
  processor.SetFirstLine(&record, 1, CCoreString("a"));
  processor.SetSecondLine(nullptr, 0, CCoreString(""));
  EXPECT_FALSE(processor.Process(1, 2));
  processor.SetFirstLine(nullptr, 0, CCoreString(""));
  processor.SetSecondLine(&record, 1, CCoreString("a"));
  EXPECT_FALSE(processor.Process(1, 2));
  EXPECT_EQ(record.m_state, kCharacterUnchanged);
}

// The result is the last index of a run of equal states, inclusive: from 1 the added records reach
// to 2, and a run at the end of the array stops at count - 1. A null array is refused like a bad
// index.
TEST(ComparisonPostProcessorTest, RunEndOfABadIndexIsMinusOne) {
  CharacterRecord records[4];
  records[1].m_state = kCharacterAdded;
  records[2].m_state = kCharacterAdded;
  EXPECT_EQ(CComparisonPostProcessor::RunEnd(records, 4, 0), 0);
  EXPECT_EQ(CComparisonPostProcessor::RunEnd(records, 4, 1), 2);
  EXPECT_EQ(CComparisonPostProcessor::RunEnd(records, 4, 3), 3);
  EXPECT_EQ(CComparisonPostProcessor::RunEnd(records, 4, 4), -1);
  EXPECT_EQ(CComparisonPostProcessor::RunEnd(records, 4, -1), -1);
  EXPECT_EQ(CComparisonPostProcessor::RunEnd(nullptr, 4, 0), -1);
}

TEST(ComparisonPostProcessorTest, CharacterTestsWorkOnCodePoints) {
  const CCoreString text("\xC3\xA9(x");
  EXPECT_TRUE(CComparisonPostProcessor::IsNotBracket(0, text));
  EXPECT_FALSE(CComparisonPostProcessor::IsNotBracket(1, text));
  EXPECT_TRUE(CComparisonPostProcessor::IsNotBracket(2, text));
  // An index past the end gives false too, so false alone does not prove that a bracket is there.
  EXPECT_FALSE(CComparisonPostProcessor::IsNotBracket(3, text));
  CCoreString wide;
  (void)wide.AssignWide(u"\u00E9(x");
  // One text is UTF-8 and the other UTF-16: "é" is two bytes in the first and one unit in the
  // second, yet it is character 0 in both, and x is character 2.
  EXPECT_TRUE(CComparisonPostProcessor::CharactersEqual(text, 0, wide, 0));
  EXPECT_TRUE(CComparisonPostProcessor::CharactersEqual(text, 2, wide, 2));
  EXPECT_FALSE(CComparisonPostProcessor::CharactersEqual(text, 0, wide, 1));
  // Two positions past the end do not count as equal characters.
  EXPECT_FALSE(CComparisonPostProcessor::CharactersEqual(text, 3, wide, 3));
  EXPECT_FALSE(CComparisonPostProcessor::CharactersEqual(text, -1, wide, 0));
}

// Random lines of mixed UTF-8 (invalid bytes and brackets included) with
// random marks; the record arrays are heap blocks of their exact size, so
// that the address sanitizer reports any record touched outside them.
// Some arrays hold fewer or more records than the text has code points.
TEST(ComparisonPostProcessorTest, RandomLinesTouchNoRecordOutsideTheirArrays) {
  const char* const pieces[] = {
      "a",    "b",    "(",        ")", "[", "]", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xFF", "\xC3", "\xE2\x82", "e"};
  std::mt19937 random(42);
  // Zero pieces may be drawn, so empty lines are among the inputs.
  const auto randomLine = [&](size_t maxPieces) {
    std::string line;
    for (size_t i = 0, n = random() % (maxPieces + 1); i < n; ++i) line += pieces[random() % std::size(pieces)];
    return line;
  };
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string firstText = randomLine(12);
    // About half of the second lines start as a copy of the first, and about half of the nonempty
    // ones get an insertion, which gives long matches with added runs between them. The insertion
    // point is a byte offset, so it can split a character into invalid bytes.
    std::string secondText = random() % 2 == 0 ? randomLine(12) : firstText;
    if (!secondText.empty() && random() % 2 == 0) secondText.insert(random() % secondText.size(), randomLine(3));
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + firstText + " / " + secondText);
    const CCoreString first(firstText.c_str());
    const CCoreString second(secondText.c_str());
    std::vector<uint32_t> codePoints;
    DecodeCodePoints(first, &codePoints);
    auto firstCount = static_cast<int32_t>(codePoints.size());
    DecodeCodePoints(second, &codePoints);
    auto secondCount = static_cast<int32_t>(codePoints.size());
    // The draw shifts the count by -2 to +2. One code point and a draw of 0 would give -1, which
    // is held at 0.
    if (trial % 5 == 0) firstCount = std::max(0, firstCount + static_cast<int32_t>(random() % 5) - 2);
    if (trial % 7 == 0) secondCount = std::max(0, secondCount + static_cast<int32_t>(random() % 5) - 2);
    std::unique_ptr<CharacterRecord[]> firstRecords(new CharacterRecord[static_cast<size_t>(firstCount)]);
    std::unique_ptr<CharacterRecord[]> secondRecords(new CharacterRecord[static_cast<size_t>(secondCount)]);

    CComparisonGenerator generator;
    const bool marked = generator.PrepareCharacters(first, second);
    for (int32_t i = 0; i < firstCount; ++i) {
      // Every third trial marks about a third of the records at random, so Process also meets
      // patterns the generator would not produce. In the other trials a record beyond the text
      // stays unmarked, because the generator answers false there.
      if (trial % 3 == 0 ? random() % 3 == 0 : marked && generator.IsFirstMarked(i)) {
        firstRecords[i].m_state = kCharacterChanged;
      }
    }
    for (int32_t i = 0; i < secondCount; ++i) {
      if (trial % 3 == 0 ? random() % 3 == 0 : marked && generator.IsSecondMarked(i)) {
        secondRecords[i].m_state = kCharacterChanged;
      }
    }
    CComparisonPostProcessor processor;
    processor.SetFirstLine(firstRecords.get(), firstCount, first);
    processor.SetSecondLine(secondRecords.get(), secondCount, second);
    // Only a side without records may be refused; odd marks or a count that does not fit the text
    // must not be.
    ASSERT_EQ(processor.Process(kFirstLineNumber, kSecondLineNumber), firstCount > 0 && secondCount > 0);

    // What the records hold afterwards names only records that exist, and
    // pairs name each other.
    const auto check = [](const CharacterRecord* records, int32_t count, const CharacterRecord* other,
                          int32_t otherCount) {
      for (int32_t i = 0; i < count; ++i) {
        const CharacterRecord& r = records[i];
        EXPECT_GE(r.m_state, kCharacterAdded);
        EXPECT_LE(r.m_state, kCharacterUnchanged);
        if (r.m_partner != -1) {
          // These must be ASSERTs: the partner is used as an index right after, and an EXPECT
          // would go on with a bad one. A failure leaves this lambda only, not the test.
          ASSERT_GE(r.m_partner, 0);
          ASSERT_LT(r.m_partner, otherCount);
          EXPECT_EQ(other[r.m_partner].m_partner, i);
        }
        for (const CharacterLink& link : r.m_links) {
          if (link.m_inUse == 0) continue;
          EXPECT_GE(link.m_index, 0);
          EXPECT_LT(link.m_index, otherCount);
          // The run end is inclusive: it equals the index for a run of one character.
          EXPECT_GE(link.m_runEnd, link.m_index);
          EXPECT_LT(link.m_runEnd, otherCount);
        }
      }
    };
    // Run in both directions, since partners and links on one line index the records of the other.
    check(firstRecords.get(), firstCount, secondRecords.get(), secondCount);
    check(secondRecords.get(), secondCount, firstRecords.get(), firstCount);
  }
}

}  // namespace
