/*
 * Exercises a disk cache of file version blocks keyed by database, store and index, with one data
 * file per block and a control file that lists them. Tests store and fetch through fixture helpers
 * that advance a manual clock, then inspect the counters, the data file names and the raw control
 * bytes in a temporary folder. Store opens the cache by itself when needed, and Close writes the
 * control file if entries exist. Several tests therefore close first, edit the control file on
 * disk and open again to see what the cache accepts.
 */
#include "client/data/FileVersionCacheManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Clock.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kControl = "CacheControlFile.dat";

// Byte i is seed + 7 * i modulo 256, so Block(3, 1) is 1, 8, 15. Two blocks with different seeds
// differ at each shared position, which exposes a fetch that returns the wrong block.
Bytes Block(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Reads low byte first whatever the host's byte order, and shifts unsigned values so the top byte
// never shifts into a sign bit. The offset is not checked, so callers must know the file is long
// enough.
int32_t Int32At(const Bytes& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[offset + i]} << (8 * i);
  return static_cast<int32_t>(value);
}

int64_t Int64At(const Bytes& bytes, size_t offset) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
  return static_cast<int64_t>(value);
}

// The inverse of Int32At, used to alter single header fields of a control file that is otherwise
// valid.
void SetInt32At(Bytes& bytes, size_t offset, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// The number is padded to seven digits, so DataName(1) is CacheDataFile_0000001.dat and name order
// equals number order. Comparisons with DataFiles rely on that order.
std::string DataName(int32_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "CacheDataFile_%07d.dat", number);
  return name;
}

// Members are destroyed in reverse order, so the cache goes before the clock and the folder it
// works in. TearDown detaches the clock earlier still, so the platform keeps no pointer to a
// destroyed object.
class FileVersionCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformSetClock(&m_clock);
    m_cache.SetFolder(m_folder.GetPathString());
  }
  void TearDown() override { PlatformSetClock(nullptr); }

  // Each store happens one millisecond after the one before, so that the
  // order of use is in the times too.
  bool Store(int64_t database, int32_t store, int32_t index, const Bytes& block) {
    m_clock.AdvanceMs(1);
    return m_cache.Store(database, store, index, block.data(), static_cast<int64_t>(block.size()));
  }
  bool Fetch(int64_t database, int32_t store, int32_t index, Bytes* out, int64_t capacity = 1 << 20) {
    m_clock.AdvanceMs(1);
    out->assign(static_cast<size_t>(capacity), 0);
    // A failed fetch must still write the size. If -1 stayed here, the resize below would ask for
    // an impossible length and throw.
    int64_t size = -1;
    const bool fetched = m_cache.Fetch(database, store, index, out->data(), &size, capacity);
    out->resize(static_cast<size_t>(size));
    return fetched;
  }
  std::vector<std::string> DataFiles() const {
    std::vector<std::string> names;
    for (const std::string& name : m_folder.ListNames()) {
      // rfind with position 0 matches only at the start of the name, which keeps the control file
      // out of the list.
      if (name.rfind("CacheDataFile_", 0) == 0) names.push_back(name);
    }
    return names;
  }
  // Two databases, three blocks; the control file written.
  void FillAndClose() {
    // The blocks get data files 0, 1 and 2 and add up to 150 bytes. A failed ASSERT here leaves
    // only this helper, not the calling test.
    ASSERT_TRUE(Store(1, 10, 100, Block(40, 1)));
    ASSERT_TRUE(Store(1, 10, 101, Block(50, 2)));
    ASSERT_TRUE(Store(2, 20, 200, Block(60, 3)));
    m_cache.Close();
  }

  CTemporaryFolder m_folder{"fvcache"};
  CPlatformManualClock m_clock{kFileTimeUnixEpoch + 1000000000ULL};
  CFileVersionCacheManager m_cache;
};

TEST_F(FileVersionCacheTest, ControlFileHoldsTheHeaderAndSectionsWithEntriesLeastRecentlyUsedFirst) {
  ASSERT_TRUE(Store(1, 10, 100, Block(40, 1)));
  ASSERT_TRUE(Store(1, 10, 101, Block(50, 2)));
  ASSERT_TRUE(Store(0x100000002LL, 20, 200, Block(60, 3)));
  Bytes ignored;
  // This fetch makes block 100 more recent than 101, which reverses their order in the file, and
  // it accounts for the single hit in the header.
  ASSERT_TRUE(Fetch(1, 10, 100, &ignored));
  m_cache.Close();

  const Bytes file = m_folder.ReadFile(kControl);
  // A 124-byte header, 12 bytes per database, 8 per content store and 28 per entry: 124 + 24 + 16
  // + 84 = 248.
  ASSERT_EQ(file.size(), 124u + 2 * 12 + 2 * 8 + 3 * 28);
  EXPECT_EQ(0, std::memcmp(file.data(), "Quindralvestone Cache Manager", 29));
  // The 29 characters of the signature are padded with zeros up to the version field at offset 80.
  for (size_t i = 29; i < 80; ++i) EXPECT_EQ(file[i], 0) << i;
  EXPECT_EQ(Int32At(file, 80), 1);
  EXPECT_EQ(Int64At(file, 84), 150);
  EXPECT_EQ(Int64At(file, 92), CFileVersionCacheManager::kDefaultSizeLimit);
  EXPECT_EQ(Int32At(file, 100), 3);
  EXPECT_EQ(Int32At(file, 104), 1);  // hits
  EXPECT_EQ(Int32At(file, 108), 0);  // misses
  EXPECT_EQ(Int32At(file, 112), 0);  // overflows
  EXPECT_EQ(Int32At(file, 116), 3);  // next data-file number
  EXPECT_EQ(Int32At(file, 120), 2);
  // Database 1: one content store with 101 then 100 (100 was used last).
  EXPECT_EQ(Int32At(file, 124), 1);
  EXPECT_EQ(Int32At(file, 128), 0);
  EXPECT_EQ(Int32At(file, 132), 1);
  EXPECT_EQ(Int32At(file, 136), 10);
  EXPECT_EQ(Int32At(file, 140), 2);
  EXPECT_EQ(Int32At(file, 144), 101);
  // Within an entry, offset 16 holds the data file number and offset 20 the block size. Block 101
  // was stored second, hence number 1.
  EXPECT_EQ(Int32At(file, 144 + 16), 1);
  EXPECT_EQ(Int64At(file, 144 + 20), 50);
  EXPECT_EQ(Int32At(file, 172), 100);
  EXPECT_EQ(Int32At(file, 172 + 16), 0);
  // Database 0x100000002: the id by its low and high halves.
  EXPECT_EQ(Int32At(file, 200), 2);
  EXPECT_EQ(Int32At(file, 204), 1);
  EXPECT_EQ(Int32At(file, 208), 1);
  EXPECT_EQ(Int32At(file, 212), 20);
  EXPECT_EQ(Int32At(file, 216), 1);
  EXPECT_EQ(Int32At(file, 220), 200);

  ASSERT_TRUE(m_cache.Open());
  EXPECT_EQ(m_cache.GetEntryCount(), 3);
  EXPECT_EQ(m_cache.GetTotalSize(), 150);
  Bytes block;
  ASSERT_TRUE(Fetch(0x100000002LL, 20, 200, &block));
  EXPECT_EQ(block, Block(60, 3));
}

TEST_F(FileVersionCacheTest, OpenRefusesVersionTwoAndStartsANewCacheWithoutAControlFile) {
  // A missing control file is not an error: Open succeeds with an empty cache.
  ASSERT_TRUE(m_cache.Open());
  EXPECT_EQ(m_cache.GetEntryCount(), 0);

  FillAndClose();
  Bytes file = m_folder.ReadFile(kControl);
  SetInt32At(file, 80, 2);
  ASSERT_TRUE(m_folder.WriteFile(kControl, file));
  // An unknown version fails the open and leaves the cache empty, but the three data files stay on
  // disk.
  EXPECT_FALSE(m_cache.Open());
  EXPECT_EQ(m_cache.GetEntryCount(), 0);
  EXPECT_EQ(m_cache.GetTotalSize(), 0);
  EXPECT_EQ(DataFiles().size(), 3u);
}

TEST_F(FileVersionCacheTest, EveryCutAndEveryFlippedByteLeavesTheDataFilesAndAConsistentCache) {
  FillAndClose();
  const Bytes valid = m_folder.ReadFile(kControl);
  const std::vector<std::string> files = DataFiles();
  // Cut 0 is an empty file, and the full length is left out because it would load. The same cache
  // object is reused, so each refused load must also leave no entries from an earlier one.
  for (size_t cut = 0; cut < valid.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(m_folder.WriteFile(kControl, Bytes(valid.begin(), valid.begin() + static_cast<long>(cut))));
    EXPECT_FALSE(m_cache.Load());
    EXPECT_EQ(m_cache.GetEntryCount(), 0);
    EXPECT_EQ(m_cache.GetTotalSize(), 0);
    EXPECT_EQ(DataFiles(), files);
  }
  for (size_t at = 0; at < valid.size(); ++at) {
    SCOPED_TRACE(at);
    Bytes flipped = valid;
    flipped[at] ^= 0xFF;
    ASSERT_TRUE(m_folder.WriteFile(kControl, flipped));
    const bool loaded = m_cache.Load();
    // Offsets 0 to 29 are the signature and its first zero, and 80 to 82 the lower bytes of the
    // version, where a flip gives 254, 65281 or 16711681. Flips elsewhere may load, but must never
    // yield more than three entries or touch the data files.
    if (at < 30 || (at >= 80 && at < 83)) {
      EXPECT_FALSE(loaded);
    }
    if (!loaded) {
      EXPECT_EQ(m_cache.GetEntryCount(), 0);
    }
    EXPECT_LE(m_cache.GetEntryCount(), 3);
    EXPECT_EQ(DataFiles(), files);
  }
}

TEST_F(FileVersionCacheTest, TheSameKeysStoredTwiceKeepOneEntryUnderANewDataFile) {
  ASSERT_TRUE(Store(1, 10, 100, Block(40, 1)));
  ASSERT_TRUE(Store(1, 10, 100, Block(30, 9)));
  EXPECT_EQ(m_cache.GetEntryCount(), 1);
  EXPECT_EQ(m_cache.GetTotalSize(), 30);
  // The second store takes number 1 and file 0 is deleted, so the total is 30 rather than 70.
  EXPECT_EQ(DataFiles(), std::vector<std::string>{DataName(1)});
  Bytes block;
  ASSERT_TRUE(Fetch(1, 10, 100, &block));
  EXPECT_EQ(block, Block(30, 9));
}

TEST_F(FileVersionCacheTest, FailedFetchesCountMissesOnlyForKnownDatabases) {
  ASSERT_TRUE(Store(1, 10, 100, Block(40, 1)));
  Bytes block;
  // Database 5 is unknown, so the failure is not counted. The next two name database 1 with an
  // unknown store and a negative one, and both count.
  EXPECT_FALSE(Fetch(5, 10, 100, &block));
  EXPECT_EQ(m_cache.GetMisses(), 0);
  EXPECT_FALSE(Fetch(1, 11, 100, &block));
  EXPECT_FALSE(Fetch(1, -1, 100, &block));
  EXPECT_EQ(m_cache.GetMisses(), 2);

  // A buffer one byte short of the 40-byte block counts as a miss and also drops the entry with
  // its data file.
  EXPECT_FALSE(Fetch(1, 10, 100, &block, 39));
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(m_cache.GetMisses(), 3);
  EXPECT_FALSE(m_cache.IsCached(1, 10, 100));
  EXPECT_EQ(m_cache.GetEntryCount(), 0);
  EXPECT_EQ(m_cache.GetTotalSize(), 0);
  EXPECT_TRUE(DataFiles().empty());
  EXPECT_EQ(m_cache.GetHits(), 0);
}

TEST_F(FileVersionCacheTest, ADataFileChangedOnDiskIsDroppedByItsSizeOrItsCrc) {
  struct Case {
    const char* what;
    bool sameSize;
  };
  // Each pass ends with the entry and its file gone, so the next can store the same key and find
  // its file at the front of the list.
  for (const Case& c : {Case{"same size, other bytes", true}, Case{"cut short", false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Store(1, 10, 100, Block(40, 1)));
    const std::string name = DataFiles().front();
    if (c.sameSize) {
      // The size still matches after a flip, so only the CRC can reveal the change; the truncated
      // file already differs in size.
      ASSERT_TRUE(m_folder.FlipByte(name, 7));
    } else {
      ASSERT_TRUE(m_folder.Truncate(name, 39));
    }
    Bytes block;
    EXPECT_FALSE(Fetch(1, 10, 100, &block));
    EXPECT_FALSE(m_cache.IsCached(1, 10, 100));
    EXPECT_TRUE(DataFiles().empty());
  }
}

TEST_F(FileVersionCacheTest, AtTheLimitTheLeastRecentlyUsedBlocksAcrossDatabasesGoWithOneOverflowPerStore) {
  m_cache.SetSizeLimit(300);
  ASSERT_TRUE(Store(1, 10, 100, Block(100, 1)));
  ASSERT_TRUE(Store(2, 20, 200, Block(100, 2)));
  ASSERT_TRUE(Store(1, 11, 110, Block(100, 3)));
  Bytes block;
  ASSERT_TRUE(Fetch(1, 10, 100, &block));  // now 200 is the oldest, then 110

  // 300 + 150 exceeds 300, so block 200 goes (350), then 110 (250), which fits. Two evictions in
  // one store count as one overflow.
  ASSERT_TRUE(Store(3, 30, 300, Block(150, 4)));
  EXPECT_EQ(m_cache.GetOverflows(), 1);
  EXPECT_FALSE(m_cache.IsCached(2, 20, 200));
  EXPECT_FALSE(m_cache.IsCached(1, 11, 110));
  EXPECT_TRUE(m_cache.IsCached(1, 10, 100));
  EXPECT_TRUE(m_cache.IsCached(3, 30, 300));
  EXPECT_EQ(m_cache.GetTotalSize(), 250);
  EXPECT_EQ(DataFiles().size(), 2u);

  // A block larger than the limit empties the cache and is kept anyway.
  ASSERT_TRUE(Store(4, 40, 400, Block(500, 5)));
  EXPECT_EQ(m_cache.GetOverflows(), 2);
  EXPECT_EQ(m_cache.GetEntryCount(), 1);
  EXPECT_EQ(m_cache.GetTotalSize(), 500);
  ASSERT_TRUE(Fetch(4, 40, 400, &block));
  EXPECT_EQ(block, Block(500, 5));
}

TEST_F(FileVersionCacheTest, AFullCacheWritesEachNewBlockOverTheDataFileOfTheFirstBlockItEvicts) {
  m_cache.SetSizeLimit(300);
  ASSERT_TRUE(Store(1, 10, 100, Block(100, 1)));
  ASSERT_TRUE(Store(1, 10, 101, Block(100, 2)));
  ASSERT_TRUE(Store(1, 10, 102, Block(100, 3)));
  const std::vector<std::string> three = {DataName(0), DataName(1), DataName(2)};

  // The same size, a smaller one (the file is cut), then one that evicts
  // two: the first one's file takes it and the second's is deleted.
  ASSERT_TRUE(Store(1, 10, 103, Block(100, 4)));
  EXPECT_EQ(DataFiles(), three);
  ASSERT_TRUE(Store(1, 10, 104, Block(30, 5)));
  EXPECT_EQ(DataFiles(), three);
  EXPECT_EQ(m_folder.FileSize(DataName(1)), 30);
  // 230 + 250 is 480, so 102 goes (380) and then 103 (280). File 2 belonged to 102 and takes the
  // new block, while file 0 is deleted. No store here needed a fresh number, so the next one stays
  // 3.
  ASSERT_TRUE(Store(1, 10, 105, Block(250, 6)));
  EXPECT_EQ(DataFiles(), (std::vector<std::string>{DataName(1), DataName(2)}));
  EXPECT_EQ(m_folder.FileSize(DataName(2)), 250);
  EXPECT_EQ(m_cache.GetNextDataFileNumber(), 3);
  EXPECT_EQ(m_cache.GetOverflows(), 3);
  EXPECT_EQ(m_cache.GetEntryCount(), 2);
  EXPECT_EQ(m_cache.GetTotalSize(), 280);

  m_cache.Close();
  ASSERT_TRUE(m_cache.Open());
  Bytes block;
  for (int32_t index : {100, 101, 102, 103}) EXPECT_FALSE(m_cache.IsCached(1, 10, index)) << index;
  ASSERT_TRUE(Fetch(1, 10, 104, &block));
  EXPECT_EQ(block, Block(30, 5));
  ASSERT_TRUE(Fetch(1, 10, 105, &block));
  EXPECT_EQ(block, Block(250, 6));
}

TEST_F(FileVersionCacheTest, AControlFileSavedBeforeADataFileWasWrittenOverNeverServesTheOldBlock) {
  // As after a crash: the control file on disk still lists the evicted
  // block under the number its file now holds another block in.
  for (size_t size : {size_t{100}, size_t{60}, size_t{150}}) {
    SCOPED_TRACE(size);
    // Close must come before Empty, since closing a cache with entries writes the control file
    // into the folder again.
    m_cache.Close();
    m_folder.Empty();
    m_cache.SetSizeLimit(250);
    ASSERT_TRUE(Store(1, 10, 100, Block(100, 1)));
    ASSERT_TRUE(Store(1, 10, 101, Block(100, 2)));
    ASSERT_TRUE(m_cache.Save());
    ASSERT_TRUE(Store(1, 10, 102, Block(size, 3)));
    ASSERT_EQ(DataFiles().size(), 2u);

    // A second manager sees just what is on disk: the control file from Save and the data files as
    // the later store left them.
    CFileVersionCacheManager after;
    after.SetFolder(m_folder.GetPathString());
    ASSERT_TRUE(after.Open());
    int64_t got = 0;
    Bytes block(1024);
    EXPECT_FALSE(after.Fetch(1, 10, 100, block.data(), &got, 1024));
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(after.IsCached(1, 10, 100));
    ASSERT_TRUE(after.Fetch(1, 10, 101, block.data(), &got, 1024));
    block.resize(static_cast<size_t>(got));
    EXPECT_EQ(block, Block(100, 2));
    after.Close();
  }
}

TEST_F(FileVersionCacheTest, DisabledStoreAndFetchFailAndChangeNothing) {
  ASSERT_TRUE(Store(1, 10, 100, Block(40, 1)));
  m_cache.SetEnabled(false);
  Bytes block;
  EXPECT_FALSE(Store(1, 10, 101, Block(40, 2)));
  EXPECT_FALSE(Fetch(1, 10, 100, &block));
  // Remove is refused too while disabled, and the failed fetch above is not counted as a miss.
  EXPECT_FALSE(m_cache.Remove(1, 10, 100));
  EXPECT_EQ(m_cache.GetEntryCount(), 1);
  EXPECT_EQ(m_cache.GetMisses(), 0);
  EXPECT_EQ(m_cache.GetHits(), 0);
  EXPECT_EQ(DataFiles().size(), 1u);
}

TEST_F(FileVersionCacheTest, RefusedKeysAndBlocksStoreNothing) {
  const Bytes block = Block(10, 1);
  // Each call breaks one rule and is otherwise valid: a negative database, store or index, a null
  // block, a zero size.
  EXPECT_FALSE(m_cache.Store(-1, 10, 100, block.data(), 10));
  EXPECT_FALSE(m_cache.Store(1, -1, 100, block.data(), 10));
  EXPECT_FALSE(m_cache.Store(1, 10, -1, block.data(), 10));
  EXPECT_FALSE(m_cache.Store(1, 10, 100, nullptr, 10));
  EXPECT_FALSE(m_cache.Store(1, 10, 100, block.data(), 0));
  EXPECT_EQ(m_cache.GetEntryCount(), 0);
  EXPECT_TRUE(DataFiles().empty());
}

TEST_F(FileVersionCacheTest, CloseWithoutEntriesLeavesTheControlFileAsItWas) {
  ASSERT_TRUE(m_cache.Open());
  m_cache.Close();
  EXPECT_FALSE(m_folder.FileExists(kControl));

  FillAndClose();
  const Bytes before = m_folder.ReadFile(kControl);
  ASSERT_TRUE(m_cache.Open());
  ASSERT_TRUE(m_cache.Remove(1, 10, 100));
  ASSERT_TRUE(m_cache.Remove(1, 10, 101));
  ASSERT_TRUE(m_cache.Remove(2, 20, 200));
  m_cache.Close();
  // With no entries left, Close skips the write, so the file still lists the three removed blocks.
  EXPECT_EQ(m_folder.ReadFile(kControl), before);
}

TEST_F(FileVersionCacheTest, ClearAllDeletesEveryDataFileAndWritesAnEmptyControlFile) {
  // Before any Open or Store, ClearAll reports false.
  EXPECT_FALSE(m_cache.ClearAll());
  FillAndClose();
  ASSERT_TRUE(m_cache.Open());
  EXPECT_TRUE(m_cache.ClearAll());
  EXPECT_TRUE(DataFiles().empty());
  // 124 bytes is the bare header with no database sections.
  EXPECT_EQ(m_folder.FileSize(kControl), 124);
  EXPECT_EQ(m_cache.GetEntryCount(), 0);
}

// Regression: a header whose next number lay below an entry's made the next
// store write over that entry's data file.
TEST_F(FileVersionCacheTest, ANextNumberBelowAnEntrysKeepsThatEntrysDataFileAtTheNextStore) {
  FillAndClose();
  Bytes file = m_folder.ReadFile(kControl);
  SetInt32At(file, 116, 0);
  ASSERT_TRUE(m_folder.WriteFile(kControl, file));
  ASSERT_TRUE(m_cache.Open());
  // The highest number among the entries read is 2, so the next number is raised to 3 in spite of
  // the 0 in the header.
  EXPECT_EQ(m_cache.GetNextDataFileNumber(), 3);
  ASSERT_TRUE(Store(9, 90, 900, Block(70, 8)));
  Bytes block;
  for (auto [database, store, index, size, seed] :
       {std::tuple{1, 10, 100, 40, 1}, std::tuple{1, 10, 101, 50, 2}, std::tuple{2, 20, 200, 60, 3},
        std::tuple{9, 90, 900, 70, 8}}) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(Fetch(database, store, index, &block));
    EXPECT_EQ(block, Block(static_cast<size_t>(size), static_cast<uint8_t>(seed)));
  }
}

TEST_F(FileVersionCacheTest, LoadRecomputesTheTotalsFromTheEntriesRead) {
  FillAndClose();
  Bytes file = m_folder.ReadFile(kControl);
  SetInt32At(file, 100, 1000);  // entry count
  // The high half is already zero, so the header now claims 7 bytes and 1000 entries, against the
  // 150 bytes and three entries really listed.
  SetInt32At(file, 84, 7);      // total size, low half
  ASSERT_TRUE(m_folder.WriteFile(kControl, file));
  ASSERT_TRUE(m_cache.Open());
  EXPECT_EQ(m_cache.GetEntryCount(), 3);
  EXPECT_EQ(m_cache.GetTotalSize(), 150);
}

TEST_F(FileVersionCacheTest, ASaveFailedAtAnyStepLeavesTheOldOrTheNewControlFileWhole) {
  Bytes oldFile;
  Bytes newFile;
  for (FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
    SCOPED_TRACE(FileFaultKindName(kind));
    auto setup = [&] {
      // Each run starts from one saved entry plus a second held only in memory, so the Save under
      // test has something new to write.
      m_cache.Close();
      m_folder.Empty();
      ASSERT_TRUE(Store(1, 10, 100, Block(40, 1)));
      ASSERT_TRUE(m_cache.Save());
      oldFile = m_folder.ReadFile(kControl);
      ASSERT_TRUE(Store(1, 10, 101, Block(50, 2)));
    };
    const FileFaultLoopResult result = RunFileFaultLoop(
        kind, FileFaultPersistence::kOnce, setup, [&] { (void)m_cache.Save(); },
        [&](const FileFaultRun& run) {
          SCOPED_TRACE(run.Describe());
          const Bytes now = m_folder.ReadFile(kControl);
          // A run that met no fault has written the complete new file, kept here for the size
          // check after the loop.
          if (!run.hit) newFile = now;
          // Both blocks share database 1 and store 10, so the new file is longer by exactly one
          // 28-byte entry and no new section.
          EXPECT_TRUE(now == oldFile || now.size() == oldFile.size() + 28) << now.size();
          CFileVersionCacheManager reader;
          reader.SetFolder(m_folder.GetPathString());
          EXPECT_TRUE(reader.Load());
          EXPECT_TRUE(reader.GetEntryCount() == 1 || reader.GetEntryCount() == 2);
        });
    EXPECT_TRUE(result.finished);
    // Guards against a loop that passes without ever injecting a fault.
    EXPECT_GE(result.faultedRuns, 1u);
    EXPECT_EQ(newFile.size(), oldFile.size() + 28);
  }
}

}  // namespace
