/*
 * Checks the byte layout of an index file and what opening a damaged, truncated or foreign-version
 * one does. Most tests build a file image by hand, put it in the fixture's folder, open the index
 * on it, then compare the result code, the ids loaded and the bytes left on disk. Two rules recur:
 * a refused file stays byte for byte as it was, and an accepted one may be trimmed or have its
 * header rewritten. Table-driven tests reuse one index object, so an opened index is closed before
 * the next file is put in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "IndexTestSupport.h"
#include "storage/CoreDBIndexFileManager.h"
#include "storage/CoreDBIndexKinds.h"
#include "support/TemporaryFolder.h"

namespace {

// A project index in a fresh database folder, with verbs for its file.
class IndexFormatTest : public ::testing::Test {
 protected:
  static constexpr const char* kName = "ProjectIndex.dat";

  IndexFormatTest() : m_owner(m_folder.GetPath()) { m_index.SetOwner(&m_owner); }

  // A failed ASSERT here returns from Put alone, so the calling test runs on with the old file and
  // reports further failures.
  void Put(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(m_folder.WriteFile(kName, bytes)); }
  [[nodiscard]] std::vector<uint8_t> Bytes() const { return m_folder.ReadFile(kName); }

  // Closing first means that what the test checks next was loaded from the file, not left over in
  // memory.
  [[nodiscard]] bool Reopen() {
    m_index.Close();
    return m_index.Open();
  }

  // The ids come in enumeration order, so comparing them also checks the order of the records. The
  // call's own result is dropped because a failure shows up as a wrong list.
  [[nodiscard]] std::vector<int64_t> AllIds() {
    CCoreList list;
    (void)m_index.EnumerateRecords(list, false);
    return RecordIds(list);
  }

  // The order of these members matters: the owner is built from the folder's path, and the index
  // holds a pointer to the owner. Destruction runs in reverse, so the index goes first and the
  // folder last.
  CTemporaryFolder m_folder{"index-format"};
  CTestDatabaseOwner m_owner;
  CProjectIndexFileManager m_index;
};

std::vector<int64_t> IdsUpTo(int64_t n) {
  std::vector<int64_t> ids;
  for (int64_t id = 1; id <= n; ++id) ids.push_back(id);
  return ids;
}

TEST_F(IndexFormatTest, ACreatedIndexIsTheBareSixtyFourByteHeader) {
  ASSERT_TRUE(m_index.Create());
  const std::vector<uint8_t> bytes = Bytes();
  ASSERT_EQ(bytes.size(), 64u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 21), "Quindralvestone Index");
  for (size_t i = 21; i < 40; ++i) {
    EXPECT_EQ(bytes[i], 0) << "byte " << i;
  }
  // After the text and its zero padding come the major version at 40, the minor at 44, the record
  // count at 48 and the highest id at 56.
  EXPECT_EQ(ReadInt32At(bytes, 40), 1);
  EXPECT_EQ(ReadInt32At(bytes, 44), 6);
  EXPECT_EQ(ReadInt64At(bytes, 48), 0);
  EXPECT_EQ(ReadInt64At(bytes, 56), 0);

  ASSERT_TRUE(Reopen());
  EXPECT_EQ(m_index.GetCount(), 0);
  EXPECT_EQ(m_index.GetHighestId(), 0);
  EXPECT_FALSE(m_index.NeedsConversion());
}

TEST_F(IndexFormatTest, RecordNLiesAtSixtyFourPlusThirtySixNAndTheHeaderFollowsAtFlush) {
  ASSERT_TRUE(m_index.Create());
  ASSERT_TRUE(m_index.AddRecord(7, kNoneId, 732));
  ASSERT_TRUE(m_index.AddRecord(9, 7, 850));
  ASSERT_TRUE(m_index.AddRecord(8, 7, 0));
  // Deleting sets the flag of the record in its slot; the file keeps all three records and the
  // later ones do not move.
  ASSERT_TRUE(m_index.MarkDeleted(9));

  const struct {
    int64_t id, parentId, dataReference;
    int32_t deletedFlag;
  } expected[] = {{7, -1, 732, 0}, {9, 7, 850, 1}, {8, 7, 0, 0}};
  // The file is read while the index is still open, so each append and the deletion must already
  // have reached it without a header write.
  std::vector<uint8_t> bytes = Bytes();
  ASSERT_EQ(bytes.size(), 64u + 3 * 36);
  for (size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE("record " + std::to_string(n));
    // A record takes 36 bytes: four 64-bit fields and a 32-bit deleted flag. Record 2, for
    // example, starts at 64 + 72 = 136.
    const size_t at = 64 + 36 * n;
    EXPECT_EQ(ReadInt64At(bytes, at), expected[n].id);
    EXPECT_EQ(ReadInt64At(bytes, at + 8), expected[n].parentId);
    EXPECT_EQ(ReadInt64At(bytes, at + 16), expected[n].dataReference);
    EXPECT_EQ(ReadInt64At(bytes, at + 24), static_cast<int64_t>(n));
    EXPECT_EQ(ReadInt32At(bytes, at + 32), expected[n].deletedFlag);
  }
  EXPECT_EQ(ReadLittle(bytes, 64 + 8, 8), ~uint64_t{0});  // none is all ones
  EXPECT_EQ(ReadInt64At(bytes, 48), 0);

  ASSERT_TRUE(m_index.SaveHeader());
  bytes = Bytes();
  // The count includes the deleted record, and the highest id is 9 although 8 was added last.
  EXPECT_EQ(ReadInt64At(bytes, 48), 3);
  EXPECT_EQ(ReadInt64At(bytes, 56), 9);
}

// Major and minor are each held against their own limit, not read as one number: 0.9 is older than
// 1.6 as a whole, yet it is refused because its minor 9 is above 6.
TEST_F(IndexFormatTest, VersionsUpToOneSixOpenAndOlderOnesAskForConversion) {
  const struct {
    int32_t major, minor;
    CoreDBIndexFileResult result;
    bool conversion;
  } cases[] = {
      {1, 6, CoreDBIndexFileResult::kOk, false},
      {1, 5, CoreDBIndexFileResult::kOk, true},
      {0, 5, CoreDBIndexFileResult::kOk, true},
      {1, 0, CoreDBIndexFileResult::kOk, true},
      {1, 7, CoreDBIndexFileResult::kNewerVersion, false},
      {2, 0, CoreDBIndexFileResult::kNewerVersion, false},
      {0, 9, CoreDBIndexFileResult::kNewerVersion, false},
      {-1, 6, CoreDBIndexFileResult::kBadVersion, false},
      {1, -6, CoreDBIndexFileResult::kBadVersion, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    const std::vector<uint8_t> file = BuildIndexFile(c.major, c.minor, 2, 2, NumberedRecords(2));
    Put(file);
    EXPECT_EQ(m_index.Open(), c.result == CoreDBIndexFileResult::kOk);
    EXPECT_EQ(m_index.GetLastFileResult(), c.result);
    EXPECT_EQ(m_index.NeedsConversion(), c.conversion);
    if (c.result == CoreDBIndexFileResult::kOk) {
      EXPECT_EQ(AllIds(), IdsUpTo(2));
      // The conversion reads the stored version from the header image.
      const std::vector<uint8_t> image(m_index.GetHeaderImage().begin(), m_index.GetHeaderImage().end());
      EXPECT_EQ(ReadInt32At(image, 44), c.minor);
    } else {
      EXPECT_FALSE(m_index.IsOpen());
      EXPECT_EQ(m_index.GetCount(), 0);
    }
    m_index.Close();
    // Only a refused file is compared, and only after Close, so neither the failed open nor the
    // close may have written to it. Closing an opened index can rewrite its header.
    if (c.result != CoreDBIndexFileResult::kOk) {
      EXPECT_EQ(Bytes(), file);
    }
  }
}

// The whole records present decide what is loaded, and the count is only a lower bound for them.
// With 3 records and 35 stray bytes there are 143 bytes after the header, one short of the 144
// that a count of 4 needs. The count 2^32 + 4 would pass as 4 if it were ever cut to 32 bits.
TEST_F(IndexFormatTest, TheRecordCountMayLagBehindTheRecordsButNeverRunAhead) {
  // Regression: a crash after an append left the count behind and the index could not be opened.
  const struct {
    const char* name;
    int records;
    size_t stray;
    int64_t count;
    CoreDBIndexFileResult result;
  } cases[] = {
      {"4 records, 20 stray bytes, count 4", 4, 20, 4, CoreDBIndexFileResult::kOk},
      {"4 records, count 3", 4, 0, 3, CoreDBIndexFileResult::kOk},
      {"4 records, count 0", 4, 0, 0, CoreDBIndexFileResult::kOk},
      {"3 records, count 4", 3, 0, 4, CoreDBIndexFileResult::kRecordsMissing},
      {"3 records, 35 stray bytes, count 4", 3, 35, 4, CoreDBIndexFileResult::kRecordsMissing},
      {"4 records, count -1", 4, 0, -1, CoreDBIndexFileResult::kBadRecordCount},
      {"4 records, count 2^32 + 4", 4, 0, (int64_t{1} << 32) + 4, CoreDBIndexFileResult::kRecordsMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = BuildIndexFile(1, 6, c.count, 4, NumberedRecords(c.records), c.stray);
    Put(file);
    EXPECT_EQ(m_index.Open(), c.result == CoreDBIndexFileResult::kOk);
    EXPECT_EQ(m_index.GetLastFileResult(), c.result);
    if (c.result != CoreDBIndexFileResult::kOk) {
      EXPECT_EQ(Bytes(), file);
      continue;
    }
    EXPECT_EQ(AllIds(), IdsUpTo(c.records));
    m_index.Close();
    // Closing brings the stored count up to the records found, so a file that said 0 or 3 now says
    // 4.
    EXPECT_EQ(ReadInt64At(Bytes(), 48), c.records);
  }
}

// The limit is the largest n for which 64 + 36 * n still fits in a signed 64-bit offset. In the
// first case the count is 2^62 + 4, and 36 * 2^62 is a multiple of 2^64, so wrapped arithmetic
// would give 64 + 144 = 208, exactly the size of this file, and the count would look right.
TEST_F(IndexFormatTest, ACountWhoseRecordsCouldNotLieInAnyFileIsRefusedBeforeItOffsetsAnything) {
  // Regression: a count with a high bit flipped overflowed the offset of its last record before the range check.
  const struct {
    const char* name;
    int64_t count;
  } cases[] = {
      {"count byte 55 flipped to 0x40", int64_t{0x40} << 56 | 4},
      {"count byte 55 flipped to 0x7F", int64_t{0x7F} << 56 | 4},
      {"the largest count", std::numeric_limits<int64_t>::max()},
      {"one record more than any offset holds", (std::numeric_limits<int64_t>::max() - 64) / 36 + 1},
      {"count -1", -1},
      {"the smallest count", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = BuildIndexFile(1, 6, c.count, 4, NumberedRecords(4));
    Put(file);
    EXPECT_FALSE(m_index.Open());
    EXPECT_EQ(m_index.GetLastFileResult(), CoreDBIndexFileResult::kBadRecordCount);
    EXPECT_FALSE(m_index.IsOpen());
    EXPECT_EQ(Bytes(), file);
  }
}

TEST_F(IndexFormatTest, EveryFlippedHeaderByteGivesItsOwnFailure) {
  const std::vector<uint8_t> base = BuildIndexFile(1, 6, 4, 4, NumberedRecords(4));
  for (size_t i = 0; i < 64; ++i) {
    SCOPED_TRACE("byte " + std::to_string(i));
    CoreDBIndexFileResult expected = CoreDBIndexFileResult::kOk;
    // The text and the zero byte that ends it are compared, 22 bytes in all. The padding from 22
    // to 39 is not, so a flip there still opens.
    if (i < 22) {
      expected = CoreDBIndexFileResult::kBadMagic;
    } else if (i == 43 || i == 47) {
      expected = CoreDBIndexFileResult::kBadVersion;  // the sign bit: a negative version
    } else if (i >= 40 && i < 48) {
      expected = CoreDBIndexFileResult::kNewerVersion;
    } else if (i == 55) {
      expected = CoreDBIndexFileResult::kBadRecordCount;  // the sign bit: a negative count
    } else if (i >= 48 && i < 56) {
      expected = CoreDBIndexFileResult::kRecordsMissing;
    }
    std::vector<uint8_t> flipped = base;
    flipped[i] ^= 0xFF;
    Put(flipped);
    EXPECT_EQ(m_index.Open(), expected == CoreDBIndexFileResult::kOk);
    EXPECT_EQ(m_index.GetLastFileResult(), expected);
    if (expected == CoreDBIndexFileResult::kOk) {
      EXPECT_EQ(AllIds(), IdsUpTo(4));
      // The highest id is the greater of the stored value and the ids loaded. Flipping byte 56
      // turns 4 into 251, which is kept; flipping byte 63 makes it negative, so the records' 4
      // wins.
      if (i >= 56) {
        EXPECT_EQ(m_index.GetHighestId(), std::max<int64_t>(ReadInt64At(flipped, 56), 4));
      }
      m_index.Close();
    } else {
      EXPECT_FALSE(m_index.IsOpen());
      EXPECT_EQ(Bytes(), flipped);
    }
  }
}

TEST_F(IndexFormatTest, EveryCutLengthGivesItsOwnFailure) {
  const std::vector<uint8_t> base = BuildIndexFile(1, 6, 4, 4, NumberedRecords(4));
  // The full file is 64 + 4 * 36 = 208 bytes, and the loop includes that length as the one that
  // opens. Even a cut on a record boundary fails, because the count still asks for 4.
  for (size_t length = 0; length <= base.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    const CoreDBIndexFileResult expected = length < 64            ? CoreDBIndexFileResult::kHeaderTooShort
                                           : length < base.size() ? CoreDBIndexFileResult::kRecordsMissing
                                                                  : CoreDBIndexFileResult::kOk;
    Put(std::vector<uint8_t>(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(length)));
    EXPECT_EQ(m_index.Open(), expected == CoreDBIndexFileResult::kOk);
    EXPECT_EQ(m_index.GetLastFileResult(), expected);
    EXPECT_EQ(m_index.GetCount(), expected == CoreDBIndexFileResult::kOk ? 4 : 0);
    m_index.Close();
  }
}

TEST_F(IndexFormatTest, RecordsAppendedSinceTheLastHeaderWriteSurviveACrash) {
  ASSERT_TRUE(m_index.Create());
  ASSERT_TRUE(m_index.AddRecord(1, kNoneId, 10));
  ASSERT_TRUE(m_index.SaveHeader());
  ASSERT_TRUE(m_index.AddRecord(2, 1, 20));
  ASSERT_TRUE(m_index.AddRecord(5, 1, 30));
  // The copy must be taken before Close, which would write the current count. It holds three
  // records under a header that still says one.
  const std::vector<uint8_t> atCrash = Bytes();
  m_index.Close();
  Put(atCrash);

  ASSERT_TRUE(m_index.Open());
  EXPECT_EQ(AllIds(), (std::vector<int64_t>{1, 2, 5}));
  // The header was last saved with highest id 1, so 5 can only come from reading the records.
  EXPECT_EQ(m_index.GetHighestId(), 5);
}

TEST_F(IndexFormatTest, AnAppendAfterATornOneTakesTheNextRecordSlot) {
  // Regression: an append after a torn one landed behind its stray bytes, out of step with the record slots.
  Put(BuildIndexFile(1, 6, 4, 4, NumberedRecords(4), 20));
  ASSERT_TRUE(m_index.Open());
  ASSERT_TRUE(m_index.AddRecord(5, 100, 5000));
  const std::vector<uint8_t> bytes = Bytes();
  // The file was 228 bytes long with its 20 stray ones. The new record starts at 208, over them,
  // and ends at 244; appended at the old end it would have ended at 264.
  ASSERT_EQ(bytes.size(), 64u + 5 * 36);
  EXPECT_EQ(ReadInt64At(bytes, 64 + 4 * 36), 5);
  EXPECT_EQ(ReadInt64At(bytes, 64 + 4 * 36 + 24), 4);
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(AllIds(), IdsUpTo(5));
}

TEST_F(IndexFormatTest, ATailBeyondTheCountThatIsNoRecordIsDroppedAndWrittenOver) {
  std::vector<TestIndexRecord> records = NumberedRecords(2);
  records.push_back({0, 0, 0, 0, 0});       // a zero-filled tail
  records.push_back({3, 100, 3000, 3, 0});  // behind it, never to come back
  Put(BuildIndexFile(1, 6, 2, 2, records));
  ASSERT_TRUE(m_index.Open());
  EXPECT_EQ(AllIds(), IdsUpTo(2));
  // The cut has already happened when Open returns. Without it, the next append would replace just
  // the zero record in slot 2, and id 3 in slot 3 would be loaded again at the next open.
  EXPECT_EQ(Bytes().size(), 64u + 2 * 36);

  ASSERT_TRUE(m_index.AddRecord(9, 100, 9000));
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(AllIds(), (std::vector<int64_t>{1, 2, 9}));
}

// The cases are sized by the read size, so that the end of the count, the end of the file and a
// bad record fall within or right on the border between two reads. The file holds two and a half
// reads of records.
TEST_F(IndexFormatTest, AnIndexLoadedInManyReadsKeepsEveryRecordInFileOrder) {
  const int piece = static_cast<int>(CCoreDBIndexFileManager::kRecordsPerRead);
  const struct {
    const char* name;
    int64_t count;
    int tailAt;  // a zero-filled record there ends the load; -1: none
    int loaded;
  } cases[] = {
      {"all counted", 5 * piece / 2, -1, 5 * piece / 2},
      {"the count ends with the first read", piece, -1, 5 * piece / 2},
      {"a tail that is no record in the third read", piece + 10, 2 * piece + 3, 2 * piece + 3},
      {"a tail that is no record right after a read", piece, 2 * piece, 2 * piece},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TestIndexRecord> records = NumberedRecords(5 * piece / 2);
    if (c.tailAt >= 0) {
      records[static_cast<size_t>(c.tailAt)] = {0, 0, 0, 0, 0};
    }
    Put(BuildIndexFile(1, 6, c.count, 4, records));
    ASSERT_TRUE(m_index.Open());
    EXPECT_EQ(AllIds(), IdsUpTo(c.loaded));
    EXPECT_EQ(m_index.GetLiveRecordCount(), c.loaded);
    m_index.Close();
    EXPECT_EQ(Bytes().size(), 64u + 36u * static_cast<size_t>(c.loaded));
  }
}

TEST_F(IndexFormatTest, ARewriteGoesToTheRecordsPlaceWhateverItsStoredNumberSays) {
  // Regression: a damaged record number sent the rewrite of its record over another record.
  std::vector<TestIndexRecord> records = NumberedRecords(3);
  // The record in slot 1 claims slot 2, so a rewrite that trusted the claim would land at byte
  // 136, on the record with id 3.
  records[1].recordNumber = 2;
  const std::vector<uint8_t> before = BuildIndexFile(1, 6, 3, 3, records);
  Put(before);
  ASSERT_TRUE(m_index.Open());
  // Loading replaces the stored number with the slot the record was read from, and the rewrite
  // below carries the corrected number to the file.
  EXPECT_EQ(m_index.FindRecord(2)->recordNumber, 1);
  ASSERT_TRUE(m_index.MarkDeleted(2));

  const std::vector<uint8_t> after = Bytes();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(ReadInt64At(after, 64 + 36 + 24), 1);
  EXPECT_EQ(ReadInt32At(after, 64 + 36 + 32), 1);
  // Slot 1 spans bytes 100 to 135, so these two ranges cover its neighbours, which must not
  // change. The header is left out of the comparison.
  EXPECT_TRUE(std::equal(before.begin() + 64, before.begin() + 100, after.begin() + 64));
  EXPECT_TRUE(std::equal(before.begin() + 136, before.end(), after.begin() + 136));
}

}  // namespace
