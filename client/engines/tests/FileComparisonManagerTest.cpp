#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/engines/FileComparisonManager.h"
#include "client/engines/FileComparisonPercentageChangeCalculator.h"
#include "foundation/ReadOnlyTextFileManager.h"

namespace {

using Entry = CFileComparisonResultEntry;

// A block as the tables write it.
struct Block {
  int32_t kind;
  int32_t firstStart;
  int32_t firstEnd;
  int32_t secondStart;
  int32_t secondEnd;
  int32_t partner;

  bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Block& b) {
  return out << b.kind << ": [" << b.firstStart << "," << b.firstEnd << "]/[" << b.secondStart << "," << b.secondEnd
             << "] p " << b.partner;
}

struct Statistics {
  int32_t added = 0;
  int32_t changed = 0;
  int32_t removed = 0;
  int32_t moved = 0;

  bool operator==(const Statistics&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Statistics& s) {
  return out << s.added << ", " << s.changed << ", " << s.removed << ", " << s.moved;
}

// The manager with its steps reachable, so that blocks built by hand can
// go through one step alone.
class StepManager : public CFileComparisonManager {
 public:
  using CFileComparisonManager::AddBlock;
  using CFileComparisonManager::GetBlocks;
  using CFileComparisonManager::MergeRepeatedBlocks;
  using CFileComparisonManager::SetTexts;
  using CFileComparisonManager::SlideBlocks;
};

class FileComparisonManagerTest : public ::testing::Test {
 protected:
  // Parses both texts (an empty text has no lines) and compares them.
  int32_t Compare(const std::string& first, const std::string& second) {
    Load(m_first, first);
    Load(m_second, second);
    return m_manager.Compare(m_first, m_second);
  }

  static void Load(CReadOnlyTextFileManager& text, const std::string& bytes) {
    text.Clear();
    if (bytes.empty()) return;
    ASSERT_EQ(text.Parse(bytes.data(), static_cast<int64_t>(bytes.size())), TextFileReadResult::kOk);
  }

  // The blocks in order; each block's number must be its position.
  std::vector<Block> Blocks() {
    std::vector<Block> blocks;
    int32_t position = 0;
    for (Entry* e = m_manager.GetFirstResult(); e != nullptr; e = m_manager.GetNextResult()) {
      EXPECT_EQ(e->GetNumber(), position++);
      EXPECT_EQ(e->GetOwner(), &m_manager);
      blocks.push_back({e->GetKind(), e->GetFirstStart(), e->GetFirstEnd(), e->GetSecondStart(), e->GetSecondEnd(),
                        e->GetPartner()});
    }
    m_manager.EndResultIteration();
    EXPECT_EQ(m_manager.GetBlockCounter(), position);
    return blocks;
  }

  bool GetStatistics(Statistics* s) { return m_manager.GetStatistics(&s->added, &s->changed, &s->removed, &s->moved); }

  CReadOnlyTextFileManager m_first;
  CReadOnlyTextFileManager m_second;
  StepManager m_manager;
};

TEST_F(FileComparisonManagerTest, ComparesTheAcceptanceTexts) {
  struct Case {
    const char* first;
    const char* second;
    std::vector<Block> blocks;
    bool hasStatistics;
    Statistics statistics;
  };
  const Case cases[] = {
      {"", "a\nb\nc\n", {{0, 0, 0, 0, 0, -1}, {0, 0, 0, 1, 1, -1}, {0, 0, 0, 2, 2, -1}}, true, {3, 0, 0, 0}},
      {"a\nb\nc\n", "", {{1, 0, 0, 0, 0, -1}, {1, 1, 1, 0, 0, -1}, {1, 2, 2, 0, 0, -1}}, true, {0, 0, 3, 0}},
      {"a\nb\n", "a\nb\n", {}, false, {}},
      {"ab\ncd\n", "xy\nzw\nqr\n", {{2, 0, 1, 0, 1, -1}, {0, 2, 2, 2, 2, -1}}, true, {1, 2, 0, 0}},
      {"a\nb\nc\nd\ne\n", "a\nd\ne\n  b\n  c\n", {{1, 1, 2, 1, 1, 1}, {0, 5, 5, 3, 4, 0}}, true, {0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.first + "\" / \"" + c.second + "\"");
    ASSERT_EQ(Compare(c.first, c.second), CFileComparisonManager::kCompared);
    EXPECT_EQ(Blocks(), c.blocks);
    Statistics statistics;
    EXPECT_EQ(GetStatistics(&statistics), c.hasStatistics);
    EXPECT_EQ(statistics, c.statistics);
  }
}

TEST_F(FileComparisonManagerTest, BlocksOfBlankLinesOrOtherLineSplitsAreNoMove) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    Statistics statistics;
  };
  // Regression: blank blocks and "ab"+"c" against "a"+"bc" had equal
  // checksums and were linked as a moved pair.
  const Case cases[] = {
      {"blank lines", "a\n\n \nb\nc\n", "a\nb\nc\n\t\n\n", {2, 0, 2, 0}},
      {"other line split", "ab\nc\nx\ny\n", "x\ny\na\nbc\n", {2, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Compare(c.first, c.second), CFileComparisonManager::kCompared);
    for (const Block& block : Blocks()) EXPECT_EQ(block.partner, -1) << block;
    Statistics statistics;
    EXPECT_TRUE(GetStatistics(&statistics));
    EXPECT_EQ(statistics, c.statistics);
  }
}

TEST_F(FileComparisonManagerTest, MovedBlockTextJoinsTrimmedLines) {
  ASSERT_EQ(Compare("a\nb\nc\nd\ne\n", "a\nd\ne\n  b\n\n\tc \n"), CFileComparisonManager::kCompared);
  Entry* removed = m_manager.GetResult(0);
  Entry* added = m_manager.GetResult(1);
  ASSERT_NE(removed, nullptr);
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(removed->GetText() == "b\nc");
  EXPECT_TRUE(added->GetText() == "b\nc");
  EXPECT_EQ(removed->GetChecksum(), added->GetChecksum());
  EXPECT_EQ(added->GetPartner(), 0);
  EXPECT_EQ(removed->GetPartner(), 1);
}

TEST_F(FileComparisonManagerTest, CompareAndCountLeavesTheManagerEmpty) {
  Load(m_first, "a\nb\nc\nd\ne\n");
  Load(m_second, "a\nd\n  b\n  c\ne\nf\n");
  int32_t added = -1;
  int32_t changed = -1;
  int32_t removed = -1;
  int32_t moved = -1;
  ASSERT_EQ(m_manager.CompareAndCount(m_first, m_second, &added, &changed, &removed, &moved),
            CFileComparisonManager::kCompared);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(moved, 2);
  EXPECT_EQ(m_manager.GetFirstText(), nullptr);
  EXPECT_EQ(m_manager.GetSecondText(), nullptr);
  EXPECT_EQ(m_manager.GetBlockCounter(), 0);
  EXPECT_EQ(m_manager.GetFirstResult(), nullptr);
  m_manager.EndResultIteration();
}

TEST_F(FileComparisonManagerTest, QueriesOfMissingBlocksAndClearing) {
  ASSERT_EQ(Compare("a\nb\n", "a\nc\n"), CFileComparisonManager::kCompared);
  ASSERT_NE(m_manager.GetResult(0), nullptr);
  EXPECT_EQ(m_manager.GetResult(1), nullptr);
  EXPECT_EQ(m_manager.GetResult(-1), nullptr);
  EXPECT_EQ(m_manager.GetChangedLineCount(), 1);
  EXPECT_TRUE(m_manager.ClearResults());
  EXPECT_EQ(m_manager.GetBlockCounter(), 0);
  EXPECT_EQ(m_manager.GetResult(0), nullptr);
  EXPECT_EQ(m_manager.GetChangedLineCount(), 0);
  EXPECT_FALSE(m_manager.ClearResults());
  Statistics statistics;
  EXPECT_FALSE(GetStatistics(&statistics));
}

TEST_F(FileComparisonManagerTest, ReusedManagerStartsEachComparisonAfresh) {
  ASSERT_EQ(Compare("a\nb\nc\n", "x\n"), CFileComparisonManager::kCompared);
  ASSERT_EQ(Compare("a\nb\n", "a\nc\n"), CFileComparisonManager::kCompared);
  EXPECT_EQ(Blocks(), (std::vector<Block>{{2, 1, 1, 1, 1, -1}}));
}

TEST_F(FileComparisonManagerTest, RenumberBlocksOfAReorderedList) {
  ASSERT_EQ(Compare("q\na\nb\nc\nd\ne\n", "r\na\nd\ne\n  b\n  c\n"), CFileComparisonManager::kCompared);
  ASSERT_EQ(Blocks(), (std::vector<Block>{{2, 0, 0, 0, 0, -1}, {1, 2, 3, 2, 2, 2}, {0, 6, 6, 4, 5, 1}}));
  std::vector<Entry*> blocks = m_manager.GetBlocks();
  std::reverse(blocks.begin(), blocks.end());
  ASSERT_TRUE(m_manager.RenumberBlocks(blocks));
  EXPECT_EQ(Blocks(), (std::vector<Block>{{0, 6, 6, 4, 5, 1}, {1, 2, 3, 2, 2, 0}, {2, 0, 0, 0, 0, -1}}));
  for (int32_t n = 0; n < 3; ++n) EXPECT_EQ(m_manager.GetResult(n), blocks[static_cast<size_t>(n)]);
}

TEST_F(FileComparisonManagerTest, RenumberBlocksTakesNewBlocksAndDropsUnlistedOnes) {
  ASSERT_EQ(Compare("a\nb\nc\n", "x\nb\ny\n"), CFileComparisonManager::kCompared);
  std::vector<Entry*> blocks = m_manager.GetBlocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_FALSE(m_manager.RenumberBlocks({}));
  EXPECT_FALSE(m_manager.RenumberBlocks({blocks[0], blocks[0]}));
  EXPECT_FALSE(m_manager.RenumberBlocks({blocks[0], nullptr}));
  EXPECT_EQ(m_manager.GetBlockCounter(), 2);
  auto inserted = std::make_unique<Entry>();
  inserted->SetKind(Entry::kChanged);
  inserted->SetFirstRange(1, 1);
  inserted->SetSecondRange(1, 1);
  // The second block is left out: the manager deletes it.
  ASSERT_TRUE(m_manager.RenumberBlocks({blocks[0], inserted.release()}));
  EXPECT_EQ(Blocks(), (std::vector<Block>{{2, 0, 0, 0, 0, -1}, {2, 1, 1, 1, 1, -1}}));
}

TEST_F(FileComparisonManagerTest, SlidingMovesMultiLineBlocksDownOverRepeatedLines) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    std::vector<Block> before;
    std::vector<Block> after;
  };
  const Case cases[] = {
      {"added block", "p\na\nb\nq\n", "p\na\nb\na\nb\nq\n", {{0, 1, 1, 1, 2, -1}}, {{0, 2, 2, 2, 3, -1}}},
      {"removed block", "p\na\nb\na\nb\nq\n", "p\na\nb\nq\n", {{1, 1, 2, 1, 1, -1}}, {{1, 2, 3, 2, 2, -1}}},
      {"single line never slides", "p\na\nq\n", "p\na\na\nq\n", {{0, 1, 1, 1, 1, -1}}, {{0, 1, 1, 1, 1, -1}}},
      {"added block may reach a next block that is not added",
       "p\na\nb\nq\n",
       "p\na\nb\na\nb\nq\n",
       {{0, 1, 1, 1, 2, -1}, {1, 2, 2, 4, 4, -1}},
       {{0, 2, 2, 2, 3, -1}, {1, 2, 2, 4, 4, -1}}},
      {"next added block stops it",
       "p\na\nb\nq\n",
       "p\na\nb\na\nb\nq\n",
       {{0, 1, 1, 1, 2, -1}, {0, 2, 2, 4, 4, -1}},
       {{0, 1, 1, 1, 2, -1}, {0, 2, 2, 4, 4, -1}}},
      {"next block's second start stops it",
       "p\na\nb\nq\n",
       "p\na\nb\na\nb\nq\n",
       {{0, 1, 1, 1, 2, -1}, {1, 3, 3, 3, 3, -1}},
       {{0, 1, 1, 1, 2, -1}, {1, 3, 3, 3, 3, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(m_first, c.first);
    Load(m_second, c.second);
    m_manager.ClearResults();
    m_manager.SetTexts(&m_first, &m_second);
    for (const Block& b : c.before) {
      ASSERT_NE(m_manager.AddBlock(b.kind, b.firstStart, b.firstEnd, b.secondStart, b.secondEnd), nullptr);
    }
    ASSERT_EQ(Blocks(), c.before);
    m_manager.SlideBlocks();
    EXPECT_EQ(Blocks(), c.after);
  }
}

TEST_F(FileComparisonManagerTest, RepeatedBlocksAcrossARepeatingGapAreFolded) {
  Load(m_first, "p\na\nq\na\nq\nz\n");
  Load(m_second, "p\nq\nz\n");
  m_manager.SetTexts(&m_first, &m_second);
  ASSERT_NE(m_manager.AddBlock(Entry::kRemoved, 1, 1, 1, 1), nullptr);
  ASSERT_NE(m_manager.AddBlock(Entry::kRemoved, 3, 4, 2, 2), nullptr);
  m_manager.MergeRepeatedBlocks();
  EXPECT_EQ(Blocks(), (std::vector<Block>{{1, 1, 3, 1, 1, -1}}));
}

TEST_F(FileComparisonManagerTest, AddedBlocksTakeTheKindFixUps) {
  Load(m_first, "a\nb\n");
  Load(m_second, "a\n");
  m_manager.SetTexts(&m_first, &m_second);
  EXPECT_EQ(m_manager.AddBlock(Entry::kChanged, 2, 2, 0, 0)->GetKind(), Entry::kAdded);
  EXPECT_EQ(m_manager.AddBlock(Entry::kChanged, 1, 1, 1, 1)->GetKind(), Entry::kRemoved);
  EXPECT_EQ(m_manager.AddBlock(Entry::kChanged, 1, 1, 0, 0)->GetKind(), Entry::kChanged);
}

TEST(FileComparisonPercentageChangeCalculatorTest, ScoresByCharacterCounts) {
  struct Case {
    const char* first;
    const char* second;
    double score;
  };
  const Case cases[] = {
      {"abc", "abc", 0.0}, {"abc", "cba", 0.0}, {"", "abc", 1.0},  {"abc", "", 1.0},
      {"abcd", "ab", 0.5}, {"ab", "abcd", 0.0}, {"ab", "xy", 1.0}, {"aab", "abb", 1.0 / 3.0},
  };
  CFileComparisonPercentageChangeCalculator calculator;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    EXPECT_DOUBLE_EQ(calculator.GetDifference(CCoreString(c.first), CCoreString(c.second), true), c.score);
  }
}

TEST(FileComparisonResultEntryTest, LineCountsAndStartOffset) {
  Entry removed;
  removed.SetKind(Entry::kRemoved);
  removed.SetFirstRange(5, 7);
  removed.SetSecondRange(2, 2);
  EXPECT_EQ(removed.GetFirstLineCount(), 3);
  EXPECT_EQ(removed.GetSecondLineCount(), 1);
  EXPECT_EQ(removed.GetLineCount(), 3);
  Entry earlier;
  earlier.SetFirstRange(2, 2);
  EXPECT_EQ(removed.GetStartOffset(earlier), 3);
  EXPECT_EQ(earlier.GetStartOffset(removed), 0);
  Entry added;
  added.SetKind(Entry::kAdded);
  added.SetFirstRange(9, 9);
  EXPECT_EQ(added.GetStartOffset(earlier), 0);
  EXPECT_EQ(removed.GetChecksum(), -1);
  EXPECT_TRUE(removed.GetText().IsEmpty());
}

}  // namespace
