/*
 * Checks how the change-set store's records are coded and what damage to the data file does to
 * reading them. One test stays in memory and decodes a sample of four record kinds from shortened
 * images. The other writes a record at the end of a data file, closes the store, flips or cuts
 * bytes, reopens and reads again, once by id and once by file offset. A case table with a common
 * reader signature lets one loop serve the four kinds. Reopening replaces the store, so the
 * table's callbacks reach it through a pointer that is refreshed after each reopening.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ChangeSetTestSupport.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetAssociationRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBChangeSetRecord.h"

namespace {

// A record image read through one of the store's readers; false when the
// read failed.
using RecordReader = std::function<bool(int64_t where, std::vector<uint8_t>* image)>;

// Record is deduced from the member function passed in, so a by-id and a by-offset method fit the
// same signature. What was read is encoded again, which lets the caller compare it with raw file
// bytes. The store is held by reference, so the reader must be used before the next reopening. On
// a failed read the image stays as it was.
template <typename Record>
RecordReader Reader(CCoreDBChangeSetDataManager& store, bool (CCoreDBChangeSetDataManager::*read)(Record*, int64_t)) {
  return [&store, read](int64_t where, std::vector<uint8_t>* image) {
    Record record;
    if (!(store.*read)(&record, where)) {
      return false;
    }
    const typename Record::Image bytes = record.Encode();
    image->assign(bytes.begin(), bytes.end());
    return true;
  };
}

// Tries the lengths 0 to kSize - 1, which must all fail, and then the full image, which must
// survive decoding and encoding unchanged.
template <typename Record>
void ExpectDecodeNeedsTheWholeRecord(const Record& sample) {
  const typename Record::Image bytes = sample.Encode();
  for (size_t length = 0; length < Record::kSize; ++length) {
    SCOPED_TRACE(length);
    Record decoded;
    // A stale id, so that the check below shows Decode resetting the record on failure instead of
    // leaving what the caller had in it.
    decoded.id = 1;
    EXPECT_FALSE(Record::Decode(std::span<const uint8_t>(bytes.data(), length), &decoded));
    EXPECT_EQ(decoded.id, kNoneId) << "left default";
  }
  Record decoded;
  ASSERT_TRUE(Record::Decode(bytes, &decoded));
  EXPECT_EQ(decoded.Encode(), bytes);
}

TEST(ChangeSetRecordCodingTest, EachKindDecodesOnlyFromItsWholeRecord) {
  CCoreDBChangeSetCategoryRecord category;
  category.id = 41;
  category.value = -3;
  ExpectDecodeNeedsTheWholeRecord(category);
  CCoreDBChangeSetRecord changeSet;
  changeSet.id = 42;
  changeSet.userId = 9;
  ExpectDecodeNeedsTheWholeRecord(changeSet);
  CCoreDBChangeSetActivityRecord activity;
  activity.id = 43;
  activity.secondTime = 0xFFFFFFFFFFFFFFFF;
  ExpectDecodeNeedsTheWholeRecord(activity);
  CCoreDBChangeSetAssociationRecord association;
  association.id = 44;
  association.associatedId = 45;
  ExpectDecodeNeedsTheWholeRecord(association);

  // In the file a change set takes 52 bytes and a category 64, as the case table below lists, so
  // this image is already too short for a category.
  const auto bytes = changeSet.Encode();
  CCoreDBChangeSetCategoryRecord wrongKind;
  EXPECT_FALSE(CCoreDBChangeSetCategoryRecord::Decode(bytes, &wrongKind)) << "a change set is no category";
}

using ChangeSetFormatTest = CChangeSetStoreFixture;

// Flips each byte of one record of each kind, and cuts the file inside it
// at each length: head bytes (and, read by id, the id) fail the read,
// payload bytes read back as changed, a cut record is never read.
TEST_F(ChangeSetFormatTest, ADamagedRecordFailsExactlyWhereItsHeadIsHit) {
  // One row per record kind. The members are callbacks and not values because ids, index and store
  // exist only once the loop has created the store for that row.
  struct KindCase {
    const char* name;
    size_t size;
    std::function<int64_t()> add;
    std::function<CCoreDBIndexFileManager*()> index;
    std::function<RecordReader()> byId;
    std::function<RecordReader()> atOffset;
  };
  // The callbacks capture these three by reference and see their values at the time of the call.
  // That is why they are declared before the table and set again for each kind.
  CCoreDBChangeSetDataManager* store = nullptr;
  int64_t category = kNoneId;
  int64_t changeSet = kNoneId;
  // Creates the parents the tested record may need. It has to run before add(), so that the tested
  // record ends up last in the data file.
  const auto prepare = [&] {
    category = AddCategory("Category");
    changeSet = AddChangeSet(category, "A");
  };
  const std::vector<KindCase> cases = {
      {"category", 64, [&] { return AddCategory("Last", category); },
       [&] { return static_cast<CCoreDBIndexFileManager*>(store->GetCategoryIndex()); },
       [&] { return Reader(*store, &CCoreDBChangeSetDataManager::ReadCategory); },
       [&] { return Reader(*store, &CCoreDBChangeSetDataManager::ReadCategoryAt); }},
      {"change set", 52, [&] { return AddChangeSet(category, "Last"); },
       [&] { return static_cast<CCoreDBIndexFileManager*>(store->GetChangeSetIndex()); },
       [&] { return Reader(*store, &CCoreDBChangeSetDataManager::ReadChangeSet); },
       [&] { return Reader(*store, &CCoreDBChangeSetDataManager::ReadChangeSetAt); }},
      {"activity", 132, [&] { return AddActivity(changeSet, kActivityKindFileAdded, 3, "last"); },
       [&] { return static_cast<CCoreDBIndexFileManager*>(store->GetActivityIndex()); },
       [&] { return Reader(*store, &CCoreDBChangeSetDataManager::ReadActivity); },
       [&] { return Reader(*store, &CCoreDBChangeSetDataManager::ReadActivityAt); }},
      {"association", 28,
       [&] {
         // The id is taken from the record after the add, since the store call itself reports only
         // success.
         CCoreDBChangeSetAssociationRecord record;
         record.associatedId = 0x0A0B0C0D;
         EXPECT_TRUE(store->AddAssociationRecord(changeSet, &record));
         return record.id;
       },
       [&] { return static_cast<CCoreDBIndexFileManager*>(store->GetAssociationIndex()); },
       [&] { return Reader(*store, &CCoreDBChangeSetDataManager::ReadAssociation); },
       [&] { return Reader(*store, &CCoreDBChangeSetDataManager::ReadAssociationAt); }},
  };

  for (const KindCase& test : cases) {
    SCOPED_TRACE(test.name);
    // The store is let go before the folder is emptied, because it holds its files while open.
    Detach();
    m_folder.Empty();
    Attach();
    Create();
    store = m_store.get();
    prepare();
    const int64_t id = test.add();
    const int64_t offset = test.index()->GetDataReference(id);
    const std::vector<uint8_t> original = m_folder.ReadFile(kChangeSetData);
    // The comparisons up to original.end() and the cuts below rely on nothing following the
    // record.
    ASSERT_EQ(original.size(), static_cast<size_t>(offset) + test.size) << "the record is the last one";
    const auto start = original.begin() + offset;
    std::vector<uint8_t> read;
    ASSERT_TRUE(test.byId()(id, &read));
    ASSERT_EQ(read, std::vector<uint8_t>(start, original.end()));

    // The store keeps its files to itself while open: damage is found by
    // the next open, as after a crash.
    const auto damage = [&](const std::function<bool()>& change) {
      Detach();
      const bool changed = change();
      // Reopens even when the change failed, so that the callbacks have a store again; the result
      // is true only if both steps worked.
      const bool reopened = Reopen();
      store = m_store.get();
      return changed && reopened;
    };
    for (size_t i = 0; i < test.size; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(damage([&] { return m_folder.FlipByte(kChangeSetData, static_cast<uint64_t>(offset) + i); }));
      std::vector<uint8_t> damaged = m_folder.ReadFile(kChangeSetData);
      // Taken from the file after the flip, so it contains the changed byte that a payload read
      // has to return.
      const std::vector<uint8_t> expected(damaged.begin() + offset, damaged.end());
      const bool headField = i < kCoreDBRecordHeadSize;
      // The id field ends where the checksum field begins. A read by id can compare it with the id
      // asked for; a read by offset has nothing to compare it with and succeeds.
      const bool idField = i >= kRecordHeadOffsetId && i < kRecordHeadOffsetCrc;
      read.clear();
      EXPECT_EQ(test.byId()(id, &read), !headField);
      if (!headField) {
        EXPECT_EQ(read, expected);
      }
      read.clear();
      EXPECT_EQ(test.atOffset()(offset, &read), !headField || idField) << "at its offset the id is not known";
      // Puts the whole file back, so that the next pass has one damaged byte and not two.
      ASSERT_TRUE(damage([&] { return m_folder.WriteFile(kChangeSetData, original); }));
    }
    // Length 0 leaves the file ending exactly where the record would start, while the index still
    // refers to it.
    for (size_t length = 0; length < test.size; ++length) {
      SCOPED_TRACE(length);
      ASSERT_TRUE(damage([&] { return m_folder.Truncate(kChangeSetData, static_cast<uint64_t>(offset) + length); }));
      EXPECT_FALSE(test.byId()(id, &read));
      EXPECT_FALSE(test.atOffset()(offset, &read));
    }
    // With the bytes restored the same id reads again, so the failures above came from the cuts. A
    // negative offset and the none id are refused on an undamaged file too.
    ASSERT_TRUE(damage([&] { return m_folder.WriteFile(kChangeSetData, original); }));
    EXPECT_TRUE(test.byId()(id, &read));
    EXPECT_FALSE(test.atOffset()(-1, &read));
    EXPECT_FALSE(test.byId()(kNoneId, &read));
  }
}

}  // namespace
