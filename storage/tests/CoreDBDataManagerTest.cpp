/*
 * Tests the life cycle of the storage facade: creating, opening, reopening, flushing and closing a
 * database folder, along with the header values, id counter and activity context it keeps. The
 * fixture owns one temporary folder and one facade, which starts closed, so a test that needs a
 * database creates it first. Persistence is checked by closing and opening again, through a second
 * facade or by reading the files' bytes. Injected disk faults check that a failed create or reopen
 * leaves a state from which the next attempt succeeds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBLabelRecord.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr const char* kRepository = "HierarchyData.dat";

// A facade over a temporary folder, with verbs to make, reopen and fill
// its database.
class DataManagerTest : public ::testing::Test {
 protected:
  // The result is ignored because closing returns false when a test has already closed the
  // database or never opened one.
  void TearDown() override { m_database.CloseDatabase(); }

  CCoreString Folder() const { return m_folder.GetPathString(); }

  bool Create(const char* name = "Main", const char* description = "The main database") {
    return m_database.CreateDatabase(Folder(), CCoreString(name), CCoreString(description));
  }

  // Gives kNoneId when the add fails, which the test of the id counter's limit relies on.
  int64_t AddLabel() {
    CCoreDBLabelRecord label;
    return m_database.GetFileManager().AddLabelRecord(&label, 1) ? label.id : kNoneId;
  }

  // Only marks the index entry as deleted. The entry goes on counting towards the deleted
  // percentage until the database is compacted.
  bool DeleteLabel(int64_t id) { return m_database.GetFileManager().GetLabelIndex()->MarkDeleted(id); }

  // Every file of the folder with its bytes.
  std::map<std::string, std::vector<uint8_t>> Snapshot() const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& name : m_folder.ListNames()) {
      // FileData is the folder for version data, not a file whose bytes could be read, so it is
      // left out.
      if (name != "FileData") {
        files[name] = m_folder.ReadFile(name);
      }
    }
    return files;
  }

  // Declared before the facade because members are destroyed in reverse order: the facade goes
  // first, while its folder still exists.
  CTemporaryFolder m_folder{"datamanager"};
  CCoreDBDataManager m_database;
};

TEST_F(DataManagerTest, ANewFacadeIsClosedWithNoDatabase) {
  EXPECT_FALSE(m_database.IsOpen());
  EXPECT_EQ(m_database.GetDatabaseId(), kNoneId);
  EXPECT_EQ(m_database.GetNextEntityId(), 0);
  EXPECT_TRUE(m_database.GetRepositoryFilePath().IsEmpty());
  EXPECT_TRUE(m_database.GetVersionDataFolderPath().IsEmpty());
  EXPECT_EQ(m_database.GetDeletedRecordPercentage(), 0);
  // With nothing open, these three report false, so a caller can tell that no work was done.
  EXPECT_FALSE(m_database.CloseDatabase());
  EXPECT_FALSE(m_database.ReopenDatabase());
  EXPECT_FALSE(m_database.FlushDatabase());
}

TEST_F(DataManagerTest, CreateOpensTheDatabaseInTheFolderWithASeparatorAdded) {
  // The path has no trailing separator. The expected paths show one being added: a folder ending
  // in "/db" gives "/db/HierarchyData.dat" and "/db/FileData/".
  std::string folder = m_folder.PathOf("db");
  ASSERT_TRUE(m_database.CreateDatabase(CCoreString(folder.c_str()), CCoreString("Main"), CCoreString("")));
  EXPECT_TRUE(m_database.IsOpen());
  EXPECT_EQ(std::string(m_database.GetRepositoryFilePath().GetBuffer()), folder + "/" + kRepository);
  EXPECT_EQ(std::string(m_database.GetVersionDataFolderPath().GetBuffer()), folder + "/FileData/");
  EXPECT_TRUE(m_folder.FileExists(std::string("db/") + kRepository));
  EXPECT_NE(m_database.GetDatabaseId(), kNoneId);
}

TEST_F(DataManagerTest, ASecondCreateInTheSameFolderFailsAndChangesNothing) {
  ASSERT_TRUE(Create());
  AddLabel();
  const int64_t id = m_database.GetDatabaseId();
  ASSERT_TRUE(m_database.CloseDatabase());
  // Taken after the close, so everything the first database had to write is on disk and any later
  // difference comes from the refused create.
  const auto before = Snapshot();
  EXPECT_FALSE(Create("Other", "Another database"));
  EXPECT_FALSE(m_database.IsOpen());
  EXPECT_EQ(Snapshot(), before);
  // A refused create must also leave the facade's own memory alone: the id and published name are
  // still those of the database closed before it.
  EXPECT_EQ(m_database.GetDatabaseId(), id);
  EXPECT_STREQ(m_database.GetPublishedName().GetBuffer(), "Main");
}

TEST_F(DataManagerTest, ACreateWhileOpenClosesTheOpenDatabaseFirst) {
  ASSERT_TRUE(Create());
  CTemporaryFolder other{"datamanager-other"};
  ASSERT_TRUE(m_database.CreateDatabase(other.GetPathString(), CCoreString("Second"), CCoreString("")));
  EXPECT_STREQ(m_database.GetDatabaseName().GetBuffer(), "Second");
  // The second folder is removed when this test body ends, so the facade moves back to the first
  // folder before then. Reading "Main" there shows that the implicit close left the first database
  // complete.
  ASSERT_TRUE(m_database.CloseDatabase());
  ASSERT_TRUE(m_database.OpenDatabase(Folder()));
  EXPECT_STREQ(m_database.GetDatabaseName().GetBuffer(), "Main");
}

// Regression: a create that failed part way left the change-set file
// behind, and every later create in the folder was refused.
TEST_F(DataManagerTest, ACreateThatFailsOnTheDiskLeavesTheFolderOpenToTheNextCreate) {
  // Covers both a single failed write, after which clean-up can still write, and a disk on which
  // every write fails from some point on.
  for (FileFaultPersistence persistence : {FileFaultPersistence::kOnce, FileFaultPersistence::kFromThenOn}) {
    bool created = false;
    const FileFaultLoopResult result = RunFileFaultLoop(
        FileFaultKind::kWrite, persistence,
        [&] {
          // Each run starts from an empty folder. The close comes first so that no file of the
          // previous run is still in use, and its result does not matter.
          m_database.CloseDatabase();
          m_folder.Empty();
        },
        [&] { created = Create(); },
        [&](const FileFaultRun& run) {
          SCOPED_TRACE(run.Describe());
          // The create may succeed in spite of the faults set for a run. Only a failed one is
          // repeated, in the same folder and without emptying it, so leftovers would make the
          // second attempt fail.
          if (!created) {
            EXPECT_FALSE(m_database.IsOpen());
            ASSERT_TRUE(Create()) << "nothing of the failed create is in the way";
          }
          ASSERT_TRUE(m_database.CloseDatabase());
          ASSERT_TRUE(m_database.OpenDatabase(Folder()));
          EXPECT_STREQ(m_database.GetDatabaseName().GetBuffer(), "Main");
        });
    EXPECT_TRUE(result.finished);
    // Without this, a loop that never injected a fault would pass with nothing tested.
    EXPECT_GT(result.faultedRuns, 0u);
  }
}

TEST_F(DataManagerTest, AnEmptyNameFailsBeforeAnyFolderIsMade) {
  const std::string folder = m_folder.PathOf("never");
  EXPECT_FALSE(m_database.CreateDatabase(CCoreString(folder.c_str()), CCoreString(""), CCoreString("d")));
  EXPECT_FALSE(m_database.IsOpen());
  // The folder listing stays empty, so the name is checked before anything is made on disk.
  EXPECT_TRUE(m_folder.ListNames().empty());
  EXPECT_FALSE(m_database.CreateDatabase(CCoreString(""), CCoreString("Main"), CCoreString("d")));
}

TEST_F(DataManagerTest, OpenAfterCloseReadsEveryHeaderValueBack) {
  ASSERT_TRUE(Create("Main", "Described"));
  AddLabel();
  ASSERT_TRUE(m_database.GetFileManager().AddToDatabaseTotals(1234, 567));
  // These values are copied before the close because closing resets part of the state, as the zero
  // counter and size total below show.
  const int64_t id = m_database.GetDatabaseId();
  const QVFileTime created = m_database.GetCreationTime();
  const int64_t next = m_database.GetNextEntityId();
  ASSERT_TRUE(m_database.CloseDatabase());
  EXPECT_EQ(m_database.GetNextEntityId(), 0);
  EXPECT_EQ(m_database.GetFirstSizeTotal(), 0u);

  // A separate facade shares no memory with the first, so each value it reports must have come
  // from the files.
  CCoreDBDataManager reader;
  ASSERT_TRUE(reader.OpenDatabase(Folder()));
  EXPECT_STREQ(reader.GetDatabaseName().GetBuffer(), "Main");
  EXPECT_STREQ(reader.GetDatabaseDescription().GetBuffer(), "Described");
  EXPECT_STREQ(reader.GetPublishedName().GetBuffer(), "Main");
  EXPECT_STREQ(reader.GetPublishedDescription().GetBuffer(), "Described");
  EXPECT_EQ(reader.GetDatabaseId(), id);
  EXPECT_EQ(reader.GetCreationTime(), created);
  EXPECT_EQ(reader.GetNextEntityId(), next);
  EXPECT_EQ(reader.GetFirstSizeTotal(), 1234u);
  EXPECT_EQ(reader.GetSecondSizeTotal(), 567u);
  EXPECT_EQ(reader.GetStoredMajorVersion(), 1);
  EXPECT_EQ(reader.GetStoredMinorVersion(), 6);
  EXPECT_FALSE(reader.WasConvertedOnOpen());
  EXPECT_EQ(reader.GetFileManager().CountLabels(), 1);
  EXPECT_TRUE(reader.CloseDatabase());
}

TEST_F(DataManagerTest, OpeningAFolderWithoutADatabaseFailsAndLeavesItClosed) {
  EXPECT_FALSE(m_database.OpenDatabase(Folder()));
  EXPECT_FALSE(m_database.IsOpen());
  // A failed open must not leave the path of the folder it tried, or the facade would point at a
  // database that is not there.
  EXPECT_TRUE(m_database.GetRepositoryFilePath().IsEmpty());
  EXPECT_FALSE(m_database.OpenDatabase(CCoreString("")));
}

TEST_F(DataManagerTest, ReopenKeepsTheDatabaseAndItsCounter) {
  ASSERT_TRUE(Create());
  const int64_t label = AddLabel();
  const int64_t next = m_database.GetNextEntityId();
  ASSERT_TRUE(m_database.ReopenDatabase());
  EXPECT_TRUE(m_database.IsOpen());
  EXPECT_EQ(m_database.GetNextEntityId(), next);
  EXPECT_NE(m_database.GetFileManager().GetLabelIndex()->FindRecord(label), nullptr);
  // The counter carries on after the reopen, so a new label gets a higher id and cannot collide
  // with the stored one.
  EXPECT_GT(AddLabel(), label);
}

// Regression: a reopen whose close could not write answered true, and the
// new name it was to write was gone.
TEST_F(DataManagerTest, AReopenWhoseCloseCannotWriteIsFalseAndOpensTheDisksState) {
  ASSERT_TRUE(Create("Before", "kept"));
  // The new name is held in memory only until a close or flush writes it, which is what the faults
  // below prevent.
  m_database.SetDatabaseName(CCoreString("After"));
  {
    // The faults end with this scope, so the second reopen can write again. Writes, flushes and
    // renames all fail from the first one on, which leaves the close no way to save the header.
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kWrite, 1, FileFaultPersistence::kFromThenOn);
    faults.Fail(FileFaultKind::kFlush, 1, FileFaultPersistence::kFromThenOn);
    faults.Fail(FileFaultKind::kRename, 1, FileFaultPersistence::kFromThenOn);
    EXPECT_FALSE(m_database.ReopenDatabase());
  }
  // False here does not mean closed: the facade is open again on what the disk holds, so the
  // unsaved name is gone and has to be set once more.
  EXPECT_TRUE(m_database.IsOpen());
  EXPECT_STREQ(m_database.GetDatabaseName().GetBuffer(), "Before");
  m_database.SetDatabaseName(CCoreString("After"));
  ASSERT_TRUE(m_database.ReopenDatabase());
  EXPECT_STREQ(m_database.GetDatabaseName().GetBuffer(), "After");
}

TEST_F(DataManagerTest, AtTheEndOfItsRangeTheIdCounterHandsOutNoIdAndStaysReadable) {
  // Regression: taking an id at the int64 limit overflowed the counter.
  ASSERT_TRUE(Create());
  m_database.SetNextEntityId(kCoreDBMaxNextEntityId);
  // At the limit no id can be handed out without moving the counter past its range, so the add
  // fails and the counter stays where it is.
  EXPECT_EQ(AddLabel(), kNoneId);
  EXPECT_FALSE(m_database.AdvanceNextEntityId());
  EXPECT_EQ(m_database.GetNextEntityId(), kCoreDBMaxNextEntityId);
  // The limit itself is a legal stored value, so a database that has used up its ids can still be
  // opened and read.
  ASSERT_TRUE(m_database.ReopenDatabase());
  EXPECT_EQ(m_database.GetNextEntityId(), kCoreDBMaxNextEntityId);
}

TEST_F(DataManagerTest, CloseTwiceIsFalseTheSecondTimeAndKeepsWhatTheServerReports) {
  ASSERT_TRUE(Create("Published", "Shown"));
  const int64_t id = m_database.GetDatabaseId();
  EXPECT_TRUE(m_database.CloseDatabase());
  EXPECT_FALSE(m_database.CloseDatabase());
  EXPECT_FALSE(m_database.IsOpen());
  // The published name, description and id outlive the close, while the database name is cleared,
  // so the two names are separate state and not two views of one value.
  EXPECT_STREQ(m_database.GetPublishedName().GetBuffer(), "Published");
  EXPECT_STREQ(m_database.GetPublishedDescription().GetBuffer(), "Shown");
  EXPECT_EQ(m_database.GetDatabaseId(), id);
  EXPECT_TRUE(m_database.GetDatabaseName().IsEmpty());
}

TEST_F(DataManagerTest, FlushWritesTheHeadersSoAnotherReaderSeesThem) {
  ASSERT_TRUE(Create());
  AddLabel();
  ASSERT_TRUE(m_database.FlushDatabase());
  // The label index counts its record once flushed.
  const std::vector<uint8_t> index = m_folder.ReadFile(CLabelIndexFileManager::kFileName);
  ASSERT_GE(index.size(), 56u);
  EXPECT_EQ(index[48], 1);
}

TEST_F(DataManagerTest, TheDeletedRecordPercentageIsTruncated) {
  ASSERT_TRUE(Create());
  EXPECT_EQ(m_database.GetDeletedRecordPercentage(), 0);
  // Elements of a braced list are evaluated from left to right, so the labels are added in array
  // order.
  const int64_t labels[] = {AddLabel(), AddLabel(), AddLabel()};
  struct Case {
    int64_t deleteNow;
    int32_t expected;
  };
  // The deletions add up from case to case. One of three is 33.3 percent and gives 33; two of
  // three is 66.7 and gives 66, where rounding would give 67.
  const Case cases[] = {{kNoneId, 0}, {labels[0], 33}, {labels[1], 66}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.deleteNow != kNoneId) {
      ASSERT_TRUE(DeleteLabel(c.deleteNow));
    }
    EXPECT_EQ(m_database.GetDeletedRecordPercentage(), c.expected);
  }
  ASSERT_TRUE(m_database.CompactDatabase());
  EXPECT_EQ(m_database.GetDeletedRecordPercentage(), 0);
}

TEST_F(DataManagerTest, TheActivityContextIsSetPerTransactionAndCleared) {
  // The user has to be set first, because setting it clears the change set and activity, as the
  // second half of the test shows.
  m_database.SetRequestingUser(7);
  m_database.SetSelectedChangeSet(70);
  m_database.SetCurrentActivity(700);
  EXPECT_TRUE(m_database.IsRequestingUser(7));
  EXPECT_FALSE(m_database.IsRequestingUser(8));
  EXPECT_TRUE(m_database.HasSelectedChangeSet());
  CCoreDBFileManager& files = m_database.GetFileManager();
  EXPECT_EQ(files.GetRequestingUserId(), 7);
  EXPECT_EQ(files.GetSelectedChangeSetId(), 70);
  EXPECT_EQ(files.GetCurrentActivityId(), 700);
  // Set through the file manager and read through the facade: both work on the same context, so a
  // change on either side is seen by the other.
  ASSERT_TRUE(files.SetCurrentActivityId(701));
  EXPECT_EQ(m_database.GetCurrentActivity(), 701);

  m_database.SetRequestingUser(8);
  EXPECT_EQ(m_database.GetSelectedChangeSet(), kNoneId) << "a new user starts without a change set";
  EXPECT_EQ(m_database.GetCurrentActivity(), kNoneId);
  EXPECT_FALSE(m_database.HasSelectedChangeSet());

  m_database.ClearActivityContext();
  EXPECT_EQ(m_database.GetRequestingUser(), kNoneId);
  EXPECT_FALSE(m_database.IsRequestingUser(8));
  // A file manager built without a facade has no context to ask, so it has to answer with none.
  CCoreDBFileManager orphan;
  EXPECT_FALSE(orphan.HasSelectedChangeSet());
  EXPECT_EQ(orphan.GetRequestingUserId(), kNoneId);
}

// Regression: the id was the bare time, so databases made within one tick
// shared it.
TEST_F(DataManagerTest, NewDatabaseIdsDifferAndAreNeverNone) {
  CCoreDBDataManager other;
  // A tight loop makes many ids within a single clock tick, where an id taken from the time alone
  // would repeat. Each id is compared with the one directly before it.
  for (int i = 0; i < 100; ++i) {
    const int64_t previous = m_database.GetDatabaseId();
    const int64_t id = m_database.AssignNewDatabaseId();
    EXPECT_NE(id, kNoneId);
    EXPECT_GT(id, 0);
    EXPECT_NE(id, previous);
    EXPECT_EQ(m_database.GetDatabaseId(), id);
  }
}

TEST_F(DataManagerTest, TheFileManagerReachesItsFacade) {
  EXPECT_EQ(m_database.GetFileManager().GetDatabase(), &m_database);
  EXPECT_EQ(m_database.GetFileManager().GetFacade(), &m_database);
  // With null as the first argument the call is expected to report false.
  EXPECT_FALSE(m_database.GetFileManager().NotifyProjectCopied(nullptr, 1, 2));
}

}  // namespace
