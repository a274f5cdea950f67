/*
 * Tests compaction, which rewrites an index file without its deleted records, and shows that an
 * interrupted one leaves a whole index behind. The base fixture builds a known index of six
 * records, with Before() and After() giving the contents expected on either side of a compaction.
 * ContentsOf() reduces an open index to comparable values, and OnDisk() does the same through a
 * second manager that loads the file afresh. The derived fixture repeats build, compaction and
 * check while writes, flushes or renames fail or the disk fills up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "IndexTestSupport.h"
#include "storage/CoreDBIndexFileManager.h"
#include "storage/CoreDBIndexKinds.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

// A project index that moves its data references while it compacts, as the
// stores with a data file do.
class CShiftingIndex : public CProjectIndexFileManager {
 public:
  // The callback sees each record, may change the reference that will be written for it, and
  // returns whether the record is kept. Dropping and moving therefore happen in one pass over the
  // file.
  [[nodiscard]] bool CompactShifting(int64_t shift) {
    return RewriteIndexFile([shift](const CCoreDBIndexRecord& record, int64_t* dataReference) {
      *dataReference += shift;
      return record.deletedFlag != kIndexRecordDeleted;
    });
  }
};

// What an index holds: every record with its fields, in index order, and
// the children of each parent.
struct IndexContents {
  std::vector<std::tuple<int64_t, int64_t, int64_t, int32_t>> records;  // id, parent, reference, flag
  std::vector<int64_t> recordNumbers;
  std::vector<int64_t> childrenOf1;
  std::vector<int64_t> childrenOf3;
  int64_t highestId = 0;

  // Defaulted, so a field added to the struct takes part in the comparison without further work.
  bool operator==(const IndexContents&) const = default;
};

// Copies the values out of the records, so the result stays usable after the index is closed or
// rewritten.
IndexContents ContentsOf(CCoreDBIndexFileManager& index) {
  IndexContents contents;
  CCoreList list;
  // Deleted records are included, since a comparison that skipped them could not tell an old file
  // from a compacted one.
  index.EnumerateRecords(list, false);
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    const auto* record = static_cast<const CCoreDBIndexRecord*>(payload);
    contents.records.emplace_back(record->id, record->parentId, record->dataReference, record->deletedFlag);
    contents.recordNumbers.push_back(record->recordNumber);
  }
  list.IterEnd();
  CCoreList children;
  index.GetChildren(1, children);
  contents.childrenOf1 = RecordIds(children);
  // A second list is needed because GetChildren keeps what a list already holds, which would mix
  // the children of 1 into those of 3.
  CCoreList grandChildren;
  index.GetChildren(3, grandChildren);
  contents.childrenOf3 = RecordIds(grandChildren);
  contents.highestId = index.GetHighestId();
  return contents;
}

// A project index in a fresh database folder: root 1 with children 2, 3, 6;
// 3 with children 4, 5; then 2 and 6 deleted.
class CompactionTest : public ::testing::Test {
 protected:
  static constexpr const char* kName = "ProjectIndex.dat";

  CompactionTest() : m_owner(m_folder.GetPath()) { m_index.SetOwner(&m_owner); }

  // The header is saved after the first four records, so the last two
  // count only through the load's own count.
  void Build() {
    // Close and Empty make this repeatable: the fault loops call it before each run and need the
    // same starting state every time.
    m_index.Close();
    m_folder.Empty();
    ASSERT_TRUE(m_index.Create());
    const int64_t records[][2] = {{1, kNoneId}, {2, 1}, {3, 1}, {4, 3}, {5, 3}, {6, 1}};
    for (const auto& record : records) {
      // References are 1000 plus the id, so a record that ends up with another record's data shows
      // at once.
      ASSERT_TRUE(m_index.AddRecord(record[0], record[1], 1000 + record[0]));
      if (record[0] == 4) {
        ASSERT_TRUE(m_index.SaveHeader());
      }
    }
    // One deleted record lies in the middle and one at the end with the greatest id. Compaction
    // then has to renumber the records behind the gap and also lower the highest id.
    ASSERT_TRUE(m_index.MarkDeleted(2));
    ASSERT_TRUE(m_index.MarkDeleted(6));
  }

  [[nodiscard]] IndexContents OnDisk() {
    CProjectIndexFileManager index;
    index.SetOwner(&m_owner);
    // An ASSERT cannot be used in a function that returns a value, so a failed open is reported
    // here and the comparison goes on with what was loaded.
    EXPECT_TRUE(index.Open()) << CoreDBIndexFileResultName(index.GetLastFileResult());
    return ContentsOf(index);
  }

  static IndexContents Before() {
    IndexContents contents;
    contents.records = {{1, -1, 1001, 0}, {2, 1, 1002, 1}, {3, 1, 1003, 0},
                        {4, 3, 1004, 0},  {5, 3, 1005, 0}, {6, 1, 1006, 1}};
    contents.recordNumbers = {0, 1, 2, 3, 4, 5};
    contents.childrenOf1 = {2, 3, 6};
    contents.childrenOf3 = {4, 5};
    contents.highestId = 6;
    return contents;
  }

  static IndexContents After() {
    IndexContents contents;
    contents.records = {{1, -1, 1001, 0}, {3, 1, 1003, 0}, {4, 3, 1004, 0}, {5, 3, 1005, 0}};
    // The numbers close up over the dropped records: id 3 moves from number 2 to 1, id 4 from 3 to
    // 2 and id 5 from 4 to 3.
    contents.recordNumbers = {0, 1, 2, 3};
    contents.childrenOf1 = {3};
    contents.childrenOf3 = {4, 5};
    contents.highestId = 5;
    return contents;
  }

  // Has to stay declared before m_owner, which takes its path from it. Members are constructed in
  // the order of declaration.
  CTemporaryFolder m_folder{"compaction"};
  CTestDatabaseOwner m_owner;
  CProjectIndexFileManager m_index;
};

TEST_F(CompactionTest, DropsTheDeletedRecordsRenumbersAndKeepsTheGreatestKeptId) {
  Build();
  ASSERT_TRUE(m_index.Compact());
  EXPECT_EQ(m_index.GetLastFileResult(), CoreDBIndexFileResult::kOk);
  EXPECT_EQ(ContentsOf(m_index), After());
  EXPECT_FALSE(m_index.HasDeletedRecords());
  const std::vector<uint8_t> bytes = m_folder.ReadFile(kName);
  // The file is a 64-byte header followed by 36 bytes for each record, here 208 bytes. The header
  // holds the record count at offset 48 and the highest id at offset 56.
  ASSERT_EQ(bytes.size(), 64u + 4 * 36);
  EXPECT_EQ(ReadInt64At(bytes, 48), 4);
  EXPECT_EQ(ReadInt64At(bytes, 56), 5);
  // No working file of the compaction may stay behind in the folder.
  EXPECT_EQ(m_folder.ListNames(), std::vector<std::string>{kName});

  // The index must stay usable after the rewrite. The new record gets number 4, right behind the
  // four kept ones, and is then checked from disk.
  ASSERT_TRUE(m_index.AddRecord(7, 3, 1007));
  m_index.Close();
  IndexContents expected = After();
  expected.records.emplace_back(7, 3, 1007, 0);
  expected.recordNumbers.push_back(4);
  expected.childrenOf3.push_back(7);
  expected.highestId = 7;
  EXPECT_EQ(OnDisk(), expected);
}

TEST_F(CompactionTest, WithoutDeletedRecordsFailsAndChangesNothing) {
  ASSERT_TRUE(m_index.Create());
  ASSERT_TRUE(m_index.AddRecord(1, kNoneId, 10));
  ASSERT_TRUE(m_index.AddRecord(2, 1, 20));
  ASSERT_TRUE(m_index.SaveHeader());
  const std::vector<uint8_t> before = m_folder.ReadFile(kName);
  const IndexContents contents = ContentsOf(m_index);
  // With nothing to drop the call returns false, which here means that no work was needed. The
  // file, the records in memory and the open state all stay as they were.
  EXPECT_FALSE(m_index.Compact());
  EXPECT_EQ(m_folder.ReadFile(kName), before);
  EXPECT_EQ(ContentsOf(m_index), contents);
  EXPECT_TRUE(m_index.IsOpen());
  EXPECT_EQ(m_folder.ListNames(), std::vector<std::string>{kName});
}

TEST_F(CompactionTest, OfAnIndexWhoseRecordsAreAllDeletedLeavesAnEmptyIndex) {
  ASSERT_TRUE(m_index.Create());
  ASSERT_TRUE(m_index.AddRecord(8, kNoneId, 10));
  ASSERT_TRUE(m_index.MarkDeleted(8));
  ASSERT_TRUE(m_index.Compact());
  EXPECT_EQ(m_index.GetCount(), 0);
  // The highest id falls back to 0, since it is taken from the kept records and not remembered
  // from the deleted one.
  EXPECT_EQ(m_index.GetHighestId(), 0);
  const std::vector<uint8_t> bytes = m_folder.ReadFile(kName);
  ASSERT_EQ(bytes.size(), 64u);
  EXPECT_EQ(ReadInt64At(bytes, 48), 0);
  EXPECT_EQ(ReadInt64At(bytes, 56), 0);
  EXPECT_TRUE(m_index.AddRecord(9, kNoneId, 0));
}

TEST_F(CompactionTest, ARewriteCanMoveTheDataReferencesInTheSameStep) {
  CShiftingIndex index;
  index.SetOwner(&m_owner);
  ASSERT_TRUE(index.Create());
  ASSERT_TRUE(index.AddRecord(1, kNoneId, 100));
  ASSERT_TRUE(index.AddRecord(2, 1, 200));
  ASSERT_TRUE(index.AddRecord(3, 1, 300));
  ASSERT_TRUE(index.MarkDeleted(2));
  // References 100 and 300 become 0 and 200. Zero is still valid; only a negative reference is
  // refused.
  ASSERT_TRUE(index.CompactShifting(-100));
  EXPECT_EQ(index.GetDataReference(1), 0);
  EXPECT_EQ(index.GetDataReference(3), 200);
  EXPECT_EQ(index.FindRecord(2), nullptr);

  // A negative reference is refused before anything is written.
  ASSERT_TRUE(index.MarkDeleted(3));
  const std::vector<uint8_t> before = m_folder.ReadFile(kName);
  // Record 1 now has reference 0, so this shift would take it to -1000. Record 3 was deleted above
  // so that there is something to compact.
  EXPECT_FALSE(index.CompactShifting(-1000));
  EXPECT_EQ(m_folder.ReadFile(kName), before);
  EXPECT_EQ(index.GetDataReference(1), 0);
}

// Fault loops: every write, flush and rename of a compaction (and of the
// Close after it) fails in turn; after each run the index holds the old
// records or the live ones, in memory as on disk, never a mixture.
class CompactionFaultTest : public CompactionTest {
 protected:
  void Run() {
    m_compacted = m_index.Compact();
    // Taken before the Close, which empties the index in memory. The result of Compact is only
    // stored, because under a fault either outcome is allowed.
    m_inMemory = ContentsOf(m_index);
    m_index.Close();
  }

  void Check(const std::string& trace) {
    SCOPED_TRACE(trace);
    const IndexContents disk = OnDisk();
    EXPECT_TRUE(disk == Before() || disk == After());
    // A reported success must have the new contents on disk. The reverse is not demanded: a false
    // result is accepted with either state, as long as memory and disk agree.
    if (m_compacted) {
      EXPECT_EQ(disk, After());
    }
    EXPECT_EQ(m_inMemory, disk);
    EXPECT_EQ(m_folder.ListNames(), std::vector<std::string>{kName});
  }

  bool m_compacted = false;
  IndexContents m_inMemory;
};

TEST_F(CompactionFaultTest, EachFailingWriteFlushOrRenameLeavesTheOldIndexOrTheNewOneWhole) {
  for (const FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
    // A single fault leaves later cleanup working, while a lasting one makes the following
    // operations of that kind fail as well.
    for (const FileFaultPersistence persistence : {FileFaultPersistence::kOnce, FileFaultPersistence::kFromThenOn}) {
      const FileFaultLoopResult loop = RunFileFaultLoop(
          kind, persistence, [&] { Build(); }, [&] { Run(); },
          [&](const FileFaultRun& run) { Check(run.Describe()); });
      EXPECT_TRUE(loop.finished);
      EXPECT_GE(loop.faultedRuns, 1u) << FileFaultKindName(kind);
    }
  }
}

TEST_F(CompactionFaultTest, ADiskThatFillsUpAtAnyByteLeavesTheOldIndexOrTheNewOneWhole) {
  // The new file and the header the Close writes.
  const uint64_t written = 64 + 4 * 36 + 64;
  RunByteBudgetLoop(
      written + 1, [&] { Build(); }, [&] { Run(); },
      [&](uint64_t n) {
        Check("disk full after " + std::to_string(n) + " bytes");
        // From 208 bytes on the new file fits completely, so the compaction has to succeed even if
        // the header write of the Close then finds no room.
        if (n >= written - 64) {
          EXPECT_TRUE(m_compacted);
        }
      });
}

}  // namespace
