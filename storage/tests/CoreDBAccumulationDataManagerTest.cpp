/*
 * Checks a store that keeps counters and a latest change time for each project, in records linked
 * by parent id. Several tests lay out the same five records, change one project and compare the
 * values of all five, so a change that climbs too far, or not far enough, shows up. Others cut,
 * fault or reuse the files and read the store again, to prove that the index and the data file
 * still agree. The last group runs a compaction over and over with a failing file operation, and
 * accepts only the state before it or the finished one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DataStoreTestSupport.h"
#include "IndexTestSupport.h"
#include "storage/CoreDBAccumulationDataManager.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr const char* kData = "AccumulationData.dat";

// Projects 1 (root) <- 2 <- 3 <- 4, and 5 beside them, each with its own
// counters; verbs read a counter of each project in turn.
class AccumulationTest : public ::testing::Test {
 protected:
  AccumulationTest() : m_owner(m_folder.GetPath()) { m_store.SetOwner(&m_owner); }

  // Starts from an empty folder each time, so the fault loop can call it again for every run. The
  // store is closed first because it holds its files while open.
  void Build() {
    m_store.Close();
    m_folder.Empty();
    ASSERT_TRUE(m_store.Create());
    const int64_t parents[] = {kNoneId, 1, 2, 3, kNoneId};
    // The values fall from the root down, so subtracting 5 splits the chain: 10 and 7 stay above
    // zero while 4 and 3 reach the floor. Project 5 has no parent and shows whether a change leaks
    // out of the chain.
    const int32_t values[] = {10, 7, 4, 3, 1};
    for (int64_t id = 1; id <= 5; ++id) {
      CCoreDBAccumulationRecord record;
      record.parentId = parents[id - 1];
      const int32_t value = values[id - 1];
      record.projectCount = value;
      record.fileCount = value;
      record.checkedOutCount = value;
      record.mergeCounter = value;
      // Times run the other way, 100 at the root up to 400 at project 4, so an ancestor can be
      // earlier than its descendant.
      record.latestChangeTime = static_cast<QVFileTime>(100 * id);
      ASSERT_TRUE(m_store.AddCounters(id, record));
    }
  }

  // The member pointer lets one reader serve all four counters. Entry i belongs to project i + 1,
  // so index 4 is project 5.
  std::vector<int32_t> Values(int32_t CCoreDBAccumulationRecord::*field) {
    std::vector<int32_t> values;
    for (int64_t id = 1; id <= 5; ++id) {
      CCoreDBAccumulationRecord record;
      EXPECT_TRUE(m_store.ReadCounters(id, &record));
      values.push_back(record.*field);
    }
    return values;
  }

  std::vector<QVFileTime> Times() {
    std::vector<QVFileTime> times;
    for (int64_t id = 1; id <= 5; ++id) {
      CCoreDBAccumulationRecord record;
      EXPECT_TRUE(m_store.ReadCounters(id, &record));
      times.push_back(record.latestChangeTime);
    }
    return times;
  }

  // The order matters: the owner is built from the folder's path and the store is handed the
  // owner's address. Members are destroyed in reverse, so the store goes before both.
  CTemporaryFolder m_folder{"accumulation"};
  CTestDatabaseOwner m_owner;
  CCoreDBAccumulationDataManager m_store;
};

TEST_F(AccumulationTest, WritesThirtyTwoByteRecordsFieldByField) {
  ASSERT_TRUE(m_store.Create());
  CCoreDBAccumulationRecord record;
  // Each field gets a value of its own, one of them negative, so that swapped fields, a wrong
  // width or a lost sign would show. The offsets add up as 8 + 4 * 4 + 8 = 32 bytes.
  record.parentId = 0x0102030405060708;
  record.projectCount = 1;
  record.fileCount = 2;
  record.checkedOutCount = 3;
  record.mergeCounter = -4;
  record.latestChangeTime = 0x1112131415161718;
  ASSERT_TRUE(m_store.AddCounters(77, record));
  const std::vector<uint8_t> bytes = m_folder.ReadFile(kData);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(LoadInt64At(bytes, 0), 0x0102030405060708);
  EXPECT_EQ(LoadInt32At(bytes, 8), 1);
  EXPECT_EQ(LoadInt32At(bytes, 12), 2);
  EXPECT_EQ(LoadInt32At(bytes, 16), 3);
  EXPECT_EQ(LoadInt32At(bytes, 20), -4);
  EXPECT_EQ(LoadInt64At(bytes, 24), 0x1112131415161718);
  const CCoreDBIndexRecord* indexRecord = m_store.FindRecord(77);
  ASSERT_NE(indexRecord, nullptr);
  // The parent is kept in the counter record alone; the index record names none, although the
  // counters were added with one. As the first record, it starts at byte 0 of the data file.
  EXPECT_EQ(indexRecord->parentId, kNoneId);
  EXPECT_EQ(indexRecord->dataReference, 0);

  // Reopening makes the comparison rest on what the files hold, not on anything kept in memory.
  m_store.Close();
  ASSERT_TRUE(m_store.Open());
  CCoreDBAccumulationRecord read;
  ASSERT_TRUE(m_store.ReadCounters(77, &read));
  EXPECT_EQ(read, record);
}

TEST_F(AccumulationTest, CarriesEveryAdjustmentUpToTheRoot) {
  Build();
  EXPECT_TRUE(m_store.AdjustProjectCount(4, 2, kAccumulationAdd));
  // The chain 4, 3, 2, 1 gains 2 each, 10 to 12 down to 3 to 5, and project 5 keeps its 1.
  EXPECT_EQ(Values(&CCoreDBAccumulationRecord::projectCount), (std::vector<int32_t>{12, 9, 6, 5, 1}));
  EXPECT_TRUE(m_store.AdjustFileCount(3, 5, kAccumulationSubtract));
  EXPECT_EQ(Values(&CCoreDBAccumulationRecord::fileCount), (std::vector<int32_t>{5, 2, 0, 3, 1}))
      << "subtracting 5 leaves 0 wherever the counter was below 5";
  EXPECT_TRUE(m_store.AdjustCheckedOutCount(4, 5, kAccumulationSubtract));
  EXPECT_EQ(Values(&CCoreDBAccumulationRecord::checkedOutCount), (std::vector<int32_t>{5, 2, 0, 0, 1}));
  EXPECT_TRUE(m_store.AdjustCheckedOutCount(4, 9, 7)) << "another mode changes nothing, yet writes";
  EXPECT_EQ(Values(&CCoreDBAccumulationRecord::checkedOutCount), (std::vector<int32_t>{5, 2, 0, 0, 1}));
  EXPECT_FALSE(m_store.AdjustCheckedOutCount(kNoneId, 1, kAccumulationAdd));
  EXPECT_FALSE(m_store.AdjustProjectCount(99, 1, kAccumulationAdd));
}

TEST_F(AccumulationTest, TheMergeCounterCanSkipTheProjectsOwnRecord) {
  Build();
  // With the last argument true the walk starts at the parent: project 3 keeps its 4, while 2 goes
  // from 7 to 8 and 1 from 10 to 11.
  EXPECT_TRUE(m_store.AdjustMergeCounter(3, 1, kAccumulationAdd, true));
  EXPECT_EQ(Values(&CCoreDBAccumulationRecord::mergeCounter), (std::vector<int32_t>{11, 8, 4, 3, 1}));
  EXPECT_FALSE(m_store.AdjustMergeCounter(1, 1, kAccumulationAdd, true)) << "a root has nobody above to write";
  EXPECT_TRUE(m_store.AdjustMergeCounter(2, 1, kAccumulationAdd, false));
  EXPECT_EQ(Values(&CCoreDBAccumulationRecord::mergeCounter), (std::vector<int32_t>{12, 9, 4, 3, 1}));
}

TEST_F(AccumulationTest, ResultsStayWithinTheirRange) {
  Build();
  // 1 + 0x7FFFFFFF does not fit in 32 signed bits, so the sum has to stop at the largest value
  // instead of wrapping to a negative one.
  EXPECT_TRUE(m_store.AdjustFileCount(5, 0x7FFFFFFF, kAccumulationAdd));
  EXPECT_EQ(Values(&CCoreDBAccumulationRecord::fileCount)[4], 0x7FFFFFFF);
}

TEST_F(AccumulationTest, RaisesTheLatestChangeTimeOnlyWhileItIsLater) {
  Build();
  // The project's own time decides first: 250 is below its 300, so the call ends there, although
  // ancestors at 100 and 200 would have been raised.
  EXPECT_FALSE(m_store.RaiseLatestChangeTime(3, 250, false)) << "earlier than the project's own";
  EXPECT_EQ(Times(), (std::vector<QVFileTime>{100, 200, 300, 400, 500})) << "not even the earlier ancestors change";
  EXPECT_TRUE(m_store.RaiseLatestChangeTime(4, 450, true));
  EXPECT_EQ(Times(), (std::vector<QVFileTime>{450, 450, 450, 450, 500}));
  // Leaves project 2 earlier than its parent, so the next raise has to climb through uneven times.
  // Project 4 lies below project 3 and keeps its 450.
  ASSERT_TRUE(m_store.SetLatestChangeTime(2, 50));
  EXPECT_TRUE(m_store.RaiseLatestChangeTime(3, 460, false));
  EXPECT_EQ(Times(), (std::vector<QVFileTime>{460, 460, 460, 450, 500}));
  ASSERT_TRUE(m_store.SetLatestChangeTime(3, 10));
  EXPECT_EQ(Times(), (std::vector<QVFileTime>{460, 460, 10, 450, 500})) << "no ancestor is touched";
}

TEST_F(AccumulationTest, AParentChainThatRunsInACircleEnds) {
  // Fault caught: records naming each other as parents sent the adjustment round for ever.
  ASSERT_TRUE(m_store.Create());
  CCoreDBAccumulationRecord record;
  record.parentId = 2;
  ASSERT_TRUE(m_store.AddCounters(1, record));
  record.parentId = 1;
  ASSERT_TRUE(m_store.AddCounters(2, record));
  // Coming back at all is the main check here. The values are not compared, as the test does not
  // settle how often a record in the circle is counted.
  EXPECT_TRUE(m_store.AdjustProjectCount(1, 1, kAccumulationAdd));
  EXPECT_TRUE(m_store.RaiseLatestChangeTime(1, 5, false));
}

TEST_F(AccumulationTest, ARecordWhoseWriteFailsGetsNoIndexRecord) {
  // Fault caught: an index record added before its counters were written later pointed at another project's.
  Build();
  {
    CFileFaultScope faults;
    // The first write inside AddCounters fails. The scope ends before project 7 is added, so that
    // second add runs without a fault.
    faults.Fail(FileFaultKind::kWrite, 1);
    EXPECT_FALSE(m_store.AddCounters(6, CCoreDBAccumulationRecord()));
  }
  EXPECT_EQ(m_store.FindRecord(6), nullptr);
  CCoreDBAccumulationRecord record;
  record.projectCount = 66;
  ASSERT_TRUE(m_store.AddCounters(7, record));
  CCoreDBAccumulationRecord read;
  // Had project 6 kept an index record, it could now lead to the 66 that was written for project
  // 7.
  EXPECT_FALSE(m_store.ReadCounters(6, &read));
  ASSERT_TRUE(m_store.ReadCounters(7, &read));
  EXPECT_EQ(read.projectCount, 66);
}

TEST_F(AccumulationTest, ARecordCutAtAnyLengthCannotBeRead) {
  Build();
  const std::vector<uint8_t> good = m_folder.ReadFile(kData);
  // Project 5 was added last, so its record ends the data file and a cut inside it leaves the
  // other four whole. The position is taken once, before the first cut, and each round restores
  // the good bytes.
  const int64_t position = m_store.FindRecord(5)->dataReference;
  // The store keeps its files to itself while open: the cut is found by
  // the next open, as after a crash.
  for (int64_t length = 0; length < 32; ++length) {
    SCOPED_TRACE(length);
    m_store.Close();
    ASSERT_TRUE(m_folder.WriteFile(kData, good));
    ASSERT_TRUE(m_folder.Truncate(kData, static_cast<uint64_t>(position + length)));
    ASSERT_TRUE(m_store.Open());
    CCoreDBAccumulationRecord record;
    // Set beforehand so that the comparison below proves a failed read resets the caller's record
    // rather than leaving it as it was.
    record.projectCount = 9;
    EXPECT_FALSE(m_store.ReadCounters(5, &record));
    EXPECT_EQ(record, CCoreDBAccumulationRecord());
  }
}

TEST_F(AccumulationTest, CreateNeverEmptiesADataFileThatHoldsRecords) {
  Build();
  m_store.Close();
  const std::vector<uint8_t> data = m_folder.ReadFile(kData);
  // The call must refuse and leave the store closed, since starting afresh would lose the counters
  // of every project.
  EXPECT_FALSE(m_store.Create());
  EXPECT_EQ(m_folder.ReadFile(kData), data);
  EXPECT_FALSE(m_store.IsOpen());
}

TEST_F(AccumulationTest, CompactionKeepsTheLiveRecordsAndDropsTheDeletedOnes) {
  Build();
  EXPECT_FALSE(m_store.Compact(nullptr)) << "nothing deleted yet";
  ASSERT_TRUE(m_store.DeleteCounters(2));
  CCoreDBAccumulationRecord deleted;
  EXPECT_TRUE(m_store.ReadCounters(2, &deleted)) << "deleted records stay readable until compaction";
  ASSERT_TRUE(m_store.Compact(nullptr));
  EXPECT_EQ(m_folder.FileSize(kData), 4 * 32);
  EXPECT_EQ(m_store.FindRecord(2), nullptr);
  CCoreDBAccumulationRecord record;
  ASSERT_TRUE(m_store.ReadCounters(4, &record));
  EXPECT_EQ(record.parentId, 3);
  EXPECT_EQ(record.projectCount, 3);
  // Only the two store files may remain, so any working file made by the compaction has to be
  // gone.
  EXPECT_EQ(m_folder.ListNames(), (std::vector<std::string>{"AccumulationData.dat", "AccumulationIndex.dat"}));
}

// Fault loops over the compaction: a fresh store finds every record as
// before or only the live ones.
class AccumulationFaultTest : public AccumulationTest {
 protected:
  using Contents = std::map<int64_t, std::pair<int32_t, CCoreDBAccumulationRecord>>;

  // Projects without an index record are left out of the map, which lets one comparison cover both
  // which records exist and what they hold. The flag is copied before ReadCounters, so the index
  // pointer is not used after a further call into the store.
  Contents Collect() {
    Contents contents;
    for (int64_t id = 1; id <= 5; ++id) {
      const CCoreDBIndexRecord* indexRecord = m_store.FindRecord(id);
      CCoreDBAccumulationRecord record;
      if (indexRecord != nullptr) {
        const int32_t flag = indexRecord->deletedFlag;
        EXPECT_TRUE(m_store.ReadCounters(id, &record));
        contents[id] = {flag, record};
      }
    }
    return contents;
  }

  // Deletes one record from the middle and the last one, so compaction has both a gap to close and
  // a tail to drop. The state kept here still includes both, marked as deleted.
  void BuildWithDeleted() {
    Build();
    ASSERT_TRUE(m_store.DeleteCounters(2));
    ASSERT_TRUE(m_store.DeleteCounters(5));
    m_before = Collect();
  }

  void Check(const std::string& trace) {
    SCOPED_TRACE(trace);
    m_store.Close();
    ASSERT_TRUE(m_store.Open());
    const Contents found = Collect();
    Contents live = m_before;
    live.erase(2);
    live.erase(5);
    // A mixture is the failure looked for, such as one deleted record gone and the other present,
    // or counters found under the wrong project. Once Compact has returned true, only the live set
    // will do.
    EXPECT_TRUE(found == m_before || found == live);
    if (m_compacted) {
      EXPECT_EQ(found, live);
    }
    EXPECT_EQ(m_folder.ListNames(), (std::vector<std::string>{"AccumulationData.dat", "AccumulationIndex.dat"}));
  }

  Contents m_before;
  bool m_compacted = false;
};

TEST_F(AccumulationFaultTest, EachFailingWriteFlushOrRenameLeavesTheOldRecordsOrTheLiveOnes) {
  // Fault caught: an interrupted compaction left indexes pointing into a data file never swapped in.
  for (const FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
    for (const FileFaultPersistence persistence : {FileFaultPersistence::kOnce, FileFaultPersistence::kFromThenOn}) {
      const FileFaultLoopResult loop = RunFileFaultLoop(
          kind, persistence, [&] { BuildWithDeleted(); }, [&] { m_compacted = m_store.Compact(nullptr); },
          [&](const FileFaultRun& run) { Check(run.Describe()); });
      EXPECT_TRUE(loop.finished);
      // Shows that compaction performs at least one operation of this kind; with none, the loop
      // would pass without testing anything.
      EXPECT_GE(loop.faultedRuns, 1u) << FileFaultKindName(kind);
    }
  }
}

}  // namespace
