/*
 * Checks how rows of text are cut into coloured runs, with block comments that reach over several
 * rows as the hard part. The fixture shows one text in a display model under a file name, which
 * picks the built-in profile. PrepareRows then colours a window of rows, and the runs are read
 * back as letters. PrepareRows must come before the runs are read, since rows outside the window
 * may have none. The last test paints random windows and compares the outcome with one pass from
 * the top.
 */
#include "client/textcompare/model/FileColorManager.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DisplayModelTestSupport.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "client/textcompare/model/FileDisplayManager.h"

namespace {

// The built-in profiles, without an options store to save them in.
class BuiltInProfiles {
 public:
  BuiltInProfiles() { (void)m_profiles.CreateDefaultProfiles(); }
  [[nodiscard]] CFileColorProfileManager& Get() { return m_profiles; }

 private:
  CFileColorProfileManager m_profiles;
};

// One run as a test reads it: its columns and its pair, as a letter: T
// text, C comment, K keyword, B block delimiter.
struct ColourRun {
  // Both columns are inclusive, so {0, 2, 'K'} covers the three columns of "int".
  int32_t first;
  int32_t last;
  char pair;
  bool operator==(const ColourRun& other) const = default;
};

// Lets googletest print a run readably when an expectation fails, for example K0..2.
std::ostream& operator<<(std::ostream& out, const ColourRun& run) {
  return out << run.pair << run.first << ".." << run.last;
}

char PairLetter(const CFileColorManager& colours, const CFileColorCharBlockEntry& run) {
  const struct {
    int32_t font;
    int32_t colour;
    char letter;
  } pairs[] = {{colours.GetTextFontId(), colours.GetTextColourId(), 'T'},
               {colours.GetCommentFontId(), colours.GetCommentColourId(), 'C'},
               {colours.GetKeywordFontId(), colours.GetKeywordColourId(), 'K'},
               {colours.GetBlockFontId(), colours.GetBlockColourId(), 'B'}};
  // Font and colour must both belong to the same kind. A mixture gives '?', which the expected
  // lists do not use, so it fails the comparison.
  for (const auto& pair : pairs) {
    if (run.m_fontId == pair.font && run.m_colourId == pair.colour) return pair.letter;
  }
  return '?';
}

std::vector<ColourRun> RunsOf(const CFileColorManager& colours, const CFileColorInfoEntry* info) {
  std::vector<ColourRun> runs;
  // A row that has not been coloured gives an empty list, just like a row without runs.
  if (info == nullptr) return runs;
  for (const CFileColorCharBlockEntry& run : info->m_runs) {
    runs.push_back({run.m_firstColumn, run.m_lastColumn, PairLetter(colours, run)});
  }
  return runs;
}

// A file shown alone, coloured as its name says.
class FileColorManagerTest : public testing::Test {
 protected:
  void Show(const char* fileName, const std::string& bytes) {
    // The model was given the previous text by reference, so it is cleared before m_text is
    // replaced and the old text destroyed.
    m_model.Clear();
    m_model.SetOwner(&m_profiles.Get(), nullptr);
    m_model.SetFileName(fileName);
    m_text = MakeText(bytes);
    // ASSERT leaves just this function: a caller goes on after a failed Show.
    ASSERT_NE(m_text, nullptr);
    ASSERT_EQ(m_model.ShowSingleText(*m_text), 0);
  }
  std::vector<ColourRun> Runs(int32_t row) {
    return RunsOf(m_model.GetFirstColors(), m_model.GetFirstColors().GetRowInfo(row));
  }
  // The runs of a one-line file.
  std::vector<ColourRun> RunsOfLine(const char* fileName, const std::string& line) {
    Show(fileName, line + "\n");
    m_model.PrepareRows(0, 0);
    return Runs(0);
  }
  // Every column of row in a run of that pair.
  bool Wholly(int32_t row, char pair) {
    CFileDisplayEntry* entry = m_model.GetFirstPaneEntry(row);
    const std::vector<ColourRun> runs = Runs(row);
    // Counts the columns of the row as displayed, not the bytes of the line. A row without columns
    // passes for any pair.
    for (int32_t column = 0; column < static_cast<int32_t>(entry->GetColumns().size()); ++column) {
      bool covered = false;
      for (const ColourRun& run : runs)
        covered = covered || (run.first <= column && column <= run.last && run.pair == pair);
      if (!covered) return false;
    }
    return true;
  }

  // The model is declared last and so destroyed first, while the profiles and the text that it was
  // given still exist.
  BuiltInProfiles m_profiles;
  std::unique_ptr<CReadOnlyTextFileManager> m_text;
  CFileDisplayManager m_model;
};

TEST_F(FileColorManagerTest, RowsSplitIntoRuns) {
  struct Case {
    const char* name;
    const char* fileName;
    std::string line;
    std::vector<ColourRun> runs;
  };
  // In "int x; // y" the keyword takes columns 0..2, " x; " 3..6 and the comment 7..10.
  // Neighbouring text runs are not merged: the last word outside a comment has a run of its own,
  // so "Class x" gives 0..5 and 6..6. A tab after one letter fills columns 1..3, which puts b in
  // column 4.
  const Case cases[] = {
      {"keyword and line comment", "x.cpp", "int x; // y", {{0, 2, 'K'}, {3, 6, 'T'}, {7, 10, 'C'}}},
      {"a lone brace", "x.cpp", "{", {{0, 0, 'B'}}},
      {"keywords are case-sensitive", "x.cpp", "Class x", {{0, 5, 'T'}, {6, 6, 'T'}}},
      {"assembler keyword", "x.asm", "mov ax", {{0, 2, 'K'}, {3, 3, 'T'}, {4, 5, 'T'}}},
      {"assembler keyword upper-case", "x.asm", "MOV ax", {{0, 2, 'K'}, {3, 3, 'T'}, {4, 5, 'T'}}},
      // Regression: Basic's line comment is the apostrophe.
      {"basic comment", "x.vb", "' note", {{0, 5, 'C'}}},
      {"no profile", "notes.txt", "int x; // y", {{0, 9, 'T'}, {10, 10, 'T'}}},
      {"tab counted as its blanks", "notes.txt", "a\tb", {{0, 3, 'T'}, {4, 4, 'T'}}},
      // Regression: a word after a block comment used to start inside it.
      {"block comment in a row", "x.java", "/* b */int x", {{0, 6, 'C'}, {7, 9, 'K'}, {10, 10, 'T'}, {11, 11, 'T'}}},
      {"text around a block comment",
       "x.java",
       "a /* b */ int",
       {{0, 1, 'T'}, {2, 8, 'C'}, {9, 9, 'T'}, {10, 12, 'K'}}},
      // Regression: a line-comment start inside a block comment hid its end.
      {"line comment inside a block comment", "x.cpp", "/* // */ int", {{0, 7, 'C'}, {8, 8, 'T'}, {9, 11, 'K'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunsOfLine(c.fileName, c.line), c.runs);
  }
}

TEST_F(FileColorManagerTest, AssemblerBlockStartIsNoKeyword) {
  Show("x.asm", "main PROC\nmain proc\n");
  m_model.PrepareRows(0, 1);
  // PROC counts as a block delimiter and not as a keyword. The lower-case proc in row 1 is plain
  // text, although this profile finds its keywords in either case.
  EXPECT_EQ(Runs(0), (std::vector<ColourRun>{{0, 4, 'T'}, {5, 8, 'B'}}));
  EXPECT_EQ(Runs(1), (std::vector<ColourRun>{{0, 4, 'T'}, {5, 8, 'T'}}));
}

TEST_F(FileColorManagerTest, RowsInsideACommentOpenedAboveAreCommentWhenColouredAlone) {
  std::vector<int32_t> unused;
  std::string text;
  for (int32_t row = 0; row < 20; ++row) {
    if (row == 10) {
      text += "int a; /* opens here\n";
    } else if (row == 14) {
      text += "closes here */ int b;\n";
    } else {
      text += "int inside" + std::to_string(row) + " words\n";
    }
  }
  Show("Main.java", text);
  // Rows 12 and 13 hold no comment mark themselves, so the state must come from row 10, where the
  // comment opens. Row 11 lies between and is still left without runs of its own.
  EXPECT_TRUE(m_model.PrepareRows(12, 13));
  EXPECT_TRUE(Wholly(12, 'C'));
  EXPECT_TRUE(Wholly(13, 'C'));
  EXPECT_EQ(m_model.GetFirstColors().GetRowInfo(11), nullptr);
  // Both rows have been coloured already, so there is nothing to do and the result is false.
  EXPECT_FALSE(m_model.PrepareRows(12, 13));
  m_model.PrepareRows(8, 16);
  EXPECT_FALSE(Wholly(9, 'C'));
  EXPECT_TRUE(Wholly(11, 'C'));
  EXPECT_EQ(Runs(14).back(), (ColourRun{18, 20, 'T'}));
  EXPECT_EQ(Runs(15).front(), (ColourRun{0, 2, 'K'}));
}

TEST_F(FileColorManagerTest, ClassifyAtAndExpandTabs) {
  Show("x.cpp", "x\n");
  const CFileColorManager& colours = m_model.GetFirstColors();
  const CCoreString text("a /*b*/ // c");
  const int32_t expected[] = {0, 1, 3, 1, 0, 4, 1, 1, 2, 1, 1, 0, 5, 5};
  for (int32_t position = 0; position < 14; ++position) {
    EXPECT_EQ(colours.ClassifyAt(text, position), expected[position]) << position;
  }
  EXPECT_TRUE(colours.IsKeyword("int"));
  EXPECT_FALSE(colours.IsKeyword("Int"));
  EXPECT_TRUE(colours.IsBlockDelimiter("}"));
  EXPECT_FALSE(colours.IsBlockDelimiter(""));
  CCoreString tabs("a\tb\r\n");
  // The tab becomes blanks and the line end is dropped. The result says whether anything changed,
  // hence false on the second call.
  EXPECT_TRUE(colours.ExpandTabs(tabs));
  EXPECT_STREQ(tabs.GetBuffer(), "a   b");
  EXPECT_FALSE(colours.ExpandTabs(tabs));
  CCoreString wide("x\ty");
  wide.ToWide();
  EXPECT_TRUE(colours.ExpandTabs(wide));
  EXPECT_TRUE(wide.IsWide());
  EXPECT_EQ(wide.GetLength(), 5);
}

// The runs every row gets when all rows are coloured in order from the top,
// carrying the comment state: what a rescan from the opening row gives.
std::vector<std::vector<ColourRun>> RescanFromTheTop(const CFileColorProfileEntry& profile,
                                                     const std::vector<std::vector<uint32_t>>& rows) {
  // One manager serves all rows, because it carries the comment state from one ColourRow call to
  // the next. The rows must be passed in order from the top.
  CFileColorManager colours;
  colours.ApplyProfile(profile);
  std::vector<std::vector<ColourRun>> runs;
  for (const std::vector<uint32_t>& row : rows) {
    CFileColorInfoEntry info;
    colours.ColourRow(&info, row);
    runs.push_back(RunsOf(colours, &info));
  }
  return runs;
}

TEST_F(FileColorManagerTest, KeptCommentDepthGivesTheRunsOfARescan) {
  const char* tokens[] = {"/*", "*/", "//", "int", "x", " ", "{", "}", "\t", "/", "*", "/* /*", "*/ */"};
  // The fixed seed gives the same texts on each run. Taking remainders instead of using the
  // library's distributions keeps them the same across standard libraries as well.
  std::mt19937 random(20261219);
  const CFileColorProfileEntry* cpp = m_profiles.Get().FindProfileForFile("a.cpp");
  ASSERT_NE(cpp, nullptr);
  for (int32_t round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    constexpr int32_t kRows = 40;
    std::string text;
    for (int32_t row = 0; row < kRows; ++row) {
      const int32_t count = static_cast<int32_t>(random() % 6);
      for (int32_t k = 0; k < count; ++k) text += tokens[random() % std::size(tokens)];
      // The closing w keeps a row from being empty when no token was drawn.
      text += "w\n";
    }
    Show("a.cpp", text);
    std::vector<std::vector<uint32_t>> columns;
    for (int32_t row = 0; row < kRows; ++row) columns.push_back(m_model.GetFirstPaneEntry(row)->GetColumns());
    const std::vector<std::vector<ColourRun>> expected = RescanFromTheTop(*cpp, columns);
    // Windows painted in any order, with edits invalidating from a row down.
    for (int32_t paint = 0; paint < 12; ++paint) {
      const int32_t first = static_cast<int32_t>(random() % kRows);
      // A window spans one to eight rows and is cut off at the last row.
      const int32_t last = std::min(kRows - 1, first + static_cast<int32_t>(random() % 8));
      m_model.PrepareRows(first, last);
      // About one paint in four is followed by an invalidation. The text does not change, so the
      // runs expected from the top stay valid.
      if (random() % 4 == 0) m_model.GetFirstColors().InvalidateFromRow(static_cast<int32_t>(random() % kRows));
    }
    // Fills in the rows that no window reached. The comparison then covers all 40 rows, whatever
    // order they were painted in.
    m_model.PrepareRows(0, kRows - 1);
    for (int32_t row = 0; row < kRows; ++row) EXPECT_EQ(Runs(row), expected[static_cast<size_t>(row)]) << row;
  }
}

}  // namespace
