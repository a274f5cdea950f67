/*
 * Tests the database integrity check and the repair that follows it. A test builds a small
 * database through the file manager, damages it either through the stores' own write calls or by
 * changing files while the database is closed, and runs the check with a recording checker. It
 * then matches the listed entries by kind, entity and code, and often lets the checker repair and
 * checks again. The fixtures share one checker, whose error list links check, assertion and
 * repair, and they keep entity ids as members because the database is closed and reopened between
 * steps. The repair tests mostly guard one rule: nothing that can still be read may be lost.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "DatabaseTestSupport.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBIntegrityManager.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBRecordHead.h"
#include "storage/CoreDBVersionDataFileRecord.h"
#include "support/ClientVersionContents.h"
#include "support/FileFaultInjection.h"
#include "support/StandardFixtureDatabase.h"

namespace {

// A fixed start 4000 days after the Unix epoch keeps the runs repeatable and leaves room for
// earlier times, such as the one 77 days before it in the time stamp test.
constexpr QVFileTime kNow = kFileTimeUnixEpoch + 4000 * kFileTimeTicksPerDay;
constexpr int64_t kUser = 6161;
// All bits set. The check is expected to replace such a time in a version record rather than list
// the version.
constexpr QVFileTime kUnshowableTime = ~QVFileTime{0};

// A checker that keeps every percentage it was given.
class CRecordingIntegrityManager : public CCoreDBIntegrityManager {
 public:
  // Keeps the calls in order and drops none, so the tests can see repeated or falling percentages
  // as well as the last one.
  void OnProgress(int32_t percent) override { percents.push_back(percent); }
  std::vector<int32_t> percents;
};

// Repeatable contents: the same seed and size give the same bytes. With seed 1, byte 0 is 131,
// byte 1 is 138, and byte 65 is 131 + 455 + 1 * 1 = 587, cut to 75. The last term changes every 64
// bytes, so the pattern isn't one plain ramp. Only the low byte of the seed matters: seeds that
// differ by 256 give equal bytes at equal size.
std::vector<uint8_t> Plain(uint32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>((seed * 131 + i * 7 + (i >> 6) * (i & 3)) & 0xFF);
  }
  return bytes;
}

// Common ground for the integrity tests: helpers that fill a database, helpers that damage its
// files, and lookups in the checker's error list. The damage helpers use ASSERT_ macros, which
// leave only the helper itself, so a caller that must stop too wraps the call in
// ASSERT_NO_FATAL_FAILURE.
class IntegrityTest : public DatabaseTest<> {
 protected:
  IntegrityTest() : DatabaseTest(kNow, "integrity", "Integrity", "integrity tests", kUser) {}

  int64_t NewProject(int64_t parentId, const char* name, const char* description = "") {
    return CreateProjectNow(parentId, name, CCoreDBProjectRecord{}, description, kUser);
  }

  int64_t NewFileWithDescription(int64_t projectId, const char* name, const char* description) {
    const int64_t id = Files().AddFile(projectId, name, description, kUser, nullptr);
    // EXPECT_ and not ASSERT_, since a fatal assertion can't be used in a function that returns a
    // value. A test therefore goes on with kNoneId after a failure here.
    EXPECT_NE(id, kNoneId);
    return id;
  }

  // Checks plain in as a client would send it; change alters the
  // parameters first. The new version's id.
  template <typename Change>
  int64_t CheckIn(int64_t projectId, int64_t fileId, const std::vector<uint8_t>& plain, Change change) {
    CClientVersionContents contents;
    EXPECT_TRUE(EncodeClientContents(plain, &contents));
    CAddFileVersionParameters parameters;
    parameters.projectId = projectId;
    parameters.fileId = fileId;
    parameters.userId = kUser;
    // Points into the local contents, which has to stay alive and unchanged until AddFileVersion
    // has returned.
    parameters.contents = contents.stored.data();
    parameters.storedSize = static_cast<int32_t>(contents.stored.size());
    parameters.originalSize = contents.originalSize;
    parameters.contentCrc = contents.contentCrc;
    parameters.creationTime = kNow;
    parameters.lastAccessTime = kNow;
    parameters.lastWriteTime = kNow;
    parameters.comment = "checked in";
    // Runs after all fields are set, so a test can make one of them disagree with the contents,
    // for example originalSize, and still have the version checked in.
    change(parameters);
    EXPECT_TRUE(m_database.AddFileVersion(&parameters));
    // One second passes after each version, so versions checked in one after the other don't share
    // a clock time.
    m_clock.AdvanceMs(1000);
    return parameters.versionId;
  }
  int64_t CheckIn(int64_t projectId, int64_t fileId, const std::vector<uint8_t>& plain) {
    return CheckIn(projectId, fileId, plain, [](CAddFileVersionParameters&) {});
  }

  int64_t NewLabel(int64_t entityId, const char* name) {
    const int64_t id = Files().CreateLabel(entityId, name, "", 0, 1, m_clock.GetSystemFileTime(), kUser);
    EXPECT_NE(id, kNoneId);
    return id;
  }

  // A project with a subproject, a file with two versions and a label.
  void BuildSmallTree() {
    // The order matters: the child, the file and the label need the root's id, and the versions
    // need the file's. The two versions differ in seed and size, so their contents and size totals
    // can be told apart.
    m_root = NewProject(kNoneId, "Root", "the root");
    m_child = NewProject(m_root, "Child", "below the root");
    m_file = NewFileWithDescription(m_root, "main.c", "the main file");
    m_firstVersion = CheckIn(m_root, m_file, Plain(1, 3000));
    m_secondVersion = CheckIn(m_root, m_file, Plain(2, 5000));
    m_label = NewLabel(m_root, "Release 1");
  }

  // Clears only the percentages. Tests that check a second time after a repair rely on
  // CheckIntegrity starting the error list afresh, or entries already mended would still be
  // counted.
  bool Check() {
    m_checker.percents.clear();
    return m_database.CheckIntegrity(m_checker);
  }

  // A count and not a yes or no, because many tests ask for exactly 1: an entity that two passes
  // of the check both list would give 2. The three fields must all match; the other fields of an
  // entry are ignored.
  [[nodiscard]] int CountErrors(int32_t kind, int64_t entityId, int32_t code) const {
    int count = 0;
    for (const auto& entry : m_checker.GetErrors()) {
      count += entry->kind == kind && entry->entityId == entityId && entry->entityCode == code ? 1 : 0;
    }
    return count;
  }

  // The first match, or nullptr. The entry still belongs to the checker's list, so the pointer
  // must not be used after another check has changed that list.
  [[nodiscard]] const CCoreDBIntegrityErrorEntry* FindError(int32_t kind, int64_t entityId, int32_t code) const {
    for (const auto& entry : m_checker.GetErrors()) {
      if (entry->kind == kind && entry->entityId == entityId && entry->entityCode == code) {
        return entry.get();
      }
    }
    return nullptr;
  }

  // Puts the whole error list in a failure message, so a wrong count shows what was listed
  // instead.
  std::string Describe() const {
    std::string text;
    for (const auto& entry : m_checker.GetErrors()) {
      text += "(" + std::to_string(entry->kind) + ", " + std::to_string(entry->entityId) + ", code " +
              std::to_string(entry->entityCode) + ") ";
    }
    return text;
  }

  std::string PathOf(const char* name) const { return m_folder.GetPath() + "/" + name; }

  // Closes the database, overwrites one byte of the repository file at
  // offset, opens the database again.
  void DamageRepositoryByte(int64_t offset) {
    // The database is closed while the byte changes, so that the reopened one has to read the
    // damaged byte from disk.
    ASSERT_TRUE(m_database.CloseDatabase());
    std::fstream file(PathOf(CCoreDBDataManager::kRepositoryFileName), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    file.seekg(offset);
    char byte = 0;
    file.read(&byte, 1);
    // Reading moved the position one byte on, so it is set back to write over the same byte. A
    // stream open for both also needs a seek between a read and a write.
    file.seekp(offset);
    // The mask isn't 0, so the byte changes whatever it was: 0x00 becomes 0x5A and 0x5A becomes
    // 0x00. Damaging the same offset twice would restore it.
    byte = static_cast<char>(byte ^ 0x5A);
    file.write(&byte, 1);
    file.close();
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  }

  // The record head of an entry: its kind field no longer matches.
  void DamageRecordOf(const CCoreDBIndexFileManager* index, int64_t id) {
    const CCoreDBIndexRecord* entry = index->FindRecord(id);
    ASSERT_NE(entry, nullptr);
    // The reference is passed by value before the database is closed, so the entry pointer isn't
    // used once its index may be gone.
    DamageRepositoryByte(entry->dataReference);
  }

  void RemoveStoreFile(const char* name) {
    ASSERT_TRUE(m_database.CloseDatabase());
    // The file has to exist: a wrong name fails here instead of leaving the test with an undamaged
    // database.
    ASSERT_EQ(PlatformRemoveFile(PathOf(name)), PlatformFileResult::kOk) << name;
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  }

  // Closes the database, removes version data file number, opens it again.
  void RemoveVersionDataFile(int32_t number) {
    char name[64];
    // The number is padded with zeros to nine digits: 3 gives FileData/Version_000000003.dat.
    // VersionDataFilesOnDisk builds its names with the same pattern, and the two must stay alike.
    std::snprintf(name, sizeof(name), "FileData/Version_%09d.dat", number);
    ASSERT_TRUE(m_database.CloseDatabase());
    ASSERT_EQ(PlatformRemoveFile(PathOf(name)), PlatformFileResult::kOk) << name;
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  }

  [[nodiscard]] std::vector<std::string> VersionDataFilesOnDisk() const {
    std::vector<std::string> names;
    // Looks only at numbers 0 to 15. A test whose data files are numbered higher needs a larger
    // bound, or a lost file would go unnoticed.
    for (int32_t number = 0; number < 16; ++number) {
      char name[64];
      std::snprintf(name, sizeof(name), "FileData/Version_%09d.dat", number);
      if (PlatformFileExists(PathOf(name))) {
        names.emplace_back(name);
      }
    }
    return names;
  }

  CRecordingIntegrityManager m_checker;
  // The ids stay kNoneId until BuildSmallTree has run, and a second call replaces them with those
  // of the new tree.
  int64_t m_root = kNoneId;
  int64_t m_child = kNoneId;
  int64_t m_file = kNoneId;
  int64_t m_firstVersion = kNoneId;
  int64_t m_secondVersion = kNoneId;
  int64_t m_label = kNoneId;
};

// A clean run must give no errors and also strictly rising percentages: a value reported twice
// fails just as one that falls.
TEST_F(IntegrityTest, SoundDatabaseChecksCleanAndEndsAtHundred) {
  BuildSmallTree();
  EXPECT_TRUE(Check()) << Describe();
  EXPECT_TRUE(m_checker.GetErrors().empty());
  ASSERT_FALSE(m_checker.percents.empty());
  EXPECT_EQ(m_checker.percents.back(), 100);
  for (size_t i = 1; i < m_checker.percents.size(); ++i) {
    EXPECT_GT(m_checker.percents[i], m_checker.percents[i - 1]);
  }
}

// With nothing to check the work total is 0, so there is no share to compute and not even a
// closing 100 is reported.
TEST_F(IntegrityTest, EmptyDatabaseReportsNoProgress) {
  EXPECT_TRUE(Check()) << Describe();
  EXPECT_EQ(m_checker.GetWorkTotal(), 0);
  EXPECT_TRUE(m_checker.percents.empty());
}

// Drives the progress arithmetic by hand, without a check. Of 3 units, 1 gives 33.3, reported as
// 33, and 2 give 66.6, reported as 66. The step of 5 makes 7 of 3, which is held at 100.
TEST_F(IntegrityTest, PercentageIsTruncatedAndCapped) {
  m_checker.BeginWork(3);
  m_checker.AddProgress(1);
  m_checker.AddProgress(1);
  m_checker.AddProgress(5);
  EXPECT_EQ(m_checker.percents, (std::vector<int32_t>{33, 66, 100}));
  m_checker.percents.clear();
  // A total of 0 must neither divide by zero nor report anything, even when progress is added.
  m_checker.BeginWork(0);
  m_checker.AddProgress(1);
  EXPECT_TRUE(m_checker.percents.empty());
}

TEST_F(IntegrityTest, WithoutProjectsEveryOwnedRecordIsListed) {
  BuildSmallTree();
  RemoveStoreFile("ProjectIndex.dat");
  EXPECT_FALSE(Check());
  CCoreDBFileManager& files = Files();
  // Each store with the kind and code its orphans are listed under. The version data entries have
  // a kind of their own; the other three stores share kIntegrityBadRecord and differ only by code.
  const std::vector<std::pair<CCoreDBIndexFileManager*, std::pair<int32_t, int32_t>>> stores{
      {files.GetVersionDataFileIndex(), {kIntegrityVersionData, kIntegrityCodeVersionControl}},
      {files.GetLabelIndex(), {kIntegrityBadRecord, kIntegrityCodeLabel}},
      {files.GetAccumulationStore(), {kIntegrityBadRecord, kIntegrityCodeAccumulation}},
      {files.GetTextDataStore(), {kIntegrityBadRecord, kIntegrityCodeText}},
  };
  for (const auto& [index, kindAndCode] : stores) {
    // Names the store by its code, as the ids alone wouldn't tell which of the four failed.
    SCOPED_TRACE(kindAndCode.second);
    CCoreList list;
    ASSERT_TRUE(index->EnumerateLiveRecords(list));
    // The ids are copied out first, so that the iteration is ended before any assertion on the
    // errors runs.
    std::vector<int64_t> ids;
    for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
      ids.push_back(static_cast<const CCoreDBIndexRecord*>(payload)->id);
    }
    list.IterEnd();
    // An empty store would let the loop below pass without testing anything.
    ASSERT_FALSE(ids.empty());
    for (const int64_t id : ids) {
      EXPECT_EQ(CountErrors(kindAndCode.first, id, kindAndCode.second), 1) << id;
    }
  }
}

// Fault caught: a project index that came back empty made the repair
// remove every label, text and version data file.
TEST_F(IntegrityTest, RepairAfterLostProjectIndexRemovesNothing) {
  BuildSmallTree();
  // Taken while the project index is still there, as the state the repair has to leave untouched.
  const int64_t labels = Files().CountLabels();
  const int64_t texts = Files().CountTextRecords();
  const std::vector<std::string> dataFiles = VersionDataFilesOnDisk();
  ASSERT_FALSE(dataFiles.empty());
  RemoveStoreFile("ProjectIndex.dat");
  EXPECT_FALSE(Check());
  ASSERT_FALSE(m_checker.GetErrors().empty());
  m_checker.RepairErrors();
  // The counts below are taken from a database opened anew, so they show what the repair left on
  // disk and not just what was in memory.
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_EQ(Files().CountLabels(), labels);
  EXPECT_EQ(Files().CountTextRecords(), texts);
  EXPECT_EQ(VersionDataFilesOnDisk(), dataFiles);
  // The two versions from BuildSmallTree.
  EXPECT_EQ(Files().CountFileVersions(), 2);
}

// Fault caught: a kill while the first project of a new database was being
// written left its texts and counters behind, the check listed them for
// ever and the repair refused to act while no project was live.
TEST_F(IntegrityTest, KillDuringTheFirstProjectIsCleanAfterOneRepair) {
  // Both ways a write can fail: all writes from the fault on, and a single one with the later
  // writes going through. They leave different remains on disk.
  for (const FileFaultPersistence persistence : {FileFaultPersistence::kFromThenOn, FileFaultPersistence::kOnce}) {
    // The loop is given three steps: make a new database, do the work that the fault hits, and
    // judge what is left. The work is the same in each run, so the runs differ only in where the
    // write fails.
    const FileFaultLoopResult result = RunFileFaultLoop(
        FileFaultKind::kWrite, persistence, [&] { ASSERT_NO_FATAL_FAILURE(NewDatabase()); },
        [&] {
          // From the fault on nothing reaches the disk, the close's
          // header writes included: what a kill leaves.
          CCoreDBProjectRecord record;
          (void)Files().CreateProject(kNoneId, &record, "First", "the first project", kUser);
          // Neither result is tested, as creating the project and closing may both fail once a
          // write has failed.
          m_database.CloseDatabase();
        },
        [&](const FileFaultRun& run) {
          SCOPED_TRACE(run.Describe());
          ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
          // Some faults leave nothing for the check to list, so the repair runs only when it did.
          // One repair has to be enough; there is no second try.
          if (!Check()) {
            m_checker.RepairErrors();
            EXPECT_TRUE(Check()) << "after one repair: " << Describe();
          }
          // Work goes on: the project can be made (again) and all is sound.
          if (Files().FindRootProjectByName("First") == kNoneId) {
            NewProject(kNoneId, "First", "the first project");
          }
          EXPECT_TRUE(Check()) << Describe();
        });
    EXPECT_TRUE(result.finished);
    // At least one run must have met a fault, or the loop would have proved nothing.
    EXPECT_GT(result.faultedRuns, 0u);
  }
}

// Damage that reads back wrong while the records themselves pass their head
// checks: each case is listed, and the repair mends what the other stores
// make unambiguous. A deleted label is about, so that a compaction over the
// damage would have dropped what the repair needs.
class IntegrityStructureTest : public IntegrityTest {
 protected:
  // Besides the test framework, the damage test calls this once for each of its cases, so that no
  // case sees the damage or the repair of the one before.
  void SetUp() override {
    IntegrityTest::SetUp();
    BuildSmallTree();
    const int64_t doomed = NewLabel(m_root, "soon gone");
    ASSERT_TRUE(Files().DeleteLabel(doomed, m_root));
  }

  // Closes the database, flips mask in the byte at offset of the file name,
  // opens it again.
  void FlipFileByte(const std::string& name, uint64_t offset, uint8_t mask) {
    // The flip is made between close and open, so the stores read the changed byte when they load.
    // With a mask of one bit the byte always changes, and only that bit.
    ASSERT_TRUE(m_database.CloseDatabase());
    ASSERT_TRUE(m_folder.FlipByte(name, offset, mask));
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  }

  // The same at field of id's entry in index.
  void FlipEntryByte(CCoreDBIndexFileManager* index, int64_t id, size_t field, uint8_t mask) {
    const CCoreDBIndexRecord* entry = index->FindRecord(id);
    ASSERT_NE(entry, nullptr);
    // The file name and offset are worked out while the index is open: the place of the entry,
    // from its record number, plus the field's offset in it. FlipFileByte closes the database only
    // after that.
    FlipFileByte(index->GetFileName().GetBuffer(),
                 static_cast<uint64_t>(CoreDBIndexRecordOffset(entry->recordNumber)) + field, mask);
  }

  // The same at field of the record that id's entry in index points at, in
  // the repository or, with the text store, in its data file.
  void FlipRecordByte(CCoreDBIndexFileManager* index, int64_t id, size_t field, uint8_t mask) {
    const CCoreDBIndexRecord* entry = index->FindRecord(id);
    ASSERT_NE(entry, nullptr);
    // Both kinds of data reference are offsets, but into different files: texts are in a data file
    // of their own, the records of the other stores in the repository. Comparing the pointer with
    // the text store picks the file.
    const std::string name = index == Files().GetTextDataStore() ? CCoreDBTextDataManager::kDataFileName
                                                                 : CCoreDBDataManager::kRepositoryFileName;
    FlipFileByte(name, static_cast<uint64_t>(entry->dataReference) + field, mask);
  }

  CCoreString Text(int64_t textId) {
    CCoreString text;
    EXPECT_TRUE(Files().GetText(textId, &text)) << "text " << textId;
    return text;
  }

  // Reads the comment through its version record, so it also shows whether the version still
  // refers to a readable text.
  CCoreString Comment(int64_t versionId) {
    CCoreDBFileVersionRecord record;
    CCoreString comment;
    EXPECT_TRUE(Files().GetFileVersionAndComment(versionId, &record, &comment));
    return comment;
  }

  // What the small tree reads back as when nothing of it is lost.
  void ExpectTreeIntact() {
    EXPECT_TRUE(Files().ProjectIsLive(m_child));
    // Parent, names and counters are read through different stores, so a repair that mends one at
    // the cost of another fails here.
    EXPECT_EQ(Files().GetProjectParentId(m_child), m_root);
    EXPECT_EQ(Files().GetFileNameById(m_file), "main.c");
    EXPECT_EQ(Files().CountFileVersionsOfFile(m_file), 2);
    EXPECT_EQ(Files().GetLabelName(m_label), "Release 1");
    // One file and one subproject, as BuildSmallTree made them. The case that writes a file count
    // of 40 needs the repair to bring it back to 1.
    EXPECT_EQ(Counters(m_root).fileCount, 1);
    EXPECT_EQ(Counters(m_root).projectCount, 1);
  }
};

TEST_F(IntegrityStructureTest, DamageIsListedAndTheRepairMendsWhatIsUnambiguous) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    // The entry the check lists: kind, entity (a function, for ids known
    // only after the damage) and code.
    int32_t kind;
    // Called after the damage, and once more after the repair, so it must not depend on something
    // the repair removes.
    std::function<int64_t()> entity;
    int32_t code;
    // Whether one repair mends it; otherwise it stays listed, and nothing
    // is lost either way.
    bool mended;
    // What a case expects beyond the intact tree. It also runs for cases that aren't mended.
    std::function<void()> expectAfterRepair;
  };
  // Asks for the index at each use, since every case sets up its database anew and a pointer kept
  // from an earlier one could be stale.
  const auto labels = [&] { return static_cast<CCoreDBIndexFileManager*>(Files().GetLabelIndex()); };
  // Set by the damage step of the case that adds a text. This is why the entity is a function and
  // not a value.
  int64_t stray = kNoneId;
  // The expected ids follow from the byte and the mask, low byte first. Mask 0x10 in byte 1 of the
  // id flips bit 12, so the entry is listed under m_label ^ 0x1000; mask 0x01 in byte 6 flips bit
  // 48. When the record and not the index entry is hit, the entry's id is still right and the
  // damage is listed under m_label itself.
  const std::vector<Case> cases{
      {"a deleted flag with a stray bit",
       [&] { FlipEntryByte(labels(), m_label, kIndexRecordOffsetDeletedFlag + 1, 1); }, kIntegrityBadRecord,
       [&] { return m_label; }, kIntegrityCodeLabel, true, [] {}},
      {"an entry whose id lost a bit", [&] { FlipEntryByte(labels(), m_label, kIndexRecordOffsetId + 1, 0x10); },
       kIntegrityBadRecord, [&] { return m_label ^ 0x1000; }, kIntegrityCodeLabel, true, [] {}},
      {"an entry whose id went beyond the counter",
       [&] { FlipEntryByte(labels(), m_label, kIndexRecordOffsetId + 6, 0x01); }, kIntegrityBadRecord,
       [&] { return m_label ^ (int64_t{1} << 48); }, kIntegrityCodeLabel, true, [] {}},
      {"a record whose id went beyond the counter",
       [&] { ASSERT_NO_FATAL_FAILURE(FlipRecordByte(labels(), m_label, kRecordHeadOffsetId + 6, 0x01)); },
       kIntegrityBadRecord, [&] { return m_label; }, kIntegrityCodeLabel, true, [] {}},
      {"a record whose head check fails",
       [&] { ASSERT_NO_FATAL_FAILURE(FlipRecordByte(labels(), m_label, kRecordHeadOffsetCrc, 0x08)); },
       kIntegrityBadRecord, [&] { return m_label; }, kIntegrityCodeLabel, true, [] {}},
      {"a name whose text id lost a bit",
       [&] {
         // Flips bit 14 of the reference to the name text; the text itself is untouched. The file
         // is listed, and the intact tree below requires its name to read main.c again.
         ASSERT_NO_FATAL_FAILURE(
             FlipRecordByte(Files().GetFileIndex(), m_file, CCoreDBFileRecord::kOffsetNameTextId + 1, 0x40));
       },
       kIntegrityBadRecord, [&] { return m_file; }, kIntegrityCodeFile, true, [] {}},
      {"an entry whose data reference moved",
       [&] { FlipEntryByte(labels(), m_label, kIndexRecordOffsetDataReference, 0x04); }, kIntegrityBadRecord,
       [&] { return m_label; }, kIntegrityCodeLabel, true, [] {}},
      {"a highest id beyond the counter", [&] { FlipFileByte(labels()->GetFileName().GetBuffer(), 62, 0x01); },
       kIntegrityBadRecord, [] { return kNoneId; }, kIntegrityCodeLabel, true,
       [&] { EXPECT_LT(Files().GetLabelIndex()->GetHighestId(), m_database.GetNextEntityId()); }},
      {"a subproject whose parent names nothing",
       [&] { FlipEntryByte(Files().GetProjectIndex(), m_child, kIndexRecordOffsetParentId + 2, 0x20); },
       kIntegrityBadRecord, [&] { return m_child; }, kIntegrityCodeProject, true, [] {}},
      {"a text that is not below itself",
       [&] { FlipEntryByte(Files().GetTextDataStore(), File(m_file).nameTextId, kIndexRecordOffsetParentId, 0x08); },
       kIntegrityBadRecord, [&] { return File(m_file).nameTextId; }, kIntegrityCodeText, true, [] {}},
      {"counters that disagree with a recount",
       [&] {
         // Starts from the true counters and goes through the normal write, so the record is well
         // formed and only a recount can tell that the file count is wrong.
         CCoreDBAccumulationRecord wrong = Counters(m_root);
         wrong.fileCount = 40;
         ASSERT_TRUE(Files().WriteProjectCounters(m_root, wrong));
       },
       kIntegrityBadRecord, [&] { return m_root; }, kIntegrityCodeAccumulation, true, [] {}},
      {"two projects' counters in one place",
       [&] {
         // The child's entry is pointed at the root's counters. Both entries then read a valid
         // record, yet the child is the one listed, and afterwards each project must have its own
         // counters again.
         const int64_t rootPlace = Files().GetAccumulationStore()->FindRecord(m_root)->dataReference;
         ASSERT_TRUE(Files().GetAccumulationStore()->SetDataReference(m_child, rootPlace));
       },
       kIntegrityBadRecord, [&] { return m_child; }, kIntegrityCodeAccumulation, true, [] {}},
      {"a description text flagged deleted while still named",
       [&] { ASSERT_TRUE(Files().RemoveText(Project(m_root).descriptionTextId)); }, kIntegrityBadRecord,
       [&] { return m_root; }, kIntegrityCodeProject, true,
       [&] { EXPECT_EQ(Text(Project(m_root).descriptionTextId), "the root"); }},
      {"a comment text that is gone",
       [&] {
         CCoreDBFileVersionRecord version;
         ASSERT_TRUE(Files().ReadFileVersionRecord(m_firstVersion, &version));
         ASSERT_TRUE(Files().RemoveText(version.commentTextId));
         // Without the compaction the text would only be flagged deleted and could be brought
         // back, as in the description case above. Here it is gone for good, so the repair can
         // only leave the version with an empty comment.
         ASSERT_TRUE(Files().GetTextDataStore()->Compact(nullptr));
       },
       kIntegrityBadRecord, [&] { return m_firstVersion; }, kIntegrityCodeFileVersion, true,
       [&] { EXPECT_TRUE(Comment(m_firstVersion).IsEmpty()) << Comment(m_firstVersion).GetBuffer(); }},
      {"a text that nothing refers to", [&] { ASSERT_TRUE(Files().AddText("stray", &stray)); }, kIntegrityBadRecord,
       [&] { return stray; }, kIntegrityCodeText, true,
       [&] { EXPECT_EQ(Files().GetTextDataStore()->FindRecord(stray), nullptr); }},
      {"a version whose stored size is not its contents' length",
       [&] {
         CCoreDBFileVersionRecord version;
         ASSERT_TRUE(Files().ReadFileVersionRecord(m_secondVersion, &version));
         // Off by one from the length of the contents. This case stays listed after the repair,
         // and the version must still be there.
         version.storedSize += 1;
         // Written over the old record at the place its entry points to, so that the index doesn't
         // change.
         ASSERT_TRUE(Files().WriteFileVersionRecordAt(
             version, Files().GetFileVersionIndex()->FindRecord(m_secondVersion)->dataReference));
       },
       kIntegrityBadContents, [&] { return m_secondVersion; }, kIntegrityCodeFileVersion, false, [] {}},
      {"a label whose kind is out of range",
       [&] {
         CCoreDBLabelRecord label;
         ASSERT_TRUE(Files().ReadLabelRecordAt(&label, Files().GetLabelIndex()->FindRecord(m_label)->dataReference));
         // The record reads back well, but nothing else in the database tells which kind was
         // meant, so the label stays listed and keeps its name.
         label.labelKind = 77;
         ASSERT_TRUE(Files().WriteLabelRecord(m_label, label));
       },
       kIntegrityBadRecord, [&] { return m_label; }, kIntegrityCodeLabel, false, [] {}},
      {"a text whose last cipher block is damaged",
       [&] { FlipRecordByte(Files().GetTextDataStore(), Project(m_child).nameTextId, kTextRecordHeadSize + 6, 0x01); },
       kIntegrityBadRecord, [&] { return Project(m_child).nameTextId; }, kIntegrityCodeText, false, [] {}},
  };
  // Each case goes through the same steps: build, damage, check, repair, check again. The second
  // check shows whether one repair was enough, and the tree has to be intact whether the case is
  // mended or not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(SetUp());
    ASSERT_NO_FATAL_FAILURE(c.damage());
    EXPECT_FALSE(Check());
    EXPECT_EQ(CountErrors(c.kind, c.entity(), c.code), 1) << Describe();
    m_checker.RepairErrors();
    // For a mended case the whole second check must pass, so a repair that removes its entry but
    // causes another one fails.
    EXPECT_EQ(Check(), c.mended) << "after one repair: " << Describe();
    EXPECT_EQ(CountErrors(c.kind, c.entity(), c.code), c.mended ? 0 : 1) << Describe();
    ExpectTreeIntact();
    c.expectAfterRepair();
  }
}

// The project is made unusable in two ways, and several passes of the check can come across it. It
// must be listed once, and the sound project beside it not at all.
TEST_F(IntegrityTest, BrokenProjectIsListedOnce) {
  struct Case {
    const char* what;
    bool damageOnDisk;
  };
  for (const Case& c : {Case{"name text none", false}, Case{"record damaged on disk", true}}) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    const int64_t sound = NewProject(kNoneId, "Sound");
    const int64_t broken = NewProject(kNoneId, "Broken");
    if (c.damageOnDisk) {
      // Here the record can't be read as a project at all. In the other branch it reads well but
      // refers to no name text.
      ASSERT_NO_FATAL_FAILURE(DamageRecordOf(Files().GetProjectIndex(), broken));
    } else {
      CCoreDBProjectRecord record = Project(broken);
      record.nameTextId = kNoneId;
      ASSERT_TRUE(Files().WriteProjectRecord(broken, record));
    }
    EXPECT_FALSE(Check());
    EXPECT_EQ(CountErrors(kIntegrityBadRecord, broken, kIntegrityCodeProject), 1) << Describe();
    EXPECT_EQ(CountErrors(kIntegrityBadRecord, sound, kIntegrityCodeProject), 0) << Describe();
  }
}

// Direction 0 is accepted, while 1 and 2 are listed. The other fields are given plausible values,
// so that the direction alone decides.
TEST_F(IntegrityTest, MergeRecordOfUnknownDirectionIsListed) {
  const int64_t first = NewProject(kNoneId, "First");
  const int64_t second = NewProject(kNoneId, "Second");
  const int64_t label = NewLabel(first, "merge point");
  struct Case {
    int32_t direction;
    bool listed;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}}) {
    SCOPED_TRACE(c.direction);
    CCoreDBMergeRecord record;
    CCoreDBFileManager::InitMergeRecord(&record);
    record.partnerProjectId = second;
    record.direction = c.direction;
    record.state = 1;
    record.firstLabelId = label;
    ASSERT_TRUE(Files().AddMergeRecord(&record, first));
    // The result isn't tested, because the records of earlier rounds stay in the database: in the
    // third round the record with direction 1 is still listed too. Counting by the new record's id
    // keeps the rounds apart.
    Check();
    EXPECT_EQ(CountErrors(kIntegrityBadRecord, record.id, kIntegrityCodeMerge), c.listed ? 1 : 0) << Describe();
  }
}

TEST_F(IntegrityTest, VersionThatExpandsToAnotherLengthIsListedWithItsPlace) {
  BuildSmallTree();
  // The version claims 4101 bytes while its contents expand to 4096, so the mismatch shows only
  // when the contents are decoded.
  const int64_t bad = CheckIn(m_root, m_file, Plain(3, 4096),
                              [](CAddFileVersionParameters& parameters) { parameters.originalSize += 5; });
  EXPECT_FALSE(Check());
  const CCoreDBIntegrityErrorEntry* entry = FindError(kIntegrityBadContents, bad, kIntegrityCodeFileVersion);
  ASSERT_NE(entry, nullptr) << Describe();
  EXPECT_EQ(entry->versionId, bad);
  EXPECT_EQ(entry->fileId, m_file);
  // The entry also says where the contents are, through the file and the project's data file
  // number.
  EXPECT_EQ(entry->dataFileNumber, Project(m_root).versionDataFileNumber);
  EXPECT_EQ(m_checker.GetErrorCount(), 1) << Describe();
  // Fault caught: the repair deleted versions whose contents it could not verify.
  m_checker.RepairErrors();
  // The two versions of the small tree and the bad one, which is listed but must not be deleted.
  EXPECT_EQ(Files().CountFileVersionsOfFile(m_file), 3);
}

// Builds the same damaged database for 0, 1 and 3 worker threads and compares the results. The
// workers may finish in any order, but errors, percentages and mended times must come out as they
// do without workers.
TEST_F(IntegrityTest, DecodingWorkersGiveTheSameListInTheSameOrder) {
  // Everything the files pass lists or mends, spread over enough versions
  // that many wait behind the one being decoded.
  struct Outcome {
    // Kind, entity, code, data file (0: the project's), version, file, name.
    std::vector<std::tuple<int32_t, int64_t, int32_t, int32_t, int64_t, int64_t, std::string>> errors;
    std::vector<int32_t> percents;
    // Creation times read back after the check, from the versions whose time it should have
    // replaced.
    std::vector<QVFileTime> mendedTimes;
  };
  const auto run = [&](int32_t threads) {
    Outcome outcome;
    // EXPECT_NO_FATAL_FAILURE because the lambda returns a value, which the ASSERT_ form doesn't
    // allow.
    EXPECT_NO_FATAL_FAILURE(NewDatabase());
    const int64_t root = NewProject(kNoneId, "Root", "the root");
    std::vector<int64_t> mended;
    int64_t damagedFile = kNoneId;
    int64_t damagedVersion = kNoneId;
    // 24 files with 20 versions each make 480 versions. Kinds of damage are spread by the seed, f
    // * 100 + v, so they fall on the same versions in every run.
    for (uint32_t f = 0; f < 24; ++f) {
      const std::string name = "file" + std::to_string(f) + ".c";
      const int64_t file = NewFileWithDescription(root, name.c_str(), f == 7 ? "" : "a file");
      for (uint32_t v = 0; v < 20; ++v) {
        const uint32_t seed = f * 100 + v;
        // Sizes run from 600 to 2400 bytes in steps of 300, so the versions don't all take the
        // same effort to decode.
        const int64_t version = CheckIn(root, file, Plain(seed, 600 + seed % 7 * 300),
                                        [&](CAddFileVersionParameters& parameters) {
                                          // Seed 5 is the first hit. Of 480 versions roughly one
                                          // in 13 gets a wrong length, which supplies most of the
                                          // errors in the list.
                                          if (seed % 13 == 5) {
                                            parameters.originalSize += 3;
                                          }
                                          // Seed 4 is the first hit. Both rules can meet: seed
                                          // 616, version 16 of file 6, is 5 modulo 13 and 4 modulo
                                          // 17, so it gets a wrong length and an unshowable time.
                                          if (seed % 17 == 4) {
                                            parameters.creationTime = kUnshowableTime;
                                          }
                                        });
        // The damaged file's versions are not verified, so not mended.
        if (seed % 17 == 4 && seed % 13 != 5 && f != 15) {
          // Only versions expected to get a new time. One with a wrong length, such as seed 616,
          // is listed and left out here.
          mended.push_back(version);
        }
        if (f == 11 && v == 3) {
          // Seed 1103 is 11 modulo 13 and 15 modulo 17, so this version has no other damage and
          // its record is the only reason to list it.
          damagedVersion = version;
        }
      }
      if (f == 15) {
        damagedFile = file;
      }
    }
    // Done after the last check-in, since the damage helper closes and reopens the database and
    // later work should not meet the damage.
    EXPECT_NO_FATAL_FAILURE(DamageRecordOf(Files().GetFileVersionIndex(), damagedVersion));
    EXPECT_NO_FATAL_FAILURE(DamageRecordOf(Files().GetFileIndex(), damagedFile));
    m_checker.SetVerificationThreads(threads);
    EXPECT_FALSE(Check());
    // Each new database numbers its version data file anew.
    const int32_t dataFile = Project(root).versionDataFileNumber;
    // The entries are copied in list order and compared as a vector, so an entry in another place
    // counts as a difference.
    for (const auto& entry : m_checker.GetErrors()) {
      CCoreString name = entry->nameText;
      outcome.errors.emplace_back(entry->kind, entry->entityId, entry->entityCode,
                                  entry->dataFileNumber == dataFile ? 0 : entry->dataFileNumber, entry->versionId,
                                  entry->fileId, name.GetBuffer());
    }
    outcome.percents = m_checker.percents;
    // No repair is called in this test: a time that has changed by now was replaced by the check
    // itself.
    for (const int64_t version : mended) {
      outcome.mendedTimes.push_back(Version(version).fileCreationTime);
    }
    return outcome;
  };
  // The run without workers is the reference for the others, so it is first tested by itself:
  // enough errors, and times really mended. Otherwise equal but empty results would pass.
  const Outcome alone = run(0);
  ASSERT_GT(alone.errors.size(), 30U) << Describe();
  ASSERT_FALSE(alone.mendedTimes.empty());
  for (const QVFileTime time : alone.mendedTimes) {
    EXPECT_NE(time, kUnshowableTime);
  }
  for (const int32_t threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const Outcome pipelined = run(threads);
    EXPECT_EQ(pipelined.errors, alone.errors);
    EXPECT_EQ(pipelined.percents, alone.percents);
    EXPECT_EQ(pipelined.mendedTimes, alone.mendedTimes);
  }
}

// The creation time can't be shown, and the two others differ: last access is day 4000 after the
// epoch, last write day 3923. The creation time must become the last write time and not the last
// access time.
TEST_F(IntegrityTest, UnshowableTimeStampsTakeTheThirdOnes) {
  BuildSmallTree();
  const QVFileTime third = kNow - 77 * kFileTimeTicksPerDay;
  const int64_t version = CheckIn(m_root, m_file, Plain(4, 2000), [&](CAddFileVersionParameters& parameters) {
    parameters.creationTime = kUnshowableTime;
    parameters.lastWriteTime = third;
  });
  // Replacing the time isn't an error: the check returns true although it changed the record.
  EXPECT_TRUE(Check()) << Describe();
  const CCoreDBFileVersionRecord record = Version(version);
  EXPECT_EQ(record.fileCreationTime, third);
  EXPECT_EQ(record.fileLastAccessTime, kNow);
  EXPECT_EQ(record.fileLastWriteTime, third);
}

TEST_F(IntegrityTest, RecordDamagedOnDiskIsListed) {
  struct Case {
    const char* what;
    bool withDeletedRecords;  // the check's compaction runs and drops it
  };
  for (const Case& c : {Case{"passes find it", false}, Case{"compaction drops it", true}}) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    BuildSmallTree();
    if (c.withDeletedRecords) {
      // A deleted label gives the check's compaction something to do. It is deleted before the
      // damage is made, so the deletion works on sound records.
      const int64_t doomed = NewLabel(m_root, "soon gone");
      ASSERT_TRUE(Files().DeleteLabel(doomed, m_root));
    }
    ASSERT_NO_FATAL_FAILURE(DamageRecordOf(Files().GetLabelIndex(), m_label));
    EXPECT_FALSE(Check());
    // Exactly one entry in both cases: a record dropped by the compaction must not vanish unseen,
    // nor be listed again by the later passes.
    EXPECT_EQ(CountErrors(kIntegrityBadRecord, m_label, kIntegrityCodeLabel), 1) << Describe();
  }
}

TEST_F(IntegrityTest, DamagedVersionRecordIsListed) {
  BuildSmallTree();
  // Only the first version's record is hit; the check has to name that version and not its file.
  ASSERT_NO_FATAL_FAILURE(DamageRecordOf(Files().GetFileVersionIndex(), m_firstVersion));
  EXPECT_FALSE(Check());
  EXPECT_EQ(CountErrors(kIntegrityBadRecord, m_firstVersion, kIntegrityCodeFileVersion), 1) << Describe();
}

TEST_F(IntegrityTest, RepairOfTotalsEntryOnlyRecounts) {
  BuildSmallTree();
  EXPECT_TRUE(Check()) << Describe();
  CCoreDBAccumulationRecord wrong = Counters(m_root);
  // Copied before the two counts are changed, as the values the recount has to arrive at.
  const CCoreDBAccumulationRecord right = wrong;
  wrong.fileCount = 40;
  wrong.projectCount = 9;
  ASSERT_TRUE(Files().WriteProjectCounters(m_root, wrong));
  const int64_t projects = Files().CountLiveProjects();
  const int64_t texts = Files().CountTextRecords();
  // The entry is made by hand after a clean check, so it is the only one the repair works on. Its
  // code asks for counters although its index is the project index, so treating it as a bad
  // project would remove live data.
  m_checker.AddError(kIntegrityBadRecord, m_root, Files().GetProjectIndex(), kIntegrityCodeAccumulation);
  EXPECT_TRUE(m_checker.RepairErrors());
  EXPECT_EQ(Counters(m_root).fileCount, right.fileCount);
  EXPECT_EQ(Counters(m_root).projectCount, right.projectCount);
  EXPECT_EQ(Files().CountLiveProjects(), projects);
  EXPECT_EQ(Files().CountTextRecords(), texts);
  EXPECT_EQ(Files().CountFileVersions(), 2);
}

// Fault caught: a project or file whose description text was gone was
// removed, the project with its subtree and contents.
TEST_F(IntegrityTest, RepairClearsAMissingDescriptionAndKeepsTheEntity) {
  struct Case {
    const char* what;
    bool project;
  };
  // Projects and files keep the description text id in records of their own, so both repairs are
  // run.
  for (const Case& c : {Case{"project", true}, Case{"file", false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    BuildSmallTree();
    const int64_t textId = c.project ? Project(m_root).descriptionTextId : File(m_file).descriptionTextId;
    // The small tree gives both a description. Without one there would be no text to remove and
    // nothing to list.
    ASSERT_NE(textId, kNoneId);
    // Flagged deleted and compacted away: the text is gone.
    ASSERT_TRUE(Files().RemoveText(textId));
    ASSERT_TRUE(Files().GetTextDataStore()->Compact(nullptr));
    EXPECT_FALSE(Check());
    const int64_t entity = c.project ? m_root : m_file;
    const int32_t code = c.project ? kIntegrityCodeProject : kIntegrityCodeFile;
    ASSERT_EQ(CountErrors(kIntegrityBadRecord, entity, code), 1) << Describe();
    EXPECT_TRUE(m_checker.RepairErrors());
    EXPECT_TRUE(Files().ProjectIsLive(m_root));
    EXPECT_TRUE(Files().ProjectIsLive(m_child));
    EXPECT_TRUE(Files().FileRecordExists(m_file));
    EXPECT_EQ(Files().CountFileVersionsOfFile(m_file), 2);
    // The repair clears the reference instead of making a new text, and that satisfies the check
    // that follows.
    EXPECT_EQ(c.project ? Project(m_root).descriptionTextId : File(m_file).descriptionTextId, kNoneId);
    EXPECT_TRUE(Check()) << Describe();
  }
}

// Fault caught: a version-control entry listed while its file was still on
// disk and in use had that file deleted by the repair.
TEST_F(IntegrityTest, RepairKeepsVersionDataFilesInUse) {
  BuildSmallTree();
  const std::vector<std::string> dataFiles = VersionDataFilesOnDisk();
  ASSERT_FALSE(dataFiles.empty());
  CCoreList list;
  ASSERT_TRUE(Files().GetVersionDataFileIndex()->EnumerateLiveRecords(list));
  const int64_t entryId = static_cast<const CCoreDBIndexRecord*>(list.IterFirst())->id;
  list.IterEnd();
  // No check has run in this test, so the checker must be given its database before it can repair.
  m_checker.SetDatabase(&m_database);
  // The entry claims that a data file is bad while it is on disk and holds versions. The repair
  // has to look for itself and not go by the list.
  m_checker.AddError(kIntegrityVersionData, entryId, Files().GetVersionDataFileIndex(), kIntegrityCodeVersionControl);
  m_checker.RepairErrors();
  EXPECT_EQ(VersionDataFilesOnDisk(), dataFiles);
  EXPECT_NE(Files().GetVersionDataFileIndex()->FindRecord(entryId), nullptr);
  EXPECT_TRUE(Check()) << Describe();
}

TEST_F(IntegrityTest, RepairOfMissingVersionDataMarksContentsMissing) {
  BuildSmallTree();
  const int32_t number = Project(m_root).versionDataFileNumber;
  // The number -1 stands for no data file, and there would be nothing to remove.
  ASSERT_NE(number, -1);
  ASSERT_NO_FATAL_FAILURE(RemoveVersionDataFile(number));
  m_checker.SetDatabase(&m_database);
  // Entered by hand under the project's id, so that the repair is tested without what a check
  // would do first.
  m_checker.AddError(kIntegrityVersionData, m_root, Files().GetProjectIndex(), kIntegrityCodeProject);
  EXPECT_TRUE(m_checker.RepairErrors());
  const CCoreDBProjectRecord project = Project(m_root);
  EXPECT_EQ(project.versionDataFileFlag, 0);
  EXPECT_EQ(project.versionDataFileNumber, -1);
  // The versions stay in the file's history with contents entry -1, and the project has neither
  // flag nor data file number, so nothing refers to the removed file any more.
  EXPECT_EQ(Version(m_firstVersion).contentEntryIndex, -1);
  EXPECT_EQ(Version(m_secondVersion).contentEntryIndex, -1);
  EXPECT_EQ(Files().CountFileVersionsOfFile(m_file), 2);
}

// The recount of the size totals and the version data files it finds in
// use (seen through the version-control pass: a missing data file is listed
// only while some version's contents are in it). Root holds a file with two
// versions, Other a file with one, each project its own data file; every
// case changes the database, removes Root's data file from disk and checks
// with every write failing.
class IntegritySizeTotalsTest : public IntegrityTest {
 protected:
  // The sizes as they are before a case changes anything, so expected totals can be worked out
  // even when a record can no longer be read.
  struct Sizes {
    uint64_t firstOriginal, firstStored, secondOriginal, secondStored, otherOriginal, otherStored;
  };
  // The first total sums the original sizes, the second the stored sizes.
  struct Totals {
    uint64_t first, second;
  };

  void BuildTwoProjects() {
    BuildSmallTree();
    m_other = NewProject(kNoneId, "Other");
    m_otherFile = NewFile(m_other, "other.c");
    m_otherVersion = CheckIn(m_other, m_otherFile, Plain(9, 2000));
    m_rootNumber = Project(m_root).versionDataFileNumber;
    ASSERT_NE(m_rootNumber, -1);
    // The cases need separate data files: if Other used Root's, its version would keep that file
    // in use and hide what Root's versions do.
    ASSERT_NE(Project(m_other).versionDataFileNumber, m_rootNumber);
  }

  static Totals Everything(const Sizes& s) {
    return Totals{s.firstOriginal + s.secondOriginal + s.otherOriginal, s.firstStored + s.secondStored + s.otherStored};
  }
  static Totals OtherOnly(const Sizes& s) { return Totals{s.otherOriginal, s.otherStored}; }

  [[nodiscard]] Sizes ReadSizes() {
    const CCoreDBFileVersionRecord first = Version(m_firstVersion);
    const CCoreDBFileVersionRecord second = Version(m_secondVersion);
    const CCoreDBFileVersionRecord other = Version(m_otherVersion);
    return Sizes{first.originalSize, first.storedSize, second.originalSize,
                 second.storedSize,  other.originalSize, other.storedSize};
  }

  template <typename Change>
  void ChangeVersion(int64_t versionId, Change change) {
    // Changes the record through the normal read and write and leaves it where it is, so it stays
    // readable and only the chosen field differs.
    CCoreDBFileVersionRecord record = Version(versionId);
    change(record);
    const CCoreDBIndexRecord* entry = Files().GetFileVersionIndex()->FindRecord(versionId);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(Files().WriteFileVersionRecordAt(record, entry->dataReference));
  }

  template <typename Change>
  void ChangeProject(int64_t projectId, Change change) {
    CCoreDBProjectRecord record = Project(projectId);
    change(record);
    ASSERT_TRUE(Files().WriteProjectRecord(projectId, record));
  }

  // The version-control entry of data file number; none when there is none.
  [[nodiscard]] int64_t VersionControlEntryOf(int32_t number) {
    CCoreList list;
    int64_t found = kNoneId;
    (void)Files().GetVersionDataFileIndex()->EnumerateLiveRecords(list);
    for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
      const auto* entry = static_cast<const CCoreDBIndexRecord*>(payload);
      CCoreDBVersionDataFileRecord record;
      // Entries whose record can't be read are passed over. The loop runs to the end, so if
      // several records had the number, the last one would win.
      if (Files().ReadVersionDataFileRecordAt(&record, entry->dataReference) && record.fileNumber == number) {
        found = entry->id;
      }
    }
    list.IterEnd();
    return found;
  }

  int64_t m_other = kNoneId;
  int64_t m_otherFile = kNoneId;
  int64_t m_otherVersion = kNoneId;
  int32_t m_rootNumber = -1;
};

TEST_F(IntegritySizeTotalsTest, RecountFollowsTheProjectsAndTheirVersions) {
  using Self = std::remove_reference_t<decltype(*this)>;
  // The cases store plain function pointers, so their lambdas can't capture this and get the test
  // as an argument. The type is that of the test itself, through which the fixture's protected
  // members can be reached.
  struct Case {
    const char* what;
    void (*change)(Self&);
    Totals (*expected)(const Sizes&);
    bool rootDataFileInUse;
  };
  // The totals and the in-use mark don't move together. A project without the flag adds nothing to
  // the totals, yet its versions keep the data file in use; a project with number -1 is the
  // reverse: its sizes count, but Root's file isn't in use. The file moved away is put under a
  // label's id, which names no live project.
  const Case cases[] = {
      {"all sound", [](Self&) {},
       Everything,
       true},
      {"project without the flag",
       [](Self& t) { t.ChangeProject(t.m_root, [](CCoreDBProjectRecord& r) { r.versionDataFileFlag = 0; }); },
       OtherOnly, true},
      {"project record unreadable",
       [](Self& t) { t.DamageRecordOf(t.Files().GetProjectIndex(), t.m_root); },
       OtherOnly, false},
      {"project of data file number -1",
       [](Self& t) { t.ChangeProject(t.m_root, [](CCoreDBProjectRecord& r) { r.versionDataFileNumber = -1; }); },
       Everything,
       false},
      {"one version record unreadable",
       [](Self& t) { t.DamageRecordOf(t.Files().GetFileVersionIndex(), t.m_firstVersion); },
       [](const Sizes& s) { return Totals{s.secondOriginal + s.otherOriginal, s.secondStored + s.otherStored}; },
       true},
      {"unreadable and without contents",
       [](Self& t) {
         // The only readable version has no contents entry and the other can't be read, so nothing
         // shows that the file is in use. The readable one's sizes still count.
         t.ChangeVersion(t.m_secondVersion, [](CCoreDBFileVersionRecord& r) { r.contentEntryIndex = -1; });
         t.DamageRecordOf(t.Files().GetFileVersionIndex(), t.m_firstVersion);
       },
       [](const Sizes& s) { return Totals{s.secondOriginal + s.otherOriginal, s.secondStored + s.otherStored}; },
       false},
      {"one version without contents entry",
       [](Self& t) {
         // Both sizes still count without a contents entry, and the second version alone keeps the
         // data file in use.
         t.ChangeVersion(t.m_firstVersion, [](CCoreDBFileVersionRecord& r) { r.contentEntryIndex = -1; });
       },
       Everything,
       true},
      {"no version with a contents entry",
       [](Self& t) {
         // The totals are the same as with one such version, but now no version has contents in
         // the file.
         for (const int64_t version : {t.m_firstVersion, t.m_secondVersion}) {
           t.ChangeVersion(version, [](CCoreDBFileVersionRecord& r) { r.contentEntryIndex = -1; });
         }
       },
       Everything,
       false},
      {"stored sizes 0",
       [](Self& t) {
         // The contents entries are left alone; a stored size of 0 is enough for a version not to
         // count as using the data file.
         for (const int64_t version : {t.m_firstVersion, t.m_secondVersion}) {
           t.ChangeVersion(version, [](CCoreDBFileVersionRecord& r) { r.storedSize = 0; });
         }
       },
       [](const Sizes& s) {
         // Root's stored sizes are 0 by now, so the second total is Other's alone, while the
         // original sizes all count. The sizes were read before the change, so Root's stored ones
         // must be left out here.
         return Totals{s.firstOriginal + s.secondOriginal + s.otherOriginal, s.otherStored};
       },
       false},
      {"file under a project that is not live",
       [](Self& t) { ASSERT_TRUE(t.Files().GetFileIndex()->MoveRecord(t.m_file, t.m_root, t.m_label)); },
       OtherOnly, false},
      {"project entry deleted",
       [](Self& t) { ASSERT_TRUE(t.Files().GetProjectIndex()->MarkDeleted(t.m_root)); },
       OtherOnly, false},
      {"data file shared with a project without the flag",
       [](Self& t) {
         // Root's own versions no longer use the file. Other now names it and keeps its contents
         // entry, and that alone puts the file in use, although Other, having lost its flag, is
         // missing from the totals.
         for (const int64_t version : {t.m_firstVersion, t.m_secondVersion}) {
           t.ChangeVersion(version, [](CCoreDBFileVersionRecord& r) { r.contentEntryIndex = -1; });
         }
         t.ChangeProject(t.m_other, [&t](CCoreDBProjectRecord& r) {
           r.versionDataFileFlag = 0;
           r.versionDataFileNumber = t.m_rootNumber;
         });
       },
       [](const Sizes& s) { return Totals{s.firstOriginal + s.secondOriginal, s.firstStored + s.secondStored}; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    ASSERT_NO_FATAL_FAILURE(BuildTwoProjects());
    // Sizes and control entry are read before the change, which may make them unreadable or point
    // a second project at the same file.
    const Sizes sizes = ReadSizes();
    const int64_t controlEntry = VersionControlEntryOf(m_rootNumber);
    ASSERT_NE(controlEntry, kNoneId);
    ASSERT_NO_FATAL_FAILURE(c.change(*this));
    // With the data file gone, the version-control pass lists its entry only if it finds the file
    // in use, which makes the in-use mark visible from outside.
    ASSERT_NO_FATAL_FAILURE(RemoveVersionDataFile(m_rootNumber));
    {
      // Unwritable, the check's clean-up cannot mark the contents of Root's
      // versions missing, so the in-use set decides.
      CFileFaultScope faults;
      // The very first write fails and so do all later ones, until the scope ends with the block.
      faults.Fail(FileFaultKind::kWrite, 1, FileFaultPersistence::kFromThenOn);
      Check();
    }
    const Totals expected = c.expected(sizes);
    // Read from the open database, since no write could have stored the recounted totals.
    EXPECT_EQ(m_database.GetFirstSizeTotal(), expected.first);
    EXPECT_EQ(m_database.GetSecondSizeTotal(), expected.second);
    EXPECT_EQ(CountErrors(kIntegrityVersionData, controlEntry, kIntegrityCodeVersionControl),
              c.rootDataFileInUse ? 1 : 0)
        << Describe();
  }
}

TEST_F(IntegrityTest, StandardFixtureChecksClean) {
  ASSERT_NO_FATAL_FAILURE(NewDatabase());
  m_database.CloseDatabase();
  // The standard fixture makes its own database in this folder, so the one the test began with is
  // closed and its files removed first.
  m_folder.Empty();
  CStandardFixtureDatabase fixture;
  std::string problem;
  ASSERT_TRUE(fixture.Create(m_database, m_folder.GetPath(), &problem)) << problem;
  EXPECT_TRUE(Check()) << Describe();
  EXPECT_TRUE(m_checker.GetErrors().empty());
  ASSERT_FALSE(m_checker.percents.empty());
  EXPECT_EQ(m_checker.percents.back(), 100);
  // The fixture compares its contents after the integrity check, so a check that passes but
  // changes sound data would show up here.
  EXPECT_TRUE(fixture.Check(m_database, &problem)) << problem;
}

}  // namespace
