/*
 * Tests a database's file manager against real files in a temporary folder. The base fixture
 * creates a database per test and offers helpers that add records; a typed fixture on top of it
 * runs the same two tests over a list of record kinds, each described by a small struct of static
 * functions. A record's bytes go to the repository file while an index entry maps its id to a
 * parent and a position, so many tests write through one route and read through the other. Tests
 * that care about persistence close and open the folder again, and those that damage files close
 * the database first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBIndexKinds.h"
#include "storage/CoreDBRecordHead.h"
#include "support/TemporaryFolder.h"

namespace {

// Record bytes are appended here, while the entries that locate them live in separate index files.
// Tests compare this file's size before and after a call to show whether record bytes were added
// or removed.
constexpr const char* kRepository = "HierarchyData.dat";

// The names of the seventeen index files of a database.
const std::vector<std::string>& IndexFileNames() {
  // Built on the first call and shared afterwards. The empty-size test walks this list, so an
  // index left out of it would go unchecked there without any failure.
  static const std::vector<std::string> names = {
      CProjectIndexFileManager::kFileName,
      CFileIndexFileManager::kFileName,
      CFileVersionIndexFileManager::kFileName,
      CLabelIndexFileManager::kFileName,
      CVersionControlIndexManager::kFileName,
      CBranchDataIndexFileManager::kFileName,
      CMergeDataIndexFileManager::kFileName,
      CRenameDataIndexFileManager::kFileName,
      CUnbasedDataIndexFileManager::kFileName,
      CMoveDataIndexFileManager::kFileName,
      CTextDataIndexFileManager::kFileName,
      CCoreDBAccumulationDataIndexFileManager::kFileName,
      CCoreDBChangeSetCategoryIndexFileManager::kFileName,
      CCoreDBChangeSetIndexFileManager::kFileName,
      CCoreDBChangeSetActivityIndexFileManager::kFileName,
      CCoreDBChangeSetActivityEntityIndexFileManager::kFileName,
      CCoreDBChangeSetAssociationIndexFileManager::kFileName,
  };
  return names;
}

// A database made fresh in a temporary folder, with verbs on its file manager.
class FileManagerTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the bodies may assume an open,
  // empty database. TearDown still runs in that case.
  void SetUp() override {
    ASSERT_TRUE(m_database.CreateDatabase(m_folder.GetPathString(), CCoreString("Main"), CCoreString("Tests")));
  }
  // The result is ignored because some tests end with the database already closed, or with an open
  // that was refused.
  void TearDown() override { m_database.CloseDatabase(); }

  // The kind structs below take a CCoreDBFileManager&, and the reference returned here is passed
  // straight to them.
  CCoreDBDataManagerFM& Files() { return m_database.GetFileManager(); }

  // Forces what is read next to come from the files rather than from memory. The result is that of
  // the open. Tests ask for Files() again afterwards instead of keeping a reference obtained
  // before the close.
  bool Reopen() {
    m_database.CloseDatabase();
    return m_database.OpenDatabase(m_folder.GetPathString());
  }

  // Appends a project or file record with its index entry, as the
  // operations that add them do.
  template <typename Record>
  int64_t AddRaw(CCoreDBIndexFileManager* index, Record record, int64_t parentId) {
    // The id has to be set before Encode, since the encoded image carries it. The record is taken
    // by value, so the caller's copy never learns the id; only the return value tells it.
    record.id = Files().TakeNextEntityId();
    const typename Record::Image bytes = record.Encode();
    int64_t position = 0;
    // The order matters: without an id nothing is appended, and the index entry needs the position
    // that the append reports. A failure at any of the three steps gives kNoneId.
    if (record.id == kNoneId || !Files().AppendRecord(bytes, &position) ||
        !index->AddRecord(record.id, parentId, position)) {
      return kNoneId;
    }
    return record.id;
  }
  // Unlike the branch, merge, rename, unbased and move adds, a project may have kNoneId as its
  // parent, which is how the tests make a root project.
  int64_t AddProject(int64_t parentId, int64_t ownerUserId = 0) {
    CCoreDBProjectRecord project;
    project.ownerUserId = ownerUserId;
    return AddRaw(Files().GetProjectIndex(), project, parentId);
  }
  int64_t AddFile(int64_t projectId, int64_t ownerUserId = kNoneId) {
    CCoreDBFileRecord file;
    file.ownerUserId = ownerUserId;
    return AddRaw(Files().GetFileIndex(), file, projectId);
  }
  // AddLabelRecord takes the id itself and stores it in the record passed in, so this helper needs
  // no AddRaw and reads the id back from its own copy.
  int64_t AddLabel(int64_t parentId, int64_t userId = kNoneId) {
    CCoreDBLabelRecord label;
    label.userId = userId;
    return Files().AddLabelRecord(&label, parentId) ? label.id : kNoneId;
  }
  int64_t PositionOf(CCoreDBIndexFileManager* index, int64_t id) { return index->GetDataReference(id); }

  // Declared before the database so that it is destroyed after it: members go in reverse order,
  // and the folder must outlive the object that works on its files.
  CTemporaryFolder m_folder{"filemanager"};
  CCoreDBDataManager m_database;
};

// Fixes the sizes of a database that holds no records. Later tests build on them, for instance by
// adding record sizes to the repository's 732 bytes.
TEST_F(FileManagerTest, ANewDatabaseHasEveryFileAtItsEmptySize) {
  for (const std::string& name : IndexFileNames()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(m_folder.FileSize(name), 64);
  }
  EXPECT_EQ(m_folder.FileSize(kRepository), 732);
  EXPECT_EQ(m_folder.FileSize(CCoreDBChangeSetDataManager::kDataFileName), 732);
  EXPECT_EQ(m_folder.FileSize(CCoreDBTextDataManager::kDataFileName), 0);
  EXPECT_EQ(m_folder.FileSize(CCoreDBAccumulationDataManager::kDataFileName), 0);
  const std::vector<std::string> names = m_folder.ListNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "FileData"), names.end());
  EXPECT_TRUE(Files().HasAllStores());
}

// --- the record family, kind by kind ------------------------------------------------------------

// What each kind's family looks like; Change alters one field so a rewrite shows.
struct LabelKind {
  using Record = CCoreDBLabelRecord;
  // Each kind struct must supply the same set of static functions with these signatures, because
  // the typed tests call them by name through TypeParam. A new kind needs all of them and an entry
  // in RecordKinds.
  static CCoreDBIndexFileManager* Index(CCoreDBFileManager& m) { return m.GetLabelIndex(); }
  static int64_t Add(CCoreDBFileManager& m, Record* r, int64_t parent) {
    return m.AddLabelRecord(r, parent) ? r->id : kNoneId;
  }
  static bool ReadAt(CCoreDBFileManager& m, Record* r, int64_t p) { return m.ReadLabelRecordAt(r, p); }
  static bool WriteAt(CCoreDBFileManager& m, const Record& r, int64_t p) { return m.WriteLabelRecordAt(r, p); }
  static bool WriteById(CCoreDBFileManager& m, int64_t id, const Record& r) { return m.WriteLabelRecord(id, r); }
  // Looks the position up in the index and then reads there, so a wrong index entry shows up as a
  // failed read or a wrong record.
  static bool ReadById(CCoreDBFileManager& m, int64_t id, Record* r) {
    return ReadAt(m, r, Index(m)->GetDataReference(id));
  }
  static void Change(Record* r, int32_t value) { r->labelKind = value; }
  static int32_t Value(const Record& r) { return r.labelKind; }
};
// Here both the read and the write by id go through the file manager's own methods, so the typed
// tests cover its lookup as well as the positional calls.
struct BranchKind {
  using Record = CCoreDBBranchRecord;
  static CCoreDBIndexFileManager* Index(CCoreDBFileManager& m) { return m.GetBranchIndex(); }
  static int64_t Add(CCoreDBFileManager& m, Record* r, int64_t parent) {
    return m.AddBranchRecord(r, parent) ? r->id : kNoneId;
  }
  static bool ReadAt(CCoreDBFileManager& m, Record* r, int64_t p) { return m.ReadBranchRecordAt(r, p); }
  static bool WriteAt(CCoreDBFileManager& m, const Record& r, int64_t p) { return m.WriteBranchRecordAt(r, p); }
  static bool WriteById(CCoreDBFileManager& m, int64_t id, const Record& r) { return m.WriteBranchRecord(id, r); }
  static bool ReadById(CCoreDBFileManager& m, int64_t id, Record* r) { return m.ReadBranchRecord(id, r); }
  static void Change(Record* r, int32_t value) { r->branchKind = value; }
  static int32_t Value(const Record& r) { return r.branchKind; }
};
struct MergeKind {
  using Record = CCoreDBMergeRecord;
  static CCoreDBIndexFileManager* Index(CCoreDBFileManager& m) { return m.GetMergeIndex(); }
  static int64_t Add(CCoreDBFileManager& m, Record* r, int64_t parent) {
    return m.AddMergeRecord(r, parent) ? r->id : kNoneId;
  }
  static bool ReadAt(CCoreDBFileManager& m, Record* r, int64_t p) { return m.ReadMergeRecordAt(r, p); }
  static bool WriteAt(CCoreDBFileManager& m, const Record& r, int64_t p) { return m.WriteMergeRecordAt(r, p); }
  static bool WriteById(CCoreDBFileManager& m, int64_t id, const Record& r) { return m.WriteMergeRecord(id, r); }
  static bool ReadById(CCoreDBFileManager& m, int64_t id, Record* r) {
    return ReadAt(m, r, Index(m)->GetDataReference(id));
  }
  static void Change(Record* r, int32_t value) { r->state = value; }
  static int32_t Value(const Record& r) { return r.state; }
};
// AddRenameRecord returns the new id itself, or kNoneId, where the label, branch and merge adds
// return a bool and leave the id in the record. Add hides that difference from the typed tests.
struct RenameKind {
  using Record = CCoreDBRenameRecord;
  static CCoreDBIndexFileManager* Index(CCoreDBFileManager& m) { return m.GetRenameIndex(); }
  static int64_t Add(CCoreDBFileManager& m, Record* r, int64_t parent) { return m.AddRenameRecord(r, parent); }
  static bool ReadAt(CCoreDBFileManager& m, Record* r, int64_t p) { return m.ReadRenameRecordAt(r, p); }
  static bool WriteAt(CCoreDBFileManager& m, const Record& r, int64_t p) { return m.WriteRenameRecordAt(r, p); }
  // Resolves the id through the index and writes at that position, so for this kind the step by id
  // checks the index reference together with the positional write.
  static bool WriteById(CCoreDBFileManager& m, int64_t id, const Record& r) {
    return WriteAt(m, r, Index(m)->GetDataReference(id));
  }
  static bool ReadById(CCoreDBFileManager& m, int64_t id, Record* r) { return m.ReadRenameRecord(id, r); }
  static void Change(Record* r, int32_t value) { r->entityKind = value; }
  static int32_t Value(const Record& r) { return r.entityKind; }
};
struct UnbasedKind {
  using Record = CCoreDBUnbasedRecord;
  static CCoreDBIndexFileManager* Index(CCoreDBFileManager& m) { return m.GetUnbasedIndex(); }
  static int64_t Add(CCoreDBFileManager& m, Record* r, int64_t parent) { return m.AddUnbasedRecord(r, parent); }
  static bool ReadAt(CCoreDBFileManager& m, Record* r, int64_t p) { return m.ReadUnbasedRecordAt(r, p); }
  static bool WriteAt(CCoreDBFileManager& m, const Record& r, int64_t p) { return m.WriteUnbasedRecordAt(r, p); }
  static bool WriteById(CCoreDBFileManager& m, int64_t id, const Record& r) { return m.WriteUnbasedRecord(id, r); }
  static bool ReadById(CCoreDBFileManager& m, int64_t id, Record* r) { return m.ReadUnbasedRecord(id, r); }
  static void Change(Record* r, int32_t value) { r->relationKind = value; }
  static int32_t Value(const Record& r) { return r.relationKind; }
};
struct MoveKind {
  using Record = CCoreDBMoveRecord;
  static CCoreDBIndexFileManager* Index(CCoreDBFileManager& m) { return m.GetMoveIndex(); }
  static int64_t Add(CCoreDBFileManager& m, Record* r, int64_t parent) { return m.AddMoveRecord(r, parent); }
  static bool ReadAt(CCoreDBFileManager& m, Record* r, int64_t p) { return m.ReadMoveRecordAt(r, p); }
  static bool WriteAt(CCoreDBFileManager& m, const Record& r, int64_t p) { return m.WriteMoveRecordAt(r, p); }
  static bool WriteById(CCoreDBFileManager& m, int64_t id, const Record& r) { return m.WriteMoveRecord(id, r); }
  static bool ReadById(CCoreDBFileManager& m, int64_t id, Record* r) { return m.ReadMoveRecord(id, r); }
  static void Change(Record* r, int32_t value) { r->side = value; }
  static int32_t Value(const Record& r) { return r.side; }
};
// A file version is added in two steps: the manager appends the record and reports its position,
// and the caller then enters it in the index.
struct FileVersionKind {
  using Record = CCoreDBFileVersionRecord;
  static CCoreDBIndexFileManager* Index(CCoreDBFileManager& m) { return m.GetFileVersionIndex(); }
  static int64_t Add(CCoreDBFileManager& m, Record* r, int64_t parent) {
    int64_t position = 0;
    // The && keeps the order: the index entry uses the id and position that the append filled in,
    // and nothing is indexed when the append fails.
    return m.AddFileVersionRecord(r, &position) && m.GetFileVersionIndex()->AddRecord(r->id, parent, position)
               ? r->id
               : kNoneId;
  }
  static bool ReadAt(CCoreDBFileManager& m, Record* r, int64_t p) { return m.ReadFileVersionRecordAt(r, p); }
  static bool WriteAt(CCoreDBFileManager& m, const Record& r, int64_t p) { return m.WriteFileVersionRecordAt(r, p); }
  static bool WriteById(CCoreDBFileManager& m, int64_t id, const Record& r) {
    return WriteAt(m, r, Index(m)->GetDataReference(id));
  }
  static bool ReadById(CCoreDBFileManager& m, int64_t id, Record* r) { return m.ReadFileVersionRecord(id, r); }
  static void Change(Record* r, int32_t value) { r->versionNumber = value; }
  static int32_t Value(const Record& r) { return r.versionNumber; }
};

// The base class does not depend on Kind, yet the test bodies still write this->Files(), because
// TYPED_TEST places them in a class template whose own base is dependent.
template <typename Kind>
class RecordFamilyTest : public FileManagerTest {};

using RecordKinds =
    ::testing::Types<LabelKind, BranchKind, MergeKind, RenameKind, UnbasedKind, MoveKind, FileVersionKind>;
// Instantiates each TYPED_TEST below once per listed type, so a failure names the kind it belongs
// to.
TYPED_TEST_SUITE(RecordFamilyTest, RecordKinds);

// Follows one field through three values. The add stores 5, a write by position makes it 6 and is
// checked by id, and a write by id makes it 7 and is checked after a reopen. Each read overwrites
// the local copy, so a write that reported success without changing the file would bring back the
// older value.
TYPED_TEST(RecordFamilyTest, AddedRecordsReadBackAndRewriteInPlaceAcrossAReopen) {
  CCoreDBFileManager& files = this->Files();
  typename TypeParam::Record record;
  TypeParam::Change(&record, 5);
  // No entity with id 1000 is created by this test; the add and the index only record the parent
  // they are given.
  const int64_t id = TypeParam::Add(files, &record, 1000);
  ASSERT_NE(id, kNoneId);
  EXPECT_EQ(TypeParam::Index(files)->GetParentId(id), 1000);
  const int64_t position = TypeParam::Index(files)->GetDataReference(id);

  typename TypeParam::Record read;
  ASSERT_TRUE(TypeParam::ReadAt(files, &read, position));
  EXPECT_EQ(read.id, id);
  EXPECT_EQ(TypeParam::Value(read), 5);

  TypeParam::Change(&read, 6);
  ASSERT_TRUE(TypeParam::WriteAt(files, read, position));
  ASSERT_TRUE(TypeParam::ReadById(files, id, &read));
  EXPECT_EQ(TypeParam::Value(read), 6);

  TypeParam::Change(&read, 7);
  ASSERT_TRUE(TypeParam::WriteById(files, id, read));
  ASSERT_TRUE(this->Reopen());
  ASSERT_TRUE(TypeParam::ReadById(this->Files(), id, &read));
  EXPECT_EQ(read.id, id);
  EXPECT_EQ(TypeParam::Value(read), 7);
}

// Covers two separate reasons to refuse a read: a sound record of the wrong kind, and a record of
// the right kind whose bytes no longer match its CRC.
TYPED_TEST(RecordFamilyTest, ARecordOfAnotherKindOrADamagedHeadIsRefused) {
  CCoreDBFileManager& files = this->Files();
  CCoreDBProjectRecord project;  // 118 bytes: long enough for every kind
  const int64_t projectId = this->AddRaw(files.GetProjectIndex(), project, kNoneId);
  const int64_t projectAt = files.GetProjectIndex()->GetDataReference(projectId);
  typename TypeParam::Record read;
  EXPECT_FALSE(TypeParam::ReadAt(files, &read, projectAt)) << "sound head, other kind";

  typename TypeParam::Record record;
  const int64_t id = TypeParam::Add(files, &record, 1000);
  ASSERT_NE(id, kNoneId);
  const int64_t position = TypeParam::Index(files)->GetDataReference(id);
  std::array<uint8_t, 1> crcByte{};
  ASSERT_TRUE(files.ReadBytesAt(crcByte, position + 16));
  // XOR with 1 changes the byte whatever its value was, so the damage cannot happen to leave the
  // stored CRC intact.
  crcByte[0] ^= 0x01;
  ASSERT_TRUE(files.WriteBytesAt(crcByte, position + 16));
  EXPECT_FALSE(TypeParam::ReadAt(files, &read, position)) << "right kind, wrong CRC";
  // The index entry is still good here, so the lookup succeeds and it must be the check on the
  // record that refuses.
  EXPECT_FALSE(TypeParam::ReadById(files, id, &read));
}

// Refused positions must neither return data, nor leave an earlier record in the caller's hands,
// nor let a write through.
TEST_F(FileManagerTest, PositionsThatNameNoRecordAreRefused) {
  const int64_t fileId = AddFile(AddProject(kNoneId));
  const int64_t position = Files().GetFileRecordPosition(fileId);
  CCoreDBFileRecord file;
  // A successful read first gives file a real id, so the loop's check for kNoneId proves that the
  // refused read reset the record.
  ASSERT_TRUE(Files().ReadFileRecordAt(&file, position));
  struct Case {
    const char* what;
    int64_t position;
  };
  // The first case keeps the low 32 bits of a valid position. With the project at 732 and 118
  // bytes long, the file record lies at 850 (0x352), and the case becomes 0xFFFFFFFF00000352, or
  // -4294966446. Code that cut the position to 32 bits would find a real record there.
  const Case cases[] = {
      {"high half negative", static_cast<int64_t>(0xFFFFFFFF00000000ULL | static_cast<uint64_t>(position))},
      {"minus one", kNoneId},
      {"inside the header", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Files().ReadFileRecordAt(&file, c.position));
    EXPECT_EQ(file.id, kNoneId) << "the caller's record is left default";
    EXPECT_FALSE(Files().WriteFileRecordAt(CCoreDBFileRecord(), c.position));
  }
  // The exact size shows that the refused writes did not land at the end of the file either: just
  // the header, one project and one file are present.
  EXPECT_EQ(m_folder.ReadFile(kRepository).size(), 732u + CCoreDBProjectRecord::kSize + CCoreDBFileRecord::kSize);
}

// Deletion is marked in the index entry and leaves the record's bytes alone. GetFile honours that
// mark, while a read by position looks only at the record; GetFileRecordPosition still answers for
// the deleted entry.
TEST_F(FileManagerTest, GetFileRefusesADeletedEntryThatStaysReadableAtItsPosition) {
  const int64_t fileId = AddFile(AddProject(kNoneId));
  CCoreDBFileRecord file;
  ASSERT_TRUE(Files().GetFile(fileId, &file));
  ASSERT_TRUE(Files().GetFileIndex()->MarkDeleted(fileId));
  EXPECT_FALSE(Files().GetFile(fileId, &file));
  EXPECT_TRUE(Files().ReadFileRecordAt(&file, Files().GetFileRecordPosition(fileId)));
}

// The parent has to be checked before anything else happens. An id taken first would move the
// counter, and a record appended first would grow the repository; both are compared with their
// earlier values.
TEST_F(FileManagerTest, AddsThatNeedAParentRefuseNoneAndWriteNothing) {
  const int64_t sizeBefore = m_folder.FileSize(kRepository);
  const int64_t nextBefore = m_database.GetNextEntityId();
  CCoreDBBranchRecord branch;
  CCoreDBMergeRecord merge;
  CCoreDBRenameRecord rename;
  CCoreDBUnbasedRecord unbased;
  CCoreDBMoveRecord move;
  EXPECT_FALSE(Files().AddBranchRecord(&branch, kNoneId));
  EXPECT_FALSE(Files().AddMergeRecord(&merge, kNoneId));
  EXPECT_EQ(Files().AddRenameRecord(&rename, kNoneId), kNoneId);
  EXPECT_EQ(Files().AddUnbasedRecord(&unbased, kNoneId), kNoneId);
  EXPECT_EQ(Files().AddMoveRecord(&move, kNoneId), kNoneId);
  EXPECT_EQ(m_folder.FileSize(kRepository), sizeBefore);
  EXPECT_EQ(m_database.GetNextEntityId(), nextBefore);
}

// The id 12345 is far above the few handed out in this test, so it stands for an unknown one.
// Unknown ids give kNoneId rather than 0, since 0 is itself a number inside the repository header.
TEST_F(FileManagerTest, ParentAndPositionLookUpsGiveNoneForUnknownIds) {
  const int64_t projectId = AddProject(kNoneId);
  const int64_t childId = AddProject(projectId);
  const int64_t fileId = AddFile(childId);
  CCoreDBMergeRecord merge;
  ASSERT_TRUE(Files().AddMergeRecord(&merge, childId));
  EXPECT_EQ(Files().GetProjectParentId(childId), projectId);
  EXPECT_EQ(Files().GetFileParentId(fileId), childId);
  EXPECT_EQ(Files().GetMergeParentId(merge.id), childId);
  EXPECT_EQ(Files().GetProjectParentId(12345), kNoneId);
  EXPECT_EQ(Files().GetFileRecordPosition(12345), kNoneId);
  CCoreList chain;
  ASSERT_TRUE(Files().GetDataReferenceChain(childId, chain));
  // One entry for the child and one for its parent; the walk ends there because the root's parent
  // is kNoneId.
  EXPECT_EQ(chain.GetCount(), 2);
}

// --- ids, compaction and counts -------------------------------------------------------------------------

// Regression: the rename, move and unbased indexes were left out of the
// highest id, so a compaction could give out their ids again.
TEST_F(FileManagerTest, AfterCompactionTheNextIdIsAboveEveryIdInUse) {
  const char* kinds[] = {"rename", "move", "unbased"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    // The deleted label gives the compaction something to remove; CompactDatabase returns false
    // when there is nothing to drop.
    const int64_t doomed = AddLabel(AddProject(kNoneId));
    ASSERT_TRUE(Files().GetLabelIndex()->MarkDeleted(doomed));
    int64_t newest = kNoneId;
    if (std::string(kind) == "rename") {
      CCoreDBRenameRecord record;
      newest = Files().AddRenameRecord(&record, 1);
    } else if (std::string(kind) == "move") {
      CCoreDBMoveRecord record;
      newest = Files().AddMoveRecord(&record, 1);
    } else {
      CCoreDBUnbasedRecord record;
      newest = Files().AddUnbasedRecord(&record, 1);
    }
    // The record of the kind under test is added last and so holds the highest id. If its index
    // were left out of the search, GetHighestIdOfStores would return a lower one, such as the
    // label's.
    ASSERT_NE(newest, kNoneId);
    EXPECT_EQ(Files().GetHighestIdOfStores(), newest);
    // A counter left behind (as an older program could leave it).
    m_database.SetNextEntityId(1);
    ASSERT_TRUE(m_database.CompactDatabase());
    EXPECT_GE(m_database.GetNextEntityId(), newest + 1);
    ASSERT_TRUE(Reopen());
    // Checked again after a reopen because the raised counter must also have been stored, not just
    // held in memory.
    EXPECT_GE(m_database.GetNextEntityId(), newest + 1);
  }
}

// The two labels carry different user ids, 3 and 4, so reading back 3 shows that the surviving
// record is the right one and not merely a readable label.
TEST_F(FileManagerTest, CompactionDropsDeletedRecordsAndKeepsLiveOnesReadable) {
  const int64_t projectId = AddProject(kNoneId);
  const int64_t kept = AddLabel(projectId, 3);
  const int64_t dropped = AddLabel(projectId, 4);
  CCoreDBMoveRecord move;
  const int64_t moveId = Files().AddMoveRecord(&move, projectId);
  ASSERT_TRUE(Files().GetLabelIndex()->MarkDeleted(dropped));
  const int64_t sizeBefore = m_folder.FileSize(kRepository);
  ASSERT_TRUE(m_database.CompactDatabase());
  // The file shrinks by exactly one label record, so neither the project, the kept label nor the
  // move record was lost or written twice.
  EXPECT_EQ(m_folder.FileSize(kRepository), sizeBefore - static_cast<int64_t>(CCoreDBLabelRecord::kSize));
  EXPECT_EQ(Files().GetLabelIndex()->FindRecord(dropped), nullptr);
  CCoreDBLabelRecord label;
  ASSERT_TRUE(Files().ReadLabelRecordAt(&label, Files().GetLabelIndex()->GetDataReference(kept)));
  EXPECT_EQ(label.userId, 3);
  // This record was the last in the file, so it had to shift down once the label before it went.
  // Reading it by id shows that its index entry received the new position.
  ASSERT_TRUE(Files().ReadMoveRecord(moveId, &move));
  EXPECT_FALSE(m_database.CompactDatabase()) << "nothing left to remove";
}

TEST_F(FileManagerTest, EntryCountsCoverEveryStoreAndNeedThemAll) {
  EXPECT_EQ(Files().CountAllEntries(), 0);
  const int64_t projectId = AddProject(kNoneId);
  const int64_t labelId = AddLabel(projectId);
  CCoreDBRenameRecord rename;
  (void)Files().AddRenameRecord(&rename, projectId);
  int64_t textId = kNoneId;
  ASSERT_TRUE(Files().GetTextDataStore()->StoreText(CCoreString("text"), &textId));
  // One project, one label, one rename and one text. The text lives in a store of its own, so the
  // total has to reach beyond the record indexes.
  EXPECT_EQ(Files().CountAllEntries(), 4);
  ASSERT_TRUE(Files().GetLabelIndex()->MarkDeleted(labelId));
  ASSERT_TRUE(Files().GetTextDataStore()->DeleteText(textId));
  EXPECT_EQ(Files().CountDeletedRecords(), 2);
  EXPECT_TRUE(Files().HasDeletedRecords());
  m_database.CloseDatabase();
  // With the stores closed, both counts must fall to zero instead of repeating the 4 and 2 seen
  // while they were open.
  EXPECT_EQ(Files().CountAllEntries(), 0);
  EXPECT_EQ(Files().CountDeletedRecords(), 0);
}

// Builds a small tree whose live, deleted and checked-out members differ in number, so that a
// count which ignored a flag would give a different result.
TEST_F(FileManagerTest, CountsWalkTheirIndexes) {
  const int64_t root = AddProject(kNoneId);
  const int64_t child = AddProject(root);
  CCoreDBProjectRecord deletedProject;
  // Deletion is set here in the record itself, not by marking the index entry, so the live counts
  // have to read the records to leave it out.
  deletedProject.deletedFlag = 1;
  AddRaw(Files().GetProjectIndex(), deletedProject, root);
  const int64_t file = AddFile(child);
  CCoreDBFileRecord checkedOut;
  checkedOut.checkedOutFlag = 1;
  // The second file is both checked out and deleted. It is left out of the live files, giving 1,
  // but still counts as checked out, also giving 1.
  checkedOut.deletedFlag = 1;
  AddRaw(Files().GetFileIndex(), checkedOut, child);
  for (int i = 0; i < 2; ++i) {
    CCoreDBFileVersionRecord version;
    ASSERT_NE(FileVersionKind::Add(Files(), &version, file), kNoneId);
  }
  AddLabel(root);
  CCoreDBBranchRecord branch;
  CCoreDBMergeRecord merge;
  CCoreDBMoveRecord move;
  CCoreDBUnbasedRecord unbased;
  ASSERT_TRUE(Files().AddBranchRecord(&branch, root));
  ASSERT_TRUE(Files().AddMergeRecord(&merge, root));
  ASSERT_NE(Files().AddMoveRecord(&move, root), kNoneId);
  ASSERT_NE(Files().AddUnbasedRecord(&unbased, root), kNoneId);

  struct Case {
    const char* what;
    int64_t count;
    int64_t expected;
  };
  // The counts are taken while this table is filled, before the loop runs; the loop only compares
  // them and names the failing case.
  const Case cases[] = {
      {"live projects", Files().CountLiveProjects(), 2},
      {"live files", Files().CountLiveFiles(), 1},
      {"checked-out files", Files().CountCheckedOutFiles(), 1},
      {"file versions", Files().CountFileVersions(), 2},
      {"versions of the file", Files().CountFileVersionsOfFile(file), 2},
      {"labels", Files().CountLabels(), 1},
      {"branches", Files().CountBranchRecords(), 1},
      {"merges", Files().CountMergeRecords(), 1},
      {"renames", Files().CountRenameRecords(), 0},
      {"moves", Files().CountMoveRecords(), 1},
      {"unbased", Files().CountUnbasedRecords(), 1},
      {"texts", Files().CountTextRecords(), 0},
      {"subprojects", Files().CountSubprojects(root, false), 1},
      {"subprojects with deleted", Files().CountSubprojects(root, true), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.count, c.expected);
  }
}

TEST_F(FileManagerTest, TotalsNeverGoBelowZeroAndSurviveAReopen) {
  ASSERT_TRUE(Files().AddToDatabaseTotals(100, 40));
  // The first total goes from 100 to 70. The second would be 40 - 50 = -10 and is held at zero
  // instead of wrapping round.
  ASSERT_TRUE(Files().SubtractFromDatabaseTotals(30, 50));
  EXPECT_EQ(m_database.GetFirstSizeTotal(), 70u);
  EXPECT_EQ(m_database.GetSecondSizeTotal(), 0u);
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(m_database.GetFirstSizeTotal(), 70u);
  ASSERT_TRUE(Files().SubtractFromDatabaseTotals(1000, 1000));
  EXPECT_EQ(m_database.GetFirstSizeTotal(), 0u);
  // A manager constructed on its own has no database behind it in which to keep totals, so both
  // calls must report failure.
  CCoreDBFileManager orphan;
  EXPECT_FALSE(orphan.AddToDatabaseTotals(1, 1));
  EXPECT_FALSE(orphan.SubtractFromDatabaseTotals(1, 1));
}

// --- opening damaged or older folders -------------------------------------------------------------------

TEST_F(FileManagerTest, AMissingMoveOrUnbasedIndexIsCreatedEmptyOnOpen) {
  AddLabel(AddProject(kNoneId));
  ASSERT_TRUE(m_database.CloseDatabase());
  ASSERT_TRUE(m_folder.RemoveFile(CMoveDataIndexFileManager::kFileName));
  ASSERT_TRUE(m_folder.RemoveFile(CUnbasedDataIndexFileManager::kFileName));
  ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  EXPECT_EQ(m_folder.FileSize(CMoveDataIndexFileManager::kFileName), 64);
  EXPECT_EQ(m_folder.FileSize(CUnbasedDataIndexFileManager::kFileName), 64);
  EXPECT_EQ(Files().CountLabels(), 1);
}

TEST_F(FileManagerTest, AnIndexWhoseCountCannotBeReconciledIsKeptAndTheOpenFails) {
  AddLabel(AddProject(kNoneId));
  // The flip turns the count from 1 into 3, since 1 XOR 2 is 3.
  ASSERT_TRUE(m_database.CloseDatabase());
  // Counts three records where one lies: fewer records than counted.
  ASSERT_TRUE(m_folder.FlipByte(CLabelIndexFileManager::kFileName, 48, 0x02));
  // Taken after the damage and compared after the failed open, so equality proves that the open
  // neither repaired nor replaced the file.
  const std::vector<uint8_t> damaged = m_folder.ReadFile(CLabelIndexFileManager::kFileName);
  EXPECT_FALSE(m_database.OpenDatabase(m_folder.GetPathString()));
  EXPECT_FALSE(m_database.IsOpen());
  EXPECT_EQ(m_folder.ReadFile(CLabelIndexFileManager::kFileName), damaged);
}

// An older repository is converted as it opens (what a failed conversion
// leaves is tested with the conversion).
TEST_F(FileManagerTest, AnOlderRepositoryHeaderIsConvertedOnOpen) {
  ASSERT_TRUE(m_database.CloseDatabase());
  // The mask is 6 XOR 5 = 3, and 6 XOR 3 gives 5, so the result relies on the byte holding 6
  // beforehand.
  ASSERT_TRUE(m_folder.FlipByte(kRepository, 44, 0x06 ^ 0x05));  // minor 6 becomes 5
  EXPECT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  EXPECT_TRUE(m_database.WasConvertedOnOpen());
  // Closed before the file is read, so that the byte checked is the one the conversion left on
  // disk.
  ASSERT_TRUE(m_database.CloseDatabase());
  EXPECT_EQ(m_folder.ReadFile(kRepository).at(44), 6);
}

// --- version data files ------------------------------------------------------------------------------

TEST_F(FileManagerTest, VersionDataFilesAreListedAcrossAReopenAndDeletedWithTheirRecord) {
  CCoreDBVersionController& controller = Files().GetVersionController();
  const int32_t number = controller.CreateEntry();
  ASSERT_GE(number, 0);
  const uint8_t contents[] = {1, 2, 3, 4};
  const int32_t entryIndex = controller.AppendContents(number, contents, sizeof(contents));
  ASSERT_GE(entryIndex, 0);
  EXPECT_TRUE(Files().VersionDataFileExists(number));
  EXPECT_EQ(Files().GetVersionDataFileIndex()->GetCount(), 1);

  ASSERT_TRUE(Reopen());
  ASSERT_NE(Files().GetVersionController().FindEntry(number), nullptr);
  std::array<uint8_t, 16> buffer{};
  // Passes the buffer's capacity in and receives the stored length back: 16 goes in and 4 comes
  // out.
  int32_t length = static_cast<int32_t>(buffer.size());
  ASSERT_TRUE(Files().ReadVersionContents(number, entryIndex, buffer.data(), &length));
  EXPECT_EQ(length, 4);
  EXPECT_EQ(buffer[3], 4);

  ASSERT_TRUE(Files().DeleteVersionDataFile(number));
  EXPECT_FALSE(Files().VersionDataFileExists(number));
  // A second delete finds nothing and says so, and the reopen that follows checks that the removal
  // was also written to disk.
  EXPECT_FALSE(Files().DeleteVersionDataFile(number));
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(Files().GetVersionController().FindEntry(number), nullptr);
}

// Adding fills in the entry's id and data reference, and that reference is what loads it again.
// Position 0 lies inside the header, so loading from it gives a null pointer.
TEST_F(FileManagerTest, AVersionDataFileRecordReadsBackAsAnEntry) {
  CCoreDBVersionControllerEntry entry(42);
  ASSERT_TRUE(Files().AddVersionDataFileRecord(entry));
  EXPECT_NE(entry.GetEntityId(), kNoneId);
  std::unique_ptr<CCoreDBVersionControllerEntry> loaded = Files().LoadVersionDataFileEntry(entry.GetDataReference());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetFileNumber(), 42);
  EXPECT_EQ(loaded->GetEntityId(), entry.GetEntityId());
  EXPECT_EQ(Files().LoadVersionDataFileEntry(0), nullptr);
  ASSERT_TRUE(Files().RemoveVersionDataFileRecord(entry));
  // Removal marks the record as deleted, and it goes on being counted as such.
  EXPECT_EQ(Files().CountDeletedRecords(), 1);

  m_database.CloseDatabase();
  CCoreDBVersionControllerEntry refused(7);
  EXPECT_FALSE(Files().AddVersionDataFileRecord(refused));
  // A refused add must leave the caller's entry untouched, or it would seem to name a record that
  // was never written.
  EXPECT_EQ(refused.GetEntityId(), kNoneId);
  EXPECT_EQ(refused.GetDataReference(), 0);
}

// --- user ids ----------------------------------------------------------------------------------------

TEST_F(FileManagerTest, UserIdsAreCollectedFromEveryKindAndRemapped) {
  const int64_t projectId = AddProject(kNoneId, 11);
  const int64_t fileId = AddFile(projectId, 12);
  const int64_t labelId = AddLabel(projectId, 13);
  CCoreDBMoveRecord move;
  move.userId = 14;
  const int64_t moveId = Files().AddMoveRecord(&move, projectId);
  CCoreDBRenameRecord rename;
  rename.userId = 13;
  (void)Files().AddRenameRecord(&rename, projectId);

  std::set<int64_t> ids;
  ASSERT_TRUE(Files().CollectUserIds(ids));
  for (int64_t id : {11, 12, 13, 14}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ids.count(id), 1u);
  }
  EXPECT_EQ(ids.count(kNoneId), 0u);
  // Regression: a new project's zero-filled deleted-by and branched-by
  // fields were listed as user 0.
  EXPECT_EQ(ids.count(0), 0u);

  // User 12 has no pair in the map, so the file must keep it while the project, label and move
  // change to 21, 23 and 24.
  ASSERT_TRUE(Files().RemapUserIds({{11, 21}, {13, 23}, {14, 24}}));
  CCoreDBProjectRecord project;
  ASSERT_TRUE(Files().ReadProjectRecordAt(&project, Files().GetProjectIndex()->GetDataReference(projectId)));
  EXPECT_EQ(project.ownerUserId, 21);
  CCoreDBFileRecord file;
  ASSERT_TRUE(Files().GetFile(fileId, &file));
  EXPECT_EQ(file.ownerUserId, 12);
  CCoreDBLabelRecord label;
  ASSERT_TRUE(Files().ReadLabelRecordAt(&label, Files().GetLabelIndex()->GetDataReference(labelId)));
  EXPECT_EQ(label.userId, 23);
  ASSERT_TRUE(Files().ReadMoveRecord(moveId, &move));
  EXPECT_EQ(move.userId, 24);
  // No record holds 99, and the call returns false when it changes nothing, so a caller cannot
  // read false as a write error alone.
  EXPECT_FALSE(Files().RemapUserIds({{99, 98}})) << "nothing to rewrite";
}

}  // namespace
