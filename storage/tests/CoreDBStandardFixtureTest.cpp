// The standard fixture database: built, it survives close and reopen and a
// compaction; the checker notices a changed record.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBMergeRecord.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TemporaryFolder.h"

namespace {

// Each test starts from a freshly built fixture database. The fixture object remembers the ids it
// gave out while building, and Check uses the same object to compare the database with what was
// built.
class CoreDBStandardFixtureTest : public ::testing::Test {
 public:
  // Closes the database while its folder still exists, since the members are destroyed after this
  // body has run.
  ~CoreDBStandardFixtureTest() override { m_database.CloseDatabase(); }

  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(m_fixture.Create(m_database, m_folder.GetPath(), &problem)) << problem;
  }

  // A failure here does not stop the test, so a test that checks before and after a step reports
  // both.
  void ExpectIntact() {
    std::string problem;
    EXPECT_TRUE(m_fixture.Check(m_database, &problem)) << problem;
  }

  // Uses fatal assertions, so callers wrap it in ASSERT_NO_FATAL_FAILURE. Otherwise they would go
  // on with a database that is not open.
  void Reopen() {
    ASSERT_TRUE(m_database.CloseDatabase());
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  }

  CCoreDBFileManager& Files() { return m_database.GetFileManager(); }

  // Declared before the database and therefore destroyed after it.
  CTemporaryFolder m_folder{"fixture"};
  CCoreDBDataManager m_database;
  CStandardFixtureDatabase m_fixture;
};

TEST_F(CoreDBStandardFixtureTest, ReadsBackWholeAfterCloseAndReopen) {
  ExpectIntact();
  ASSERT_NO_FATAL_FAILURE(Reopen());
  ExpectIntact();
  EXPECT_EQ(m_database.GetDatabaseName(), CCoreString(CStandardFixtureDatabase::kDatabaseName));
  // The id counter has to come back from the files too. If it fell behind, new records would get
  // ids already in use.
  EXPECT_EQ(m_database.GetNextEntityId(), m_fixture.GetNextEntityIdAfterBuild());
}

TEST_F(CoreDBStandardFixtureTest, CreatePutsBackTheProcessClock) {
  CPlatformManualClock mine(kFileTimeUnixEpoch);
  PlatformSetClock(&mine);
  CTemporaryFolder other("fixture-clock");
  CCoreDBDataManager database;
  CStandardFixtureDatabase fixture;
  std::string problem;
  // Not fatal on purpose: an early return would skip the reset below and leave the process
  // pointing at a clock that no longer exists.
  EXPECT_TRUE(fixture.Create(database, other.GetPath(), &problem)) << problem;
  // Compares addresses, so a different clock showing the same time would not pass.
  EXPECT_EQ(&PlatformGetClock(), &mine);
  PlatformSetClock(nullptr);
  database.CloseDatabase();
}

TEST_F(CoreDBStandardFixtureTest, CompactionKeepsEveryRecord) {
  // Something deleted, so that the compaction has work to do.
  CPlatformManualClock clock(CStandardFixtureDatabase::kStartTime + 1000 * kFileTimeTicksPerDay);
  // A thousand days after the fixture's start time, so the short-lived label gets a late time of
  // its own.
  PlatformSetClock(&clock);
  const int64_t gamma = m_fixture.GetProjectId(CStandardFixtureDatabase::kGamma);
  const int64_t doomed =
      m_database.CreateLabel(gamma, "Short-lived", "deleted again", 0, 1, clock.GetSystemFileTime(), 1);
  ASSERT_NE(doomed, kNoneId);
  ASSERT_TRUE(m_database.DeleteLabel(gamma, doomed));
  // The ground for the test: without a deleted record the compaction would have nothing to remove.
  ASSERT_GT(Files().CountDeletedRecords(), 0);

  EXPECT_TRUE(m_database.CompactDatabase());
  PlatformSetClock(nullptr);
  EXPECT_EQ(Files().CountDeletedRecords(), 0);
  // Checked once on the database still open and again after the reopen, as either the records in
  // memory or those in the files could be wrong alone.
  ExpectIntact();
  ASSERT_NO_FATAL_FAILURE(Reopen());
  ExpectIntact();
}

// The checker is what the crash and compaction tests lean on: each change
// to one record must fail it.
TEST_F(CoreDBStandardFixtureTest, CheckNoticesAChangedRecord) {
  using Change = std::function<bool(CoreDBStandardFixtureTest&)>;
  const struct {
    const char* what;
    const char* named;  // in the problem Check gives
    Change change;
  } cases[] = {
      {"project renamed", "project Beta",
       [](CoreDBStandardFixtureTest& t) {
         return t.m_database.RenameProject(t.m_fixture.GetProjectId(CStandardFixtureDatabase::kBeta), "Beta2", 1);
       }},
      {"version comment", "main.cpp (",
       [](CoreDBStandardFixtureTest& t) {
         return t.m_database.SetFileVersionComment(t.m_fixture.GetFiles()[1].versions[1].id, "changed");
       }},
      {"file description", "file notes.txt",
       [](CoreDBStandardFixtureTest& t) {
         return t.m_database.EditFileDescription(t.m_fixture.GetFiles()[2].id, "other");
       }},
      {"label texts", "label Release 1.0",
       [](CoreDBStandardFixtureTest& t) { return t.m_database.EditLabel(t.m_fixture.GetLabelId(), "Other", "x"); }},
      {"file counter", "counters of Gamma",
       [](CoreDBStandardFixtureTest& t) {
         // Raises the count without adding a file, so the counter alone disagrees with the
         // project.
         return t.Files().AdjustFileCount(t.m_fixture.GetProjectId(CStandardFixtureDatabase::kGamma), 1,
                                          kAccumulationAdd);
       }},
      {"branch record", "branch record",
       [](CoreDBStandardFixtureTest& t) {
         CCoreDBBranchRecord record;
         // Read, alter one field, write back. The comma expression runs only if the read
         // succeeded, so a record that was not filled is never written.
         return t.Files().ReadBranchRecord(t.m_fixture.GetBranchBranchRecordId(), &record) &&
                (record.branchKind = 2, t.Files().WriteBranchRecord(t.m_fixture.GetBranchBranchRecordId(), record));
       }},
      {"change set renamed", "change set",
       [](CoreDBStandardFixtureTest& t) {
         return t.Files().GetChangeSetStore()->UpdateChangeSet(t.m_fixture.GetChangeSetId(), "Renamed", "x");
       }},
      {"activity rewritten", "activity",
       [](CoreDBStandardFixtureTest& t) {
         CCoreDBChangeSetActivityRecord record;
         CCoreDBChangeSetDataManager* store = t.Files().GetChangeSetStore();
         return store->ReadActivity(&record, t.m_fixture.GetActivityIds().back()) &&
                (record.activityKind = kActivityKindFileRenamed, store->WriteActivity(record));
       }},
      {"merge back in progress", "merge record of project",
       [](CoreDBStandardFixtureTest& t) {
         // Takes the latest merge record together with its id, because the id is needed to write
         // the altered record to the same place.
         const int64_t zeta = t.m_fixture.GetProjectId(CStandardFixtureDatabase::kZeta);
         CCoreDBMergeRecord record;
         int64_t id = kNoneId;
         return t.m_database.GetLatestMergeRecord(zeta, &record, &id) &&
                (record.state = 1, t.Files().WriteMergeRecord(id, record));
       }},
      {"tree merge's relation removed", "unbased relation of merged.txt",
       [](CoreDBStandardFixtureTest& t) {
         return t.Files().DeleteUnbasedRelationsOf(t.m_fixture.GetTreeMergeTargetFileId());
       }},
      {"deleted project restored", "deleted project Iota",
       [](CoreDBStandardFixtureTest& t) {
         // The fixture holds one project that must stay deleted, so coming back to life counts as
         // a change just as a loss does.
         return t.Files().RestoreProjectAndAncestors(t.m_fixture.GetDeletedProjectId());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The database is closed before its folder is emptied, and the fixture is replaced so that no
    // id of the last build lingers. The first pass thus throws away what SetUp built.
    m_database.CloseDatabase();
    m_folder.Empty();
    m_fixture = CStandardFixtureDatabase();
    std::string problem;
    ASSERT_TRUE(m_fixture.Create(m_database, m_folder.GetPath(), &problem)) << problem;
    ASSERT_TRUE(c.change(*this));
    EXPECT_FALSE(m_fixture.Check(m_database, &problem));
    // Failing is not enough: the problem must name the changed thing, or a check that always
    // failed would pass this test.
    EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
  }
}

}  // namespace
