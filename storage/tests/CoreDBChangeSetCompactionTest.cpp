/*
 * Checks that compacting a change-set store keeps the live records and drops the deleted ones, and
 * that a failed write, flush or rename on the way leaves either the whole old store or the
 * compacted one. Build makes the store once and saves its files, contents and owner values in the
 * fixture. Restore puts them back before a run, Compact does the work, and Reopened reads the
 * result through a new open. Build has to run first, since Restore and the comparisons depend on
 * what it saved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChangeSetTestSupport.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "support/FileFaultInjection.h"

namespace {

// A change-set store with live and deleted records of every kind, closed;
// its files are kept so that every run starts from the same bytes.
class ChangeSetCompactionTest : public CChangeSetStoreFixture {
 protected:
  void Build() {
    Create();
    const int64_t kept = AddCategory("Kept");
    const int64_t gone = AddCategory("Gone");
    AddCategory("Gone too", gone);
    const int64_t a = AddChangeSet(kept, "A");
    const int64_t b = AddChangeSet(kept, "B");
    const int64_t c = AddChangeSet(gone, "C");
    ASSERT_TRUE(m_store->AddAssociation(a, b));
    ASSERT_TRUE(m_store->AddAssociation(a, c));
    const int64_t group = AddActivity(a, kActivityKindProjectCheckIn, 10, "group");
    AddActivity(group, kActivityKindFileCheckIn, 11, "nested", 1);
    AddActivity(group, kActivityKindFileCheckIn, 12, "removed", 1);
    AddActivity(b, kActivityKindFileAdded, 13, "b's");
    AddActivity(c, kActivityKindFileAdded, 14, "c's");
    ASSERT_TRUE(m_store->DeleteCategory(gone));
    ASSERT_TRUE(m_store->RemoveActivitiesOfEntity(12));
    ASSERT_TRUE(m_store->HasDeletedRecords());
    // Collected while the deleted records are still in the store, so m_old differs from its live
    // part.
    m_old = CollectChangeSetContents(*m_store);
    m_values = m_owner.values;
    Detach();
    for (const std::string& name : m_folder.ListNames()) {
      m_files[name] = m_folder.ReadFile(name);
    }
  }

  void Restore() {
    Detach();
    // A run that failed may leave extra files behind, which must not reach the next run.
    m_folder.Empty();
    for (const auto& [name, bytes] : m_files) {
      ASSERT_TRUE(m_folder.WriteFile(name, bytes));
    }
    // The owner's values are not among the saved files, so they are put back separately, before
    // the store is attached again.
    m_owner.values = m_values;
    Attach();
  }

  // What the maintenance request does with the store.
  void Compact() {
    // The result is not checked, because failing is a legal outcome under an injected fault. The
    // contents after a reopen decide.
    m_store->CompactDataFile(nullptr, CoreDBCompactionStart::kReopen);
    m_store->CloseAll();
  }

  // Opens the folder as a restart would and gives what the store holds.
  ChangeSetContents Reopened() {
    Attach();
    EXPECT_TRUE(m_store->Open());
    ChangeSetContents contents = CollectChangeSetContents(*m_store);
    Detach();
    return contents;
  }

  std::map<std::string, std::vector<uint8_t>> m_files;
  ChangeSetContents m_old;
  TestDatabaseValues m_values;
};

TEST_F(ChangeSetCompactionTest, CompactionKeepsExactlyTheLiveRecords) {
  Build();
  Restore();
  const int64_t sizeBefore = m_folder.FileSize(kChangeSetData);
  ASSERT_TRUE(m_store->CompactDataFile(nullptr, CoreDBCompactionStart::kReopen));
  EXPECT_FALSE(m_store->HasDeletedRecords());
  m_store->CloseAll();
  const ChangeSetContents compacted = Reopened();
  EXPECT_EQ(compacted, LiveContentsOf(m_old));
  EXPECT_LT(m_folder.FileSize(kChangeSetData), sizeBefore);
  EXPECT_FALSE(m_folder.FileExists("ChangeSetData_Temp.dat"));

  Attach();
  ASSERT_TRUE(m_store->Open());
  EXPECT_FALSE(m_store->CompactDataFile(nullptr, CoreDBCompactionStart::kReopen)) << "nothing deleted";
}

TEST_F(ChangeSetCompactionTest, AFaultAnywhereLeavesAllOldRecordsOrOnlyTheLiveOnes) {
  Build();
  const ChangeSetContents live = LiveContentsOf(m_old);
  // If both were equal, isOld and isNew would hold together and the loop could not tell one
  // outcome from the other.
  ASSERT_NE(live, m_old);
  for (const FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
    for (const FileFaultPersistence persistence : {FileFaultPersistence::kOnce, FileFaultPersistence::kFromThenOn}) {
      uint32_t newRuns = 0;
      const FileFaultLoopResult result = RunFileFaultLoop(
          kind, persistence, [&] { Restore(); }, [&] { Compact(); },
          [&](const FileFaultRun& run) {
            SCOPED_TRACE(run.Describe());
            const ChangeSetContents contents = Reopened();
            const bool isOld = contents == m_old;
            const bool isNew = contents == live;
            EXPECT_TRUE(isOld || isNew);
            if (isNew) {
              ++newRuns;
            }
            if (!run.hit) {
              EXPECT_TRUE(isNew) << "a run without a fault compacts";
            }
          });
      SCOPED_TRACE(FileFaultKindName(kind));
      EXPECT_TRUE(result.finished);
      EXPECT_GT(result.faultedRuns, 0u);
      // At least one run must end compacted, or the test would pass with a compaction that never
      // takes effect.
      EXPECT_GT(newRuns, 0u);
    }
  }
}

}  // namespace
