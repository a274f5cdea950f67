/*
 * Exercises the editable merged text together with the contribution records that tell which rows
 * came from which side. The fixture builds a merge or a plain text, places the caret and types;
 * the tests then compare the lines, the owner of each row and the state of the records. An edit
 * has to keep these three in step, and undo has to bring all of them back, so most checks look at
 * more than the text. Sides are numbered 0 for the source and 1 for the target. Commands are named
 * by their numeric ids.
 */
#include "client/textcompare/model/FileMergeEditModel.h"

#include <gtest/gtest.h>

#include <functional>

#include "MergeEditTestFixture.h"
#include "foundation/CoreStringUtf8.h"

namespace {

using Flags = CMergeContributionFlags;
using Lines = std::vector<std::string>;

// The merged text the fixture loads by default. Record 0 is the conflict in rows 1 and 2, record 1
// the target's one-sided change in row 4, and record 2 the conflict in rows 6 and 7. Both
// conflicts start with the lines of both sides.
const Lines kMerged = {"l0", "S1", "T1", "l2", "T3", "l4", "S5", "T5", "l6"};

class FileMergeEditModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.BuildMerge()); }
  CMergeControlEntryFileContribution& Record(int32_t number) { return *f.Record(number); }
  CFileMergeEditModel& m() { return f.model; }

  CMergeEditTestFixture f;
};

TEST_F(FileMergeEditModelTest, LoadGivesEveryRowItsContribution) {
  EXPECT_EQ(f.Lines(), kMerged);
  EXPECT_EQ(f.RowOwners(), Lines({"-1", "0", "0", "-1", "1", "-1", "2", "2", "-1"}));
  EXPECT_TRUE(m().GetRow(1)->GetConflict());
  EXPECT_FALSE(m().GetRow(4)->GetConflict());
  EXPECT_EQ(m().CountUnresolvedConflicts(), 2);
}

TEST(FileMergeEditModelLoadTest, RowsTakeOwnersAndDeletionMarksByTheRules) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<CMergeControlContribution> records;
    Lines owners;
    Lines lines;
  };
  // Kind 1 is a deletion: it has no line of its own in the merged text, so its range only tells
  // where the mark belongs.
  auto record = [](int32_t number, int32_t kind, int32_t first, int32_t last) {
    CMergeControlContribution values;
    values.number = number;
    values.blockKind = kind;
    values.mergedFirst = first;
    values.mergedLast = last;
    values.side = 0;
    return values;
  };
  const std::vector<Case> cases = {
      {"owned and marked by two deletions", "a\nb\nc\n", {record(1, 2, 1, 1), record(3, 1, 1, 1), record(4, 1, 1, 1)},
       {"-1", "1:3,4", "-1"}, {"a", "b", "c"}},
      {"two deletions: the smaller owns", "a\nb\n", {record(2, 1, 0, 0), record(3, 1, 0, 0)}, {"2:3", "-1"},
       {"a", "b"}},
      {"a change takes a deletion's row", "a\nb\n", {record(2, 1, 0, 0), record(5, 0, 0, 0)}, {"5:2", "-1"},
       {"a", "b"}},
      {"deletion at the end", "a\nb\n", {record(1, 2, 1, 1), record(2, 1, 2, 2)}, {"-1", "1:2"}, {"a", "b"}},
      {"empty merged file", "", {}, {"-1"}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMergeEditTestFixture f;
    ASSERT_TRUE(f.BuildText(c.text, c.records));
    EXPECT_EQ(f.RowOwners(), c.owners);
    EXPECT_EQ(f.Lines(), c.lines);
  }
  CMergeEditTestFixture f;
  ASSERT_TRUE(f.BuildText("a\nb\n", {record(1, 2, 1, 1), record(2, 1, 2, 2)}));
  EXPECT_EQ(f.model.GetRow(1)->GetDeleteContributions().GetFlag(2), 1) << "the deletion lies after the last row";
}

TEST_F(FileMergeEditModelTest, EditingOneCharacterOfAConflictResolvesIt) {
  f.Caret(1, 1);
  f.Type(U"x");
  EXPECT_EQ(f.Lines()[1], "Sx1");
  EXPECT_TRUE(Flags::IsEdited(Record(0)));
  EXPECT_TRUE(Flags::IsResolved(Record(0)));
  // The state is kept in the record's flags, in the conflict and on the rows, and one keystroke
  // has to update all three.
  EXPECT_EQ(f.Conflict(0)->m_resolved, 1);
  EXPECT_TRUE(m().GetRow(1)->GetConflictResolved());
  EXPECT_EQ(m().CountUnresolvedConflicts(), 1);
  EXPECT_FALSE(Flags::IsResolved(Record(2)));
}

TEST_F(FileMergeEditModelTest, DeletingAContributionsLastLineTakesItOutOfTheText) {
  f.Caret(4, 0);
  ASSERT_TRUE(m().KeyDeleteLine());
  EXPECT_EQ(f.Lines(), Lines({"l0", "S1", "T1", "l2", "l4", "S5", "T5", "l6"}));
  // T3 was the record's only line. The record itself stays, but neither side counts as included
  // and no row may name it any more.
  EXPECT_FALSE(Flags::IsPresent(Record(1)));
  EXPECT_FALSE(Flags::IsSourceIncluded(Record(1)));
  EXPECT_FALSE(Flags::IsTargetIncluded(Record(1)));
  for (const std::string& owner : f.RowOwners()) EXPECT_NE(owner, "1");
}

TEST(FileMergeEditModelResolveTest, ReplacingWithADeletingSideRemovesTheBlock) {
  CMergeEditTestFixture f;
  ASSERT_TRUE(f.BuildMerge("l0\nl1\nl2\n", "l0\nl2\n", "l0\nT1\nl2\n"));
  const std::vector<int32_t> numbers = f.Numbers();
  ASSERT_EQ(numbers.size(), 1u);
  CMergeControlEntryFileContribution* record = f.Record(numbers.front());
  ASSERT_EQ(record->m_side, 2);
  // The source removed l1 and the target changed it to T1, so the merged text starts with T1
  // alone. Taking the source means taking no lines at all: the row goes and the record is no
  // longer present, yet the conflict is resolved.
  EXPECT_EQ(f.model.SideBlockKind(*record, 0), 1);
  EXPECT_FALSE(f.model.IsCommandEnabled(6159, *record)) << "the source's change is a deletion";
  ASSERT_TRUE(f.model.ReplaceWithContribution(record, 0));
  EXPECT_EQ(f.Lines(), Lines({"l0", "l2"}));
  EXPECT_FALSE(Flags::IsPresent(*record));
  EXPECT_TRUE(Flags::IsResolved(*record));
  f.UndoAll();
  EXPECT_EQ(f.Lines(), Lines({"l0", "T1", "l2"}));
  EXPECT_TRUE(Flags::IsPresent(*record));
}

TEST_F(FileMergeEditModelTest, AddContributionInsertsTheSidesLinesAfterTheBlock) {
  EXPECT_TRUE(m().IsCommandEnabled(6160, Record(0)));
  EXPECT_FALSE(m().IsCommandEnabled(6159, Record(0))) << "the merged text holds the source's lines already";
  EXPECT_FALSE(m().IsCommandEnabled(6163, Record(0)));
  EXPECT_TRUE(m().IsCommandEnabled(6164, Record(1)));
  ASSERT_TRUE(m().ReplaceWithContribution(&Record(0), 1));
  EXPECT_EQ(f.Lines(), Lines({"l0", "T1", "l2", "T3", "l4", "S5", "T5", "l6"}));
  EXPECT_FALSE(Flags::IsSourceIncluded(Record(0)));
  EXPECT_TRUE(Flags::IsTargetIncluded(Record(0)));
  EXPECT_TRUE(m().IsCommandEnabled(6159, Record(0)));
  // Taken after the replacement, because the single undo below takes back only the added lines.
  const Lines before = f.RecordStates();

  ASSERT_TRUE(m().AddContribution(&Record(0), 0));
  EXPECT_EQ(f.Lines(), Lines({"l0", "T1", "S1", "l2", "T3", "l4", "S5", "T5", "l6"}));
  EXPECT_TRUE(Flags::IsSourceIncluded(Record(0)));
  EXPECT_TRUE(Flags::IsResolved(Record(0)));
  // S1 goes in behind T1 at row 2, so the block grows from row 1 alone to rows 1 and 2.
  EXPECT_EQ(Record(0).m_mergedFirst, 1);
  EXPECT_EQ(Record(0).m_mergedLast, 2);
  EXPECT_FALSE(m().IsCommandEnabled(6159, Record(0))) << "Add Source is greyed once the source is included";
  EXPECT_EQ(f.RowOwners()[2], "0");

  ASSERT_TRUE(m().UndoWithConfirmation(nullptr));
  EXPECT_EQ(f.Lines(), Lines({"l0", "T1", "l2", "T3", "l4", "S5", "T5", "l6"}));
  EXPECT_EQ(f.RecordStates(), before);
  EXPECT_TRUE(Flags::IsPresent(Record(0)));
  EXPECT_FALSE(Flags::IsSourceIncluded(Record(0)));
  EXPECT_EQ(Record(0).m_mergedFirst, 1);
  EXPECT_EQ(Record(0).m_mergedLast, 1);
}

TEST_F(FileMergeEditModelTest, ResolveAllReplacesOnlyOpenConflictsOfTheSide) {
  // An overridden conflict is passed over although it still counts as unresolved. That is why one
  // remains in the count while the second call finds nothing to do.
  Flags::SetOverridden(Record(2), true);
  ASSERT_TRUE(m().ResolveAllConflicts(1));
  EXPECT_EQ(f.Lines(), Lines({"l0", "T1", "l2", "T3", "l4", "S5", "T5", "l6"}));
  EXPECT_TRUE(Flags::IsResolved(Record(0)));
  EXPECT_FALSE(Flags::IsResolved(Record(2)));
  EXPECT_FALSE(Flags::IsEdited(Record(1)));
  EXPECT_EQ(m().CountUnresolvedConflicts(), 1);
  EXPECT_FALSE(m().ResolveAllConflicts(1)) << "nothing is left to resolve";
}

TEST_F(FileMergeEditModelTest, RecomputedRangesFollowTheEdits) {
  f.Caret(1, 1);
  ASSERT_TRUE(m().KeyEnter());
  f.Caret(5, 0);
  ASSERT_TRUE(m().KeyDeleteLine());
  m().RecomputeContributionRanges();
  EXPECT_EQ(f.Lines(), Lines({"l0", "S", "1", "T1", "l2", "l4", "S5", "T5", "l6"}));
  // Enter splits S1 into two rows that both stay with record 0, giving rows 1 to 3. T3, pushed to
  // row 5, is then deleted, so record 1 has no range and gets -1. One row more and one row less
  // leave record 2 at rows 6 and 7.
  EXPECT_EQ(Record(0).m_mergedFirst, 1);
  EXPECT_EQ(Record(0).m_mergedLast, 3);
  EXPECT_EQ(Record(1).m_mergedFirst, -1);
  EXPECT_EQ(Record(2).m_mergedFirst, 6);
  EXPECT_EQ(Record(2).m_mergedLast, 7);
}

// Every sequence of edits, undone entry by entry, gives back the text, the
// rows' contributions and the records as loaded; redone, the edited state.
TEST_F(FileMergeEditModelTest, UndoingEveryEditGivesBackTheOriginalRecords) {
  struct Case {
    const char* name;
    std::function<void(CMergeEditTestFixture&)> edit;
  };
  auto paste = [](CMergeEditTestFixture& t, int32_t row, int32_t column, const char* text) {
    t.Caret(row, column);
    (void)t.model.Paste(CoreStringFromUtf8(text));
  };
  const std::vector<Case> cases = {
      {"type in a conflict", [](auto& t) { t.Caret(1, 2), t.Type(U"xy"); }},
      {"type past the end", [](auto& t) { t.Caret(4, 6), t.Type(U"z"); }},
      {"overwrite", [](auto& t) { t.model.SetInsertMode(false), t.Caret(1, 0), t.Type(U"ABC"), t.model.SetInsertMode(true); }},
      {"Delete joins a conflict with the next line", [](auto& t) { t.Caret(2, 2), (void)t.model.KeyDelete(); }},
      {"Delete joins past the end", [](auto& t) { t.Caret(3, 5), (void)t.model.KeyDelete(); }},
      {"Backspace joins the one-sided change up", [](auto& t) { t.Caret(4, 0), (void)t.model.KeyBackspace(false); }},
      {"Backspace removes a character", [](auto& t) { t.Caret(6, 2), (void)t.model.KeyBackspace(false); }},
      {"Ctrl+Backspace", [](auto& t) { t.Caret(6, 0), (void)t.model.KeyBackspace(true); }},
      {"Enter in a conflict", [](auto& t) { t.Caret(6, 1), (void)t.model.KeyEnter(); }},
      {"Enter at the end", [](auto& t) { t.Caret(8, 2), (void)t.model.KeyEnter(); }},
      {"Ctrl+L of every conflict line", [](auto& t) { t.Caret(1, 0), (void)t.model.KeyDeleteLine(), (void)t.model.KeyDeleteLine(); }},
      {"cut two rows and paste them", [paste](auto& t) {
         t.Select(1, 0, 2, 1);
         (void)t.model.KeyCut();
         paste(t, 4, 0, "S1\r\nT1\r\n");
       }},
      {"cut within a row", [](auto& t) { t.Select(4, 0, 4, 0), (void)t.model.KeyCut(); }},
      {"cut a line without selection", [](auto& t) { t.Caret(7, 0), (void)t.model.KeyCut(); }},
      {"paste lines in the middle", [paste](auto& t) { paste(t, 1, 1, "x\ny\nz"); }},
      {"paste after a selection", [paste](auto& t) { t.Select(3, 0, 5, 0), paste(t, 3, 0, "q\r"); }},
      {"replace all", [](auto& t) {
         t.model.Undo().BeginEntry(CFileMergeEditModel::kEntryFindReplace);
         t.model.BeginReplaceAll();
         for (int32_t row = 0; row < t.model.GetRowCount(); ++row) {
           int32_t count = 0;
           (void)t.model.ReplaceInLine(row, U"1", U"one", false, &count);
         }
         t.model.EndReplaceAll();
         t.model.Undo().DropEmptyEntry();
       }},
      {"resolve and add", [](auto& t) {
         (void)t.model.ReplaceWithContribution(t.Record(0), 1);
         (void)t.model.AddContribution(t.Record(0), 0);
         (void)t.model.ResolveAllConflicts(0);
       }},
      {"edit after resolving", [](auto& t) {
         (void)t.model.ReplaceWithContribution(t.Record(2), 0);
         // Only S5 is left of record 2 by now, at row 6, so deleting that line empties a record
         // that was just resolved.
         t.Caret(6, 0);
         (void)t.model.KeyDeleteLine();
         t.Caret(1, 0);
         t.Type(U"\t");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMergeEditTestFixture t;
    ASSERT_TRUE(t.BuildMerge());
    // The ranges are recomputed before both snapshots of the records, so that they are compared in
    // the same state.
    t.model.RecomputeContributionRanges();
    const Lines records = t.RecordStates();
    const Lines owners = t.RowOwners();
    c.edit(t);
    const Lines edited = t.Lines();
    // An edit that changed nothing would pass the undo checks without testing them.
    ASSERT_NE(edited, kMerged);
    EXPECT_GT(t.UndoAll(), 0);
    EXPECT_EQ(t.Lines(), kMerged);
    EXPECT_EQ(t.RowOwners(), owners);
    t.model.RecomputeContributionRanges();
    EXPECT_EQ(t.RecordStates(), records);
    EXPECT_FALSE(t.model.IsModified());
    while (t.model.RedoAndRefresh()) {
    }
    EXPECT_EQ(t.Lines(), edited);
  }
}

TEST_F(FileMergeEditModelTest, UndoPastTheSavePointAsksAndThenNeverReportsUnmodified) {
  f.Caret(0, 2);
  f.Type(U"ab");
  m().AddSaveMarker();
  m().SetModified(false);
  int asked = 0;
  // Each typed character is its own entry, and the marker lies after the b, so this undo would go
  // past the saved state. The comma expression counts the question and then answers it: no leaves
  // the text alone, yes lets the undo through.
  EXPECT_FALSE(m().UndoWithConfirmation([&] { return ++asked, false; }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(f.Lines()[0], "l0ab");
  EXPECT_TRUE(m().UndoWithConfirmation([&] { return ++asked, true; }));
  EXPECT_EQ(f.Lines()[0], "l0a");
  EXPECT_TRUE(m().IsModified());
  EXPECT_TRUE(m().UndoWithConfirmation(nullptr));
  EXPECT_EQ(f.Lines()[0], "l0");
  EXPECT_TRUE(m().IsModified()) << "the save point is lost";
  EXPECT_EQ(asked, 2);
}

TEST_F(FileMergeEditModelTest, ANewEditDropsTheUndoneEntries) {
  f.Caret(0, 2);
  f.Type(U"abc");
  ASSERT_TRUE(m().UndoWithConfirmation(nullptr));
  ASSERT_TRUE(m().UndoWithConfirmation(nullptr));
  ASSERT_TRUE(m().RedoAndRefresh());
  // The line holds "l0ab" with the c still waiting to be redone. Typing x drops the c for good,
  // which leaves three entries to undo: a, b and x.
  f.Type(U"x");
  EXPECT_EQ(f.Lines()[0], "l0abx");
  EXPECT_FALSE(m().Undo().CanRedo());
  EXPECT_FALSE(m().RedoAndRefresh());
  EXPECT_EQ(f.UndoAll(), 3);
  EXPECT_EQ(f.Lines()[0], "l0");
  while (m().RedoAndRefresh()) {
  }
  EXPECT_EQ(f.Lines()[0], "l0abx");
}

TEST_F(FileMergeEditModelTest, ReplaceAllIsOneUndoEntry) {
  m().Undo().BeginEntry(CFileMergeEditModel::kEntryFindReplace);
  m().BeginReplaceAll();
  int32_t total = 0;
  for (int32_t row = 0; row < m().GetRowCount(); ++row) {
    int32_t count = 0;
    (void)m().ReplaceInLine(row, U"L", U"x", true, &count);
    total += count;
  }
  m().EndReplaceAll();
  // Closes the case where no row matched, so that no entry without changes is left to undo.
  m().Undo().DropEmptyEntry();
  // The search ignores case here, so a capital L finds l0, l2, l4 and l6.
  EXPECT_EQ(total, 4);
  EXPECT_EQ(f.Lines()[0], "x0");
  ASSERT_TRUE(m().UndoWithConfirmation(nullptr));
  EXPECT_EQ(f.Lines(), kMerged);
  EXPECT_FALSE(m().Undo().CanUndo());
}

// Regression: text with LF or CR line ends became one line holding breaks.
TEST_F(FileMergeEditModelTest, InsertedTextIsCutAtEveryKindOfLineBreak) {
  for (const char* text : {"x\ny", "x\ry", "x\r\ny"}) {
    SCOPED_TRACE(text);
    CMergeEditTestFixture t;
    ASSERT_TRUE(t.BuildText("ab\n", {}));
    t.Caret(0, 1);
    ASSERT_TRUE(t.model.Paste(CoreStringFromUtf8(text)));
    // A carriage return followed by a line feed has to count as one break; as two it would leave
    // an empty line between the halves.
    EXPECT_EQ(t.Lines(), Lines({"ax", "yb"}));
    t.UndoAll();
    EXPECT_EQ(t.Lines(), Lines({"ab"}));
  }
  CMergeEditTestFixture t;
  ASSERT_TRUE(t.BuildText("ab\n", {}));
  // All three kinds of break in one text. The last one ends r and does not start a fourth, empty
  // line.
  ASSERT_TRUE(t.model.InsertLines(1, CFileMergeEditModel::FromUtf8("p\nq\rr\r\n")));
  EXPECT_EQ(t.Lines(), Lines({"ab", "p", "q", "r"}));
}

// Regression: only printable ASCII could be typed into a Unicode file.
TEST(FileMergeEditModelTypingTest, AFileTakesTheCharactersItsFormHolds) {
  CMergeEditTestFixture utf8;
  ASSERT_TRUE(utf8.BuildText("\xEF\xBB\xBF" "ab\n", {}));
  EXPECT_TRUE(utf8.model.IsTypable(0xE9));
  EXPECT_TRUE(utf8.model.IsTypable(0x1F600));
  EXPECT_FALSE(utf8.model.IsTypable(0x07));
  utf8.Caret(0, 1);
  // The second character lies above 0xFFFF and takes four bytes in UTF-8 and two code units in
  // UTF-16, so it must go in whole in both forms.
  utf8.Type(U"\u00E9\U0001F600");
  EXPECT_EQ(utf8.Lines(), Lines({"a\xC3\xA9\xF0\x9F\x98\x80" "b"}));
  CMergeEditTestFixture utf16;
  // The length is given because the text holds zero bytes, at which a plain literal would be cut
  // off: two bytes of mark and four characters of two bytes make 10.
  ASSERT_TRUE(utf16.BuildText(std::string("\xFF\xFE" "a\0b\0\r\0\n\0", 10), {}));
  utf16.Caret(0, 1);
  utf16.Type(U"\U0001F600");
  EXPECT_EQ(utf16.Lines(), Lines({"a\xF0\x9F\x98\x80" "b"}));
  CMergeEditTestFixture plain;
  ASSERT_TRUE(plain.BuildText("ab\n", {}));
  EXPECT_FALSE(plain.model.IsTypable(0xE9));
  plain.Caret(0, 1);
  // A text without a byte order mark does not take the accented letter. It is skipped and the x
  // after it still goes in.
  plain.Type(U"\u00E9x");
  EXPECT_EQ(plain.Lines(), Lines({"axb"}));
}

}  // namespace
