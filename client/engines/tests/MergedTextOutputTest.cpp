#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "MergeTestTexts.h"
#include "client/engines/FileMergeManager.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "foundation/TextFileManager.h"
#include "platform/Text.h"

namespace {

// A line's bytes as UTF-8, whatever the form of its text.
std::string LineAsUtf8(const CTextFileManager& text, const uint8_t* bytes, int32_t length) {
  const bool wide = text.GetFamily() == TextFamily::kUnicode && text.GetKind() != TextKind::kUtf8;
  if (!wide) return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  const bool big = text.GetKind() != TextKind::kUtf16LittleEndian;
  QVWString units;
  for (int32_t n = 0; n + 1 < length; n += 2) {
    units.push_back(static_cast<QVWChar>(big ? (bytes[n] << 8) | bytes[n + 1] : (bytes[n + 1] << 8) | bytes[n]));
  }
  return PlatformUtf16ToUtf8(units.data(), units.size());
}

class MergedTextOutputTest : public MergeTest {
 protected:
  int32_t Write() { return m_merge.WriteMergedText(m_base, m_output); }
  Lines Output() const {
    Lines lines;
    for (const CTextFileLineEntry* line = m_output.GetFirstLine(); line != nullptr; line = line->GetNextLine()) {
      lines.push_back(LineAsUtf8(m_output, line->GetBytes(), line->GetLength()));
    }
    return lines;
  }

  CTextFileManager m_output;
};

TEST_F(MergedTextOutputTest, MergedTextOfTheMergeTable) {
  const Lines base = BaseLines();
  struct Case {
    const char* name;
    Lines first;
    Lines second;
    Lines merged;
  };
  const std::vector<Case> cases = {
      {"both equal to the base", base, base, base},
      {"different lines",
       Removed(base, 1, 1),
       Replaced(base, 7, {"Y"}),
       {"1", "3", "4", "5", "6", "7", "Y", "9", "10"}},
      {"overlapping removals", Removed(base, 3, 6), Removed(base, 5, 8), {"1", "2", "3", "10"}},
      {"the same insertion", Inserted(base, 2, {"X", "Y"}), Inserted(base, 2, {"X", "Y"}),
       Inserted(base, 2, {"X", "Y"})},
      {"a longer same insertion", Inserted(base, 2, {"X", "Y"}), Inserted(base, 2, {"X", "Y", "Z"}),
       Inserted(base, 2, {"X", "Y", "Z"})},
      {"different changes",
       Replaced(base, 5, {"A"}),
       Replaced(base, 5, {"B", "C"}),
       {"1", "2", "3", "4", "5", "A", "7", "B", "C", "8", "9", "10"}},
      // No base line is deleted for a double insertion.
      {"a double insertion", Inserted(base, 2, {"X"}), Inserted(base, 2, {"Y"}), Inserted(base, 2, {"X", "Y"})},
      // Only the inserting side is written.
      {"an insertion into a removal",
       Inserted(base, 5, {"X"}),
       Removed(base, 4, 6),
       {"1", "2", "3", "4", "5", "X", "6", "7", "8", "9", "10"}},
      // The other side removed its lines, so only the changed side is written.
      {"a change inside a removal",
       Replaced(base, 5, {"X"}),
       Removed(base, 4, 6),
       {"1", "2", "3", "4", "5", "X", "7", "8", "9", "10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t merged = MergeLines(c.first, c.second);
    ASSERT_TRUE(merged == CFileMergeManager::kMerged || merged == CFileMergeManager::kNoDifferences);
    EXPECT_EQ(Write(), CFileMergeManager::kWritten);
    EXPECT_EQ(Output(), c.merged);
    EXPECT_TRUE(m_output.IsLineIndexActive());
  }
}

TEST_F(MergedTextOutputTest, FinalLineEnd) {
  const Lines base = BaseLines();
  struct Case {
    const char* name;
    bool first;
    bool base;
    bool second;
    bool merged;
  };
  const std::vector<Case> cases = {
      {"only the second descendant drops it", true, true, false, false},
      {"the first descendant drops it", false, true, true, false},
      {"the first descendant adds it", true, false, false, true},
      {"nobody changes it", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergeTexts(Joined(base, c.first), Joined(base, c.base), Joined(Replaced(base, 3, {"Q"}), c.second));
    ASSERT_EQ(Write(), CFileMergeManager::kWritten);
    EXPECT_EQ(m_output.EndsWithLineBreak(), c.merged);
    EXPECT_EQ(Output(), Replaced(base, 3, {"Q"}));
  }
}

// Regression: writing after no merge, or after a merge that could not
// compare, wrote the plain base and reported success, losing both sides'
// changes.
TEST_F(MergedTextOutputTest, WithoutAMergeTheOutputIsLeftAlone) {
  const std::string kept = "kept\n";
  ASSERT_EQ(m_output.Parse(kept.data(), static_cast<int64_t>(kept.size())), TextFileReadResult::kOk);
  m_output.DetachBuffer();
  Load(m_base, Joined(BaseLines()));
  EXPECT_EQ(Write(), CFileMergeManager::kNoMerge);
  EXPECT_EQ(Output(), Lines{"kept"});

  ASSERT_EQ(MergeLines(Replaced(BaseLines(), 5, {"A"}), BaseLines()), CFileMergeManager::kMerged);
  m_merge.Reset();
  EXPECT_EQ(Write(), CFileMergeManager::kNoMerge);
  EXPECT_EQ(Output(), Lines{"kept"});
}

// Regression: lines taken from a descendant in another form were narrowed
// to 7-bit ASCII and lost their other characters.
TEST_F(MergedTextOutputTest, LinesOfAnotherFormKeepEveryCharacter) {
  const std::string mark = "\xEF\xBB\xBF";
  const Lines base = Replaced(BaseLines(), 2, {"caf\xC3\xA9"});
  const Lines first = Replaced(base, 6, {"\xC3\xA9t\xC3\xA9"});
  const Lines second = Replaced(base, 8, {"gr\xC3\xBCn"});
  ASSERT_EQ(MergeTexts(mark + Joined(first), mark + Joined(base), Utf16LittleEndian(Joined(second))),
            CFileMergeManager::kMerged);
  ASSERT_EQ(Write(), CFileMergeManager::kWritten);
  EXPECT_EQ(m_output.GetFamily(), TextFamily::kUnicode);
  EXPECT_EQ(m_output.GetKind(), TextKind::kUtf8);
  // The comparison tells lines apart by their bytes, so every line of the
  // UTF-16 descendant differs from the base: one open conflict, written as
  // the first side's lines followed by the second side's.
  Lines both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(Output(), both);
}

TEST_F(MergedTextOutputTest, OutputFormWhenTheFormsDiffer) {
  const Lines base = BaseLines();
  const Lines second = Replaced(base, 8, {"gr\xC3\xBCn"});
  struct Case {
    const char* name;
    std::string first;
    TextKind kind;
  };
  const std::vector<Case> cases = {
      {"a plain first descendant gives UTF-8", Joined(base), TextKind::kUtf8},
      {"a UTF-16 first descendant gives its form", Utf16LittleEndian(Joined(Replaced(base, 1, {"\xC3\xA4"}))),
       TextKind::kUtf16LittleEndian},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(MergeTexts(c.first, Joined(base), "\xEF\xBB\xBF" + Joined(second)), CFileMergeManager::kMerged);
    ASSERT_EQ(Write(), CFileMergeManager::kWritten);
    EXPECT_EQ(m_output.GetFamily(), TextFamily::kUnicode);
    EXPECT_EQ(m_output.GetKind(), c.kind);
    const Lines output = Output();
    EXPECT_NE(std::find(output.begin(), output.end(), "gr\xC3\xBCn"), output.end());
  }
  const Lines output = Output();
  EXPECT_NE(std::find(output.begin(), output.end(), "\xC3\xA4"), output.end());
}

}  // namespace

namespace {

Lines RandomLines(std::mt19937& random) {
  static const char* const kWords[] = {"a", "b", "c", "d"};
  Lines lines(random() % 12);
  for (std::string& line : lines) line = kWords[random() % 4];
  return lines;
}

// When one descendant equals the base, the merged text is the other one,
// whatever the changes (empty texts included).
TEST_F(MergedTextOutputTest, ChangesOfOneSideAloneGiveThatSide) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 400; ++round) {
    const Lines base = RandomLines(random);
    const Lines changed = RandomLines(random);
    const bool firstChanged = round % 2 == 0;
    SCOPED_TRACE(Joined(base) + "--\n" + Joined(changed) + (firstChanged ? "first" : "second"));
    const std::string baseText = Joined(base);
    const std::string changedText = Joined(changed);
    const int32_t merged =
        firstChanged ? MergeTexts(changedText, baseText, baseText) : MergeTexts(baseText, baseText, changedText);
    ASSERT_TRUE(merged == CFileMergeManager::kMerged || merged == CFileMergeManager::kNoDifferences);
    ASSERT_EQ(Write(), CFileMergeManager::kWritten);
    EXPECT_EQ(Output(), changed);
  }
}

// Whatever both sides do, the output is written. Regression: a removal
// folded into a neighbouring block counted the line next to it as changed,
// and a conflict of blocks starting apart replaced too few base lines; both
// duplicated lines or made the later entries miss their place.
TEST_F(MergedTextOutputTest, ChangesOfBothSidesAreWritten) {
  std::mt19937 random(17122026);
  for (int round = 0; round < 1000; ++round) {
    const Lines base = RandomLines(random);
    const Lines first = RandomLines(random);
    const Lines second = RandomLines(random);
    SCOPED_TRACE(Joined(base) + "--\n" + Joined(first) + "--\n" + Joined(second));
    const int32_t merged = MergeTexts(Joined(first), Joined(base), Joined(second));
    ASSERT_TRUE(merged == CFileMergeManager::kMerged || merged == CFileMergeManager::kNoDifferences);
    ASSERT_EQ(Write(), CFileMergeManager::kWritten);
    if (first == second) {
      EXPECT_EQ(Output(), first);
    }
  }
}

}  // namespace
