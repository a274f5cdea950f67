// The block tracking over versions held in memory: the step maps, the
// forward walk (Block Versions) and the backward walk (Contribution View).
#include "client/textcompare/model/BlockComparisonManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MemoryVersionSource.h"
#include "client/engines/FileComparisonResultEntry.h"

namespace {

// "line 0\n" ... with the lines of changed replaced by "line n vK\n".
std::string Text(int count, const std::map<int, std::string>& changed = {}) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const auto found = changed.find(i);
    text += found != changed.end() ? found->second + "\n" : "line " + std::to_string(i) + "\n";
  }
  return text;
}

// Empty bytes leave the text as constructed. The result of Parse is dropped, so a failed parse
// shows up in the later expectations and not here.
void Parse(CReadOnlyTextFileManager& text, const std::string& bytes) {
  if (!bytes.empty()) (void)text.Parse(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Copies as many values as the array reports, so the expected lists also fix its length, including
// trailing -1 entries.
std::vector<int32_t> Values(const CBlockComparisonDynamicArray& array) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < array.GetCount(); ++i) values.push_back(array.Get(i));
  return values;
}

// Holds one source and one manager per test; googletest builds a new fixture object for each. Walk
// and WalkBack fill in the version range and the selection, then run Compare or CompareBackward,
// and Steps and Rows read the recorded entries. A second walk in the same test reuses the manager,
// so flags set earlier still apply.
class BlockComparisonManagerTest : public testing::Test {
 protected:
  // The walk over lines first..last between the two versions.
  bool Walk(int32_t firstVersion, int32_t lastVersion, int32_t first, int32_t last) {
    m_manager.m_pSource = &m_source;
    m_manager.SetFileName("block.txt");
    m_manager.m_nFirstVersion = firstVersion;
    m_manager.m_nLastVersion = lastVersion;
    m_manager.m_nSelFirstLine = first;
    m_manager.m_nSelLastLine = last;
    return m_manager.Compare();
  }
  bool WalkBack(int32_t firstVersion, int32_t lastVersion, int32_t first, int32_t last) {
    m_manager.m_pSource = &m_source;
    m_manager.m_nFirstVersion = firstVersion;
    m_manager.m_nLastVersion = lastVersion;
    m_manager.m_nSelFirstLine = first;
    m_manager.m_nSelLastLine = last;
    return m_manager.CompareBackward();
  }
  // The newer versions of the entries, in order.
  std::vector<int32_t> Steps() const {
    // The first entry is the block as it stands in the first version found, so the list begins
    // with that version although no comparison led to it.
    std::vector<int32_t> steps;
    for (int32_t i = 0; i < m_manager.GetEntryCount(); ++i) steps.push_back(m_manager.GetEntry(i)->m_nNewerVersion);
    return steps;
  }
  // The row texts of an entry.
  std::vector<std::string> Rows(int32_t index) const {
    // The texts come from the second pane, the newer side of the step. If there is no entry at
    // index, the loop condition stops at once and the list is empty.
    std::vector<std::string> rows;
    CBlockComparisonEntry* entry = m_manager.GetEntry(index);
    for (int32_t row = 0; entry != nullptr && row < entry->m_display.GetRowCount(); ++row) {
      rows.push_back(entry->m_display.GetSecondPaneEntry(row)->GetLine().GetText().GetBuffer());
    }
    return rows;
  }

  // Declared before the manager, which holds a pointer to it. Members are destroyed in reverse
  // order, so the source outlives the manager.
  CMemoryVersionSource m_source;
  CBlockComparisonManager m_manager;
};

// The using-declaration makes BuildMaps callable from the test, which needs to run it directly
// after altering a block of the comparison.
class CStepMaps : public CBlockComparisonManagerDisplayManager {
 public:
  using CBlockComparisonManagerDisplayManager::BuildMaps;
};

TEST(BlockComparisonStepTest, MapsOfSmallSteps) {
  struct Case {
    const char* name;
    std::string older;
    std::string newer;
    std::vector<int32_t> olderToRow;
    std::vector<int32_t> newerToRow;
    std::vector<int32_t> rowToOlder;
    std::vector<int32_t> rowToNewer;
  };
  const Case cases[] = {
      {"two lines inserted after line 3", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\nx\ny\ne\n",
       {0, 1, 2, 3, 6, -1, -1}, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, -1, -1, 4}, {0, 1, 2, 3, 4, 5, 6}},
      {"one line changed into three", "a\nb\nc\n", "a\nB1\nB2\nB3\nc\n",
       {0, 1, 4, -1, -1}, {0, 1, 2, 3, 4}, {0, 1, -1, -1, 2}, {0, 1, 2, 3, 4}},
      {"a line deleted", "a\nb\nc\nd\n", "a\nc\nd\n",
       {0, 1, 2, 3}, {0, 2, 3, -1}, {0, 1, 2, 3}, {0, -1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CReadOnlyTextFileManager older;
    CReadOnlyTextFileManager newer;
    Parse(older, c.older);
    Parse(newer, c.newer);
    CBlockComparisonManagerDisplayManager step;
    ASSERT_TRUE(step.CompareStep(older, newer));
    ASSERT_TRUE(step.EnsureRows());
    // The row count and the row types can be had from the maps alone. Both are held against the
    // rows that EnsureRows built, so the two ways of describing a step cannot drift apart.
    EXPECT_EQ(step.GetStepRowCount(), step.GetFirstPane().GetCount());
    // The types the maps give are those of the built rows.
    for (int32_t row = 0; row < step.GetStepRowCount(); ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(step.GetOlderRowType(row), step.GetFirstPaneEntry(row)->GetType());
      EXPECT_EQ(step.GetNewerRowType(row), step.GetSecondPaneEntry(row)->GetType());
    }
    EXPECT_EQ(Values(step.OlderToRow()), c.olderToRow);
    EXPECT_EQ(Values(step.NewerToRow()), c.newerToRow);
    EXPECT_EQ(Values(step.RowToOlder()), c.rowToOlder);
    EXPECT_EQ(Values(step.RowToNewer()), c.rowToNewer);
    // An index past the end gives -1, the same answer as a row without a partner.
    EXPECT_EQ(step.RowToNewer().Get(99), -1);
  }
  // A block of another kind makes the step fail.
  CReadOnlyTextFileManager older;
  CReadOnlyTextFileManager newer;
  Parse(older, "a\nb\n");
  Parse(newer, "a\nc\n");
  CStepMaps step;
  ASSERT_TRUE(step.CompareStep(older, newer));
  CFileComparisonResultEntry* block = step.GetComparison().GetFirstResult();
  ASSERT_NE(block, nullptr);
  // The kind is changed on the entry that the step's own comparison handed out, so the direct
  // BuildMaps call below meets it. CompareStep had succeeded on the same two texts before the
  // change.
  block->SetKind(7);
  step.GetComparison().EndResultIteration();
  EXPECT_FALSE(step.BuildMaps());
}

TEST_F(BlockComparisonManagerTest, ARangeWithoutLaterVersionsGivesOneEntry) {
  m_source.Add(3, Text(5));
  // Version 4 changes a selected line but lies outside the range 3..3, so it must not appear among
  // the steps.
  m_source.Add(4, Text(5, {{1, "changed"}}));
  ASSERT_TRUE(Walk(3, 3, 1, 2));
  EXPECT_EQ(Steps(), std::vector<int32_t>{3});
  EXPECT_EQ(Rows(0), (std::vector<std::string>{"line 1", "line 2"}));
  // With no earlier version to compare with, the first entry names itself as its older version.
  EXPECT_EQ(m_manager.GetEntry(0)->m_nOlderVersion, 3);
  // No version at all in the range.
  EXPECT_FALSE(Walk(7, 9, 1, 2));
}

TEST_F(BlockComparisonManagerTest, ForwardWalkRecordsTheStepsThatTouchTheBlock) {
  // Lines 10-12 change in versions 2 and 4 only; line 1 in version 3.
  m_source.Add(1, Text(20));
  m_source.Add(2, Text(20, {{11, "eleven v2"}}));
  m_source.Add(3, Text(20, {{11, "eleven v2"}, {1, "one v3"}}));
  m_source.Add(4, Text(20, {{11, "eleven v2"}, {1, "one v3"}, {10, "ten v4"}, {12, "twelve v4"}}));
  m_source.Add(5, Text(20, {{11, "eleven v2"}, {1, "one v3"}, {10, "ten v4"}, {12, "twelve v4"}, {18, "x"}}));
  ASSERT_TRUE(Walk(1, 5, 10, 12));
  EXPECT_EQ(Steps(), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(m_manager.m_nLastChangedVersion, 4);
  EXPECT_EQ(Rows(2), (std::vector<std::string>{"ten v4", "eleven v2", "twelve v4"}));
  EXPECT_EQ(m_manager.GetEntry(1)->m_nModifiedRows, 1);
  EXPECT_EQ(m_manager.GetEntry(2)->m_nModifiedRows, 2);
  // The older side is version 3, the one read just before, and not version 2, the last one
  // recorded. The walk moves its base on even when a step leaves the block alone.
  EXPECT_EQ(m_manager.GetEntry(2)->m_nOlderVersion, 3);
  CFileDisplayEntry* changed = m_manager.GetEntry(1)->m_display.GetSecondPaneEntry(1);
  EXPECT_EQ(changed->GetType(), EFileDisplayRowType::kChanged);
  // "line 11" became "eleven v2": the step's character detail is kept.
  bool marked = false;
  for (int32_t column = 0; column < changed->GetCharacterCount(); ++column) {
    marked = marked || !changed->IsCharacterUnchanged(column);
  }
  EXPECT_TRUE(marked);
  // The whole text records every step that changed anything.
  m_manager.DeleteEntries();
  m_manager.m_bWholeText = 1;
  ASSERT_TRUE(Walk(1, 5, 0, 19));
  EXPECT_EQ(Steps(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(BlockComparisonManagerTest, MissingAndUnreadableVersionsAreSkipped) {
  m_source.Add(1, Text(10));
  // Unlike version 2, this one is known to the source but its text cannot be had. Neither case
  // makes the walk fail, and the base stays at the last version that was read.
  m_source.AddUnreadable(3);
  m_source.Add(4, Text(10, {{5, "five v4"}}));
  m_source.Add(6, Text(10, {{5, "five v6"}}));
  ASSERT_TRUE(Walk(1, 6, 4, 6));
  // 2 and 5 do not exist, 3 cannot be read: 4 is compared with 1, 6 with 4.
  EXPECT_EQ(Steps(), (std::vector<int32_t>{1, 4, 6}));
  EXPECT_EQ(m_manager.GetEntry(1)->m_nOlderVersion, 1);
  EXPECT_EQ(m_manager.GetEntry(2)->m_nOlderVersion, 4);
}

TEST_F(BlockComparisonManagerTest, ADeletedBlockIsRecordedAndEndsTheWalk) {
  m_source.Add(1, Text(10));
  m_source.Add(2, Text(10, {{2, "two v2"}}));
  std::string deleted;
  for (int i = 0; i < 10; ++i) {
    if (i != 2 && i != 3) deleted += "line " + std::to_string(i) + "\n";
  }
  m_source.Add(3, deleted);
  // Differs from version 3, yet must not be recorded: once the block is gone there are no lines
  // left to follow.
  m_source.Add(4, Text(3));
  ASSERT_TRUE(Walk(1, 4, 2, 3));
  EXPECT_EQ(Steps(), (std::vector<int32_t>{1, 2, 3}));
  const std::vector<std::string> rows = Rows(2);
  // The deleted lines keep their rows on the newer side, typed as deleted, so the entry still has
  // two rows and both count as modified.
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(m_manager.GetEntry(2)->m_display.GetSecondPaneEntry(0)->GetType(), EFileDisplayRowType::kDeleted);
  EXPECT_EQ(m_manager.GetEntry(2)->m_display.GetSecondPaneEntry(1)->GetType(), EFileDisplayRowType::kDeleted);
  EXPECT_EQ(m_manager.GetEntry(2)->m_display.GetSecondPaneEntry(1)->GetType(), EFileDisplayRowType::kDeleted);
  EXPECT_EQ(m_manager.GetEntry(2)->m_nModifiedRows, 2);
}

TEST_F(BlockComparisonManagerTest, TopAndEndOfTheSelectionCountChangesBeyondIt) {
  struct Case {
    const char* name;
    uint8_t startsAtTop;
    uint8_t reachesEnd;
    std::string newer;
    int32_t first;
    int32_t last;
    size_t entries;
  };
  const Case cases[] = {
      {"line 0 changed, starts at top", 1, 0, Text(6, {{0, "zero"}}), 1, 2, 2},
      {"line 0 changed, not at top", 0, 0, Text(6, {{0, "zero"}}), 1, 2, 1},
      {"added at the end, reaches the end", 0, 1, Text(7), 3, 5, 2},
      {"added at the end, not at the end", 0, 0, Text(7), 3, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The manager and source are new for each case, so neither entries nor the two flags carry
    // over from the case before.
    CMemoryVersionSource source;
    source.Add(1, Text(6));
    source.Add(2, c.newer);
    CBlockComparisonManager manager;
    manager.m_pSource = &source;
    manager.m_nFirstVersion = 1;
    manager.m_nLastVersion = 2;
    manager.m_nSelFirstLine = c.first;
    manager.m_nSelLastLine = c.last;
    manager.m_bStartsAtTop = c.startsAtTop;
    manager.m_bReachesEnd = c.reachesEnd;
    ASSERT_TRUE(manager.Compare());
    EXPECT_EQ(static_cast<size_t>(manager.GetEntryCount()), c.entries);
  }
}

TEST_F(BlockComparisonManagerTest, BackwardWalkFindsTheVersionsOfAContribution) {
  // Lines 4-5 unchanged in the intermediate versions, changed in the last.
  m_source.Add(1, Text(10));
  m_source.Add(2, Text(10, {{8, "eight v2"}}));
  m_source.Add(3, Text(10, {{8, "eight v2"}, {4, "four v3"}, {5, "five v3"}}));
  ASSERT_TRUE(WalkBack(1, 3, 4, 5));
  EXPECT_EQ(m_manager.m_nLastChangedVersion, 3);
  // The first version's block and the direct step.
  ASSERT_EQ(m_manager.GetEntryCount(), 2);
  EXPECT_EQ(m_manager.GetEntry(1)->m_nOlderVersion, 1);
  EXPECT_EQ(m_manager.GetEntry(1)->m_nNewerVersion, 3);
  EXPECT_EQ(m_manager.GetEntry(1)->m_nIndex, 1);
  EXPECT_FALSE(m_manager.HasHistory());

  // Changed in version 2 and again in the last: a history.
  CMemoryVersionSource source;
  source.Add(1, Text(10));
  source.Add(2, Text(10, {{4, "four v2"}}));
  source.Add(3, Text(10, {{4, "four v3"}}));
  CBlockComparisonManager manager;
  manager.m_pSource = &source;
  manager.m_nFirstVersion = 1;
  manager.m_nLastVersion = 3;
  manager.m_nSelFirstLine = 4;
  manager.m_nSelLastLine = 4;
  ASSERT_TRUE(manager.CompareBackward());
  // One entry for the block in version 1 and one for each of the two changes. The intermediate
  // change in version 2 makes the difference to the walk above, where HasHistory is false.
  EXPECT_EQ(manager.GetEntryCount(), 3);
  EXPECT_TRUE(manager.HasHistory());
  EXPECT_EQ(manager.GetEntry(1)->m_nNewerVersion, 2);
}

TEST_F(BlockComparisonManagerTest, CancellingBetweenVersionsEndsTheWalk) {
  for (int32_t v = 1; v <= 5; ++v) m_source.Add(v, Text(10, {{3, "three v" + std::to_string(v)}}));
  m_source.cancelAfterLoads = 3;
  // Compare also returns false when the range holds no version at all; IsCancelled tells that a
  // stop was the cause.
  EXPECT_FALSE(Walk(1, 5, 3, 3));
  EXPECT_TRUE(m_manager.IsCancelled());
  // The steps recorded before the stop stay.
  EXPECT_GE(m_manager.GetEntryCount(), 1);
  EXPECT_LT(m_manager.GetEntryCount(), 5);
}

}  // namespace
