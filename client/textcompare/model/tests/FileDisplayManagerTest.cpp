/*
 * Drives the two-pane display model with short literal texts and checks the rows that come out.
 * The usual path is Build, which parses both texts, compares them and lays out the rows; the tests
 * then read row types, line numbers, hidden blocks and character marks back from the model. Others
 * run the compare and layout steps apart, or show one editable text in both panes and change it
 * beneath its rows. The last tests need no model and check how deletion marks are ordered and
 * merged into a row. Rows, lines and columns count from zero.
 */
#include "client/textcompare/model/FileDisplayManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DisplayModelTestSupport.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "client/textcompare/model/FileDisplayDeleteContributionInfo.h"

namespace {

using Type = EFileDisplayRowType;

// A two-way model over texts it keeps.
class FileDisplayManagerTest : public testing::Test {
 protected:
  // Parses both texts and builds the rows; the build's result.
  int32_t Build(const std::string& first, const std::string& second) {
    // Assigning frees the texts of an earlier build, so a test that builds in a loop clears the
    // model first and leaves no rows over a text that is gone.
    m_first = MakeText(first);
    m_second = MakeText(second);
    if (m_first == nullptr || m_second == nullptr) return -1;
    return m_model.CompareAndBuild(*m_first, *m_second);
  }
  // One string per row, the first pane's letter in front: "DN" is a line that only the first pane
  // shows, "NA" one that only the second shows. The letters are row types, so "CC" does not
  // promise a line on both sides.
  [[nodiscard]] std::vector<std::string> Rows() {
    return RowTypes({&m_model.GetFirstPane(), &m_model.GetSecondPane()});
  }
  [[nodiscard]] std::vector<int32_t> VisibleRows() {
    std::vector<int32_t> rows;
    for (int32_t row = 0; row < m_model.GetFirstPane().GetCount(); ++row) {
      if (m_model.IsVisibleRow(row)) rows.push_back(row);
    }
    return rows;
  }

  // Members are destroyed in reverse order, so the model, declared last, goes before the texts its
  // rows were built from.
  std::unique_ptr<CReadOnlyTextFileManager> m_first;
  std::unique_ptr<CReadOnlyTextFileManager> m_second;
  CFileDisplayManager m_model;
};

TEST_F(FileDisplayManagerTest, TwoTextsBecomeAlignedRows) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    std::vector<std::string> rows;
  };
  // In the third case two lines meet three: ab and cd pair with xy and zw, and the surplus qr
  // becomes an added row. In the last, b and c leave two deleted rows where they stood and two
  // added rows after e; their new indent does not keep them from counting as moved.
  const Case cases[] = {
      {"identical", "a\nb\n", "a\nb\n", {"UU", "UU"}},
      {"first empty", "", "a\nb\nc\n", {"NA", "NA", "NA"}},
      {"changed then added", "ab\ncd\n", "xy\nzw\nqr\n", {"CC", "CC", "NA"}},
      {"moved", "a\nb\nc\nd\ne\n", "a\nd\ne\n  b\n  c\n", {"UU", "DN", "DN", "UU", "UU", "NA", "NA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_model.Clear();
    ASSERT_EQ(Build(c.first, c.second), 0);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(m_model.GetSecondPaneCount(), static_cast<int32_t>(c.rows.size()));
  }
}

TEST_F(FileDisplayManagerTest, IdenticalTextsAreOneHiddenBlock) {
  ASSERT_EQ(Build("a\nb\n", "a\nb\n"), 0);
  ASSERT_EQ(m_model.GetHiddenBlockCount(), 1);
  const CFileDisplayHiddenLinesEntry* block = m_model.GetFirstHiddenBlock();
  EXPECT_EQ(block->m_firstRow, 0);
  // The last row is inclusive, so two rows give a block from 0 to 1.
  EXPECT_EQ(block->m_lastRow, 1);
  EXPECT_EQ(m_model.GetHiddenBlockOfRow(1), block);
  EXPECT_EQ(m_model.GetFirstPaneEntry(1)->GetLineNumber(), 1);
}

TEST_F(FileDisplayManagerTest, MovedLinesNameTheirPartnerBlockAndPane) {
  ASSERT_EQ(Build("a\nb\nc\nd\ne\n", "a\nd\ne\n  b\n  c\n"), 0);
  // Difference blocks are numbered from 0 but panes from 1. The deletion is block 0 and names
  // block 1 in pane 2; the addition names block 0 in pane 1. The empty entry opposite a moved line
  // has -1, for no partner.
  for (int32_t row : {1, 2}) {
    SCOPED_TRACE(row);
    const CFileDisplayEntry* deleted = m_model.GetFirstPaneEntry(row);
    EXPECT_EQ(deleted->GetPartnerBlock(), 1);
    EXPECT_EQ(deleted->GetPartnerPane(), 2);
    EXPECT_EQ(m_model.GetSecondPaneEntry(row)->GetPartnerBlock(), -1);
  }
  for (int32_t row : {5, 6}) {
    SCOPED_TRACE(row);
    const CFileDisplayEntry* added = m_model.GetSecondPaneEntry(row);
    EXPECT_EQ(added->GetPartnerBlock(), 0);
    EXPECT_EQ(added->GetPartnerPane(), 1);
    EXPECT_EQ(added->GetLineNumber(), row - 2);
  }
  EXPECT_EQ(m_model.GetFirstPaneEntry(3)->GetLineNumber(), 3);
  EXPECT_EQ(m_model.GetSecondPaneEntry(3)->GetLineNumber(), 1);
}

TEST_F(FileDisplayManagerTest, ChangedBlockWithAShorterSideLeavesRowsWithoutLines) {
  m_first = MakeText("x\ny\nz\n");
  m_second = MakeText("q\n");
  ASSERT_EQ(m_model.Compare(*m_first, *m_second), 0);
  auto* block = new CFileComparisonResultEntry();
  block->SetKind(CFileComparisonResultEntry::kChanged);
  block->SetFirstRange(0, 2);
  block->SetSecondRange(0, 0);
  ASSERT_TRUE(m_model.GetComparison().RenumberBlocks({block}));
  ASSERT_EQ(m_model.BuildDisplayLines(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"CC", "CC", "CC"}));
  EXPECT_EQ(m_model.GetSecondPaneEntry(0)->GetLineNumber(), 0);
  EXPECT_FALSE(m_model.GetSecondPaneEntry(1)->HasLine());
  EXPECT_FALSE(m_model.GetSecondPaneEntry(2)->HasLine());
  EXPECT_EQ(m_model.GetFirstPaneEntry(2)->GetLineNumber(), 2);
}

TEST_F(FileDisplayManagerTest, ASecondBuildReplacesTheRows) {
  ASSERT_EQ(Build("a\nb\n", "a\nc\n"), 0);
  // Lays out the same comparison again. Rows appended to the old ones would give four strings
  // instead of two.
  ASSERT_EQ(m_model.BuildDisplayLines(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"UU", "CC"}));
}

TEST_F(FileDisplayManagerTest, BuildRefusesWithoutAComparison) {
  EXPECT_EQ(m_model.BuildDisplayLines(), CFileDisplayManager::kNotBuilt);
  EXPECT_EQ(m_model.GetComparisonStatus(), 1);
  ASSERT_EQ(Build("a\n", "b\n"), 0);
  // Clear drops the comparison as well as the rows, so the status goes back to that of a fresh
  // model and the next layout is refused.
  EXPECT_TRUE(m_model.Clear());
  EXPECT_EQ(m_model.GetComparisonStatus(), 1);
  EXPECT_EQ(m_model.GetFirstPane().GetCount(), 0);
  EXPECT_EQ(m_model.BuildDisplayLines(), CFileDisplayManager::kNotBuilt);
}

TEST_F(FileDisplayManagerTest, ChangesKeepTwoRowsOfContextAndTheMapsAgree) {
  struct Case {
    const char* name;
    std::vector<int32_t> changes;
    std::vector<int32_t> visible;
  };
  const auto range = [](int32_t first, int32_t last) {
    std::vector<int32_t> rows;
    for (int32_t r = first; r <= last; ++r) rows.push_back(r);
    return rows;
  };
  std::vector<int32_t> split = range(8, 12);
  for (int32_t r : range(14, 18)) split.push_back(r);
  // Each change keeps two rows on either side, clipped at row 0. Changes at 10 and 14 give 8 to 12
  // and 12 to 16, which join into one run. Changes at 10 and 16 give 8 to 12 and 14 to 18, with
  // row 13 hidden between them.
  const Case cases[] = {
      {"row 0", {0}, range(0, 2)},
      {"row 10", {10}, range(8, 12)},
      {"rows 10 and 14", {10, 14}, range(8, 16)},
      {"rows 10 and 16", {10, 16}, split},
  };
  constexpr int32_t kRows = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_model.Clear();
    m_model.SetChangesOnly(false);
    ASSERT_EQ(Build(NumberedLines(kRows), NumberedLines(kRows, c.changes)), 0);
    ASSERT_EQ(m_model.GetFirstPane().GetCount(), kRows);
    EXPECT_EQ(VisibleRows(), c.visible);
    // With the mode off no maps are built and a position is the row number itself, even for a row
    // inside a hidden block.
    EXPECT_FALSE(m_model.BuildPositionMaps());
    for (int32_t row : {0, 5, 13, 29}) {
      EXPECT_EQ(m_model.GetRowAtPosition(row), row);
      EXPECT_EQ(m_model.GetPositionOfRow(row), row);
      EXPECT_EQ(m_model.VisibleRowAtOrAbove(row), row);
      EXPECT_EQ(m_model.VisibleRowAtOrBelow(row), row);
    }
    EXPECT_EQ(m_model.CountVisibleRows(), kRows);

    m_model.SetChangesOnly(true);
    ASSERT_TRUE(m_model.BuildPositionMaps());
    EXPECT_EQ(m_model.CountVisibleRows(), static_cast<int32_t>(c.visible.size()));
    // Position p is the first row with p visible rows above it.
    int32_t above = 0;
    std::vector<int32_t> firstRowWith;
    for (int32_t row = 0; row < kRows; ++row) {
      SCOPED_TRACE(row);
      const bool visible = m_model.IsVisibleRow(row);
      // An entry is added only when a new count of visible rows is reached. With a change at row
      // 10, rows 0 to 8 have none above them, so position 0 gives row 0; row 9 opens position 1.
      // Going from visible row 8 to its position and back therefore lands on row 0.
      if (static_cast<int32_t>(firstRowWith.size()) == above) firstRowWith.push_back(row);
      EXPECT_EQ(m_model.GetPositionOfRow(row), above);
      EXPECT_EQ(m_model.GetRowAtPosition(above), firstRowWith.back());
      EXPECT_EQ(m_model.GetHiddenBlockOfRow(row) == nullptr, visible);
      if (visible) {
        EXPECT_EQ(m_model.VisibleRowAtOrAbove(row), row);
        EXPECT_EQ(m_model.VisibleRowAtOrBelow(row), row);
        ++above;
      } else {
        const int32_t up = m_model.VisibleRowAtOrAbove(row);
        const int32_t down = m_model.VisibleRowAtOrBelow(row);
        // With nothing visible on that side the lookup falls back to the first or last row, even
        // if hidden: with a change at row 10, row 3 gives 0 and row 20 gives 29.
        EXPECT_TRUE(up == 0 || m_model.IsVisibleRow(up));
        EXPECT_TRUE(down == kRows - 1 || m_model.IsVisibleRow(down));
        for (int32_t r = up + 1; r < row; ++r) EXPECT_FALSE(m_model.IsVisibleRow(r));
        for (int32_t r = row + 1; r < down; ++r) EXPECT_FALSE(m_model.IsVisibleRow(r));
      }
    }
  }
}

TEST_F(FileDisplayManagerTest, TabsExpandAndEveryColumnOfATabMapsToIt) {
  ASSERT_EQ(Build("a\tb\n\tx\ty\n", "a\tb\n\tx\ty\n"), 0);
  CFileDisplayEntry* single = m_model.GetFirstPaneEntry(0);
  EXPECT_STREQ(CCoreString(single->GetText()).GetBuffer(), "a   b");
  CFileDisplayEntry* two = m_model.GetFirstPaneEntry(1);
  EXPECT_EQ(two->GetText().GetLength(), two->GetLine().GetLength() + 4);
  // A tab becomes three columns wherever it starts, not a jump to a tab stop. The first fills
  // columns 0 to 2, x is at 3, the second tab fills 4 to 6 and y is at 7. Column 6 thus starts at
  // 4, and a column past the map, such as 40, comes back unchanged.
  const std::vector<int32_t> expected = {0, 0, 0, 1, 2, 2, 2, 3};
  EXPECT_EQ(two->GetTextManager().GetColumnMap(), expected);
  EXPECT_EQ(two->GetTextManager().GetCharacterIndex(5), 2);
  EXPECT_EQ(two->GetTextManager().GetCharacterStartColumn(6), 4);
  EXPECT_EQ(two->GetTextManager().GetCharacterIndex(40), 40);
}

// Regression: character records count code points, not bytes.
TEST_F(FileDisplayManagerTest, CharacterDifferencesCountCodePoints) {
  // The literal is split after the byte order mark because a hex escape takes in all hex digits
  // that follow, and the c of "caf" is one.
  ASSERT_EQ(Build("\xEF\xBB\xBF"
                  "caf\xC3\xA9\n",
                  "\xEF\xBB\xBF"
                  "cafe\n"),
            0);
  ASSERT_EQ(Rows(), (std::vector<std::string>{"CC"}));
  m_model.PrepareRows(0, 0);
  for (CFileDisplayEntry* entry : {m_model.GetFirstPaneEntry(0), m_model.GetSecondPaneEntry(0)}) {
    // Four code points on each side, although the accented letter takes two bytes. The mark is not
    // counted, and column 4, past the end, does not pass as unchanged.
    ASSERT_EQ(entry->GetCharacterCount(), 4);
    EXPECT_TRUE(entry->GetCharactersCompared());
    for (int32_t column = 0; column < 3; ++column) EXPECT_TRUE(entry->IsCharacterUnchanged(column)) << column;
    EXPECT_FALSE(entry->IsCharacterUnchanged(3));
    EXPECT_FALSE(entry->IsCharacterUnchanged(4));
  }
}

TEST_F(FileDisplayManagerTest, MissingCharactersLeavePlaceholders) {
  ASSERT_EQ(Build("abcdef\n", "abcXYdef\n"), 0);
  m_model.PrepareRows(0, 0);
  CFileDisplayEntry* first = m_model.GetFirstPaneEntry(0);
  CFileDisplayEntry* second = m_model.GetSecondPaneEntry(0);
  ASSERT_EQ(second->GetCharacterCount(), 8);
  EXPECT_FALSE(second->IsCharacterUnchanged(3));
  EXPECT_FALSE(second->IsCharacterUnchanged(4));
  EXPECT_TRUE(second->IsCharacterUnchanged(5));
  ASSERT_FALSE(first->GetPlaceholders().empty());
  const CFileDisplayPlaceholderEntry placeholder = first->GetPlaceholders().front();
  EXPECT_EQ(first->FindPlaceholderColumn(0, first->GetCharacterCount() - 1), placeholder.m_column);
  EXPECT_NE(first->FindPlaceholder(placeholder.m_column, placeholder.m_group, true), nullptr);
  int32_t x = 0;
  // Group 0 has its gap before the column and the other groups after it, so the query must match
  // the group. It raises x to at least the 5 asked for; with placeholders off, x stays as it was.
  const bool widened = placeholder.m_group == 0 ? first->PlaceholderWidthBefore(placeholder.m_column, &x, 5)
                                                : first->PlaceholderWidthAfter(placeholder.m_column, &x, 5);
  EXPECT_TRUE(widened);
  EXPECT_GE(x, 5);
  m_model.SetShowPlaceholders(false);
  EXPECT_EQ(first->FindPlaceholderColumn(0, first->GetCharacterCount() - 1), -1);
  x = 0;
  EXPECT_FALSE(first->PlaceholderWidthBefore(placeholder.m_column, &x, 5));
  EXPECT_FALSE(first->PlaceholderWidthAfter(placeholder.m_column, &x, 5));
  EXPECT_EQ(x, 0);
}

TEST_F(FileDisplayManagerTest, EditableRowsFollowTheirLines) {
  CTextFileManager text;
  const std::string bytes = "a\nbb\nccc\n";
  ASSERT_EQ(text.Parse(bytes.data(), static_cast<int64_t>(bytes.size())), TextFileReadResult::kOk);
  ASSERT_EQ(m_model.ShowEditableText(text), 0);
  ASSERT_EQ(m_model.GetFirstPane().GetCount(), 3);
  ASSERT_TRUE(text.InsertLine(0, "new", 3));
  ASSERT_TRUE(text.SetLine(2, "BBBB", 4));
  for (int32_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(m_model.GetFirstPaneEntry(row)->GetLineNumber(), row + 1);
    EXPECT_EQ(m_model.GetSecondPaneEntry(row)->GetLineNumber(), row + 1);
  }
  CFileDisplayEntry* edited = m_model.GetFirstPaneEntry(1);
  EXPECT_EQ(edited->GetLine().GetLength(), 4);
  EXPECT_STREQ(edited->GetLine().GetText().GetBuffer(), "BBBB");
  EXPECT_STREQ(CCoreString(edited->GetText()).GetBuffer(), "BBBB");
  ASSERT_TRUE(text.SetLine(2, "b\tb", 3));
  EXPECT_STREQ(CCoreString(edited->GetText()).GetBuffer(), "b   b");
  EXPECT_EQ(edited->GetTextManager().GetColumnMap().size(), 5u);
  ASSERT_TRUE(text.DeleteLine(0));
  EXPECT_EQ(m_model.GetFirstPaneEntry(2)->GetLineNumber(), 2);
  EXPECT_EQ(m_model.GetSecondPaneEntry(0)->GetLineNumber(), 0);

  // A row inserted at the head renumbers the pane; the last row removed
  // leaves Last on the row before it.
  ASSERT_TRUE(text.InsertLine(0, "head", 4));
  ASSERT_TRUE(m_model.InsertFirstPaneLine(Type::kAdded, text.LookupLine(0), 0, false, false, false, 7));
  CFileDisplayEntryManager& pane = m_model.GetFirstPane();
  ASSERT_EQ(pane.GetCount(), 4);
  int32_t row = 0;
  for (CFileDisplayEntry* entry = pane.GetFirst(); entry != nullptr; entry = entry->GetNext(), ++row) {
    EXPECT_EQ(entry->GetRow(), row);
    EXPECT_EQ(pane.GetAt(row), entry);
    EXPECT_EQ(entry->GetLineNumber(), row);
  }
  EXPECT_EQ(pane.GetFirst()->GetContribution(), 7);
  EXPECT_STREQ(CCoreString(pane.GetFirst()->GetText()).GetBuffer(), "head");
  CFileDisplayEntry* beforeLast = pane.GetAt(2);
  ASSERT_TRUE(m_model.RemoveFirstPaneEntry(3));
  EXPECT_EQ(pane.GetLast(), beforeLast);
  EXPECT_EQ(beforeLast->GetNext(), nullptr);
  EXPECT_EQ(pane.GetCount(), 3);
  // Only rows 0 to 2 are left, so 3 is out of range and refused, as is a row without a line.
  EXPECT_FALSE(m_model.RemoveFirstPaneEntry(3));
  EXPECT_FALSE(m_model.InsertFirstPaneLine(Type::kAdded, nullptr, 0, false, false, false, -1));
}

TEST_F(FileDisplayManagerTest, LongestLineCoversBothPanes) {
  ASSERT_EQ(Build("ab\n", "abcdef\n"), 0);
  EXPECT_EQ(m_model.GetLongestLine(), 6);
  m_model.ExtendLongestLine(3);
  EXPECT_EQ(m_model.GetLongestLine(), 6);
  m_model.ExtendLongestLine(9);
  EXPECT_EQ(m_model.GetLongestLine(), 9);
}

TEST(FileDisplayDeleteContributionInfoTest, AddKeepsAscendingOrder) {
  CFileDisplayDeleteContributionInfo info;
  info.Add(-1, 9);
  EXPECT_EQ(info.GetFirst().m_contribution, -1);
  info.Add(5, 1);
  info.Add(3, 2);
  EXPECT_EQ(info.GetFirst().m_contribution, 3);
  EXPECT_EQ(info.GetSecond().m_contribution, 5);
  // Not below the first: replaces the second pair.
  info.Add(4, 3);
  EXPECT_EQ(info.GetFirst().m_contribution, 3);
  EXPECT_EQ(info.GetSecond().m_contribution, 4);
  // There is room for two pairs: 3 pushed 5 into the second, then 4 took its place, so 5 is gone
  // and has flag 0.
  EXPECT_EQ(info.GetFlag(4), 3);
  EXPECT_EQ(info.GetFlag(5), 0);
  EXPECT_TRUE(info.Contains(3));
  EXPECT_FALSE(info.Contains(5));
}

TEST(FileDisplayDeleteContributionInfoTest, MergeWithRowGivesTheSmallestToTheEntry) {
  struct Case {
    const char* name;
    int32_t own;
    std::vector<int32_t> added;
    int32_t entry;
    int32_t first;
    int32_t second;
  };
  // The smallest number goes to the entry and the rest stay in ascending order: own 9 with 5 and 8
  // gives entry 5, then 8 and 9. An empty -1 does not count as smallest, so own -1 gives entry 5,
  // then 8 and an empty second pair.
  const Case cases[] = {
      {"own smallest", 2, {5, 8}, 2, 5, 8}, {"own largest", 9, {5, 8}, 5, 8, 9}, {"own empty", -1, {5, 8}, 5, 8, -1},
      {"nothing added", 4, {}, 4, -1, -1},  {"all empty", -1, {}, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFileDisplayEntry entry;
    entry.SetContribution(c.own);
    CFileDisplayDeleteContributionInfo& info = entry.GetDeleteContributions();
    for (int32_t added : c.added) info.Add(added, 1);
    info.MergeWithRow(entry);
    EXPECT_EQ(entry.GetContribution(), c.entry);
    EXPECT_EQ(info.GetFirst().m_contribution, c.first);
    EXPECT_EQ(info.GetSecond().m_contribution, c.second);
  }
}

}  // namespace
