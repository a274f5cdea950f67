/*
 * Compacts a small store of one data file and one index and looks at the folder after each way the
 * swap can end. New files are written beside the old ones, a commit record is put in place by a
 * rename, and the renames that swap the files follow. Up to that record the old files count; from
 * then on the swap has to be finished, which FinishInterrupted does from the record alone. The
 * tests stop the renames at chosen points, damage or forge the record, and offer paths that must
 * be refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DataStoreTestSupport.h"
#include "foundation/Checksum.h"
#include "storage/CoreDBStoreCompaction.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

// A store of two files, "Data.dat" and its index "DataIndex.dat", being
// compacted into new ones; verbs to stop the swap half-way and to look at
// the folder.
class StoreCompactionTest : public ::testing::Test {
 protected:
  StoreCompactionTest() {
    m_folder.WriteFile("Data.dat", kOldData);
    m_folder.WriteFile("DataIndex.dat", kOldIndex);
  }

  CCoreString Path(const char* name) const { return CCoreString(m_folder.PathOf(name).c_str()); }

  // Begins the compaction and writes the new data and one index record.
  void Prepare(CCoreDBStoreCompaction& compaction) {
    // The order matters: Begin names the files, Append gives the offset of the new data, and
    // KeepRecord then stores that offset in the index record.
    ASSERT_TRUE(compaction.Begin(Path("Data.dat"), Path("DataTemp.dat")));
    int64_t offset = -1;
    ASSERT_TRUE(compaction.Append(kNewData.data(), kNewData.size(), &offset));
    EXPECT_EQ(offset, 0);
    CCoreDBIndexRecord record;
    record.id = 7;
    // A stale reference, replaced by the offset 0 passed to KeepRecord. IsNew finds the 0 at byte
    // 80, so a 99 copied over unchanged would be noticed.
    record.dataReference = 99;
    ASSERT_TRUE(compaction.KeepRecord(Path("DataIndex.dat"), record, 0));
  }

  // Commits with the renames failing from the n-th on (the first is that of
  // the commit record itself): from n = 2 on the record stays with the swap
  // unfinished.
  void CommitInterruptedAtRename(uint32_t n) {
    CCoreDBStoreCompaction compaction;
    Prepare(compaction);
    // Set up after Prepare, so the count of renames starts with those of Commit.
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kRename, n, FileFaultPersistence::kFromThenOn);
    ASSERT_EQ(compaction.Commit(), CoreDBCompactionCommit::kIncomplete);
  }

  bool IsOld() const {
    return m_folder.ReadFile("Data.dat") == kOldData && m_folder.ReadFile("DataIndex.dat") == kOldIndex;
  }
  bool IsNew() const {
    // One kept record makes the index 100 bytes: a header of 64 and a record of 36. The header
    // holds 1 at byte 48 and 7 at byte 56; the record starts with its id, 7, and has its data
    // reference 16 bytes further on.
    const std::vector<uint8_t> index = m_folder.ReadFile("DataIndex.dat");
    return m_folder.ReadFile("Data.dat") == kNewData && index.size() == 64 + 36 && LoadInt64At(index, 48) == 1 &&
           LoadInt64At(index, 56) == 7 && LoadInt64At(index, 64) == 7 && LoadInt64At(index, 64 + 16) == 0;
  }

  // Old and new files differ in length and in fill byte, so a mixed or partly written file matches
  // neither IsOld nor IsNew.
  const std::vector<uint8_t> kOldData = std::vector<uint8_t>(100, 0x0D);
  const std::vector<uint8_t> kOldIndex = std::vector<uint8_t>(64, 0x01);
  const std::vector<uint8_t> kNewData = std::vector<uint8_t>(40, 0x0E);
  CTemporaryFolder m_folder{"compaction"};
};

TEST_F(StoreCompactionTest, ACommitSwapsInTheNewDataAndIndexAndLeavesNothingElse) {
  CCoreDBStoreCompaction compaction;
  Prepare(compaction);
  EXPECT_EQ(compaction.Commit(), CoreDBCompactionCommit::kDone);
  EXPECT_TRUE(IsNew());
  EXPECT_EQ(m_folder.ListNames(), (std::vector<std::string>{"Data.dat", "DataIndex.dat"}));
}

TEST_F(StoreCompactionTest, AnAbandonedCompactionLeavesTheOldFilesAlone) {
  {
    CCoreDBStoreCompaction compaction;
    // Leaving the block destroys the compaction without a Commit, which has to remove the files it
    // had begun.
    Prepare(compaction);
  }
  EXPECT_TRUE(IsOld());
  EXPECT_EQ(m_folder.ListNames(), (std::vector<std::string>{"Data.dat", "DataIndex.dat"}));
}

TEST_F(StoreCompactionTest, ASwapInterruptedAfterItsCommitRecordIsFinishedNextTime) {
  // Two renames follow that of the commit record. With n = 2 neither file is swapped; with n = 3
  // one already is, and finishing must cope with a new file that is no longer under its temporary
  // name.
  for (uint32_t n = 2; n <= 3; ++n) {
    SCOPED_TRACE(n);
    m_folder.WriteFile("Data.dat", kOldData);
    m_folder.WriteFile("DataIndex.dat", kOldIndex);
    CommitInterruptedAtRename(n);
    ASSERT_TRUE(m_folder.FileExists("Data_Commit.dat"));
    CCoreDBStoreCompaction next;
    // Starting again would overwrite the new files that the standing record still names.
    EXPECT_FALSE(next.Begin(Path("Data.dat"), Path("DataTemp.dat"))) << "no new files while the record stands";
    EXPECT_TRUE(CCoreDBStoreCompaction::FinishInterrupted(Path("Data_Commit.dat")));
    EXPECT_TRUE(IsNew());
    EXPECT_EQ(m_folder.ListNames(), (std::vector<std::string>{"Data.dat", "DataIndex.dat"}));
  }
  // A missing record is a success, so the call can be made whether or not a swap was interrupted.
  EXPECT_TRUE(CCoreDBStoreCompaction::FinishInterrupted(Path("Data_Commit.dat"))) << "nothing to finish";
}

TEST_F(StoreCompactionTest, ADamagedCommitRecordIsNeverActedOn) {
  // Stopped at the second rename, so both old files are still in place and any action on a damaged
  // record would show.
  CommitInterruptedAtRename(2);
  const std::vector<uint8_t> good = m_folder.ReadFile("Data_Commit.dat");
  const std::vector<std::string> names = m_folder.ListNames();
  for (size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE("byte " + std::to_string(i));
    ASSERT_TRUE(m_folder.WriteFile("Data_Commit.dat", good));
    ASSERT_TRUE(m_folder.FlipByte("Data_Commit.dat", i, 0x02));
    EXPECT_FALSE(CCoreDBStoreCompaction::FinishInterrupted(Path("Data_Commit.dat")));
    EXPECT_TRUE(IsOld());
    // The new files must stay as well: a refused record is no reason to delete anything.
    EXPECT_EQ(m_folder.ListNames(), names);
  }
  // Starts at 0, so an empty record is covered, and ends one byte short of the whole.
  for (uint64_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    ASSERT_TRUE(m_folder.WriteFile("Data_Commit.dat", good));
    ASSERT_TRUE(m_folder.Truncate("Data_Commit.dat", length));
    EXPECT_FALSE(CCoreDBStoreCompaction::FinishInterrupted(Path("Data_Commit.dat")));
    EXPECT_TRUE(IsOld());
  }
}

TEST_F(StoreCompactionTest, ACommitRecordNamingAFileOutsideItsFolderIsRefused) {
  // A well-formed record (its CRC matches) whose new file is "../x".
  std::vector<uint8_t> record{'Q', 'u', 'i', 'n', 'd', 'r', 'a', 'l', 'v', 'e', 's', 't',
                              'o', 'n', 'e', ' ', 'C', 'o', 'm', 'm', 'i', 't', 0};
  auto appendInt = [&record](uint32_t value) {
    // Lowest byte first, so 4 becomes the bytes 4, 0, 0, 0.
    for (int i = 0; i < 4; ++i) {
      record.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
  };
  appendInt(1);
  // Each name follows its length: first the new file, then the one it is to replace.
  appendInt(4);
  record.insert(record.end(), {'.', '.', '/', 'x'});
  appendInt(8);
  record.insert(record.end(), {'D', 'a', 't', 'a', '.', 'd', 'a', 't'});
  // The checksum covers everything before it. As it matches, the refusal can come only from the
  // name.
  appendInt(UpdateCRC32(record.data(), record.size(), kCRC32Start, false));
  ASSERT_TRUE(m_folder.WriteFile("Data_Commit.dat", record));
  EXPECT_FALSE(CCoreDBStoreCompaction::FinishInterrupted(Path("Data_Commit.dat")));
  EXPECT_TRUE(IsOld());
}

TEST_F(StoreCompactionTest, RefusesFilesOutsideTheDataFilesFolder) {
  CCoreDBStoreCompaction compaction;
  // Writing the new data over the old would leave nothing to go back to.
  EXPECT_FALSE(compaction.Begin(Path("Data.dat"), Path("Data.dat")));
  EXPECT_FALSE(compaction.Begin(Path("Data.dat"), Path("sub/DataTemp.dat")));
  // The two refusals above must leave the object usable for a proper Begin.
  ASSERT_TRUE(compaction.Begin(Path("Data.dat"), Path("DataTemp.dat")));
  EXPECT_FALSE(compaction.AddIndex(Path("sub/DataIndex.dat")));
  EXPECT_FALSE(compaction.AddIndex(Path("Data.dat")));
  EXPECT_TRUE(compaction.AddIndex(Path("DataIndex.dat")));
}

}  // namespace
