/*
 * Checks how the merge controller keeps its index of merges and cleans up the folder in which the
 * control files lie. Tests write control files and an index through separate objects, then let the
 * fixture's controller load the index, which may drop records and delete files. Whether a record
 * stays depends on its control file and, when online, on what the data double answers about its
 * database. Files of others lie in the same folder throughout and have to survive each load.
 */
#include "client/engines/MergeController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineDataDouble.h"
#include "client/engines/MergeControlFile.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

// The two merge ids share their upper half and differ only in the lower one; both halves are
// non-zero, so a cut id would show in the index bytes.
constexpr int64_t kMergeA = 0x0000000200000003;
constexpr int64_t kMergeB = 0x0000000200000004;
constexpr int64_t kProject = 10;

// Pads the number to nine digits, 42 giving "Merge_000000042.dat". This is the one form that
// ParseControlFileName accepts.
std::string ControlName(int32_t number) {
  char name[32];
  std::snprintf(name, sizeof(name), "Merge_%09d.dat", static_cast<int>(number));
  return name;
}

// The merge-data folder with its index and control files, and files of
// others beside them that the clean-up must never touch.
class MergeControllerTest : public testing::Test {
 protected:
  MergeControllerTest() {
    // The body runs after m_controller has been constructed, so the controller has to ask m_data
    // for the folder when it needs it, not when it is made.
    m_data.m_mergeDataFolder = m_folder.GetPath().c_str();
    m_data.m_knownDatabases = {1, 2, 3};
    m_data.AddProject(kProject, -1, "Project");
    m_stage.WriteFile("keep", {1});
    // The writing is in a void helper because ASSERT macros return from the function, which a
    // constructor does not allow.
    WriteStrangers();
  }

  // A valid control file of that number.
  void WriteControlFile(int32_t number, const CCoreString& staging = "/srv/Stage", bool staged = false) {
    // The staging folder and the staged flag are parameters because the clean-up decides by the
    // two together; the ids are the same in each file.
    CMergeControlFile file;
    file.SetFilePath(m_folder.PathOf(ControlName(number)).c_str());
    file.SetNumber(number);
    ASSERT_TRUE(file.AddStagingFolder(staging));
    ASSERT_TRUE(file.AddContentStaged(staged));
    ASSERT_TRUE(file.AddDatabase(1));
    ASSERT_TRUE(file.AddSourceProject(kProject));
    ASSERT_TRUE(file.AddTargetProject(20));
    ASSERT_TRUE(file.Save());
  }

  // Puts down four files that each miss a condition for deletion: two have other names, number 8
  // has the right name but no magic, and "Merge_7.dat" has valid contents but too few digits in
  // its name.
  void WriteStrangers() {
    const std::vector<uint8_t> someBytes(80, 0x5A);
    ASSERT_TRUE(m_folder.WriteFile("CacheDataFile_0000001.dat", someBytes));
    ASSERT_TRUE(m_folder.WriteFile("notes.dat", someBytes));
    ASSERT_TRUE(m_folder.WriteFile(ControlName(8), someBytes));  // no magic
    ASSERT_NO_FATAL_FAILURE(WriteControlFile(7));
    // The valid contents are borrowed from a real control file, which is then removed: left in
    // place, number 7 would be an orphan in each test.
    std::vector<uint8_t> control = m_folder.ReadFile(ControlName(7));
    ASSERT_TRUE(m_folder.WriteFile("Merge_7.dat", control));
    ASSERT_TRUE(m_folder.RemoveFile(ControlName(7)));
  }

  void ExpectStrangersStay() const {
    for (const char* name : {"CacheDataFile_0000001.dat", "notes.dat", "Merge_7.dat", "Merge_000000008.dat"}) {
      EXPECT_TRUE(m_folder.FileExists(name)) << name;
    }
  }

  void SaveRecords(const std::vector<std::pair<int64_t, int32_t>>& records, int64_t databaseId = 1) {
    // A fresh controller writes the index, so it holds exactly the given records and m_controller
    // knows nothing of them until it loads.
    CMergeController writer(&m_data);
    for (const auto& [mergeId, number] : records) ASSERT_TRUE(writer.AddRecord(databaseId, kProject, mergeId, number));
    ASSERT_TRUE(writer.SaveIndex());
  }

  CTemporaryFolder m_folder{"merge-index"};
  CTemporaryFolder m_stage{"merge-stage"};
  // Has to stay before m_controller, which is given its address and must not outlive it.
  CEngineDataDouble m_data;
  CMergeController m_controller{&m_data};
};

TEST_F(MergeControllerTest, TheIndexHasItsHeaderAndTwentyEightByteRecords) {
  ASSERT_TRUE(m_controller.AddRecord(1, kProject, kMergeA, 5));
  ASSERT_TRUE(m_controller.SaveIndex());
  const std::vector<uint8_t> bytes = m_folder.ReadFile("MergeDataControl.index");
  // A 44-byte header and one record of 28 bytes. In the record the merge id stands at 16, low half
  // first, and the file number at 24.
  ASSERT_EQ(bytes.size(), 44u + 28u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "Quindralvestone Merge Control Index");
  for (size_t i = 35; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[40], 1);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44 + 16, bytes.begin() + 44 + 24),
            (std::vector<uint8_t>{3, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(bytes[44 + 24], 5);
  EXPECT_EQ(m_controller.GetControlFilePath(m_controller.FindRecordByNumber(5)),
            CCoreString(m_folder.PathOf("Merge_000000005.dat").c_str()));
}

TEST_F(MergeControllerTest, ARecordWhoseControlFileIsGoneIsDropped) {
  // Offline no database can be asked, so the missing control file is the only reason left to drop
  // a record.
  m_data.m_online = false;
  ASSERT_NO_FATAL_FAILURE(WriteControlFile(1));
  ASSERT_NO_FATAL_FAILURE(SaveRecords({{kMergeA, 1}, {kMergeB, 2}}));
  EXPECT_TRUE(m_controller.LoadIndex());
  EXPECT_EQ(m_controller.GetFileNumber(kMergeA), 1);
  EXPECT_EQ(m_controller.GetFileNumber(kMergeB), -1);
  // Loading also writes the shortened index back: one record is left on disk, 72 bytes instead of
  // 100.
  EXPECT_EQ(m_folder.FileSize("MergeDataControl.index"), 44 + 28);
  EXPECT_TRUE(m_folder.FileExists(ControlName(1)));
  ExpectStrangersStay();
}

TEST_F(MergeControllerTest, RecordsStayUnlessTheirDatabaseCanBeAskedAndTheMergeIsOver) {
  struct Case {
    const char* name;
    bool online;
    int64_t databaseId;
    bool inProgress;
    bool stays;
  };
  const Case cases[] = {
      {"merge in progress", true, 2, true, true},
      {"merge over", true, 2, false, false},
      {"offline", false, 2, false, true},
      {"database blocked", true, 3, false, true},
      {"database unknown", true, 4, false, true},
      {"database not selectable", true, 5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_data.m_online = c.online;
    m_data.m_databaseId = 1;
    // Database 5 is known but cannot be selected, 3 is known but blocked, and 4 is missing from
    // the list. In all three cases the merge's state cannot be learned, so the record has to stay.
    m_data.m_knownDatabases = {1, 2, 3, 5};
    m_data.m_blockedDatabases = {3};
    m_data.m_unselectableDatabases = {5};
    // The data double lives through all cases, so the merge entered by one case has to go before
    // the next.
    m_data.m_mergesInProgress.clear();
    if (c.inProgress) m_data.m_mergesInProgress.insert({kProject, kMergeA});
    // Written anew for each case, since the case of a finished merge ends with the file deleted.
    ASSERT_NO_FATAL_FAILURE(WriteControlFile(1));
    ASSERT_NO_FATAL_FAILURE(SaveRecords({{kMergeA, 1}}, c.databaseId));
    EXPECT_TRUE(m_controller.LoadIndex());
    EXPECT_EQ(m_controller.GetFileNumber(kMergeA), c.stays ? 1 : -1);
    // A dropped merge's control file is an orphan from then on.
    EXPECT_EQ(m_folder.FileExists(ControlName(1)), c.stays);
    // The records belong to other databases than the selected one, so the check may have to
    // switch; afterwards the first selection must be back.
    EXPECT_EQ(m_data.m_databaseId, 1);
    ExpectStrangersStay();
  }
}

TEST_F(MergeControllerTest, TheCleanUpDeletesOrphansAndControlFilesOfAGoneStagingFolder) {
  m_data.m_online = false;
  const CCoreString present = m_stage.GetPath().c_str();
  // File 1 is staged and its folder exists. File 2 is staged but its folder is gone, so it is
  // deleted although it has a record. File 3 has no folder either but was not staged yet, so it
  // stays. File 7 has no record and is an orphan.
  ASSERT_NO_FATAL_FAILURE(WriteControlFile(1, present, true));
  ASSERT_NO_FATAL_FAILURE(WriteControlFile(2, "/nonexistent/stage", true));
  ASSERT_NO_FATAL_FAILURE(WriteControlFile(3, "/nonexistent/stage", false));
  ASSERT_NO_FATAL_FAILURE(WriteControlFile(7));
  ASSERT_NO_FATAL_FAILURE(SaveRecords({{kMergeA, 1}, {kMergeB, 2}, {kMergeB + 1, 3}}));
  EXPECT_TRUE(m_controller.LoadIndex());
  EXPECT_TRUE(m_folder.FileExists(ControlName(1)));
  EXPECT_FALSE(m_folder.FileExists(ControlName(2)));
  EXPECT_TRUE(m_folder.FileExists(ControlName(3)));
  EXPECT_FALSE(m_folder.FileExists(ControlName(7)));
  ExpectStrangersStay();
}

TEST_F(MergeControllerTest, UnknownMergesHaveNoNumberAndNoRecordToRemove) {
  ASSERT_TRUE(m_controller.AddRecord(1, kProject, kMergeA, 4));
  // An unknown merge gives -1, and removing it reports false, so a caller can tell that nothing
  // was removed.
  EXPECT_EQ(m_controller.GetFileNumber(kMergeB), -1);
  EXPECT_FALSE(m_controller.RemoveRecord(kMergeB));
  EXPECT_TRUE(m_controller.RemoveRecord(kMergeA));
  EXPECT_EQ(m_controller.GetFileNumber(kMergeA), -1);
  EXPECT_EQ(m_controller.FindRecordByNumber(4), nullptr);
}

// Regression: a missing or damaged index made the clean-up delete every
// "*.dat" file of the folder, unfinished merges and others' files alike.
TEST_F(MergeControllerTest, AnIndexThatCannotBeReadDeletesNothing) {
  m_data.m_online = false;
  ASSERT_NO_FATAL_FAILURE(WriteControlFile(1));
  // An orphan that a readable index would let the clean-up delete. Here it has to stay, because
  // without the index nobody can say which files are orphans.
  ASSERT_NO_FATAL_FAILURE(WriteControlFile(7));
  ASSERT_NO_FATAL_FAILURE(SaveRecords({{kMergeA, 1}}));
  const std::vector<uint8_t> good = m_folder.ReadFile("MergeDataControl.index");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;  // empty: no index file
  };
  std::vector<Case> cases = {{"missing", {}}};
  // The cuts fall inside the header, one byte before its end, right after it and one byte before
  // the end of the record. At 44 bytes the file is as long as a valid empty index, so the size
  // alone cannot tell the two apart.
  for (const size_t length : {size_t{1}, size_t{43}, size_t{44}, size_t{44 + 27}}) {
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))});
  }
  std::vector<uint8_t> foreign = good;
  // Turns the fourth letter of the magic from n to N, so the comparison has to respect case.
  foreign[3] ^= 0x20;
  cases.push_back({"foreign", foreign});
  std::vector<uint8_t> longer = good;
  // One byte too many is refused as well: the size has to fit the records exactly.
  longer.push_back(0);
  cases.push_back({"extra bytes", longer});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes.empty()) {
      ASSERT_TRUE(m_folder.RemoveFile("MergeDataControl.index"));
    } else {
      ASSERT_TRUE(m_folder.WriteFile("MergeDataControl.index", c.bytes));
    }
    EXPECT_FALSE(m_controller.LoadIndex());
    EXPECT_EQ(m_controller.GetRecordCount(), 0);
    EXPECT_TRUE(m_folder.FileExists(ControlName(1)));
    EXPECT_TRUE(m_folder.FileExists(ControlName(7)));
    ExpectStrangersStay();
  }
}

// Regression: a valid index that kept no record was reported as unreadable.
TEST_F(MergeControllerTest, AValidEmptyIndexDeletesOnlyOrphanedControlFiles) {
  ASSERT_NO_FATAL_FAILURE(WriteControlFile(7));
  // No record was added, so only the 44-byte header is written. That is a readable index, and file
  // 7 is therefore known to be an orphan.
  EXPECT_TRUE(m_controller.SaveIndex());
  EXPECT_EQ(m_folder.FileSize("MergeDataControl.index"), 44);
  EXPECT_TRUE(m_controller.LoadIndex());
  EXPECT_EQ(m_controller.GetRecordCount(), 0);
  EXPECT_FALSE(m_folder.FileExists(ControlName(7)));
  ExpectStrangersStay();
}

TEST_F(MergeControllerTest, AStagingFolderIsFoundByItsExactPath) {
  // Neither an index nor a record is made here, so the answer has to come from the control file
  // itself.
  ASSERT_NO_FATAL_FAILURE(WriteControlFile(1, "/srv/Stage"));
  int64_t database = 0;
  int64_t source = 0;
  int64_t target = 0;
  EXPECT_TRUE(m_controller.FindMergeByStagingFolder("/srv/Stage", &database, &source, &target));
  EXPECT_EQ(database, 1);
  EXPECT_EQ(source, kProject);
  EXPECT_EQ(target, 20);
  // Differs from the stored path in one letter's case only. On failure the three results are set
  // to -1, so values from the earlier hit do not linger.
  EXPECT_FALSE(m_controller.FindMergeByStagingFolder("/srv/stage", &database, &source, &target));
  EXPECT_EQ(database, -1);
  EXPECT_EQ(source, -1);
  EXPECT_EQ(target, -1);
}

// Regression: saving the index truncated it first, so a failed write lost
// every record.
TEST_F(MergeControllerTest, ASaveOfTheIndexLeavesTheOldOneOrTheNewOneWhole) {
  ASSERT_NO_FATAL_FAILURE(SaveRecords({{kMergeA, 1}}));
  const std::vector<uint8_t> before = m_folder.ReadFile("MergeDataControl.index");
  // This controller has not loaded the index, so the first record is added again beside the new
  // one.
  ASSERT_TRUE(m_controller.AddRecord(1, kProject, kMergeA, 1));
  ASSERT_TRUE(m_controller.AddRecord(1, kProject, kMergeB, 2));
  for (const FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
    SCOPED_TRACE(FileFaultKindName(kind));
    bool saved = false;
    const FileFaultLoopResult loop = RunFileFaultLoop(
        kind, FileFaultPersistence::kOnce,
        [&] { ASSERT_TRUE(m_folder.WriteFile("MergeDataControl.index", before)); },
        [&] { saved = m_controller.SaveIndex(); },
        [&](const FileFaultRun& run) {
          SCOPED_TRACE(run.Describe());
          if (run.hit) {
            EXPECT_FALSE(saved);
          }
          // The size tells the versions apart: 72 bytes for the old index with one record, 100 for
          // the new one with two. A size in between would be a partly written file.
          EXPECT_EQ(m_folder.FileSize("MergeDataControl.index"), saved ? 44 + 56 : 44 + 28);
        });
    EXPECT_TRUE(loop.finished);
    EXPECT_GE(loop.faultedRuns, 1u);
    EXPECT_TRUE(saved);
  }
}

TEST(MergeControllerNameTest, OnlyNineDigitControlFileNamesAreTaken) {
  int32_t number = -1;
  EXPECT_TRUE(CMergeController::ParseControlFileName("Merge_000000042.dat", &number));
  EXPECT_EQ(number, 42);
  // Each name breaks one part of the form: too few digits, a letter among them, a lower-case
  // prefix, an extra ending, ten digits, or another name altogether.
  for (const char* name : {"Merge_7.dat", "Merge_00000004x.dat", "merge_000000042.dat", "Merge_000000042.dat.bak",
                           "Merge_0000000042.dat", "CacheDataFile_0000001.dat"}) {
    EXPECT_FALSE(CMergeController::ParseControlFileName(name, &number)) << name;
  }
}

}  // namespace
