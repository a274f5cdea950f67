/*
 * Checks a cache of store records keyed by file position and size, first alone and then in front
 * of a real file. The fixture tests seed the cache with Keep, disturb it with Forget, Keep or
 * Clear, and look at what Find still returns. The file test sends reads and writes through the
 * cache and compares the results with a byte array that mirrors the file. Its steps share one
 * cache and one file, so each outcome depends on the steps before it.
 */
#include "storage/StoreRecordCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/FileInterface.h"
#include "support/TemporaryFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A cache holding two records side by side, 100 bytes at 1000 and 1100, and
// one far away at 9000, with verbs to read them back.
class StoreRecordCacheTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts from these three records.
  // The first covers 1000 to 1099 and the second starts at 1100, leaving no gap for an off-by-one
  // in the overlap test to hide in.
  StoreRecordCacheTest() {
    m_cache.Keep(1000, Bytes(100, 0xA1));
    m_cache.Keep(1100, Bytes(100, 0xB2));
    m_cache.Keep(9000, Bytes(100, 0xC3));
  }

  [[nodiscard]] bool Holds(int64_t position, uint8_t fill, size_t size = 100) {
    Bytes read(size, 0);
    return m_cache.Find(position, read) && read == Bytes(size, fill);
  }

  CStoreRecordCache m_cache;
};

TEST_F(StoreRecordCacheTest, FindsARecordOnlyAtItsPlaceAndWithItsSize) {
  EXPECT_TRUE(Holds(1000, 0xA1));
  EXPECT_TRUE(Holds(1100, 0xB2));
  EXPECT_FALSE(Holds(1000, 0xA1, 99));
  EXPECT_FALSE(Holds(1001, 0xA1));
  // The buffer already holds zeros, so the comparison would pass by itself; this rests on Find
  // returning false.
  EXPECT_FALSE(Holds(2000, 0));
  m_cache.Keep(1000, Bytes(100, 0xD4));
  EXPECT_TRUE(Holds(1000, 0xD4)) << "written over in place";
  // A record over the limit is not stored, yet it must still drop the old one at 1000, whose bytes
  // are now out of date.
  m_cache.Keep(1000, Bytes(CStoreRecordCache::kMaxRecordSize + 1, 0xD4));
  EXPECT_FALSE(Holds(1000, 0xD4, CStoreRecordCache::kMaxRecordSize + 1)) << "too large to keep";
  EXPECT_FALSE(Holds(1000, 0xD4)) << "nor what it was written over";
}

TEST_F(StoreRecordCacheTest, AWriteDropsEveryRecordItTouchesAndNoOther) {
  // Each row gives a write and whether the first and second records survive it. Ranges are half
  // open: Forget(900, 100) ends at byte 999 and spares the record at 1000, while Forget(1099, 1)
  // hits its last byte.
  const struct {
    const char* name;
    std::function<void()> write;
    bool first;
    bool second;
  } cases[] = {
      {"the first byte of the first", [&] { m_cache.Forget(1000, 1); }, false, true},
      {"the last byte of the first", [&] { m_cache.Forget(1099, 1); }, false, true},
      {"across both", [&] { m_cache.Forget(1050, 100); }, false, false},
      {"just before the first", [&] { m_cache.Forget(900, 100); }, true, true},
      {"just after the second", [&] { m_cache.Forget(1200, 10); }, true, true},
      {"a record kept over both", [&] { m_cache.Keep(1090, Bytes(20, 0xEE)); }, false, false},
      {"a record too large to keep, over both",
       [&] { m_cache.Keep(1000, Bytes(CStoreRecordCache::kMaxRecordSize + 1, 0xA1)); }, false, false},
      {"a write larger than the cache", [&] { m_cache.Forget(0, 1 << 20); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both records are put back before each case, since earlier cases drop them.
    m_cache.Keep(1000, Bytes(100, 0xA1));
    m_cache.Keep(1100, Bytes(100, 0xB2));
    c.write();
    EXPECT_EQ(Holds(1000, 0xA1), c.first);
    EXPECT_EQ(Holds(1100, 0xB2), c.second);
  }
}

TEST_F(StoreRecordCacheTest, RecordsSharingASlotPushEachOtherOutAndClearDropsAll) {
  // The slot repeats every kSlotCount granules of 16 bytes.
  const int64_t sameSlot = 1000 + 16 * static_cast<int64_t>(CStoreRecordCache::kSlotCount);
  // The two ranges are disjoint, so the record at 1000 is lost to the shared slot and not to an
  // overlap.
  m_cache.Keep(sameSlot, Bytes(100, 0xF5));
  EXPECT_FALSE(Holds(1000, 0xA1));
  EXPECT_TRUE(Holds(sameSlot, 0xF5));
  m_cache.Clear();
  EXPECT_FALSE(Holds(sameSlot, 0xF5));
  EXPECT_FALSE(Holds(9000, 0xC3));
}

// Through a file: what the file reads ahead in a walk is passed on and not
// kept, and no read or write leaves a copy that differs from the file.
TEST(StoreRecordCacheFileTest, KeepsWhatItReadsUnlessAReadAheadWindowAlreadyHeldIt) {
  CTemporaryFolder folder("record-cache");
  Bytes contents(400);
  for (size_t i = 0; i < contents.size(); ++i) {
    contents[i] = static_cast<uint8_t>(i);
  }
  ASSERT_TRUE(folder.WriteFile("data", contents));
  CFileInterface file;
  ASSERT_TRUE(file.OpenForReadWrite(CCoreString(folder.PathOf("data").c_str())));
  CStoreRecordCache cache;
  const auto readThrough = [&](int64_t position) {
    Bytes read(16, 0);
    EXPECT_TRUE(cache.ReadThrough(file, position, read));
    EXPECT_EQ(read, Bytes(contents.begin() + position, contents.begin() + position + 16));
  };
  // Asks the cache alone, so checking a step does not move the file's read window.
  const auto holds = [&](int64_t position) {
    Bytes read(16, 0);
    return cache.Find(position, read) && read == Bytes(contents.begin() + position, contents.begin() + position + 16);
  };
  file.SetReadWindows(128, 1);
  // The order matters: 216 follows the write, so it loads a new window and is kept, and 248 is
  // then served from that window and is not.
  const struct {
    const char* what;
    std::function<void()> step;
    int64_t position;
    bool held;
  } steps[] = {
      {"the read that loads a window", [&] { readThrough(0); }, 0, true},
      {"a read the window held", [&] { readThrough(16); }, 16, false},
      {"a read of a record held", [&] { readThrough(0); }, 0, true},
      {"a read beyond the window", [&] { readThrough(200); }, 200, true},
      {"a record written through", [&] {
         // The mirror changes along with the file, or later comparisons would expect the old
         // bytes.
         std::fill(contents.begin() + 32, contents.begin() + 48, uint8_t{0xEE});
         EXPECT_TRUE(cache.WriteThrough(file, 32, Bytes(16, 0xEE)));
       }, 32, true},
      {"a read after the write, which dropped the windows", [&] { readThrough(216); }, 216, true},
      {"a read that window held", [&] { readThrough(248); }, 248, false},
      {"a read with the windows off", [&] {
         file.SetReadWindows(0, 0);
         readThrough(264);
       }, 264, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_NO_FATAL_FAILURE(s.step());
    EXPECT_EQ(holds(s.position), s.held);
  }
  // Whatever is held is what the file has.
  for (int64_t position = 0; position + 16 <= static_cast<int64_t>(contents.size()); position += 8) {
    // Steps of 8 also reach the records at 200, 216, 248 and 264, which are not multiples of 16.
    Bytes read(16, 0);
    if (cache.Find(position, read)) {
      EXPECT_EQ(read, Bytes(contents.begin() + position, contents.begin() + position + 16)) << position;
    }
  }
}

}  // namespace
