/*
 * Writes sample databases of versions 1.0 to 1.5, opens them and checks that they come out as 1.6
 * with their entities, totals, counters and move records intact. The fixture holds the folder and
 * one database manager at a time; Open replaces the manager, so nothing kept in memory passes from
 * one open to the next. Tests compare either raw file bytes, read through Load32, Load64 and
 * Slice, or the lines that Describe makes of the open database. Later tests make the conversion
 * fail or stop midway and expect the next open to complete it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OlderDatabaseTestSupport.h"
#include "foundation/CoreList.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBConversionManager.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBIndexRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBStoreCompaction.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr uint64_t kDeletionTime = kOlderSampleDeletionTime;
constexpr uint64_t kCreationTime = kOlderSampleCreationTime;
constexpr int64_t kDeletingUser = kOlderSampleDeletingUser;

// Little-endian: the loop starts at the highest byte, so 06 00 00 00 gives 6. The checked at()
// throws on a short buffer instead of reading past its end.
int32_t Load32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | bytes.at(offset + static_cast<size_t>(i));
  }
  return static_cast<int32_t>(value);
}

// Same byte order as Load32; eight bytes of FF come back as -1, the value expected of a category's
// new id field.
int64_t Load64(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | bytes.at(offset + static_cast<size_t>(i));
  }
  return static_cast<int64_t>(value);
}

// Returns an empty vector when the range does not fit. The offset is tested first, so the
// subtraction cannot wrap, and offset + count is not formed until it is known to fit.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t count) {
  if (offset > bytes.size() || bytes.size() - offset < count) {
    return {};
  }
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

// The entries of an index file as its bytes hold them.
std::vector<CCoreDBIndexRecord> EntriesOf(const std::vector<uint8_t>& file) {
  std::vector<CCoreDBIndexRecord> entries;
  // Entries of 36 bytes follow a 64-byte header, and a partial entry at the end is ignored. A file
  // of 136 bytes gives two entries, at 64 and 100. Bytes 24 to 31 of an entry are not read here.
  for (size_t offset = 64; offset + 36 <= file.size(); offset += 36) {
    CCoreDBIndexRecord entry;
    entry.id = Load64(file, offset);
    entry.parentId = Load64(file, offset + 8);
    entry.dataReference = Load64(file, offset + 16);
    entry.deletedFlag = Load32(file, offset + 32);
    entries.push_back(entry);
  }
  return entries;
}

class ConversionTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT has left the test body early, so the database is closed before
  // the folder member is destroyed.
  void TearDown() override { Close(); }

  // The folder is emptied first because several tests write one database after another into it,
  // and files left from the previous one would mix with the new ones.
  void Write(COlderDatabase& db) {
    m_folder.Empty();
    ASSERT_TRUE(db.Write(m_folder));
  }

  // The manager stays in m_db even when the open fails, so the next Open or Close calls
  // CloseDatabase on it too. The failure test depends on this: closing after a failed conversion
  // must not spoil the older files.
  bool Open() {
    Close();
    m_db = std::make_unique<CCoreDBDataManager>();
    return m_db->OpenDatabase(m_folder.GetPathString());
  }

  // May be called repeatedly: after the reset a second call does nothing.
  void Close() {
    if (m_db != nullptr) {
      m_db->CloseDatabase();
      m_db.reset();
    }
  }

  // Usable only between Open and Close, as it dereferences m_db.
  CCoreDBFileManager& Files() { return m_db->GetFileManager(); }

  // The minor version sits at byte 44 of the header, in data files and index files alike.
  int32_t MinorOnDisk(const std::string& name) const { return Load32(m_folder.ReadFile(name), 44); }

  // The bytes of the record at the position of id's entry in index.
  std::vector<uint8_t> RecordOf(CCoreDBMultipleEntityFileManager& store, CCoreDBIndexFileManager* index, int64_t id,
                                size_t size) {
    // A null index, an unknown id and a failed read all give an empty vector, so callers can tell
    // a missing record from one full of zeros.
    const CCoreDBIndexRecord* entry = index == nullptr ? nullptr : index->FindRecord(id);
    std::vector<uint8_t> bytes(size, 0);
    if (entry == nullptr || !store.ReadBytesAt(bytes, entry->dataReference)) {
      return {};
    }
    return bytes;
  }

  // Every entity as the open database reads it, one line each, ids of move
  // records left out (a resumed conversion may give them other ids).
  std::vector<std::string> Describe() {
    std::vector<std::string> lines;
    CCoreDBFileManager& files = Files();
    // The line holds the entry's fields and then the raw record bytes. If the record cannot be
    // read the line ends at the colon, so a lost record still shows up as a difference between two
    // descriptions.
    auto describe = [&](const char* what, CCoreDBMultipleEntityFileManager& store, CCoreDBIndexFileManager* index,
                        size_t size) {
      CCoreList entries;
      index->EnumerateRecords(entries, false);
      for (void* p = entries.IterFirst(); p != nullptr; p = entries.IterNext()) {
        const auto* entry = static_cast<const CCoreDBIndexRecord*>(p);
        std::string line = std::string(what) + " " + std::to_string(entry->id) + " under " +
                           std::to_string(entry->parentId) + " flag " + std::to_string(entry->deletedFlag) + ":";
        for (uint8_t byte : RecordOf(store, index, entry->id, size)) {
          line += " " + std::to_string(byte);
        }
        lines.push_back(line);
      }
      entries.IterEnd();
    };
    describe("project", files, files.GetProjectIndex(), CCoreDBProjectRecord::kSize);
    describe("file", files, files.GetFileIndex(), CCoreDBFileRecord::kSize);
    describe("version", files, files.GetFileVersionIndex(), CCoreDBFileVersionRecord::kSize);
    describe("category", *files.GetChangeSetStore(), files.GetChangeSetStore()->GetCategoryIndex(),
             CCoreDBChangeSetCategoryRecord::kSize);
    // Ids of the sample's three projects. Counters that cannot be read add no line, which changes
    // the number of lines.
    for (int64_t project : {10, 11, 12}) {
      CCoreDBAccumulationRecord counters;
      if (files.GetAccumulationStore()->ReadCounters(project, &counters)) {
        lines.push_back("counters " + std::to_string(project) + " parent " + std::to_string(counters.parentId) + " " +
                        std::to_string(counters.projectCount) + " " + std::to_string(counters.fileCount) + " " +
                        std::to_string(counters.checkedOutCount) + " " + std::to_string(counters.mergeCounter) + " " +
                        std::to_string(counters.latestChangeTime));
      }
    }
    lines.push_back("totals " + std::to_string(m_db->GetFirstSizeTotal()) + " " +
                    std::to_string(m_db->GetSecondSizeTotal()));
    // Sorted by text, so the order of the move index does not matter, while equal lines are kept
    // and a move recorded twice is noticed.
    std::multiset<std::string> moves;
    CCoreList entries;
    files.GetMoveIndex()->EnumerateRecords(entries, false);
    for (void* p = entries.IterFirst(); p != nullptr; p = entries.IterNext()) {
      const auto* entry = static_cast<const CCoreDBIndexRecord*>(p);
      CCoreDBMoveRecord move;
      CCoreDBMoveRecord partner;
      const bool read = files.ReadMoveRecordAt(&move, entry->dataReference);
      // Record ids are not printed, so the link between the two halves is reduced to a yes or no:
      // the partner must be readable and must point back to this record.
      const bool paired = read && files.ReadMoveRecord(move.partnerRecordId, &partner) &&
                          partner.partnerRecordId == move.id;
      moves.insert("move under " + std::to_string(entry->parentId) + " read " + std::to_string(read) + " paired " +
                   std::to_string(paired) + " user " + std::to_string(move.userId) + " times " +
                   std::to_string(move.firstTime) + " " + std::to_string(move.secondTime) + " kind " +
                   std::to_string(move.entityKind) + " side " + std::to_string(move.side) + " " +
                   std::to_string(move.entityId) + " -> " + std::to_string(move.otherEntityId));
    }
    entries.IterEnd();
    lines.insert(lines.end(), moves.begin(), moves.end());
    return lines;
  }

  // Declared before m_db and therefore destroyed after it.
  CTemporaryFolder m_folder{"conversion"};
  std::unique_ptr<CCoreDBDataManager> m_db;
};

TEST_F(ConversionTest, EveryOlderVersionOpensAsOneSixOnceAndReadsItsEntities) {
  for (int32_t minor = 0; minor <= 5; ++minor) {
    SCOPED_TRACE("1." + std::to_string(minor));
    COlderDatabase db = SampleOlderDatabase(minor);
    Write(db);
    ASSERT_TRUE(Open());
    EXPECT_TRUE(m_db->WasConvertedOnOpen());
    EXPECT_EQ(m_db->GetStoredMinorVersion(), 6);
    EXPECT_EQ(m_db->GetFirstSizeTotal(), 300u);
    EXPECT_EQ(m_db->GetSecondSizeTotal(), 130u);
    CCoreDBProjectRecord project;
    ASSERT_TRUE(Files().GetProject(11, &project));
    // The sample gives its entities different times: project 11 has the base time + 1, file 21 +
    // 11 and the counters of 11 + 21. A record read from the wrong place therefore shows a wrong
    // time.
    EXPECT_EQ(project.creationTime, kCreationTime + 1);
    CCoreDBFileRecord file;
    ASSERT_TRUE(Files().GetFile(21, &file));
    EXPECT_EQ(file.creationTime, kCreationTime + 11);
    CCoreDBFileVersionRecord version;
    ASSERT_TRUE(Files().ReadFileVersionRecord(31, &version));
    EXPECT_EQ(version.originalSize, 200u);
    CCoreDBAccumulationRecord counters;
    ASSERT_TRUE(Files().GetAccumulationStore()->ReadCounters(11, &counters));
    EXPECT_EQ(counters.parentId, 10);
    EXPECT_EQ(counters.fileCount, 1);
    EXPECT_EQ(counters.latestChangeTime, kCreationTime + 21);
    CCoreDBChangeSetCategoryRecord category;
    ASSERT_TRUE(Files().GetChangeSetStore()->ReadCategory(&category, 40));
    EXPECT_EQ(category.userId, 5);
    const std::vector<std::string> converted = Describe();
    // Three projects, two files, three versions, one category, three counter lines and one line of
    // totals make 13. Move records would add lines, so the sum also says there are none.
    EXPECT_EQ(converted.size(), 3u + 2u + 3u + 1u + 3u + 1u);

    // The second open must find nothing left to convert and read the same entities from the files
    // the first one left.
    ASSERT_TRUE(Open());
    EXPECT_FALSE(m_db->WasConvertedOnOpen());
    EXPECT_EQ(Describe(), converted);
    // The headers are read from disk after the close, so they include whatever the close wrote.
    Close();
    for (const char* name : {"HierarchyData.dat", "ChangeSetData.dat", "ProjectIndex.dat", "AccumulationIndex.dat"}) {
      EXPECT_EQ(MinorOnDisk(name), 6) << name;
    }
  }
}

// A category grows from 52 to 64 bytes by 12 bytes inserted at offset 36: a zero of four bytes and
// a -1 of eight. Old bytes 36 to 51 end up at 48 to 63.
TEST_F(ConversionTest, OneFiveRewritesOnlyTheCategoriesAndMovesTheirLastBytes) {
  COlderDatabase db = SampleOlderDatabase(5);
  Write(db);
  const std::vector<uint8_t> repository = m_folder.ReadFile("HierarchyData.dat");
  const std::vector<uint8_t> projectIndex = m_folder.ReadFile("ProjectIndex.dat");
  // In the old store the category starts at byte 732, directly behind the header.
  const std::vector<uint8_t> oldCategory = Slice(m_folder.ReadFile("ChangeSetData.dat"), 732, 52);
  ASSERT_TRUE(Open());
  CCoreDBChangeSetDataManager& changeSets = *Files().GetChangeSetStore();
  // RecordOf needs the open database and its index, so the new record is fetched before Close and
  // the files are read after it.
  const std::vector<uint8_t> category = RecordOf(changeSets, changeSets.GetCategoryIndex(), 40, 64);
  Close();

  // The repository and its indexes are not rewritten: only their headers.
  EXPECT_EQ(Slice(m_folder.ReadFile("HierarchyData.dat"), 732, repository.size() - 732),
            Slice(repository, 732, repository.size() - 732));
  EXPECT_EQ(Slice(m_folder.ReadFile("ProjectIndex.dat"), 64, projectIndex.size() - 64),
            Slice(projectIndex, 64, projectIndex.size() - 64));
  // RecordOf returns nothing on failure, and the Load32 calls below would then throw; the
  // assertion ends the test first.
  ASSERT_EQ(category.size(), 64u);
  EXPECT_EQ(Slice(category, 0, 4), Slice(oldCategory, 0, 4));
  EXPECT_EQ(Load32(category, 4), 64);
  EXPECT_EQ(Slice(category, 8, 8), Slice(oldCategory, 8, 8));
  // The head CRC covers the record's size, so it cannot be carried over from the 52-byte record.
  EXPECT_EQ(static_cast<uint32_t>(Load32(category, 16)), ComputeCoreDBRecordHeadCrc(10, 64));
  EXPECT_EQ(Slice(category, 20, 16), Slice(oldCategory, 20, 16));
  EXPECT_EQ(Load32(category, 36), 0);
  EXPECT_EQ(Load64(category, 40), -1);
  EXPECT_EQ(Slice(category, 48, 16), Slice(oldCategory, 36, 16));
}

TEST_F(ConversionTest, OneOneRunsEachStepOnceAndKeepsTheFirst106BytesOfItsFiles) {
  COlderDatabase db = SampleOlderDatabase(1);
  // Header totals of 1.1 do not exist; step 3 counts them.
  Write(db);
  const std::vector<uint8_t> repository = m_folder.ReadFile("HierarchyData.dat");
  ASSERT_TRUE(Open());
  for (const OldFile& f : db.files) {
    SCOPED_TRACE(f.id);
    // The new record is found through the converted index, the old one at its position in the
    // bytes saved before the open. Records may thus have moved within the file, but their leading
    // bytes must be the same.
    EXPECT_EQ(RecordOf(Files(), Files().GetFileIndex(), f.id, 106), Slice(repository, db.positions[f.id], 106));
  }
  for (const OldProject& p : db.projects) {
    EXPECT_EQ(RecordOf(Files(), Files().GetProjectIndex(), p.id, 118), Slice(repository, db.positions[p.id], 118));
  }
  // A step run twice would find records of another size and drop them, or
  // record its moves again.
  for (CCoreDBIndexFileManager* index : {static_cast<CCoreDBIndexFileManager*>(Files().GetProjectIndex()),
                                         static_cast<CCoreDBIndexFileManager*>(Files().GetFileIndex()),
                                         static_cast<CCoreDBIndexFileManager*>(Files().GetFileVersionIndex())}) {
    EXPECT_EQ(index->CountDeletedRecords(), 0);
  }
  EXPECT_EQ(Files().GetMoveIndex()->GetCount(), 0);
  EXPECT_EQ(m_db->GetFirstSizeTotal(), 300u);
  EXPECT_EQ(m_db->GetSecondSizeTotal(), 130u);
}

TEST_F(ConversionTest, TotalsOfStepThreeCountOnlyProjectsWithAVersionDataFile) {
  COlderDatabase db = SampleOlderDatabase(3);
  // With the sample's own flags the other tests expect totals of 300 and 130. Changing which of
  // the first two projects has a version data file changes them to 400 and 90.
  db.projects[0].versionDataFile = false;
  db.projects[1].versionDataFile = true;
  Write(db);
  ASSERT_TRUE(Open());
  EXPECT_EQ(m_db->GetFirstSizeTotal(), 400u);
  EXPECT_EQ(m_db->GetSecondSizeTotal(), 90u);
}

TEST_F(ConversionTest, OneFourTrailingIdsBecomeMovePairsWhereTheyNameAMove) {
  COlderDatabase db = SampleOlderDatabase(4);
  db.projects[2].trailingId = 10;  // the deleted project 12 was replaced by 10
  // Only removal values 1 and 3 together with a real replacement id give a move pair. File 22 (0)
  // and file 25 (2) name a replacement and still get none, and file 26 has value 1 but a
  // replacement of -1.
  struct Case {
    int64_t id;
    int32_t removal;
    int64_t replacement;
    bool moved;
  };
  const std::vector<Case> cases = {{22, 0, 20, false}, {23, 1, 20, true}, {24, 3, 21, true}, {25, 2, 20, false},
                                   {26, 1, -1, false}};
  for (const Case& c : cases) {
    // User and deletion time are offset by the file's id, so a move record filled from another
    // file's values would be caught: file 23 has the base user + 23 and the base time + 23.
    db.files.push_back(OldFile{c.id, 11, kDeletingUser + c.id, kCreationTime, kDeletionTime + static_cast<uint64_t>(c.id),
                               c.removal, c.replacement});
  }
  Write(db);
  ASSERT_TRUE(Open());
  CCoreDBFileManager& files = Files();
  // The move index files a record under the entity it concerns, so the entity's children are its
  // moves. The records are copied into the vector because the entry list ends with the call.
  auto movesUnder = [&](int64_t entity) {
    std::vector<CCoreDBMoveRecord> moves;
    CCoreList entries;
    files.GetMoveIndex()->GetChildren(entity, entries);
    for (void* p = entries.IterFirst(); p != nullptr; p = entries.IterNext()) {
      CCoreDBMoveRecord move;
      EXPECT_TRUE(files.ReadMoveRecordAt(&move, static_cast<const CCoreDBIndexRecord*>(p)->dataReference));
      moves.push_back(move);
    }
    entries.IterEnd();
    return moves;
  };

  // One replaced project gives two records: side 1 under the project that took its place, side 0
  // under the one replaced, each holding the other's record id.
  const std::vector<CCoreDBMoveRecord> replacement = movesUnder(10);
  const std::vector<CCoreDBMoveRecord> replaced = movesUnder(12);
  ASSERT_EQ(replacement.size(), 1u);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replacement[0].side, 1);
  EXPECT_EQ(replacement[0].entityId, 10);
  EXPECT_EQ(replacement[0].otherEntityId, 12);
  EXPECT_EQ(replacement[0].partnerRecordId, replaced[0].id);
  EXPECT_EQ(replaced[0].side, 0);
  EXPECT_EQ(replaced[0].entityId, 12);
  EXPECT_EQ(replaced[0].partnerRecordId, replacement[0].id);
  // Both halves carry the same user, and the deletion time fills both time fields. Kind 0 marks
  // projects here; the files below have kind 1.
  for (const CCoreDBMoveRecord& move : {replacement[0], replaced[0]}) {
    EXPECT_EQ(move.entityKind, 0);
    EXPECT_EQ(move.firstTime, kDeletionTime);
    EXPECT_EQ(move.secondTime, kDeletionTime);
    EXPECT_EQ(move.userId, kDeletingUser);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::vector<CCoreDBMoveRecord> own = movesUnder(c.id);
    // Asserted before own[0] is used, which would be out of range for an empty list.
    ASSERT_EQ(own.size(), c.moved ? 1u : 0u);
    if (c.moved) {
      EXPECT_EQ(own[0].entityKind, 1);
      EXPECT_EQ(own[0].side, 0);
      EXPECT_EQ(own[0].otherEntityId, c.replacement);
      EXPECT_EQ(own[0].firstTime, kDeletionTime + static_cast<uint64_t>(c.id));
      EXPECT_EQ(own[0].userId, kDeletingUser + c.id);
      CCoreDBMoveRecord partner;
      ASSERT_TRUE(files.ReadMoveRecord(own[0].partnerRecordId, &partner));
      EXPECT_EQ(partner.entityId, c.replacement);
      EXPECT_EQ(partner.side, 1);
    }
  }
  // One project pair plus the pairs of files 23 and 24: 2 + 2 * 2 = 6 records, so the cases
  // without a move left nothing under other ids either.
  EXPECT_EQ(files.GetMoveIndex()->GetCount(), 2 + 2 * 2);
}

TEST_F(ConversionTest, OneZeroCountersGainTheMergeCounterAndAnEmptyStoreConverts) {
  // The empty store has no records to widen: the expected size is 32 * 0 and the record loop does
  // not run, but the open must still convert it.
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty store" : "three records");
    COlderDatabase db = SampleOlderDatabase(0);
    if (empty) {
      db.counters.clear();
    }
    Write(db);
    const std::vector<uint8_t> oldData = m_folder.ReadFile("AccumulationData.dat");
    ASSERT_TRUE(Open());
    EXPECT_TRUE(m_db->WasConvertedOnOpen());
    Close();
    const std::vector<uint8_t> data = m_folder.ReadFile("AccumulationData.dat");
    // The file has no header, only records. Three of them grow from 84 to 96 bytes, and record 2
    // moves from offset 56 to 64.
    ASSERT_EQ(data.size(), 32 * db.counters.size());
    for (size_t i = 0; i < db.counters.size(); ++i) {
      const std::vector<uint8_t> record = Slice(data, 32 * i, 32);
      // The first 20 bytes are kept, a zero counter of four bytes is inserted at offset 20, and
      // the latest change time moves from 20 to 24.
      EXPECT_EQ(Slice(record, 0, 20), Slice(oldData, 28 * i, 20));
      EXPECT_EQ(Load32(record, 20), 0);
      EXPECT_EQ(static_cast<uint64_t>(Load64(record, 24)), db.counters[i].latestChange);
    }
  }
}

// Fault caught: a step took a partial store or passed over entries whose
// records did not match, leaving them pointing into unrelated bytes.
TEST_F(ConversionTest, EntriesWithoutTheirRecordAreKeptMarkedDeleted) {
  COlderDatabase db = SampleOlderDatabase(0);
  db.strayFiles = {StrayFileEntry{28, 10, false}, StrayFileEntry{29, 11, true}};
  // This fourth record would fill bytes 84 to 111. Cutting the file to 94 bytes leaves only its
  // first ten.
  db.counters.push_back(OldCounters{13, -1, 0, 0, 0, 0});
  Write(db);
  // The counters of 13 lie beyond the end of the data file.
  ASSERT_TRUE(m_folder.Truncate("AccumulationData.dat", 28 * 3 + 10));
  ASSERT_TRUE(Open());
  for (int64_t stray : {28, 29}) {
    const CCoreDBIndexRecord* entry = Files().GetFileIndex()->FindRecord(stray);
    ASSERT_NE(entry, nullptr);
    // The entry can still be found by id, but with reference 0 it no longer points at any record's
    // bytes.
    EXPECT_EQ(entry->deletedFlag, 1);
    EXPECT_EQ(entry->dataReference, 0);
  }
  // Only the two strays are marked; the sample's own files stay live.
  EXPECT_EQ(Files().GetFileIndex()->CountDeletedRecords(), 2);
  const CCoreDBIndexRecord* lost = Files().GetAccumulationStore()->FindRecord(13);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->deletedFlag, 1);
  CCoreDBAccumulationRecord counters;
  // A partial record at the end must not cost the whole ones before it.
  ASSERT_TRUE(Files().GetAccumulationStore()->ReadCounters(12, &counters));
  EXPECT_EQ(counters.latestChangeTime, kCreationTime + 22);
}

// Fault caught: a close wrote a 1.6 header (732 bytes) over an older one,
// so the records were read as 1.6 and the first record after a 716-byte
// header lost its head.
TEST_F(ConversionTest, AFailedConversionLeavesEveryFileAsItWas) {
  COlderDatabase db = SampleOlderDatabase(3);
  Write(db);
  std::vector<std::vector<uint8_t>> before;
  const std::vector<std::string> names = {"HierarchyData.dat", "ChangeSetData.dat", "AccumulationData.dat"};
  for (const std::string& name : names) {
    before.push_back(m_folder.ReadFile(name));
  }
  {
    // The fault lives only in this scope, so the comparison and the second open below run without
    // it.
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kRename, 1);
    EXPECT_FALSE(Open());
    // Shows that the injected rename failure was actually met, and that the open did not fail for
    // some other reason before reaching it.
    EXPECT_FALSE(faults.IsArmed());
  }
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(m_folder.ReadFile(names[i]), before[i]) << names[i];
  }
  // Open closes the failed manager before it starts again. WasConvertedOnOpen being true shows
  // that the files still counted as an older version after that close.
  ASSERT_TRUE(Open());
  EXPECT_TRUE(m_db->WasConvertedOnOpen());
}

// After an interruption the files on disk, as an open finds them once it has
// finished an interrupted swap, hold records of the sizes their repository
// header's version gives.
void ExpectHeaderMatchesRecords(const CTemporaryFolder& folder) {
  // Comes before any file is read, so that data files and indexes are from the same side of a
  // swap.
  for (const char* data : {"HierarchyData.dat", "ChangeSetData.dat", "AccumulationData.dat"}) {
    ASSERT_TRUE(CCoreDBStoreCompaction::FinishInterrupted(
        CCoreDBStoreCompaction::GetCommitRecordPath(CCoreString(folder.PathOf(data).c_str()))));
  }
  const std::vector<uint8_t> repository = folder.ReadFile("HierarchyData.dat");
  const int32_t minor = Load32(repository, 44);
  // The interrupted runs start from 1.1, so a lower version would be as wrong as one above 6.
  ASSERT_GE(minor, 1);
  ASSERT_LE(minor, 6);
  // An entry's data reference is a byte offset into the repository, where a record begins with its
  // kind and its size. If the header says 1.3, a project's size field has to equal
  // OldProjectSize(3).
  auto expectSizes = [&](const char* index, int32_t kind, int32_t size) {
    for (const CCoreDBIndexRecord& entry : EntriesOf(folder.ReadFile(index))) {
      const std::vector<uint8_t> head = Slice(repository, static_cast<size_t>(entry.dataReference), 8);
      ASSERT_EQ(head.size(), 8u) << index << " " << entry.id;
      EXPECT_EQ(Load32(head, 0), kind) << index << " " << entry.id;
      EXPECT_EQ(Load32(head, 4), size) << index << " " << entry.id << " in 1." << minor;
    }
  };
  expectSizes("ProjectIndex.dat", 1, OldProjectSize(minor));
  expectSizes("FileIndex.dat", 2, OldFileSize(minor));
  const std::vector<uint8_t> changeSets = folder.ReadFile("ChangeSetData.dat");
  for (const CCoreDBIndexRecord& entry : EntriesOf(folder.ReadFile("ChangeSetCategoryIndex.dat"))) {
    const int32_t size = Load32(Slice(changeSets, static_cast<size_t>(entry.dataReference), 8), 4);
    // Step 5 takes categories that its swap widened before the header followed.
    EXPECT_TRUE(size == 64 || (minor < 6 && size == 52)) << size << " in 1." << minor;
  }
}

// Fault caught: closes wrote 1.6 into every header and each step's new
// repository got a 1.6 header, so a conversion stopped after a step never
// resumed and older records were read as 1.6.
TEST_F(ConversionTest, AConversionInterruptedAtAnyWriteOrRenameResumesAtTheNextOpen) {
  // Builds a fresh database for each use, so no run starts from one that an earlier run has
  // written.
  auto content = [] {
    COlderDatabase db = SampleOlderDatabase(1);
    db.withMoveIndex = true;  // an open creates no store: only the conversion writes
    return db;
  };
  COlderDatabase reference = content();
  Write(reference);
  ASSERT_TRUE(Open());
  // The description after an undisturbed conversion is what the resumed ones are compared with.
  const std::vector<std::string> expected = Describe();
  Close();

  for (const FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kRename}) {
    SCOPED_TRACE(FileFaultKindName(kind));
    // The loop takes three callbacks: prepare the folder, do the work in which one write or rename
    // fails, and check the outcome.
    const FileFaultLoopResult result = RunFileFaultLoop(
        kind, FileFaultPersistence::kOnce,
        [&] {
          COlderDatabase db = content();
          Write(db);
        },
        [&] {
          // The result is not looked at, since an open hit by the fault may fail or not. Close
          // belongs to the work so that its writes are interrupted too.
          Open();
          Close();
        },
        [&](const FileFaultRun& run) {
          SCOPED_TRACE(run.Describe());
          // Has to precede Open, which resumes the conversion and would replace the half-converted
          // state this looks at.
          ExpectHeaderMatchesRecords(m_folder);
          ASSERT_TRUE(Open());
          EXPECT_EQ(Describe(), expected);
          Close();
        });
    EXPECT_TRUE(result.finished);
    // Keeps the test from passing when the faults reach only a few points of the conversion.
    EXPECT_GT(result.faultedRuns, 10u);
  }
}

TEST_F(ConversionTest, TheConverterRefusesWhatItCannotConvert) {
  // Without a file manager the converter reports version 6 as its start: the step for 6 succeeds
  // with nothing to do, while an older step has no database to work on and fails.
  CCoreDBConversionManager none;
  EXPECT_FALSE(none.Convert());
  EXPECT_EQ(none.GetStartingMinorVersion(), 6);
  EXPECT_TRUE(none.RunConversionStep(6));
  EXPECT_FALSE(none.RunConversionStep(2));

  COlderDatabase db = SampleOlderDatabase(2);
  Write(db);
  ASSERT_TRUE(Open());
  // Opening has already brought the 1.2 database to 1.6, so this second converter starts at 6 and
  // Convert returns false because nothing is left to convert.
  CCoreDBConversionManager converted(&Files());
  EXPECT_EQ(converted.GetStartingMinorVersion(), 6);
  EXPECT_FALSE(converted.Convert());
  // Step numbers outside 0 to 6 are refused on both sides of the range.
  EXPECT_FALSE(converted.RunConversionStep(-1));
  EXPECT_FALSE(converted.RunConversionStep(7));
  // A step for another version than the database's is refused.
  EXPECT_FALSE(converted.RunConversionStep(3));
  EXPECT_FALSE(Files().ConvertIfNeeded());
}

}  // namespace
