/*
 * Exercises the version data file end to end: contents are appended, read, removed and rewritten
 * through one object, and the resulting bytes on disk are then checked field by field. The fixture
 * keeps a temporary folder, a test database and the file object; Reopen replaces only the object,
 * so what a test reads afterwards must come from disk. The layout the tests count with is a
 * 6064-byte header holding 250 entries of 24 bytes, an optional overflow table directly behind it,
 * then the records. Removing only flags an entry; its contents go when the table grows or
 * Regenerate rewrites the file. Damaged, newer or held files are written or locked on purpose, to
 * show that a refused operation leaves the bytes alone.
 */
#include "storage/CoreDBVersionDataFile.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VersionDataTestSupport.h"
#include "foundation/CoreList.h"
#include "platform/File.h"
#include "support/TemporaryFolder.h"

namespace {

const std::string kFileName = "FileData/Version_000000001.dat";

class VersionDataFileTest : public ::testing::Test {
 protected:
  VersionDataFileTest() { Reopen(); }

  // A fresh object on the same path, as after a restart.
  void Reopen() {
    // The assignment destroys the former object before the new one is given the path, so two
    // objects of the fixture are never set to the same file at once.
    m_file = std::make_unique<CCoreDBVersionDataFile>(&m_database);
    m_file->SetPathOverride(CCoreString(m_folder.PathOf(kFileName).c_str()));
  }

  int32_t Append(const std::string& contents, int32_t id = -1) {
    return m_file->AppendEntry(contents.data(), static_cast<int32_t>(contents.size()), id);
  }

  // Appends VersionContents(0 .. count - 1), expecting the ids 0 .. count - 1.
  void AppendNumbered(int32_t count) {
    for (int32_t n = 0; n < count; ++n) {
      // A failed ASSERT in a helper returns from the helper only; the calling test runs on with
      // fewer entries than it asked for.
      ASSERT_EQ(Append(VersionContents(n)), n);
    }
  }

  // Passes capacity in through length and takes the stored length back through the same variable.
  // A failed read must set it to 0, which is checked here for every caller; nullopt therefore
  // means failure, not empty contents.
  std::optional<std::string> Read(int32_t id, int32_t capacity = 1 << 16) {
    std::string buffer(static_cast<size_t>(capacity), '\0');
    int32_t length = capacity;
    if (!m_file->ReadEntry(buffer.data(), &length, id)) {
      EXPECT_EQ(length, 0);
      return std::nullopt;
    }
    buffer.resize(static_cast<size_t>(length));
    return buffer;
  }

  void Remove(int32_t id) { ASSERT_TRUE(m_file->RemoveEntry(id)); }

  [[nodiscard]] std::vector<uint8_t> Bytes() const { return m_folder.ReadFile(kFileName); }
  void Write(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(m_folder.WriteFile(kFileName, bytes)); }

  // No temporary file of a rewrite is left beside the file.
  [[nodiscard]] bool NoLeftovers() const {
    return !m_folder.FileExists("FileData/Version_000000001.temporary") &&
           !m_folder.FileExists("FileData/Version_000000001.regen");
  }

  // Bytes one version takes in the file: a 4-byte length, then the contents. The table of entries
  // is not part of it.
  [[nodiscard]] int64_t RecordSize(int32_t n) const { return 4 + static_cast<int64_t>(VersionContents(n).size()); }

  // The order of these members matters: the database is built from the folder's path and the file
  // object gets a pointer to the database. Destruction runs in reverse, so the file object goes
  // first and the folder last.
  CTemporaryFolder m_folder{"versiondata"};
  CTestVersionDatabase m_database{m_folder.GetPath()};
  std::unique_ptr<CCoreDBVersionDataFile> m_file;
};

TEST_F(VersionDataFileTest, NewFileIsTheHeaderWithTwoHundredFiftyFreeEntries) {
  ASSERT_TRUE(m_file->CreateFile());
  const std::vector<uint8_t> bytes = Bytes();
  ASSERT_EQ(bytes.size(), 6064u);
  // The length is given because the terminating zero belongs to the magic: 28 characters and the
  // zero make 29 bytes, and a plain C string would stop before it.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 29), std::string("Quindralvestone Version Data\0", 29));
  for (size_t i = 29; i < 40; ++i) {
    EXPECT_EQ(bytes[i], 0) << i;
  }
  EXPECT_EQ(MajorOf(bytes), 1);
  EXPECT_EQ(MinorOf(bytes), 6);
  EXPECT_EQ(UsedCountOf(bytes), 0);
  EXPECT_EQ(CapacityOf(bytes), 0);
  EXPECT_EQ(NextIdOf(bytes), 0);
  EXPECT_EQ(Int32At(bytes, 60), 0);
  for (size_t n = 0; n < 250; ++n) {
    const TestVersionEntry entry = EntryAt(bytes, n);
    EXPECT_EQ(entry.id, -1) << n;
    // The fields are OR-ed together, so a single bit set in one of them fails the check.
    EXPECT_EQ(entry.reserved | entry.offset | entry.length | entry.removed, 0) << n;
  }
}

TEST_F(VersionDataFileTest, AppendsFillTheEntriesInOrderWithContentsAfterTheHeader) {
  EXPECT_EQ(Append("first"), 0);
  EXPECT_EQ(Append("second"), 1);

  const std::vector<uint8_t> bytes = Bytes();
  // Each record is its 4-byte length and its contents: 4 + 5 = 9 for "first" and 4 + 6 = 10 for
  // "second". The second record therefore starts at 6064 + 9 = 6073.
  ASSERT_EQ(bytes.size(), 6064u + 9 + 10);
  EXPECT_EQ(Int32At(bytes, 6064), 5);
  EXPECT_EQ(std::string(bytes.begin() + 6068, bytes.begin() + 6073), "first");
  EXPECT_EQ(Int32At(bytes, 6073), 6);
  EXPECT_EQ(std::string(bytes.begin() + 6077, bytes.end()), "second");
  const TestVersionEntry first = EntryAt(bytes, 0);
  EXPECT_EQ(first.id, 0);
  EXPECT_EQ(first.offset, 6064);
  EXPECT_EQ(first.length, 5);
  EXPECT_EQ(first.removed, 0);
  EXPECT_EQ(EntryAt(bytes, 1).offset, 6073);
  EXPECT_EQ(EntryAt(bytes, 2).id, -1);
  EXPECT_EQ(UsedCountOf(bytes), 2);
  EXPECT_EQ(NextIdOf(bytes), 2);

  Reopen();
  EXPECT_EQ(Read(0), "first");
  EXPECT_EQ(Read(1), "second");
}

TEST_F(VersionDataFileTest, AnExplicitIdMovesTheNextIdPastIt) {
  AppendNumbered(3);
  EXPECT_EQ(Append("ten", 10), 10);
  EXPECT_EQ(NextIdOf(Bytes()), 11);
  // An explicit id below the next id still moves it on by one, from 11 to 12, so id 11 is skipped
  // and the following automatic append gets 12.
  EXPECT_EQ(Append("five", 5), 5);
  EXPECT_EQ(NextIdOf(Bytes()), 12);
  EXPECT_EQ(Append("new"), 12);
  EXPECT_EQ(Read(10), "ten");
  EXPECT_EQ(Read(5), "five");
}

TEST_F(VersionDataFileTest, EntriesAreFoundByIdInAnyOrderAndARepeatedIdAtItsFirstPlace) {
  // Ids far apart and in falling order, as a copy from another file may give
  // them; past the header's entries, so that the table grows on the way.
  std::vector<int32_t> ids;
  for (int32_t n = 299; n >= 0; --n) {
    // The first id is 299 * 4096 + 2 = 1224706 and the last is 0. With such gaps and falling
    // order, neither an id used as a slot number nor a search that expects rising ids would find
    // the entries.
    ids.push_back(n * 4096 + (n % 3));
  }
  for (const int32_t id : ids) {
    ASSERT_EQ(Append("contents " + std::to_string(id), id), id);
  }
  // A repeated id is accepted and gets an entry of its own, but the reads below must still return
  // the earlier contents, also once a new object has loaded the table from disk.
  ASSERT_EQ(Append("again", ids[7]), ids[7]);
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "after a reopen" : "as appended");
    if (reopened) {
      Reopen();
    }
    for (const int32_t id : ids) {
      ASSERT_EQ(Read(id), "contents " + std::to_string(id)) << id;
    }
    // Lies between stored ids: the part added to a multiple of 4096 is at most 2, so 4097 is
    // stored and 4101 is not.
    EXPECT_EQ(Read(4096 + 5), std::nullopt);
    EXPECT_EQ(Read(-1), std::nullopt);
  }
}

TEST_F(VersionDataFileTest, TheTwoHundredFiftyFirstAppendGrowsTheTableAndDropsRemovedContents) {
  AppendNumbered(250);
  int64_t fullSize = 6064;
  for (int32_t n = 0; n < 250; ++n) {
    fullSize += RecordSize(n);
  }
  EXPECT_EQ(m_folder.FileSize(kFileName), fullSize);
  // Both removals come before the growth, because it is the growth that drops their contents.
  // Their entries stay in the table with the flag set, so the used count below is 251 and not 249.
  Remove(3);
  Remove(7);
  const std::string last = "the first overflow entry";
  ASSERT_EQ(Append(last), 250);

  const std::vector<uint8_t> bytes = Bytes();
  EXPECT_EQ(CapacityOf(bytes), 250);
  EXPECT_EQ(UsedCountOf(bytes), 251);
  EXPECT_EQ(NextIdOf(bytes), 251);
  // The overflow table follows the header; the contents follow the table.
  EXPECT_EQ(EntryAt(bytes, 250).id, 250);
  EXPECT_EQ(EntryAt(bytes, 251).id, -1);
  // The new overflow table pushes the contents back by 250 * 24 = 6000 bytes, so the first record
  // moves from 6064 to 12064 and every offset has to be rewritten with it.
  EXPECT_EQ(EntryAt(bytes, 0).offset, 6064 + 250 * 24);
  int64_t expectedSize = 6064 + 250 * 24 + 4 + static_cast<int64_t>(last.size());
  for (int32_t n = 0; n < 250; ++n) {
    SCOPED_TRACE(n);
    const TestVersionEntry entry = EntryAt(bytes, static_cast<size_t>(n));
    EXPECT_EQ(entry.id, n);
    EXPECT_EQ(entry.removed, n == 3 || n == 7 ? 1 : 0);
    if (n != 3 && n != 7) {
      expectedSize += RecordSize(n);
    }
  }
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), expectedSize);
  EXPECT_TRUE(NoLeftovers());

  Reopen();
  for (int32_t n = 0; n < 250; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Read(n), n == 3 || n == 7 ? std::nullopt : std::optional<std::string>(VersionContents(n)));
  }
  EXPECT_EQ(Read(250), last);
}

TEST_F(VersionDataFileTest, ManyAppendsKeepWorkingAcrossGrowthsThatQuadrupleTheTable) {
  // 1251 entries need three growths: overflow capacities 250, 1000, 4000.
  const int32_t count = 1251;
  std::vector<int32_t> capacities;
  std::set<int32_t> removed;
  for (int32_t n = 0; n < count; ++n) {
    ASSERT_EQ(Append(VersionContents(n)), n);
    // Removes ids 5, 102, 199 and so on, so that each growth meets flagged entries. They keep
    // their slots, which is why the used count at the end is still the full 1251.
    if (n % 97 == 5) {
      Remove(n);
      removed.insert(n);
    }
    const int32_t capacity = m_file->GetHeader().overflowCapacity;
    // Notes a capacity only when it changes. The table is full at 250, 500 and 1250 entries, so
    // the 251st, 501st and 1251st appends are the ones that grow it.
    if (capacities.empty() || capacities.back() != capacity) {
      capacities.push_back(capacity);
    }
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{0, 250, 1000, 4000}));

  const std::vector<uint8_t> bytes = Bytes();
  EXPECT_EQ(CapacityOf(bytes), 4000);
  EXPECT_EQ(UsedCountOf(bytes), count);
  EXPECT_EQ(NextIdOf(bytes), count);
  EXPECT_EQ(EntryAt(bytes, 0).offset, 6064 + 4000 * 24);
  EXPECT_EQ(EntryAt(bytes, static_cast<size_t>(count)).id, -1);
  EXPECT_TRUE(NoLeftovers());

  Reopen();
  for (int32_t n = 0; n < count; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Read(n), removed.count(n) != 0 ? std::nullopt : std::optional<std::string>(VersionContents(n)));
  }
  EXPECT_EQ(Append("after reopening"), count);
}

TEST_F(VersionDataFileTest, AFullTableOfAnyCapacityOpensAndGrowsFromIt) {
  struct Case {
    int32_t capacity;
    int32_t grown;
  };
  // The grown capacity is four times the old one, but at least 250: 3 would give 12 and becomes
  // 250, while 130 gives 520. Capacities that growth itself would not produce must work too, since
  // they are taken from the header.
  const Case cases[] = {{0, 250}, {3, 250}, {130, 520}, {400, 1600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::vector<TestVersionContents> versions;
    for (int32_t n = 0; n < 250 + c.capacity; ++n) {
      versions.push_back({n, VersionContents(n), false});
    }
    Write(BuildVersionDataFile(versions, 1, 6, c.capacity));
    Reopen();
    ASSERT_EQ(Append("one more"), 250 + c.capacity);
    EXPECT_EQ(CapacityOf(Bytes()), c.grown);
    Reopen();
    for (const TestVersionContents& version : versions) {
      ASSERT_EQ(Read(version.id), version.contents);
    }
    EXPECT_EQ(Read(250 + c.capacity), "one more");
  }
}

TEST_F(VersionDataFileTest, ReadFailsForRemovedUnknownAndTooSmallRequests) {
  const std::string contents = "twelve bytes";
  ASSERT_EQ(Append(contents), 0);
  ASSERT_EQ(Append("removed"), 1);
  Remove(1);

  // A buffer of exactly the stored 12 bytes is enough; the first case below offers 11 and must
  // fail instead of returning part of the contents.
  EXPECT_EQ(Read(0, 12), contents);
  struct Case {
    const char* what;
    int32_t id;
    int32_t capacity;
  } const cases[] = {
      {"one byte short", 0, 11},
      {"removed", 1, 100},
      {"never stored", 2, 100},
      {"negative id", -1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.id, c.capacity), std::nullopt);
  }
  int32_t length = 100;
  EXPECT_FALSE(m_file->ReadEntry(nullptr, &length, 0));
  EXPECT_FALSE(m_file->RemoveEntry(-1));
  EXPECT_FALSE(m_file->RemoveEntry(2));
  EXPECT_EQ(m_file->AppendEntry(nullptr, 5, -1), -1);
  EXPECT_EQ(m_file->AppendEntry("x", 0, -1), -1);
  // The refused appends took no entry, and the removed one still counts, which leaves 2.
  EXPECT_EQ(UsedCountOf(Bytes()), 2);
}

// Catches a full table whose entries are all removed refusing every later append.
TEST_F(VersionDataFileTest, AFullTableOfRemovedEntriesStillTakesAppends) {
  AppendNumbered(250);
  for (int32_t n = 0; n < 250; ++n) {
    Remove(n);
  }
  ASSERT_EQ(Append("after"), 250);
  const std::vector<uint8_t> bytes = Bytes();
  EXPECT_EQ(CapacityOf(bytes), 250);
  // Nothing of the 250 removed records is carried over: behind the header and the 6000-byte
  // overflow table only the new record of 4 + 5 bytes remains.
  EXPECT_EQ(bytes.size(), 6064u + 250 * 24 + 4 + 5);
  EXPECT_EQ(Read(250), "after");
  EXPECT_EQ(Read(0), std::nullopt);
}

TEST_F(VersionDataFileTest, RegenerateLeavesAFileWithoutRemovedEntriesAsItIs) {
  AppendNumbered(5);
  const std::vector<uint8_t> before = Bytes();
  // False here means that there was nothing to rewrite. The file is closed all the same, so
  // callers must not take a false result for a file still open.
  EXPECT_FALSE(m_file->Regenerate());
  EXPECT_FALSE(m_file->IsOpen());
  EXPECT_EQ(Bytes(), before);
}

TEST_F(VersionDataFileTest, RegenerateKeepsTheLiveEntriesUnderTheirIdsWithTheDatabasesVersion) {
  AppendNumbered(300);
  const std::set<int32_t> removed = {0, 1, 2, 100, 299, 298, 40};
  for (const int32_t id : removed) {
    Remove(id);
  }
  // Set after the appends, so that a minor of 7 in the file can come only from the rewrite taking
  // the database's version.
  m_database.SetVersion(1, 7);
  ASSERT_TRUE(m_file->Regenerate());
  EXPECT_FALSE(m_file->IsOpen());

  const std::vector<uint8_t> bytes = Bytes();
  EXPECT_EQ(MajorOf(bytes), 1);
  EXPECT_EQ(MinorOf(bytes), 7);
  // Unlike a growth, Regenerate drops the removed entries themselves: 300 - 7 = 293. That is still
  // more than the header's 250, so an overflow table stays.
  EXPECT_EQ(UsedCountOf(bytes), 293);
  EXPECT_EQ(CapacityOf(bytes), 250);
  // The next id follows the highest live id, 297. Ids 298 and 299 were removed, so they are handed
  // out again after a rewrite, as the last append of this test shows.
  EXPECT_EQ(NextIdOf(bytes), 298);
  size_t slot = 0;
  int64_t offset = 6064 + 250 * 24;
  for (int32_t n = 0; n < 300; ++n) {
    if (removed.count(n) != 0) {
      continue;
    }
    SCOPED_TRACE(n);
    // The slot advances for live entries only, so entries are expected packed without gaps and in
    // their former order, with their records back to back from 12064 on.
    const TestVersionEntry entry = EntryAt(bytes, slot++);
    EXPECT_EQ(entry.id, n);
    EXPECT_EQ(entry.removed, 0);
    EXPECT_EQ(entry.offset, offset);
    offset += RecordSize(n);
  }
  EXPECT_EQ(EntryAt(bytes, slot).id, -1);
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), offset);
  EXPECT_TRUE(NoLeftovers());

  Reopen();
  for (int32_t n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Read(n), removed.count(n) != 0 ? std::nullopt : std::optional<std::string>(VersionContents(n)));
  }
  EXPECT_EQ(Append("next"), 298);
}

TEST_F(VersionDataFileTest, RegenerateRemovesAFileWhoseEntriesAreAllRemoved) {
  AppendNumbered(3);
  for (int32_t n = 0; n < 3; ++n) {
    Remove(n);
  }
  // With no live entry left the file is deleted instead of being rewritten empty, and that counts
  // as success.
  EXPECT_TRUE(m_file->Regenerate());
  EXPECT_FALSE(m_folder.FileExists(kFileName));
  EXPECT_FALSE(m_file->IsOpen());
}

TEST_F(VersionDataFileTest, AFileOfANewerMajorVersionIsRefusedAndLeftAsItIs) {
  const std::vector<TestVersionContents> versions = {{0, "kept", false}};
  struct Case {
    int32_t major;
    int32_t minor;
    bool opens;
  } const cases[] = {{2, 6, false}, {1, 9, true}, {0, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.major * 100 + c.minor);
    Write(BuildVersionDataFile(versions, c.major, c.minor));
    Reopen();
    const std::vector<uint8_t> before = Bytes();
    EXPECT_EQ(m_file->EnsureOpen(), c.opens);
    EXPECT_EQ(Read(0), c.opens ? std::optional<std::string>("kept") : std::nullopt);
    if (!c.opens) {
      EXPECT_EQ(Append("refused"), -1);
      EXPECT_EQ(Bytes(), before);
    }
  }
}

// Catches an append that creates the project's file anew over one that does not open, losing every version in it.
TEST_F(VersionDataFileTest, AnAppendNeverEmptiesAFileThatDoesNotOpen) {
  const std::vector<uint8_t> sound = BuildVersionDataFile({{0, "version zero", false}, {1, "version one", false}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"wrong magic", sound});
  cases.back().bytes[3] ^= 0x20;
  cases.push_back({"cut inside the header", std::vector<uint8_t>(sound.begin(), sound.begin() + 100)});
  cases.push_back({"cut one byte short of the header", std::vector<uint8_t>(sound.begin(), sound.begin() + 6063)});
  cases.push_back({"overflow table beyond the file", sound});
  // An overflow table of 250 entries would have to end at 12064, far beyond these two short
  // versions.
  PutLittle(cases.back().bytes, 52, 250, 4);
  cases.push_back({"huge overflow capacity", sound});
  // Both 250 + 0x7FFFFFFF entries and the table's size in bytes exceed 32 bits. A check that
  // wrapped around could take the table for a small one.
  PutLittle(cases.back().bytes, 52, 0x7FFFFFFF, 4);
  cases.push_back({"negative overflow capacity", sound});
  // This is -250 as a signed value. The table would then hold 250 - 250 = 0 entries and end at
  // 6064 - 6000 = 64, inside the file, so comparing its end with the file's length alone would not
  // catch it.
  PutLittle(cases.back().bytes, 52, 0xFFFFFF06, 4);
  cases.push_back({"used count beyond the table", sound});
  PutLittle(cases.back().bytes, 48, 251, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.bytes);
    Reopen();
    EXPECT_EQ(Append("new version"), -1);
    // Creating explicitly must fail as well, since a create that truncated the file would lose the
    // same versions.
    EXPECT_FALSE(m_file->CreateFile());
    EXPECT_EQ(Bytes(), c.bytes);
  }

  // Held by another opener.
  Write(sound);
  Reopen();
  {
    CPlatformFile holder;
    ASSERT_EQ(CPlatformFile::Open(m_folder.PathOf(kFileName), PlatformFileMode::kExclusiveReadWrite, &holder),
              PlatformFileResult::kOk);
    EXPECT_EQ(Append("new version"), -1);
  }
  EXPECT_EQ(Bytes(), sound);
  // The same object succeeds once the holder is gone: a failed open is not remembered, and the
  // refused append used up no id, so the next one is 2.
  EXPECT_EQ(Read(1), "version one");
  EXPECT_EQ(Append("new version"), 2);
}

TEST_F(VersionDataFileTest, AnEmptyFileLeftByACrashedCreateIsGivenItsHeader) {
  // A file of length zero has no version to lose, so it may be given a header, whereas a file cut
  // at 100 bytes is refused.
  Write({});
  ASSERT_EQ(Append("first"), 0);
  EXPECT_EQ(Bytes().size(), 6064u + 9);
  Reopen();
  EXPECT_EQ(Read(0), "first");
}

TEST_F(VersionDataFileTest, EntriesThatDoNotMatchTheirContentsFailTheirRead) {
  std::vector<uint8_t> bytes = BuildVersionDataFile({{0, "good", false}, {1, "other", false}, {2, "last", false}});
  const size_t record1 = static_cast<size_t>(EntryAt(bytes, 1).offset);
  PutLittle(bytes, record1, 6, 4);                       // record length differs from the entry's
  PutLittle(bytes, TestEntryOffset(2) + 16, 1000, 4);    // contents beyond the end of the file
  Write(bytes);
  EXPECT_EQ(Read(0), "good");
  EXPECT_EQ(Read(1), std::nullopt);
  EXPECT_EQ(Read(2), std::nullopt);
  // A rewrite never copies what it cannot check, and leaves the file as it was.
  ASSERT_TRUE(m_file->RemoveEntry(0));
  const std::vector<uint8_t> before = Bytes();
  EXPECT_FALSE(m_file->Regenerate());
  EXPECT_EQ(Bytes(), before);
}

TEST_F(VersionDataFileTest, AHeaderWhoseNextIdFellBehindNeverHandsOutAStoredId) {
  std::vector<uint8_t> bytes = BuildVersionDataFile({{0, "zero", false}, {1, "one", false}});
  // The header now claims 1 as the next id although id 1 is stored. The append must go by the
  // stored ids and give 2, or two entries would share an id.
  PutLittle(bytes, 56, 1, 4);
  Write(bytes);
  EXPECT_EQ(Append("two"), 2);
  EXPECT_EQ(Read(1), "one");
  EXPECT_EQ(Read(2), "two");
}

// Regression: a crash between an append's count and its entry left the
// count one above the entries; the appends after it counted past the full
// table before it grew, and the file, so written, no longer opened.
TEST_F(VersionDataFileTest, ACountAboveItsEntriesIsMendedBeforeItOutgrowsTheTable) {
  AppendNumbered(3);
  m_file->Close();
  // The used count and the next id, as the append of a fourth entry writes
  // them first.
  std::vector<uint8_t> bytes = Bytes();
  PutLittle(bytes, 48, 4, 4);
  PutLittle(bytes, 56, 4, 4);
  Write(bytes);
  Reopen();
  // Slot 3 is free although the count says 4. These 247 appends get the ids 4 to 250 and fill the
  // table exactly: 3 + 247 = 250.
  for (int32_t n = 3; n < kCoreDBVersionDataHeaderEntries; ++n) {
    ASSERT_EQ(Append(VersionContents(n)), n + 1) << "the id the lost entry had is not given again";
  }
  m_file->Close();
  // Had the count kept its surplus it would be 251 with no overflow table, which is the "used
  // count beyond the table" that opening refuses.
  EXPECT_EQ(UsedCountOf(Bytes()), kCoreDBVersionDataHeaderEntries);
  EXPECT_EQ(CapacityOf(Bytes()), 0) << "the table is full only now";
  Reopen();
  ASSERT_TRUE(m_file->EnsureOpen());
  EXPECT_EQ(Append("grows"), kCoreDBVersionDataHeaderEntries + 1);
  Reopen();
  EXPECT_EQ(Read(0), VersionContents(0));
  // Ids run one ahead of the contents' numbers from the lost entry on, so id 250 holds the
  // contents numbered 249.
  EXPECT_EQ(Read(kCoreDBVersionDataHeaderEntries), VersionContents(kCoreDBVersionDataHeaderEntries - 1));
  EXPECT_EQ(Read(kCoreDBVersionDataHeaderEntries + 1), "grows");
}

TEST_F(VersionDataFileTest, ListsLiveEntriesAndTellsOfRemovedOnes) {
  AppendNumbered(4);
  EXPECT_FALSE(m_file->HasRemovedEntries());
  Remove(1);
  EXPECT_TRUE(m_file->HasRemovedEntries());
  CCoreList list;
  m_file->ListLiveEntries(&list);
  std::vector<int32_t> ids;
  for (void* value = list.IterFirst(); value != nullptr; value = list.IterNext()) {
    ids.push_back(*static_cast<int32_t*>(value));
  }
  list.IterEnd();
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 3}));
  ASSERT_NE(m_file->FindEntry(2), nullptr);
  EXPECT_EQ(m_file->FindEntry(2)->length, static_cast<int32_t>(VersionContents(2).size()));
  EXPECT_EQ(m_file->FindEntry(9), nullptr);
  m_file->Close();
  // Answered for an open file only: the removed entry is still on disk, yet a closed object says
  // false and does not open the file to look.
  EXPECT_FALSE(m_file->HasRemovedEntries());
}

}  // namespace
