/*
 * Checks the merge control file both as raw bytes and through its own reader: records are added in
 * memory, saved, then loaded by a second CMergeControlFile on the same path. On disk a 52-byte
 * header is followed by records, an 8-byte head and a payload whose size depends on the kind. The
 * fixture owns a temporary folder and one file bound to a path in it; further readers are bound
 * with Use before they load. The damage fixture saves ten records, then cuts or flips bytes to
 * show what a load checks and that a failed load leaves the records in memory alone.
 */
#include "client/engines/MergeControlFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EngineDataDouble.h"
#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/CoreStringUtf8.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

using Base = CMergeControlEntryBase;

// Assembles the value from single bytes, lowest first, so the expected numbers do not depend on
// the host's byte order: 18 00 00 00 gives 24. There is no bounds check, so tests establish the
// size of the file before they rely on an offset.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The low half comes first: 02 00 00 00 01 00 00 00 gives 0x0000000100000002, the value of
// kDatabase.
uint64_t U64At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint64_t>(U32At(bytes, offset)) | static_cast<uint64_t>(U32At(bytes, offset + 4)) << 32;
}

// Lists the kinds in stored order. The position of the walk is kept inside the file object, as
// GetNextEntry takes no argument, so the file cannot be const, two walks over one file cannot be
// nested, and EndEntryIteration closes the walk before the caller goes on.
std::vector<uint32_t> KindsOf(CMergeControlFile& file) {
  std::vector<uint32_t> kinds;
  for (Base* record = file.GetFirstEntry(); record != nullptr; record = file.GetNextEntry()) {
    kinds.push_back(record->m_kind);
  }
  file.EndEntryIteration();
  return kinds;
}

class MergeControlFileTest : public testing::Test {
 protected:
  // Both 32-bit halves are non-zero and differ, so an id that is cut to 32 bits or written with
  // its halves swapped shows up in the byte comparison.
  static constexpr int64_t kDatabase = 0x0000000100000002;
  static constexpr const char* kName = "Merge_000000003.dat";

  MergeControlFileTest() { Use(m_file); }

  // Binds a file object to the one path the whole test shares. A reader bound here sees what
  // m_file saved last, and a save through another object replaces that same file.
  void Use(CMergeControlFile& file) const { file.SetFilePath(m_folder.PathOf(kName).c_str()); }

  // Database, source and target, as the golden header test writes them.
  void AddIds(CMergeControlFile& file) const {
    // A failed ASSERT returns from this helper only. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that the test itself stops too; the same holds for
    // AddKindsThreeToNine.
    ASSERT_TRUE(file.AddDatabase(kDatabase));
    ASSERT_TRUE(file.AddSourceProject(10));
    ASSERT_TRUE(file.AddTargetProject(20));
  }

  // One record of every kind 3 to 9, in kind order.
  void AddKindsThreeToNine(CMergeControlFile& file) {
    // The values below are chosen to be told apart by the offset checks: ids 501 and 601, change
    // kinds 4 and 2, conflict values 11 and 12. Changing one means changing the payload test as
    // well.
    ASSERT_TRUE(file.AddStagingFolder("/srv/stage"));
    m_first.m_firstId = 501;
    m_first.m_itemType = 1;
    m_first.m_changeKind = 4;
    m_second.m_firstId = 601;
    m_second.m_itemType = 1;
    m_second.m_changeKind = 2;
    // The conflict only points at the two entries. They are fixture members, so the pointers stay
    // valid for as long as the test runs.
    m_conflict.m_first = &m_first;
    m_conflict.m_second = &m_second;
    m_conflict.m_kind = 1;
    m_conflict.m_resolution = 2;
    m_conflict.m_resolvedName = "kept.txt";
    // This entry is destroyed when the helper returns, while callers save afterwards, so the
    // records have to carry its values themselves.
    CHierarchyMergeFileEntry fileEntry;
    fileEntry.m_fileId = 700;
    auto result = std::make_unique<CHierarchyMergeFileConflictResult>();
    result->m_number = 3;
    result->m_firstValue = 11;
    result->m_secondValue = 12;
    result->m_resolved = 1;
    // The map key repeats the result's m_number, here 3; the contribution below uses the same
    // number for the same file.
    fileEntry.m_results.emplace(3, std::move(result));
    CMergeControlContribution contribution;
    contribution.number = 3;
    contribution.mergedLast = 42;
    contribution.conflictFlag = 1;
    contribution.identical = 1;
    ASSERT_TRUE(file.AddContentStaged(true));
    ASSERT_TRUE(file.AddHierarchyConflict(&m_conflict));
    ASSERT_TRUE(file.AddFileConflicts(&fileEntry));
    // The id 700 is shared by the conflict, contribution and checksum records, which is why a
    // single FindFileEntry(700) reaches all of them later.
    ASSERT_TRUE(file.AddContribution(700, contribution));
    ASSERT_TRUE(file.SetMergedFileChecksum(700, 0x1122334455667788u));
    ASSERT_TRUE(file.SetImageEntry(800, 1, 1, 0, 0x0102030405060708u));
  }

  [[nodiscard]] std::vector<uint8_t> Bytes() const { return m_folder.ReadFile(kName); }

  // Declared before m_file, so it is destroyed after the control file that is bound to a path
  // inside it.
  CTemporaryFolder m_folder{"merge-control"};
  CMergeControlFile m_file;
  CHierarchyComparisonResultEntry m_first;
  CHierarchyComparisonResultEntry m_second;
  CHierarchyComparisonResultsConflict m_conflict;
};

TEST_F(MergeControlFileTest, IdRecordsAreSixteenBytesWithALengthOfTwentyFour) {
  ASSERT_NO_FATAL_FAILURE(AddIds(m_file));
  m_file.SetNumber(3);
  ASSERT_TRUE(m_file.Save());
  const std::vector<uint8_t> bytes = Bytes();
  // 52 bytes of header and three records of 16 bytes: an 8-byte head and an 8-byte id each.
  ASSERT_EQ(bytes.size(), 52u + 48u);
  const std::string magic = "Quindralvestone Merge Control File";
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 34), magic);
  for (size_t i = 34; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << i;
  // The header's numbers: version 2 at 40, the file's own number at 44 and the count of records at
  // 48. The last two are both 3 here, one from SetNumber and one from the three ids.
  EXPECT_EQ(U32At(bytes, 40), 2u);
  EXPECT_EQ(U32At(bytes, 44), 3u);
  EXPECT_EQ(U32At(bytes, 48), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    // The stored length is 24 although the record takes 16 bytes on disk. A reader therefore
    // cannot step by the stored length; the tests below step by 8 plus PayloadSizeOfKind.
    EXPECT_EQ(U32At(bytes, 52 + 16 * i), 24u);
    EXPECT_EQ(U32At(bytes, 56 + 16 * i), i);
  }
  // The first payload starts at 60, after the 52-byte header and the 8-byte head.
  const std::vector<uint8_t> id(bytes.begin() + 60, bytes.begin() + 68);
  EXPECT_EQ(id, (std::vector<uint8_t>{0x02, 0, 0, 0, 0x01, 0, 0, 0}));

  CMergeControlFile read;
  Use(read);
  ASSERT_TRUE(read.Load());
  EXPECT_EQ(read.GetNumber(), 3);
  EXPECT_EQ(read.GetDatabaseId(), kDatabase);
  EXPECT_EQ(read.GetSourceProjectId(), 10);
  EXPECT_EQ(read.GetTargetProjectId(), 20);
}

TEST_F(MergeControlFileTest, PayloadsOfKindsThreeToNineLieAtTheirOffsets) {
  ASSERT_NO_FATAL_FAILURE(AddKindsThreeToNine(m_file));
  ASSERT_TRUE(m_file.Save());
  const std::vector<uint8_t> bytes = Bytes();
  size_t at = 52;
  // Checks the head at the current position, returns where its payload starts and moves on to the
  // next record. Each call consumes one record, so the calls have to follow the order in which the
  // kinds were added, and a kind without payload checks still needs its call.
  auto head = [&](uint32_t kind) {
    EXPECT_EQ(U32At(bytes, at), Base::LengthOfKind(kind)) << kind;
    EXPECT_EQ(U32At(bytes, at + 4), kind);
    const size_t payload = at + 8;
    at = payload + Base::PayloadSizeOfKind(kind);
    return payload;
  };
  const size_t staging = head(3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[staging])), "/srv/stage");
  // The last byte of the 260-byte text field is zero, so the path is padded up to the end of the
  // field.
  EXPECT_EQ(bytes[staging + 259], 0);
  head(4);
  const size_t conflict = head(5);
  // The first entry's id stands at 0 and again at 8, its change kind at 20; the second entry's id
  // follows at 24 and its change kind at 36. The conflict's resolution, 2, comes before its kind,
  // 1, and then the resolved name.
  EXPECT_EQ(U64At(bytes, conflict), 501u);
  EXPECT_EQ(U64At(bytes, conflict + 8), 501u);
  EXPECT_EQ(U32At(bytes, conflict + 20), 4u);
  EXPECT_EQ(U64At(bytes, conflict + 24), 601u);
  EXPECT_EQ(U32At(bytes, conflict + 36), 2u);
  EXPECT_EQ(U32At(bytes, conflict + 40), 2u);
  EXPECT_EQ(U32At(bytes, conflict + 44), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[conflict + 48])), "kept.txt");
  const size_t fileConflict = head(6);
  EXPECT_EQ(U64At(bytes, fileConflict), 700u);
  EXPECT_EQ(U32At(bytes, fileConflict + 8), 3u);
  EXPECT_EQ(U32At(bytes, fileConflict + 16), 12u);
  EXPECT_EQ(bytes[fileConflict + 20], 1);
  const size_t contribution = head(7);
  EXPECT_EQ(U32At(bytes, contribution + 32), 42u);
  EXPECT_EQ(U32At(bytes, contribution + 44), 1u);
  // These seven flag bytes are compared as one block, so a change in the order or the default of
  // one of them fails here.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + contribution + 48, bytes.begin() + contribution + 55),
            (std::vector<uint8_t>{1, 1, 1, 0, 1, 1, 1}));
  const size_t checksum = head(8);
  EXPECT_EQ(U64At(bytes, checksum + 8), 0x1122334455667788u);
  const size_t image = head(9);
  EXPECT_EQ(U64At(bytes, image), 800u);
  // Three one-byte flags end at 11, but the checksum starts at 12, so one byte between them is
  // padding.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + image + 8, bytes.begin() + image + 11),
            (std::vector<uint8_t>{1, 1, 0}));
  EXPECT_EQ(U64At(bytes, image + 12), 0x0102030405060708u);
  // The walk has to end exactly at the end of the file: nothing follows the last record.
  EXPECT_EQ(at, bytes.size());

  CMergeControlFile read;
  Use(read);
  ASSERT_TRUE(read.Load());
  // The raw checks prove the layout; this second half proves that the reader accepts the same
  // bytes and rebuilds the lookups by id from them.
  EXPECT_EQ(KindsOf(read), (std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(read.IsContentStaged());
  ASSERT_NE(read.FindHierarchyConflict(501), nullptr);
  EXPECT_EQ(read.FindHierarchyConflict(501)->m_resolvedName, CCoreString("kept.txt"));
  ASSERT_NE(read.FindFileEntry(700), nullptr);
  EXPECT_EQ(read.FindFileEntry(700)->m_checksum, 0x1122334455667788u);
  ASSERT_NE(read.FindImageEntry(800), nullptr);
}

TEST_F(MergeControlFileTest, AFileWithoutRecordsIsWrittenButReportedAsNotSaved) {
  // The result is false although the 52-byte header does reach the disk. A caller cannot conclude
  // from false that there is no file, and loading such a file fails as well.
  EXPECT_FALSE(m_file.Save());
  EXPECT_EQ(m_folder.FileSize(kName), 52);
  CMergeControlFile read;
  Use(read);
  EXPECT_FALSE(read.Load());
  EXPECT_EQ(read.GetEntryCount(), 0);
}

TEST_F(MergeControlFileTest, AFileOfALaterVersionIsNotRead) {
  ASSERT_NO_FATAL_FAILURE(AddIds(m_file));
  ASSERT_TRUE(m_file.Save());
  ASSERT_TRUE(m_folder.FlipByte(kName, 40, 0x01));  // version 3
  CMergeControlFile read;
  Use(read);
  // A record that is not in the file on disk. If it is still the only one after the load, the
  // refused file has replaced nothing.
  ASSERT_TRUE(read.AddStagingFolder("/kept"));
  EXPECT_FALSE(read.Load());
  EXPECT_EQ(KindsOf(read), std::vector<uint32_t>{3});
  EXPECT_EQ(read.GetStagingFolder(), CCoreString("/kept"));
}

TEST_F(MergeControlFileTest, ChecksumAndImageRecordsAreUpdatedInPlace) {
  ASSERT_TRUE(m_file.SetMergedFileChecksum(700, 1));
  // A second call for the same id changes the existing record instead of adding one, so four calls
  // leave two records, and the values of the later calls are the ones saved.
  ASSERT_TRUE(m_file.SetMergedFileChecksum(700, 2));
  ASSERT_TRUE(m_file.SetImageEntry(800, 1, 0, 0, 5));
  ASSERT_TRUE(m_file.SetImageEntry(800, 1, 1, 1, 6));
  EXPECT_EQ(KindsOf(m_file), (std::vector<uint32_t>{8, 9}));
  ASSERT_TRUE(m_file.Save());
  CMergeControlFile read;
  Use(read);
  ASSERT_TRUE(read.Load());
  EXPECT_EQ(KindsOf(read), (std::vector<uint32_t>{8, 9}));
  EXPECT_EQ(read.FindFileEntry(700)->m_checksumRecord->m_checksum, 2u);
  EXPECT_EQ(read.FindImageEntry(800)->m_checksum, 6u);
  EXPECT_EQ(read.FindImageEntry(800)->m_resolved, 1);
  // After a load the file entry is linked to its checksum record again, so the change made through
  // the entry is visible in the record.
  EXPECT_TRUE(read.FindFileEntry(700)->SetChecksum(9));
  EXPECT_EQ(read.FindFileEntry(700)->m_checksumRecord->m_checksum, 9u);
}

TEST_F(MergeControlFileTest, AllConflictsAreResolvedUnlessARecordIsOpen) {
  // A file without records has nothing open and counts as resolved.
  EXPECT_TRUE(m_file.AreAllConflictsResolved());
  struct Case {
    const char* name;
    uint32_t kind;
    int32_t value;  // Resolution, resolved flag, or for kind 9 conflict * 2 + resolved
    bool resolved;
  };
  // Kind 9 packs two flags into the value: 2 is conflict 1 and resolved 0, which is open; 3 is
  // both set; 0 is no conflict, which counts as resolved even though its resolved flag is 0.
  const Case cases[] = {
      {"open tree conflict", 5, 0, false},  {"resolved tree conflict", 5, 4, true},
      {"open text conflict", 6, 0, false},  {"resolved text conflict", 6, 1, true},
      {"image in conflict", 9, 2, false},   {"image resolved", 9, 3, true},
      {"image without conflict", 9, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMergeControlFile file;
    // A record that is no conflict comes first, so the check has to pass over it and still reach
    // the one that decides.
    ASSERT_TRUE(file.AddDatabase(1));
    if (c.kind == 5) {
      CHierarchyComparisonResultsConflict conflict;
      // Resolution 0 means open. The resolved case uses 4, so the check must not depend on the
      // value being 1.
      conflict.m_resolution = c.value;
      ASSERT_TRUE(file.AddHierarchyConflict(&conflict));
    } else if (c.kind == 6) {
      CHierarchyMergeFileEntry entry;
      entry.m_fileId = 5;
      auto result = std::make_unique<CHierarchyMergeFileConflictResult>();
      result->m_resolved = static_cast<uint8_t>(c.value);
      entry.m_results.emplace(0, std::move(result));
      ASSERT_TRUE(file.AddFileConflicts(&entry));
    } else {
      ASSERT_TRUE(file.SetImageEntry(5, static_cast<uint8_t>(c.value >> 1), static_cast<uint8_t>(c.value & 1), 0, 0));
    }
    EXPECT_EQ(file.AreAllConflictsResolved(), c.resolved);
  }
}

TEST_F(MergeControlFileTest, AProjectMergeSetsUpItsControlFile) {
  CEngineDataDouble data;
  data.AddProject(10, -1, "Source");
  data.m_databaseId = 4;
  CHierarchyMergeManager merge;
  merge.m_dataManager = &data;
  merge.m_sourceProject = 10;
  merge.m_targetProject = 20;
  merge.m_stagingFolder = "/srv/stage";
  // Each entry is handed to its comparison and to CreateConflict as a plain pointer, and the test
  // does not delete it. Both have to outlive the call to CreateFromProjectMerge below.
  auto* first = new CHierarchyComparisonResultEntry();
  first->m_firstId = 101;
  auto* second = new CHierarchyComparisonResultEntry();
  second->m_firstId = 201;
  ASSERT_TRUE(merge.m_sourceComparison.AddResult(first));
  ASSERT_TRUE(merge.m_targetComparison.AddResult(second));
  ASSERT_NE(merge.CreateConflict(first, second, 2), nullptr);
  // Two conflicts of the same file, numbered 0 and 1: they become two records of kind 6 but one
  // file entry with two conflicts.
  ASSERT_TRUE(merge.AddFileConflictResult(101, 0, 1, 2, 0));
  ASSERT_TRUE(merge.AddFileConflictResult(101, 1, 3, 4, 0));

  ASSERT_TRUE(m_file.CreateFromProjectMerge(merge));
  // The set-up records come first, the staging folder and the staged flag before the three ids,
  // then the tree conflict and the text conflicts. LoadSummary relies on the set-up records
  // preceding the rest.
  EXPECT_EQ(KindsOf(m_file), (std::vector<uint32_t>{3, 4, 0, 1, 2, 5, 6, 6}));
  EXPECT_EQ(m_file.GetStagingFolder(), CCoreString("/srv/stage"));
  EXPECT_FALSE(m_file.IsContentStaged());
  EXPECT_EQ(m_file.GetDatabaseId(), 4);
  EXPECT_EQ(m_file.GetSourceProjectId(), 10);
  EXPECT_EQ(m_file.GetTargetProjectId(), 20);
  ASSERT_NE(m_file.FindHierarchyConflict(101), nullptr);
  EXPECT_EQ(m_file.FindFileEntry(101)->m_conflicts.size(), 2u);

  CMergeControlFile empty;
  // Without a staging folder the set-up is refused, and the file is left without records rather
  // than half filled.
  merge.m_stagingFolder = "";
  EXPECT_FALSE(empty.CreateFromProjectMerge(merge));
  EXPECT_EQ(empty.GetEntryCount(), 0);
}

TEST_F(MergeControlFileTest, FileRecordsFollowTheirContributions) {
  CHierarchyMergeFileEntry entry;
  entry.m_fileId = 700;
  // Conflicts and contributions are paired by number, so the two contributions added below use 1
  // and 2 again.
  for (int32_t number : {1, 2}) {
    auto result = std::make_unique<CHierarchyMergeFileConflictResult>();
    result->m_number = number;
    entry.m_results.emplace(number, std::move(result));
  }
  ASSERT_TRUE(m_file.AddDatabase(1));
  ASSERT_TRUE(m_file.AddFileConflicts(&entry));
  CMergeControlContribution identical;
  identical.number = 1;
  identical.mergedLast = 17;
  identical.identical = 1;
  ASSERT_TRUE(m_file.AddContribution(700, identical));
  CMergeControlContribution open;
  open.number = 2;
  open.mergedLast = 30;
  ASSERT_TRUE(m_file.AddContribution(700, open));

  // Sync: the conflict of each contribution takes its identical flag and its
  // merged last line.
  EXPECT_FALSE(m_file.SyncConflictsFromContributions(999));
  ASSERT_TRUE(m_file.SyncConflictsFromContributions(700));
  CMergeControlFileEntry* fileEntry = m_file.FindFileEntry(700);
  ASSERT_NE(fileEntry, nullptr);
  EXPECT_EQ(fileEntry->GetConflict(1)->m_resolved, 1);
  EXPECT_EQ(fileEntry->GetConflict(1)->m_secondValue, 17);
  EXPECT_EQ(fileEntry->GetConflict(2)->m_resolved, 0);
  EXPECT_EQ(fileEntry->GetConflict(2)->m_secondValue, 30);
  EXPECT_FALSE(fileEntry->AreAllConflictsResolved());
  EXPECT_FALSE(m_file.AreAllConflictsResolved());

  // The file entry's operations.
  EXPECT_FALSE(fileEntry->SetChecksum(5));  // no checksum record yet
  EXPECT_FALSE(fileEntry->AllContributionFlagsCleared());
  // A new contribution starts with its first editor flag set. Both have to be cleared, since one
  // that is still set is enough to make the check false.
  fileEntry->GetContribution(1)->m_editorFlags[0] = 0;
  fileEntry->GetContribution(2)->m_editorFlags[0] = 0;
  EXPECT_TRUE(fileEntry->AllContributionFlagsCleared());
  fileEntry->ResolveAllConflicts();
  EXPECT_TRUE(fileEntry->AreAllConflictsResolved());
  EXPECT_TRUE(m_file.AreAllConflictsResolved());
  // Removing through the entry also takes the records of kind 7 out of the file, while both text
  // conflicts stay.
  fileEntry->RemoveContributions();
  EXPECT_EQ(KindsOf(m_file), (std::vector<uint32_t>{0, 6, 6}));
  EXPECT_EQ(fileEntry->GetContribution(1), nullptr);

  // Clearing takes every text-conflict and contribution record of the file.
  ASSERT_TRUE(m_file.AddContribution(700, open));
  ASSERT_TRUE(m_file.SetMergedFileChecksum(700, 8));
  // The checksum record is not among those cleared, so kind 8 is left beside the database record
  // and the file entry can still be found.
  ASSERT_TRUE(m_file.ClearFileRecords(700));
  EXPECT_EQ(KindsOf(m_file), (std::vector<uint32_t>{0, 8}));
  EXPECT_EQ(m_file.FindFileEntry(700)->GetConflict(1), nullptr);
  EXPECT_FALSE(m_file.ClearFileRecords(999));
  ASSERT_TRUE(m_file.Save());
  CMergeControlFile read;
  Use(read);
  ASSERT_TRUE(read.Load());
  EXPECT_EQ(KindsOf(read), (std::vector<uint32_t>{0, 8}));
}

TEST_F(MergeControlFileTest, TheSummaryReadsTheFirstFiveSetUpRecords) {
  struct Case {
    const char* name;
    bool imageFirst;
  };
  // Regression: the summary did not skip image records, so everything after
  // one was misread.
  for (const Case c : {Case{"set-up first", false}, Case{"image record first", true}}) {
    SCOPED_TRACE(c.name);
    CMergeControlFile file;
    Use(file);
    // The image record comes before the set-up records, so the summary has to step over it by the
    // size of its kind to find them.
    if (c.imageFirst) {
      ASSERT_TRUE(file.SetImageEntry(800, 1, 0, 0, 7));
    }
    ASSERT_TRUE(file.AddStagingFolder("/srv/stage"));
    ASSERT_TRUE(file.AddContentStaged(true));
    ASSERT_NO_FATAL_FAILURE(AddIds(file));
    // This adds a second staging folder and staged flag. The summary already has its five records
    // by then, so neither these nor the conflict 501 may appear in it.
    ASSERT_NO_FATAL_FAILURE(AddKindsThreeToNine(file));
    ASSERT_TRUE(file.Save());

    CMergeControlFile summary;
    Use(summary);
    ASSERT_TRUE(summary.LoadSummary());
    EXPECT_EQ(KindsOf(summary), (std::vector<uint32_t>{3, 4, 0, 1, 2}));
    EXPECT_EQ(summary.GetStagingFolder(), CCoreString("/srv/stage"));
    EXPECT_TRUE(summary.IsContentStaged());
    EXPECT_EQ(summary.GetDatabaseId(), kDatabase);
    EXPECT_EQ(summary.GetSourceProjectId(), 10);
    EXPECT_EQ(summary.GetTargetProjectId(), 20);
    EXPECT_EQ(summary.FindHierarchyConflict(501), nullptr);
  }
}

// Regression: an unknown kind or a wrong length shifted every later record
// and the load could still succeed.
class MergeControlFileDamageTest : public MergeControlFileTest {
 protected:
  // Saves ten records, the three ids first and then kinds 3 to 9. The tests below build on that
  // order and count.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AddIds(m_file));
    ASSERT_NO_FATAL_FAILURE(AddKindsThreeToNine(m_file));
    ASSERT_TRUE(m_file.Save());
    m_good = Bytes();
  }

  // A reader whose records are other than the file's, to see that a failed
  // load keeps them.
  [[nodiscard]] bool LoadKeepsMemory(CMergeControlFile& reader) const {
    const bool loaded = reader.Load();
    // The reader must have been given the single staging folder "/before" by the caller; what is
    // left after the load is compared with that.
    EXPECT_EQ(KindsOf(reader), std::vector<uint32_t>{3});
    EXPECT_EQ(reader.GetStagingFolder(), CCoreString("/before"));
    return loaded;
  }

  // Writes the undamaged bytes back, so that damage from one round does not add up with that of
  // the next.
  void Restore() const { ASSERT_TRUE(m_folder.WriteFile(kName, m_good)); }

  std::vector<uint8_t> m_good;
};

TEST_F(MergeControlFileDamageTest, EveryCutFailsAndKeepsTheRecordsInMemory) {
  // Cuts at a record boundary are included. At 68 bytes the header and one whole record are
  // intact, yet the header still counts ten records, so the load has to fail.
  for (size_t length = 0; length < m_good.size(); ++length) {
    SCOPED_TRACE(length);
    Restore();
    ASSERT_TRUE(m_folder.Truncate(kName, length));
    CMergeControlFile reader;
    Use(reader);
    ASSERT_TRUE(reader.AddStagingFolder("/before"));
    EXPECT_FALSE(LoadKeepsMemory(reader));
  }
}

TEST_F(MergeControlFileDamageTest, AFlippedHeadOrCountFailsAndAFlippedPayloadByteIsRead) {
  // Bytes 48 to 51 are the record count. The loop adds the eight head bytes of each record and,
  // for the id kinds, the lowest byte of the payload.
  std::vector<size_t> heads = {48, 49, 50, 51};
  std::vector<size_t> payloadIds;
  size_t at = CMergeControlFile::kHeaderSize;
  for (size_t i = 0; i < 10; ++i) {
    const uint32_t kind = U32At(m_good, at + 4);
    for (size_t b = 0; b < 8; ++b) heads.push_back(at + b);
    if (kind <= 2) payloadIds.push_back(at + 8);
    at += 8 + Base::PayloadSizeOfKind(kind);
  }
  // Makes sure the walk really covered the file; otherwise the collected offsets could lie inside
  // payloads and the checks below would mean nothing.
  ASSERT_EQ(at, m_good.size());
  for (const size_t offset : heads) {
    SCOPED_TRACE(offset);
    Restore();
    ASSERT_TRUE(m_folder.FlipByte(kName, offset));
    CMergeControlFile reader;
    Use(reader);
    ASSERT_TRUE(reader.AddStagingFolder("/before"));
    EXPECT_FALSE(LoadKeepsMemory(reader));
  }
  for (const size_t offset : payloadIds) {
    SCOPED_TRACE(offset);
    Restore();
    ASSERT_TRUE(m_folder.FlipByte(kName, offset, 0x40));
    CMergeControlFile reader;
    Use(reader);
    ASSERT_TRUE(reader.Load());
    const int64_t ids[] = {reader.GetDatabaseId(), reader.GetSourceProjectId(), reader.GetTargetProjectId()};
    const int64_t expected[] = {kDatabase, 10, 20};
    // The ids are the first three records, 16 bytes each, so payload bytes 60, 76 and 92 give 0, 1
    // and 2. Flipping 0x40 turns the source project 10 into 74 and must leave the other two ids as
    // they were.
    const size_t which = (offset - CMergeControlFile::kHeaderSize) / 16;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ids[i], i == which ? (expected[i] ^ 0x40) : expected[i]);
  }
}

TEST_F(MergeControlFileDamageTest, EveryFlippedByteFailsCleanlyOrLoadsThatValue) {
  // Marks the head bytes by walking the good bytes in memory. The file on disk could not serve for
  // this, as it is damaged during the loop.
  std::vector<bool> inHead(m_good.size(), false);
  for (size_t at = CMergeControlFile::kHeaderSize; at < m_good.size();) {
    for (size_t b = 0; b < 8; ++b) inHead[at + b] = true;
    at += 8 + Base::PayloadSizeOfKind(U32At(m_good, at + 4));
  }
  for (size_t offset = 0; offset < m_good.size(); ++offset) {
    // The magic, the version, the count and every record head are checked;
    // the padding, the number and the payloads are taken as they are.
    const bool fails = offset < 35 || (offset >= 40 && offset < 44) || (offset >= 48 && offset < 52) || inHead[offset];
    SCOPED_TRACE(offset);
    ASSERT_TRUE(m_folder.FlipByte(kName, offset));
    CMergeControlFile reader;
    Use(reader);
    ASSERT_TRUE(reader.AddStagingFolder("/before"));
    if (fails) {
      EXPECT_FALSE(LoadKeepsMemory(reader));
    } else {
      // A changed payload still loads, and the ten records of the file replace the one set in
      // memory.
      EXPECT_TRUE(reader.Load());
      EXPECT_EQ(reader.GetEntryCount(), 10);
    }
    CMergeControlFile summary;
    Use(summary);
    // The summary stops after the five set-up records, whatever the count.
    const size_t summaryEnd = 52 + 3 * 16 + 268 + 10;
    // The summary reads neither the count nor what follows the set-up records: three ids of 16
    // bytes, the staging folder with 268 and the staged flag with 10, so it ends at 378. Damage
    // beyond that fails only the full load.
    const bool summaryFails = fails && (offset < 48 || (offset >= 52 && offset < summaryEnd));
    EXPECT_EQ(summary.LoadSummary(), !summaryFails);
    // Flipping the same bits twice restores the byte, so the next round starts from the good file
    // without rewriting it.
    ASSERT_TRUE(m_folder.FlipByte(kName, offset));
  }
}

// Regression: the texts were narrowed, so non-ASCII letters were lost, and
// a long path was cut.
TEST_F(MergeControlFileTest, TextsAreStoredAsTheirUtf8BytesAndNeverCut) {
  CCoreString wide;
  ASSERT_TRUE(wide.AssignWide(u"/home/\u00FC/wide"));
  ASSERT_TRUE(m_file.AddStagingFolder("/home/\xC3\xBC/stage"));
  ASSERT_TRUE(m_file.AddStagingFolder(wide));
  m_conflict.m_first = &m_first;
  m_conflict.m_second = &m_second;
  m_conflict.m_resolvedName = "\xC3\xA9t\xC3\xA9.txt";
  ASSERT_TRUE(m_file.AddHierarchyConflict(&m_conflict));
  ASSERT_TRUE(m_file.Save());
  CMergeControlFile read;
  Use(read);
  ASSERT_TRUE(read.Load());
  // With two staging folders in the file the getter returns the first one.
  EXPECT_EQ(CoreStringToUtf8(read.GetStagingFolder()), "/home/\xC3\xBC/stage");
  // The UTF-16 path, converted.
  const std::vector<uint8_t> bytes = Bytes();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[52 + 268 + 8])), "/home/\xC3\xBC/wide");
  // The compared entry kept its default id, so the conflict is found under -1.
  EXPECT_EQ(CoreStringToUtf8(read.FindHierarchyConflict(-1)->m_resolvedName), "\xC3\xA9t\xC3\xA9.txt");

  const std::string long259(259, 'p');
  // The path is 259 bytes long in all, a slash and 258 letters, which leaves one byte of the
  // 260-byte field for the closing zero. One letter more is refused instead of cut.
  EXPECT_TRUE(m_file.AddStagingFolder(("/" + long259.substr(1)).c_str()));
  EXPECT_FALSE(m_file.AddStagingFolder(("/" + std::string(259, 'p')).c_str()));
  EXPECT_FALSE(m_file.AddStagingFolder(""));
  m_conflict.m_resolvedName = std::string(260, 'n').c_str();
  const int32_t before = m_file.GetEntryCount();
  EXPECT_FALSE(m_file.AddHierarchyConflict(&m_conflict));
  // A refused name must not leave a half-made record behind.
  EXPECT_EQ(m_file.GetEntryCount(), before);
}

// Regression: saving truncated the file before writing it, so a failed
// write lost the previous state and a partial file was reported as saved.
TEST_F(MergeControlFileTest, ASaveLeavesTheOldFileOrTheNewOneWhole) {
  ASSERT_NO_FATAL_FAILURE(AddIds(m_file));
  ASSERT_TRUE(m_file.Save());
  const std::vector<uint8_t> before = Bytes();
  // Only in memory: the disk still holds the three ids. Old and new state thus differ in size,
  // which tells them apart after each run.
  ASSERT_NO_FATAL_FAILURE(AddKindsThreeToNine(m_file));
  for (const FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
    SCOPED_TRACE(FileFaultKindName(kind));
    bool saved = false;
    std::vector<uint8_t> after;
    const FileFaultLoopResult loop = RunFileFaultLoop(
        kind, FileFaultPersistence::kOnce, [&] { ASSERT_TRUE(m_folder.WriteFile(kName, before)); },
        [&] { saved = m_file.Save(); },
        [&](const FileFaultRun& run) {
          SCOPED_TRACE(run.Describe());
          const std::vector<uint8_t> now = Bytes();
          // A fault that was hit has to be reported by Save; the check below then requires the old
          // bytes unchanged.
          if (run.hit) {
            EXPECT_FALSE(saved);
          }
          if (saved) {
            after = now;
            EXPECT_GT(now.size(), before.size());
          } else {
            EXPECT_EQ(now, before);
          }
          CMergeControlFile read;
          Use(read);
          // Whichever version is on disk, it has to load as a whole.
          EXPECT_TRUE(read.Load());
        });
    EXPECT_TRUE(loop.finished);
    EXPECT_GE(loop.faultedRuns, 1u);
    // The value comes from the last run of the loop, so the save succeeds again once no fault is
    // in its way.
    EXPECT_TRUE(saved);
  }
}

}  // namespace
