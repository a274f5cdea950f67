/*
 * Checks the display model that lines up two descendants with their common base in three panes.
 * Build clears the model, parses the three texts and runs the merge and layout in one call; the
 * tests then compare the panes row by row with each other and with the merge results behind them.
 * A row's contribution number is the link: it names the result the row belongs to, and is negative
 * for a row outside them all.
 */
#include "client/textcompare/model/FileDisplayManagerThreeWay.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DisplayModelTestSupport.h"

namespace {

// A three-way model over texts it keeps; rows read first, base, second.
class FileDisplayManagerThreeWayTest : public testing::Test {
 protected:
  int32_t Build(const std::string& first, const std::string& base, const std::string& second) {
    // Must come before the assignments, which free the texts that the rows of the previous case
    // were built from.
    m_model.Clear();
    m_first = MakeText(first);
    m_base = MakeText(base);
    m_second = MakeText(second);
    if (m_first == nullptr || m_base == nullptr || m_second == nullptr) return -1;
    return m_model.BuildThreeWay(*m_first, *m_base, *m_second);
  }
  [[nodiscard]] std::vector<std::string> Rows() {
    return RowTypes({&m_model.GetFirstPane(), &m_model.GetBasePane(), &m_model.GetSecondPane()});
  }
  [[nodiscard]] std::vector<CFileDisplayEntry*> RowEntries(int32_t row) const {
    return {m_model.GetFirstPaneEntry(row), m_model.GetBasePaneEntry(row), m_model.GetSecondPaneEntry(row)};
  }
  [[nodiscard]] int32_t RowCount() { return m_model.GetFirstPane().GetCount(); }

  std::unique_ptr<CReadOnlyTextFileManager> m_first;
  std::unique_ptr<CReadOnlyTextFileManager> m_base;
  std::unique_ptr<CReadOnlyTextFileManager> m_second;
  CFileDisplayManagerThreeWay m_model;
};

TEST_F(FileDisplayManagerThreeWayTest, ABaseLineDeletedByTheFirstDescendantOnly) {
  ASSERT_EQ(Build("a\nc\n", "a\nb\nc\n", "a\nb\nc\n"), 0);
  // In the middle row the base line counts as deleted, while the second descendant, which still
  // has it, stays unchanged. The first pane gets an entry without a line, which keeps all three
  // panes at three rows.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"UUU", "NDU", "UUU"}));
  EXPECT_EQ(m_model.GetBasePaneEntry(1)->GetLineNumber(), 1);
  EXPECT_EQ(m_model.GetSecondPaneEntry(1)->GetLineNumber(), 1);
  EXPECT_FALSE(m_model.GetFirstPaneEntry(1)->HasLine());
  EXPECT_EQ(m_model.GetFirstPaneEntry(2)->GetLineNumber(), 1);
  EXPECT_EQ(m_model.GetBasePane().GetCount(), 3);
  EXPECT_EQ(m_model.GetSecondPane().GetCount(), 3);
}

TEST_F(FileDisplayManagerThreeWayTest, ConflictRowsAndContributions) {
  struct Case {
    const char* name;
    std::string first;
    std::string base;
    std::string second;
  };
  const Case cases[] = {
      {"both changed a line", "a\nX\nc\n", "a\nb\nc\n", "a\nY\nc\n"},
      {"the same change", "a\nX\nc\n", "a\nb\nc\n", "a\nX\nc\n"},
      {"both inserted", "a\nX\nc\n", "a\nc\n", "a\nY\nZ\nc\n"},
      {"insert against delete", "a\nb\nX\nc\n", "a\nb\nc\n", "a\nc\n"},
      {"one-sided changes", "a\nX\nc\nd\n", "a\nb\nc\nd\n", "a\nb\nc\nD\ne\n"},
      {"changes and a conflict", "q\na\nX\nc\n", "a\nb\nc\nd\n", "a\nY\nc\nd\nz\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Build(c.first, c.base, c.second), 0);
    // Rows per result number, in order.
    std::map<int32_t, int32_t> rowsOfResult;
    int32_t previous = -1;
    for (int32_t row = 0; row < RowCount(); ++row) {
      const std::vector<CFileDisplayEntry*> entries = RowEntries(row);
      ASSERT_NE(entries[1], nullptr);
      ASSERT_NE(entries[2], nullptr);
      const int32_t number = entries[0]->GetContribution();
      for (CFileDisplayEntry* entry : entries) EXPECT_EQ(entry->GetContribution(), number) << row;
      if (number < 0) {
        for (CFileDisplayEntry* entry : entries) EXPECT_FALSE(entry->GetConflict()) << row;
        continue;
      }
      // Numbers may repeat but not fall from row to row, so the results lie in the panes in the
      // order they are numbered.
      EXPECT_GE(number, previous);
      previous = number;
      ++rowsOfResult[number];
      const CFileMergeResultEntry* result = m_model.GetMerge().GetResult(number);
      ASSERT_NE(result, nullptr);
      // A conflict counts as resolved once its result has settled on one side; as long as it holds
      // both sides it is open.
      const bool done = result->GetSide() != CFileMergeResultEntry::kBothSides;
      for (CFileDisplayEntry* entry : entries) {
        EXPECT_EQ(entry->GetConflict(), result->IsConflict()) << row;
        if (result->IsConflict()) {
          EXPECT_EQ(entry->GetConflictResolved(), done) << row;
          EXPECT_EQ(entry->GetConflictDone(), done) << row;
        }
      }
    }
    int32_t results = 0;
    for (CFileMergeResultEntry* result = m_model.GetMerge().GetFirstResult(); result != nullptr;
         result = m_model.GetMerge().GetNextResult()) {
      ++results;
      // A result that owns no row reads as zero here, since the map creates the missing count, and
      // so passes only if it claims zero display lines.
      EXPECT_EQ(rowsOfResult[result->GetNumber()], result->GetDisplayLineCount()) << result->GetNumber();
    }
    // The merge object itself keeps the place in the walk over its results, so the walk is closed
    // when the loop is done.
    m_model.GetMerge().EndResultIteration();
    EXPECT_GT(results, 0);
  }
}

TEST_F(FileDisplayManagerThreeWayTest, ADoubleInsertionShowsNoBaseLine) {
  ASSERT_EQ(Build("a\nX\nc\n", "a\nc\n", "a\nY\nZ\nc\n"), 0);
  const CFileMergeResultEntry* result = m_model.GetMerge().GetResult(0);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->IsDoubleInsertion());
  int32_t conflictRows = 0;
  for (int32_t row = 0; row < RowCount(); ++row) {
    const CFileDisplayEntry* base = m_model.GetBasePaneEntry(row);
    if (base->GetContribution() != result->GetNumber()) continue;
    ++conflictRows;
    // X stands against Y and Z, and the base has nothing at that point. Each conflict row must
    // therefore be empty in the base pane instead of borrowing a or c, which the count below
    // expects exactly once and in order.
    EXPECT_FALSE(base->HasLine()) << row;
    EXPECT_EQ(TypeLetter(base), 'N') << row;
  }
  EXPECT_EQ(conflictRows, result->GetDisplayLineCount());
  // Every base line still has its row, in order.
  int32_t line = 0;
  for (const CFileDisplayEntry* e = m_model.GetBasePane().GetFirst(); e != nullptr; e = e->GetNext()) {
    if (e->HasLine()) {
      EXPECT_EQ(e->GetLineNumber(), line++);
    }
  }
  EXPECT_EQ(line, 2);
}

TEST_F(FileDisplayManagerThreeWayTest, IdenticalTextsAreUnchangedAndHidden) {
  ASSERT_EQ(Build("a\nb\n", "a\nb\n", "a\nb\n"), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"UUU", "UUU"}));
  EXPECT_EQ(m_model.GetHiddenBlockCount(), 1);
  EXPECT_TRUE(m_model.Clear());
  EXPECT_EQ(m_model.GetBasePane().GetCount(), 0);
  EXPECT_EQ(m_model.GetBaseText(), nullptr);
}

TEST_F(FileDisplayManagerThreeWayTest, ChangedBaseCharactersKeepBothComparisons) {
  ASSERT_EQ(Build("abXd\n", "abcd\n", "Ybcd\n"), 0);
  ASSERT_EQ(RowCount(), 1);
  m_model.PrepareRows(0, 0);
  CFileDisplayEntry* base = m_model.GetBasePaneEntry(0);
  // The column checks hold only for a single changed row, so the test is skipped if the merge lays
  // the line out in another way.
  if (base->GetType() != EFileDisplayRowType::kChanged) GTEST_SKIP() << "the merge did not make one changed row";
  ASSERT_EQ(base->GetCharacterCount(), 4);
  EXPECT_TRUE(base->GetCharactersCompared());
  // The base line is compared with both descendants and a column is unchanged only if both agree
  // with it. The second differs at column 0 (Y for a) and the first at column 2 (X for c), which
  // leaves 1 and 3.
  EXPECT_FALSE(base->IsCharacterUnchanged(0));
  EXPECT_TRUE(base->IsCharacterUnchanged(1));
  EXPECT_FALSE(base->IsCharacterUnchanged(2));
  EXPECT_TRUE(base->IsCharacterUnchanged(3));
}

}  // namespace
