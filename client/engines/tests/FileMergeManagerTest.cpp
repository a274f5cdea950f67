/*
 * Merges small edited copies of one base text and checks the result table that CFileMergeManager
 * leaves behind. Each test derives two descendants from BaseLines(), hands them to MergeLines and
 * then reads m_merge, directly or through Entries() and Conflicts(). Describe turns an entry into
 * a short text, so that a table row can state a whole expected result list. Line positions count
 * from 0. The tests that loop over cases reuse one m_merge, and so also rely on a merge replacing
 * the results of the one before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MergeTestTexts.h"
#include "client/engines/FileMergeManager.h"
#include "foundation/ReadOnlyTextFileManager.h"

namespace {

// An entry as the tables write it: side, what kind of entry, and the base
// range of its side's block (the first block's for side 2).
std::string Describe(const CFileMergeResultEntry& entry) {
  std::string text = "side " + std::to_string(entry.GetSide());
  // Identical is asked first, so an entry that answered yes to both questions would be written as
  // identical and not as open.
  if (entry.IsIdenticalConflict()) {
    text += " identical";
  } else if (entry.IsConflict()) {
    text += " open";
  }
  // The two insertion marks are added independently of the conflict word, which is how "side 0
  // identical double insertion base 2-2" comes about.
  if (entry.IsDoubleInsertion()) text += " double insertion";
  if (entry.IsInsertDeleteConflict()) text += " insert/delete";
  const CFileComparisonResultEntry* block = entry.GetBlock();
  if (block != nullptr) {
    text += " base " + std::to_string(block->GetFirstStart()) + "-" + std::to_string(block->GetFirstEnd());
  }
  return text;
}

class FileMergeManagerTest : public MergeTest {
 protected:
  // The position of the walk lives in m_merge, as the calls take no argument, and
  // EndResultIteration closes the walk that GetFirstResult opened. An empty table gives an empty
  // vector.
  std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    for (CFileMergeResultEntry* entry = m_merge.GetFirstResult(); entry != nullptr; entry = m_merge.GetNextResult()) {
      entries.push_back(Describe(*entry));
    }
    m_merge.EndResultIteration();
    return entries;
  }

  // The pointers are the merge's own entries and not copies, so they should be used before m_merge
  // is merged again or reset.
  std::vector<CFileMergeResultEntry*> Conflicts() {
    std::vector<CFileMergeResultEntry*> conflicts;
    for (CFileMergeResultEntry* entry = m_merge.GetFirstConflict(); entry != nullptr;
         entry = m_merge.GetNextConflict()) {
      conflicts.push_back(entry);
    }
    m_merge.EndConflictIteration();
    return conflicts;
  }
};

TEST_F(FileMergeManagerTest, EntriesOfTheMergeTable) {
  const Lines base = BaseLines();
  struct Case {
    const char* name;
    Lines first;
    Lines second;
    int32_t result;
    std::vector<std::string> entries;
  };
  // Overlapping changes are cut at the borders of the overlap. Removing 3-6 on one side and 5-8 on
  // the other gives three entries: 3-4 from side 0, the shared 5-6 as identical, and 7-8 from side
  // 1. For identical insertions of unequal length the entry names the side with the longer one,
  // and side 0 when they are equal.
  const std::vector<Case> cases = {
      {"both equal to the base", base, base, CFileMergeManager::kNoDifferences, {}},
      {"different lines",
       Removed(base, 1, 1),
       Replaced(base, 7, {"Y"}),
       CFileMergeManager::kMerged,
       {"side 0 base 1-1", "side 1 base 7-7"}},
      {"overlapping removals",
       Removed(base, 3, 6),
       Removed(base, 5, 8),
       CFileMergeManager::kMerged,
       {"side 0 base 3-4", "side 0 identical base 5-6", "side 1 base 7-8"}},
      {"the same insertion",
       Inserted(base, 2, {"X", "Y"}),
       Inserted(base, 2, {"X", "Y"}),
       CFileMergeManager::kMerged,
       {"side 0 identical double insertion base 2-2"}},
      {"a longer same insertion",
       Inserted(base, 2, {"X", "Y"}),
       Inserted(base, 2, {"X", "Y", "Z"}),
       CFileMergeManager::kMerged,
       {"side 1 identical double insertion base 2-2"}},
      {"different changes",
       Replaced(base, 5, {"A"}),
       Replaced(base, 5, {"B", "C"}),
       CFileMergeManager::kMerged,
       {"side 2 open base 5-5"}},
      {"a double insertion",
       Inserted(base, 2, {"X"}),
       Inserted(base, 2, {"Y"}),
       CFileMergeManager::kMerged,
       {"side 2 open double insertion base 2-2"}},
      {"an insertion into a removal",
       Inserted(base, 5, {"X"}),
       Removed(base, 4, 6),
       CFileMergeManager::kMerged,
       {"side 2 open insert/delete base 5-5"}},
      {"a change inside a removal",
       Replaced(base, 5, {"X"}),
       Removed(base, 4, 6),
       CFileMergeManager::kMerged,
       {"side 2 open base 5-5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT and not ASSERT, so that a wrong result code still lets the entries be compared and
    // the remaining cases run.
    EXPECT_EQ(MergeLines(c.first, c.second), c.result);
    EXPECT_EQ(Entries(), c.entries);
  }
}

TEST_F(FileMergeManagerTest, OneSidedEntriesAreShiftedByEarlierEntries) {
  ASSERT_EQ(MergeLines(Removed(BaseLines(), 1, 1), Replaced(BaseLines(), 7, {"Y"})), CFileMergeManager::kMerged);
  const CFileMergeResultEntry* removal = m_merge.GetResult(0);
  const CFileMergeResultEntry* change = m_merge.GetResult(1);
  ASSERT_NE(removal, nullptr);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(removal->GetMergedFirstLine(), 1);
  EXPECT_EQ(removal->GetBlockKind(), CFileComparisonResultEntry::kRemoved);
  EXPECT_EQ(change->GetMergedFirstLine(), 6);
  EXPECT_EQ(change->GetMergedLastLine(), 6);
  EXPECT_EQ(change->GetBlockKind(), CFileComparisonResultEntry::kChanged);
  // Changes made by one side alone are in the result table but not in the conflict list.
  EXPECT_TRUE(Conflicts().empty());
}

TEST_F(FileMergeManagerTest, ConflictRegionsAndCounts) {
  struct Case {
    const char* name;
    Lines first;
    Lines second;
    int32_t mergedFirst;
    int32_t mergedLast;
    int32_t baseLines;
    int32_t firstLines;
    int32_t secondLines;
  };
  const Lines base = BaseLines();
  const std::vector<Case> cases = {
      // The first side's change of line 5 stands with its unchanged copy of line 6.
      {"different changes", Replaced(base, 5, {"A"}), Replaced(base, 5, {"B", "C"}), 5, 8, 2, 2, 2},
      {"a double insertion", Inserted(base, 2, {"X"}), Inserted(base, 2, {"Y"}), 2, 3, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(MergeLines(c.first, c.second), CFileMergeManager::kMerged);
    const std::vector<CFileMergeResultEntry*> conflicts = Conflicts();
    // Has to be an ASSERT, because conflicts[0] below must exist. It leaves the whole test, so
    // later cases do not run after a failure here.
    ASSERT_EQ(conflicts.size(), 1u);
    const CFileMergeResultEntry& conflict = *conflicts[0];
    EXPECT_EQ(conflict.GetMergedFirstLine(), c.mergedFirst);
    EXPECT_EQ(conflict.GetMergedLastLine(), c.mergedLast);
    EXPECT_EQ(conflict.GetBaseLineCount(), c.baseLines);
    EXPECT_EQ(conflict.GetFirstDescendantLineCount(), c.firstLines);
    EXPECT_EQ(conflict.GetSecondDescendantLineCount(), c.secondLines);
  }
}

TEST_F(FileMergeManagerTest, InsertDeleteConflictNamesTheInsertingSide) {
  ASSERT_EQ(MergeLines(Inserted(BaseLines(), 5, {"X"}), Removed(BaseLines(), 4, 6)), CFileMergeManager::kMerged);
  const CFileMergeResultEntry* conflict = m_merge.GetConflict(0);
  ASSERT_NE(conflict, nullptr);
  EXPECT_TRUE(conflict->IsFirstSideInsertion());
  EXPECT_EQ(conflict->GetInsertingBlock(), conflict->GetFirstComparisonBlock());
  EXPECT_EQ(conflict->GetBaseLineCount(), 3);
  EXPECT_EQ(conflict->GetInsertDeleteStartLine(), 4);
  // The region starts at the first removed line, 4, and spans the three removed lines plus the
  // inserted "X": 3 + 1 = 4.
  EXPECT_EQ(conflict->GetInsertDeleteLineCount(), 4);
}

TEST_F(FileMergeManagerTest, MovedBlockInAConflictLosesItsLinkBothWays) {
  // The first descendant moves lines "2" and "3" to the end.
  const Lines moved = Inserted(Removed(BaseLines(), 1, 2), 8, {"2", "3"});
  struct Case {
    const char* name;
    Lines second;
    bool linked;
  };
  const std::vector<Case> cases = {
      {"second side changes a moved line", Replaced(BaseLines(), 1, {"Q"}), false},
      {"second side changes another line", Replaced(BaseLines(), 5, {"Q"}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(MergeLines(moved, c.second), CFileMergeManager::kMerged);
    CFileComparisonManager& comparison = m_merge.GetFirstComparison();
    int32_t linked = 0;
    int32_t blocks = 0;
    for (CFileComparisonResultEntry* block = comparison.GetFirstResult(); block != nullptr;
         block = comparison.GetNextResult()) {
      ++blocks;
      // A partner of -1 means that the block is not linked to another one.
      if (block->GetPartner() != -1) ++linked;
    }
    comparison.EndResultIteration();
    // A move is two blocks, one removal and one insertion. Losing the link must not remove either
    // of them, so the count stays 2 in both cases.
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(linked, c.linked ? 2 : 0);
  }
}

TEST_F(FileMergeManagerTest, CountConflictsCountsIdenticalAndOpenOnes) {
  const Lines first = Replaced(Inserted(BaseLines(), 2, {"X", "Y"}), 9, {"A"});
  const Lines second = Replaced(Inserted(BaseLines(), 2, {"X", "Y"}), 9, {"B"});
  ASSERT_EQ(MergeLines(first, second), CFileMergeManager::kMerged);
  EXPECT_TRUE(m_merge.CountConflicts());
  EXPECT_EQ(m_merge.GetIdenticalConflictCount(), 1);
  EXPECT_EQ(m_merge.GetOpenConflictCount(), 1);
}

TEST_F(FileMergeManagerTest, RemoveResultAlsoTakesTheEntryOutOfTheConflicts) {
  ASSERT_EQ(MergeLines(Replaced(BaseLines(), 5, {"A"}), Replaced(BaseLines(), 5, {"B"})), CFileMergeManager::kMerged);
  const CFileMergeResultEntry* conflict = m_merge.GetConflict(0);
  ASSERT_NE(conflict, nullptr);
  // Entries are removed by their number and not by their place in the conflict list, so the number
  // is read from the conflict first.
  EXPECT_TRUE(m_merge.RemoveResult(conflict->GetNumber()));
  EXPECT_EQ(m_merge.GetResult(0), nullptr);
  EXPECT_EQ(m_merge.GetConflict(0), nullptr);
  EXPECT_TRUE(Conflicts().empty());
  // CountConflicts returns false once no conflict is left to count.
  EXPECT_FALSE(m_merge.CountConflicts());
  EXPECT_FALSE(m_merge.RemoveResult(0));
}

TEST_F(FileMergeManagerTest, ResetForgetsTheMerge) {
  ASSERT_EQ(MergeLines(Replaced(BaseLines(), 5, {"A"}), Replaced(BaseLines(), 5, {"B"})), CFileMergeManager::kMerged);
  // Makes sure that there was a conflict to forget; otherwise the zero count after Reset would
  // show nothing.
  ASSERT_TRUE(m_merge.CountConflicts());
  m_merge.Reset();
  EXPECT_EQ(m_merge.GetEntryCount(), 0);
  EXPECT_EQ(m_merge.GetFirstDescendant(), nullptr);
  // The stored comparison results go back to 1 on Reset, not to 0.
  EXPECT_EQ(m_merge.GetFirstComparisonResult(), 1);
  EXPECT_EQ(m_merge.GetSecondComparisonResult(), 1);
  EXPECT_EQ(m_merge.GetOpenConflictCount(), 0);
}

}  // namespace
