/*
 * Damages one file of a small closed database and checks that the refused open tells which file is
 * at fault, what kind of fault it is and, for a damaged record, at which offset. SetUp makes the
 * database and keeps the bytes of its files in memory; PutBack restores them between cases, and a
 * damage step then changes, removes or holds one file. The outcome is read from
 * GetLastOpenFailure, which a later successful open must clear. The last test runs the text
 * formatter alone, without a database.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/EntityId.h"
#include "platform/File.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBOpenFailure.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

// A small database (one project with its texts) made once, closed, and put
// back before each case, with verbs that damage one of its files.
class OpenFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_database.CreateDatabase(Folder(), CCoreString("Main"), CCoreString("The main database")));
    CCoreDBProjectRecord project;
    ASSERT_NE(m_database.GetFileManager().CreateProject(kNoneId, &project, CCoreString("Alpha"),
                                                        CCoreString("the first project"), 7),
              kNoneId);
    // Closed before the files are read, so that the saved bytes are those of a database at rest.
    ASSERT_TRUE(m_database.CloseDatabase());
    for (const std::string& name : m_folder.ListNames()) {
      // FileData is not saved, and PutBack does not bring it back. The database opens without it,
      // as the test of a succeeding open shows.
      if (name != "FileData") {
        m_pristine[name] = m_folder.ReadFile(name);
      }
    }
  }

  void TearDown() override {
    m_holder.Close();
    m_database.CloseDatabase();
  }

  CCoreString Folder() const { return m_folder.GetPathString(); }

 public:
  // The verbs, which the cases' damage steps call.
  void PutBack() {
    // The last case may still hold one of the files exclusively, so the hold is released before
    // the folder is emptied and written again.
    m_holder.Close();
    m_folder.Empty();
    for (const auto& [name, bytes] : m_pristine) {
      ASSERT_TRUE(m_folder.WriteFile(name, bytes));
    }
  }

  // The default mask inverts the whole byte. A mask of one bit changes just that bit, such as 0x80
  // in the top byte of a number for its sign.
  void Flip(const std::string& name, uint64_t offset, uint8_t mask = 0xFF) {
    ASSERT_TRUE(m_folder.FlipByte(name, offset, mask));
  }
  void Cut(const std::string& name, uint64_t length) { ASSERT_TRUE(m_folder.Truncate(name, length)); }
  void Remove(const std::string& name) { ASSERT_TRUE(m_folder.RemoveFile(name)); }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(m_folder.WriteFile(name, bytes)); }
  void SetInt32(const std::string& name, uint64_t offset, int32_t value) {
    std::vector<uint8_t> bytes = m_folder.ReadFile(name);
    ASSERT_GE(bytes.size(), offset + 4);
    for (int i = 0; i < 4; ++i) {
      // Stores the lowest byte first whatever the machine's own byte order: 7 becomes 07 00 00 00.
      // The cast to unsigned keeps sign bits out of the shift.
      bytes[offset + static_cast<uint64_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
    Put(name, bytes);
  }
  // Holds the file the way an open database does, until the next PutBack.
  void Hold(const std::string& name) {
    ASSERT_EQ(CPlatformFile::Open(m_folder.PathOf(name), PlatformFileMode::kExclusiveReadWrite, &m_holder),
              PlatformFileResult::kOk);
  }

 protected:
  // Declared first and so destroyed last, after the database and the holder that may have its
  // files open.
  CTemporaryFolder m_folder{"open-failure"};
  CCoreDBDataManager m_database;
  std::map<std::string, std::vector<uint8_t>> m_pristine;
  CPlatformFile m_holder;
};

TEST_F(OpenFailureTest, ARefusedOpenNamesTheFileAndTheKindOfFault) {
  // Regression: a refused open returned false and said nothing of why.
  const struct {
    const char* name;
    // Takes the fixture by reference to the base class. The test body is a member of a derived
    // class and cannot reach protected members through such a reference, which is why the verbs
    // are public.
    std::function<void(OpenFailureTest&)> damage;
    CoreDBOpenFault fault;
    const char* file;
    // The byte at which a damaged record starts, or -1 for the faults that concern the file or its
    // header as a whole.
    int64_t offset;
  } cases[] = {
      {"no repository file", [](OpenFailureTest& t) { t.Remove("HierarchyData.dat"); }, CoreDBOpenFault::kMissing,
       "HierarchyData.dat", -1},
      {"a data file without its records' index", [](OpenFailureTest& t) { t.Remove("TextDataIndex.dat"); },
       CoreDBOpenFault::kMissing, "TextDataIndex.dat", -1},
      {"an index without its data file", [](OpenFailureTest& t) { t.Remove("TextData.dat"); },
       CoreDBOpenFault::kMissing, "TextData.dat", -1},
      {"the repository's magic", [](OpenFailureTest& t) { t.Flip("HierarchyData.dat", 3); },
       CoreDBOpenFault::kDamagedHeader, "HierarchyData.dat", -1},
      {"the repository cut inside its header", [](OpenFailureTest& t) { t.Cut("HierarchyData.dat", 700); },
       CoreDBOpenFault::kDamagedHeader, "HierarchyData.dat", -1},
      {"a negative next entity id", [](OpenFailureTest& t) { t.Flip("HierarchyData.dat", 707, 0x80); },
       CoreDBOpenFault::kDamagedHeader, "HierarchyData.dat", -1},
      {"a negative next version data file number", [](OpenFailureTest& t) { t.Flip("HierarchyData.dat", 699, 0x80); },
       CoreDBOpenFault::kDamagedHeader, "HierarchyData.dat", -1},
      {"the change-set file's magic", [](OpenFailureTest& t) { t.Flip("ChangeSetData.dat", 0); },
       CoreDBOpenFault::kDamagedHeader, "ChangeSetData.dat", -1},
      {"an index's magic", [](OpenFailureTest& t) { t.Flip("FileIndex.dat", 0); }, CoreDBOpenFault::kDamagedHeader,
       "FileIndex.dat", -1},
      {"an index's count with its sign bit set", [](OpenFailureTest& t) { t.Flip("ProjectIndex.dat", 55, 0x80); },
       CoreDBOpenFault::kDamagedHeader, "ProjectIndex.dat", -1},
      {"an index's count past any file", [](OpenFailureTest& t) { t.Flip("ProjectIndex.dat", 55, 0x40); },
       CoreDBOpenFault::kDamagedHeader, "ProjectIndex.dat", -1},
      {"an index cut inside its one counted record", [](OpenFailureTest& t) { t.Cut("ProjectIndex.dat", 64 + 35); },
       CoreDBOpenFault::kDamagedRecord, "ProjectIndex.dat", 64},
      {"an index counting a record more than it holds",
       [](OpenFailureTest& t) { t.Flip("TextDataIndex.dat", 48, 0x08); }, CoreDBOpenFault::kDamagedRecord,
       "TextDataIndex.dat", 64 + 2 * 36},
      {"a damaged commit record of the repository",
       [](OpenFailureTest& t) { t.Put("HierarchyData_Commit.dat", std::vector<uint8_t>(40, 0x5A)); },
       CoreDBOpenFault::kDamagedRecord, "HierarchyData_Commit.dat", 0},
      {"a damaged commit record of the text store",
       [](OpenFailureTest& t) { t.Put("TextData_Commit.dat", std::vector<uint8_t>(40, 0x5A)); },
       CoreDBOpenFault::kDamagedRecord, "TextData_Commit.dat", 0},
      {"a repository of minor version 7", [](OpenFailureTest& t) { t.SetInt32("HierarchyData.dat", 44, 7); },
       CoreDBOpenFault::kNewerFormat, "HierarchyData.dat", -1},
      {"an index of major version 2", [](OpenFailureTest& t) { t.SetInt32("LabelIndex.dat", 40, 2); },
       CoreDBOpenFault::kNewerFormat, "LabelIndex.dat", -1},
      {"the repository held by another opener", [](OpenFailureTest& t) { t.Hold("HierarchyData.dat"); },
       CoreDBOpenFault::kHeldByAnotherProcess, "HierarchyData.dat", -1},
      {"an index held by another opener", [](OpenFailureTest& t) { t.Hold("ChangeSetIndex.dat"); },
       CoreDBOpenFault::kHeldByAnotherProcess, "ChangeSetIndex.dat", -1},
      {"a data file held by another opener", [](OpenFailureTest& t) { t.Hold("AccumulationData.dat"); },
       CoreDBOpenFault::kHeldByAnotherProcess, "AccumulationData.dat", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from intact files, so damage does not add up. The wrapper is needed because
    // a failed ASSERT inside a helper leaves just the helper, not the test.
    ASSERT_NO_FATAL_FAILURE(PutBack());
    ASSERT_NO_FATAL_FAILURE(c.damage(*this));
    EXPECT_FALSE(m_database.OpenDatabase(Folder()));
    EXPECT_FALSE(m_database.IsOpen());
    const CCoreDBOpenFailure& failure = m_database.GetLastOpenFailure();
    EXPECT_EQ(failure.fault, c.fault) << CoreDBOpenFaultName(failure.fault);
    EXPECT_EQ(std::string(CCoreString(failure.path).GetBuffer()), m_folder.PathOf(c.file));
    EXPECT_EQ(failure.offset, c.offset);
  }
}

TEST_F(OpenFailureTest, AConversionThatFailsNamesTheRepository) {
  // Minor version 0 is an older format, so the open tries to convert the repository, and the
  // rename that is made to fail belongs to that conversion.
  SetInt32("HierarchyData.dat", 44, 0);
  {
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kRename, 1);
    EXPECT_FALSE(m_database.OpenDatabase(Folder()));
    // A fault that is no longer armed has been hit, so the open failed at the rename and not for
    // some other reason before it.
    EXPECT_FALSE(faults.IsArmed());
  }
  const CCoreDBOpenFailure& failure = m_database.GetLastOpenFailure();
  EXPECT_EQ(failure.fault, CoreDBOpenFault::kConversionFailed) << CoreDBOpenFaultName(failure.fault);
  EXPECT_EQ(std::string(CCoreString(failure.path).GetBuffer()), m_folder.PathOf("HierarchyData.dat"));
  EXPECT_EQ(failure.offset, -1);
}

TEST_F(OpenFailureTest, AnOpenThatSucceedsClearsTheLastFailure) {
  // SetUp has created and closed a database through this same object, which must not count as a
  // failed open.
  EXPECT_EQ(m_database.GetLastOpenFailure().fault, CoreDBOpenFault::kNone);
  Flip("HierarchyData.dat", 0);
  EXPECT_FALSE(m_database.OpenDatabase(Folder()));
  EXPECT_EQ(m_database.GetLastOpenFailure().fault, CoreDBOpenFault::kDamagedHeader);
  ASSERT_NO_FATAL_FAILURE(PutBack());
  ASSERT_TRUE(m_database.OpenDatabase(Folder()));
  EXPECT_EQ(m_database.GetLastOpenFailure().fault, CoreDBOpenFault::kNone);
  EXPECT_TRUE(m_database.GetLastOpenFailure().path.IsEmpty());
  // What the open database's own stores report later is no open failure.
  ASSERT_TRUE(m_database.ReopenDatabase());
  EXPECT_EQ(m_database.GetLastOpenFailure().fault, CoreDBOpenFault::kNone);
}

TEST_F(OpenFailureTest, AnOpenOfNoFolderNamesTheRepositoryAsMissing) {
  EXPECT_FALSE(m_database.OpenDatabase(CCoreString("")));
  EXPECT_EQ(m_database.GetLastOpenFailure().fault, CoreDBOpenFault::kMissing);
  // With no folder given, the path is the bare file name.
  EXPECT_EQ(std::string(CCoreString(m_database.GetLastOpenFailure().path).GetBuffer()), "HierarchyData.dat");
}

TEST(OpenFailureTextTest, EachKindReadsAsOneSentenceNamingTheFile) {
  const struct {
    CoreDBOpenFault fault;
    // The damaged-record sentence prints its offset, 208 here. The other kinds carry -1, which
    // must not appear in their text.
    int64_t offset;
    const char* text;
  } cases[] = {
      {CoreDBOpenFault::kNone, -1, "The database opened."},
      {CoreDBOpenFault::kMissing, -1, "The file /db/ProjectIndex.dat is missing."},
      {CoreDBOpenFault::kDamagedHeader, -1, "The file /db/ProjectIndex.dat has a damaged header."},
      {CoreDBOpenFault::kDamagedRecord, 208, "The file /db/ProjectIndex.dat has a damaged record at offset 208."},
      {CoreDBOpenFault::kNewerFormat, -1, "The file /db/ProjectIndex.dat was written in a newer format."},
      {CoreDBOpenFault::kHeldByAnotherProcess, -1, "The file /db/ProjectIndex.dat is held by another process."},
      {CoreDBOpenFault::kUnreadable, -1, "The file /db/ProjectIndex.dat cannot be read."},
      {CoreDBOpenFault::kConversionFailed, -1,
       "The file /db/ProjectIndex.dat is of an older format and could not be converted."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CoreDBOpenFaultName(c.fault));
    CCoreDBOpenFailure failure;
    failure.fault = c.fault;
    // A successful open has no file to name, so its path stays empty and its sentence has to do
    // without one.
    failure.path = c.fault == CoreDBOpenFault::kNone ? CCoreString() : CCoreString("/db/ProjectIndex.dat");
    failure.offset = c.offset;
    CCoreString text = FormatCoreDBOpenFailure(failure);
    EXPECT_STREQ(text.GetBuffer(), c.text);
  }
}

}  // namespace
