/*
 * Archives a small database folder with CDataServerArchiveManager, restores it into another folder
 * and compares the two, or damages the archive first and checks that the restore refuses it. The
 * fixture keeps three sibling folders below one temporary folder: "database" is the source, "out"
 * holds the archive and "restored" is the target. Put fills the source, Archive writes
 * out/backup.qva, and Restore reads that same path, so a test can swap the bytes between the two
 * with PutArchive. Fields are checked at fixed byte offsets, either in archives the manager wrote
 * or in ones built by BuildTestArchive.
 */
#include "dataserver/DataServerArchiveManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "foundation/PathHelpers.h"
#include "platform/Folder.h"
#include "support/TemporaryFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The same seed gives the same bytes on each run, so a failure can be repeated.
Bytes Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(random());
  }
  return bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The blocks of each file of an archive, read from its table: (stored,
// original) lengths.
std::vector<std::vector<std::pair<int32_t, int32_t>>> ListBlocks(const Bytes& archive) {
  std::vector<std::vector<std::pair<int32_t, int32_t>>> files;
  // The header is 72 bytes long with the file count at offset 52, and the table of files follows
  // it directly.
  const int32_t count = ArchiveInt32At(archive, 52);
  size_t record = 72;
  for (int32_t i = 0; i < count; ++i) {
    // A table record starts with the 64-bit offset of the file's data and has the length of its
    // path at +16.
    auto at = static_cast<size_t>(ArchiveInt64At(archive, record));
    const auto length = static_cast<size_t>(ArchiveInt32At(archive, record + 16));
    // A record is 24 fixed bytes, the path and 9 more bytes. For "HierarchyData.dat", 17
    // characters long, that is 50, so the next record starts at 72 + 50 = 122.
    record += 24 + length + 9;
    // The data of a file has its block count at +24, and the first block starts right after it at
    // +28.
    const int32_t blocks = ArchiveInt32At(archive, at + 24);
    at += 28;
    std::vector<std::pair<int32_t, int32_t>> list;
    for (int32_t b = 0; b < blocks; ++b) {
      const int32_t stored = ArchiveInt32At(archive, at);
      list.emplace_back(stored, ArchiveInt32At(archive, at + 4));
      // A block is a 16-byte header, which begins with the two lengths, and then the stored bytes.
      // The step must use the stored length, not the original one, to reach the next header.
      at += 16 + static_cast<size_t>(stored);
    }
    files.push_back(list);
  }
  return files;
}

// Shared folders and helpers. Archive and Restore each make a manager of their own, so nothing one
// call sets can leak into the next, and a restore knows only what the archive holds.
class ArchiveTest : public ::testing::Test {
 protected:
  std::string Database() const { return m_folder.PathOf("database"); }
  std::string Output() const { return m_folder.PathOf("out"); }
  std::string Target() const { return m_folder.PathOf("restored"); }

  // ASSERT_TRUE leaves only this helper when it fails. The test is marked as failed but runs on.
  void Put(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(m_folder.WriteFile("database/" + name, bytes)); }

  // Writes the archive "backup.qva" of the database folder; its path.
  std::string Archive(bool* written = nullptr) {
    CDataServerArchiveManager archives;
    archives.SetDatabaseFolder(CCoreString(Database().c_str()));
    archives.SetOutputFolder(CCoreString(Output().c_str()));
    archives.SetBaseFileName("backup.qva");
    // Without a time stamp the archive has exactly the base name, which the fixed paths in the
    // other helpers rely on.
    archives.SetTimeStampFlag(false);
    const bool ok = archives.WriteArchive();
    // A test that expects the write to be refused passes a flag and checks it itself. Without one,
    // a failed write fails the test here.
    if (written != nullptr) {
      *written = ok;
    } else {
      EXPECT_TRUE(ok);
    }
    return Output() + "/backup.qva";
  }

  Bytes ArchiveBytes() { return m_folder.ReadFile("out/backup.qva"); }

  void PutArchive(const Bytes& bytes) { ASSERT_TRUE(m_folder.WriteFile("out/backup.qva", bytes)); }

  // Restores into a folder the fixture does not create, so a test can tell from its absence that a
  // failed restore made nothing.
  bool Restore() {
    CDataServerArchiveManager archives;
    archives.SetDatabaseFolder(CCoreString(Target().c_str()));
    archives.SetArchivePathToRead(CCoreString((Output() + "/backup.qva").c_str()));
    return archives.RestoreArchive();
  }

  // Files below the temporary folder that are not in the database or the
  // output folder.
  std::vector<std::string> StrayFiles() const {
    std::vector<std::string> stray;
    for (const auto& item : std::filesystem::recursive_directory_iterator(m_folder.GetPath())) {
      const std::string path = item.path().string();
      // rfind with position 0 matches only at the start of the path, so this is a prefix test. The
      // restore target is not exempt: restored files count as stray, and so does the target folder
      // itself.
      if (path.rfind(Database(), 0) != 0 && path.rfind(Output(), 0) != 0) {
        stray.push_back(path);
      }
    }
    return stray;
  }

  CTemporaryFolder m_folder{"archive"};
};

TEST_F(ArchiveTest, TheHeaderNamesTheFormatTheCountsAndTheSize) {
  Put("HierarchyData.dat", Text("projects"));
  Put("FileData/Data_0001.dat", Noise(5000, 1));
  Archive();
  const Bytes archive = ArchiveBytes();
  // Stops the test before the reads below go past a header that is too short.
  ASSERT_GE(archive.size(), 72u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(archive.data())), "QVDatabaseArchive");
  // The name takes bytes 0 to 16, so byte 17 is the zero that ends it.
  EXPECT_EQ(archive[17], 0);
  EXPECT_EQ(ArchiveInt32At(archive, 40), 1);
  EXPECT_EQ(ArchiveInt32At(archive, 52), 2);
  // The table size is the sum of its records: 24 + 17 + 9 = 50 for the first path and 24 + 22 + 9
  // = 55 for the second, 105 in all.
  const size_t table = (24 + std::string("HierarchyData.dat").size() + 9) + (24 + std::string("FileData/Data_0001.dat").size() + 9);
  EXPECT_EQ(ArchiveInt32At(archive, 56), static_cast<int32_t>(table));
  EXPECT_EQ(ArchiveInt64At(archive, 64), static_cast<int64_t>(archive.size()));
  EXPECT_TRUE(CDataServerArchiveManager::IsArchive(CCoreString((Output() + "/backup.qva").c_str())));
  // The archive is built under a ".tmp" name, which must be gone once the write has succeeded.
  EXPECT_FALSE(m_folder.FileExists("out/backup.qva.tmp"));
}

// The cut is at 10,240,000 bytes. A file of exactly that size is one block, one byte more adds a
// second block of length 1, and an empty file has no block at all but still has its table record.
TEST_F(ArchiveTest, FilesAreCutIntoBlocksOfTenMillionBytes) {
  const struct {
    size_t size;
    std::vector<int32_t> originals;
  } cases[] = {
      {0, {}},
      {10240000, {10240000}},
      {10240001, {10240000, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    m_folder.Empty();
    Bytes bytes(c.size);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // The pattern repeats every 251 bytes, which does not divide the block size, so blocks put
      // back in the wrong order or place would change the contents.
      bytes[i] = static_cast<uint8_t>((i * 7) % 251);
    }
    Put("File.dat", bytes);
    Archive();
    const auto blocks = ListBlocks(ArchiveBytes());
    ASSERT_EQ(blocks.size(), 1u);
    // Must stop here on a mismatch, since the loop below indexes the blocks by the expected count.
    ASSERT_EQ(blocks[0].size(), c.originals.size());
    for (size_t i = 0; i < c.originals.size(); ++i) {
      EXPECT_EQ(blocks[0][i].second, c.originals[i]);
    }
    ASSERT_TRUE(Restore());
    EXPECT_EQ(m_folder.ReadFile("restored/File.dat"), m_folder.ReadFile("database/File.dat"));
  }
}

TEST_F(ArchiveTest, ARestoreGivesBackEveryFileWithItsLastWriteTime) {
  // The three files cover one repeated letter, noise and no contents, and one of them lies in a
  // subfolder that the restore has to make.
  Put("HierarchyData.dat", Text(std::string(20000, 'a')));
  Put("FileData/Data_0001.dat", Noise(30000, 2));
  Put("Empty.dat", {});
  // Whole seconds: what the file listing gives.
  const std::filesystem::file_time_type when(std::chrono::floor<std::chrono::seconds>(
      (std::filesystem::file_time_type::clock::now() - std::chrono::hours(50)).time_since_epoch()));
  // Fifty hours back, so a restored file that merely kept the time of its own creation would not
  // match. The time has to be set before the archive is written.
  std::filesystem::last_write_time(Database() + "/Empty.dat", when);
  Archive();
  ASSERT_TRUE(Restore());
  for (const std::string name : {"HierarchyData.dat", "FileData/Data_0001.dat", "Empty.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(m_folder.FileExists("restored/" + name));
    EXPECT_EQ(m_folder.ReadFile("restored/" + name), m_folder.ReadFile("database/" + name));
  }
  EXPECT_EQ(std::filesystem::last_write_time(Target() + "/Empty.dat"), when);
}

TEST_F(ArchiveTest, AnArchiveInsideTheDatabaseFolderIsNotArchivedAgain) {
  Put("HierarchyData.dat", Text("projects"));
  CDataServerArchiveManager archives;
  archives.SetDatabaseFolder(CCoreString(Database().c_str()));
  archives.SetOutputFolder(CCoreString((Database() + "/backups").c_str()));
  archives.SetBaseFileName("db.qva");
  archives.SetTimeStampFlag(true);
  ASSERT_TRUE(archives.WriteArchive());
  // The first archive now lies inside the database folder. If the second run picked it up, the
  // count below would be 2.
  ASSERT_TRUE(archives.WriteArchive());
  CCoreString path(archives.GetArchivePath());
  // The time stamp makes the name unknown beforehand, so it is asked from the manager. ReadFile
  // takes paths below the temporary folder, hence the cut of that prefix.
  const Bytes second = m_folder.ReadFile(std::string(path.GetBuffer()).substr(m_folder.GetPath().size()));
  EXPECT_EQ(ArchiveInt32At(second, 52), 1);
}

// The output folder was left out of the backup by its path text: named by another path, its files were archived.
TEST_F(ArchiveTest, AnOutputFolderInsideTheDatabaseFolderIsLeftOutHoweverItIsNamed) {
  Put("HierarchyData.dat", Text("projects"));
  // Lies in the output folder, so it would raise the file count to 2 if that folder were not
  // skipped.
  Put("backups/notes.txt", Text("not the database's"));
  std::filesystem::create_directory_symlink(Database() + "/backups", m_folder.PathOf("link"));
  CPlatformHeldEntry held;
  ASSERT_EQ(PlatformOpenFolderBeneath(Database(), {"backups"}, false, &held), PlatformFileResult::kOk);
  const struct {
    const char* what;
    std::string output;
  } cases[] = {
      {"its path", Database() + "/backups"},
      {"a link to it", m_folder.PathOf("link")},
      {"the walk's hold of it", held.GetPath()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CDataServerArchiveManager archives;
    archives.SetDatabaseFolder(CCoreString(Database().c_str()));
    archives.SetOutputFolder(CCoreString(c.output.c_str()));
    archives.SetBaseFileName("db.qva");
    archives.SetTimeStampFlag(false);
    ASSERT_TRUE(archives.WriteArchive());
    // Only HierarchyData.dat may count. From the second case on, the db.qva of the case before
    // lies in the output folder too and must be left out as well.
    EXPECT_EQ(ArchiveInt32At(m_folder.ReadFile("database/backups/db.qva"), 52), 1);
  }
}

// The temporary archive was created through a link left at its name: the write reached the link's target.
TEST_F(ArchiveTest, ALinkAtTheTemporaryNameIsNotWrittenThrough) {
  Put("HierarchyData.dat", Text("projects"));
  ASSERT_TRUE(m_folder.WriteFile("elsewhere", Text("kept")));
  // The folder has to exist before the write so that the link can be put there first.
  std::filesystem::create_directories(Output());
  std::filesystem::create_symlink(m_folder.PathOf("elsewhere"), Output() + "/backup.qva.tmp");
  bool written = true;
  Archive(&written);
  EXPECT_FALSE(written);
  EXPECT_EQ(m_folder.ReadFile("elsewhere"), Text("kept"));
  EXPECT_FALSE(m_folder.FileExists("out/backup.qva"));
  // The refused write also leaves the entry it found at the temporary name in place.
  EXPECT_TRUE(std::filesystem::is_symlink(Output() + "/backup.qva.tmp"));
}

TEST_F(ArchiveTest, AWriteWithoutFilesOrNamesLeavesNoArchive) {
  // The database folder exists but is empty, so the write fails for want of files and must leave
  // neither the archive nor its temporary file.
  std::filesystem::create_directories(Database());
  bool written = true;
  Archive(&written);
  EXPECT_FALSE(written);
  EXPECT_FALSE(m_folder.FileExists("out/backup.qva"));
  EXPECT_FALSE(m_folder.FileExists("out/backup.qva.tmp"));
  // No base file name is set on this manager.
  CDataServerArchiveManager archives;
  archives.SetDatabaseFolder(CCoreString(Database().c_str()));
  archives.SetOutputFolder(CCoreString(Output().c_str()));
  EXPECT_FALSE(archives.WriteArchive());
}

TEST_F(ArchiveTest, FlippingAnyByteOfAStoredBlockFailsTheRestoreAndLeavesNoFile) {
  Put("HierarchyData.dat", Text(std::string(300, 'q') + "tail"));
  Archive();
  const Bytes good = ArchiveBytes();
  // The first table record, at 72, gives the offset of the file's data. Its first block header is
  // 28 bytes further on.
  const size_t block = static_cast<size_t>(ArchiveInt64At(good, 72)) + 28;
  const auto stored = static_cast<size_t>(ArchiveInt32At(good, block));
  // Goes through the stored bytes alone, starting after the 16-byte block header.
  for (size_t i = block + 16; i < block + 16 + stored; ++i) {
    SCOPED_TRACE(i);
    Bytes spoilt = good;
    spoilt[i] ^= 0x5A;
    PutArchive(spoilt);
    EXPECT_FALSE(Restore());
    // Not even the target folder may remain after a failed restore.
    EXPECT_FALSE(std::filesystem::exists(Target()));
  }
}

TEST_F(ArchiveTest, AnotherVersionOrMagicIsNoArchive) {
  const CCoreString path((Output() + "/backup.qva").c_str());
  const Bytes good = BuildTestArchive({{"a", Text("x"), 0}});
  Bytes version2 = BuildTestArchive({{"a", Text("x"), 0}}, 2);
  Bytes magic = good;
  // Byte 3 is the first "a" of "QVDatabaseArchive", so the name becomes "QVDxtabaseArchive" while
  // the rest of the archive stays valid.
  magic[3] = 'x';
  const struct {
    const char* name;
    Bytes bytes;
    bool archive;
  } cases[] = {{"good", good, true}, {"version 2", version2, false}, {"magic", magic, false}, {"empty", {}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutArchive(c.bytes);
    EXPECT_EQ(CDataServerArchiveManager::IsArchive(path), c.archive);
    // IsArchive and the restore must agree: what is not recognised as an archive is not restored
    // either.
    EXPECT_EQ(Restore(), c.archive);
    std::filesystem::remove_all(Target());
  }
}

// Regression: the entry paths of an archive were joined to the target as
// they stood, so an archive could write anywhere.
TEST_F(ArchiveTest, AnArchiveWhosePathsLeaveTheTargetWritesNothing) {
  // The paths cover climbing out with either separator, a rooted path, a drive prefix, and empty
  // or "." parts. "a/../../x" shows that a climb is caught after a harmless first part too.
  for (const std::string bad : {"../x", "/srv/x", "a\\..\\..\\x", "a/../../x", "", ".", "a//b", "c:x", "a\\.\\b"}) {
    SCOPED_TRACE(bad);
    // A good entry first: nothing may be written before every path passed.
    PutArchive(BuildTestArchive({{"good", Text("fine"), 0}, {bad, Text("evil"), 0}}));
    EXPECT_FALSE(Restore());
    EXPECT_FALSE(std::filesystem::exists(Target()));
    EXPECT_TRUE(StrayFiles().empty());
  }
  // The counterpart: a backslash is a separator, not a fault in itself, so "sub\inner.dat" is
  // restored as inner.dat in the folder sub.
  PutArchive(BuildTestArchive({{"sub\\inner.dat", Text("kept"), 0}}));
  ASSERT_TRUE(Restore());
  EXPECT_EQ(m_folder.ReadFile("restored/sub/inner.dat"), Text("kept"));
}

TEST_F(ArchiveTest, ACutOrSpoiltArchiveNeverWritesOutsideItsTarget) {
  const Bytes good = BuildTestArchive({{"one", Text("first file"), 0}, {"dir/two", Text("second"), 0}, {"e", {}, 0}});
  // Covers each shorter length from 0 to one byte less than the whole. All of them must be
  // refused.
  for (size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "cut at " << length);
    PutArchive(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
    EXPECT_FALSE(Restore());
    EXPECT_FALSE(std::filesystem::exists(Target()));
  }
  for (size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "flipped " << i);
    Bytes spoilt = good;
    spoilt[i] ^= 0xFF;
    PutArchive(spoilt);
    // Some flipped bytes may still leave an archive that restores, so success is allowed here.
    // Only a failed restore must leave no target.
    if (!Restore()) {
      EXPECT_FALSE(std::filesystem::exists(Target()));
    }
    // Has to come before the check for stray files, which would otherwise report what a successful
    // restore wrote.
    std::filesystem::remove_all(Target());
    EXPECT_TRUE(StrayFiles().empty());
  }
}

TEST_F(ArchiveTest, CountsAndLengthsTheFileCannotHoldAreRefusedBeforeAnythingIsMade) {
  const Bytes good = BuildTestArchive({{"one", Text("first file"), 0}});
  const size_t block = static_cast<size_t>(ArchiveInt64At(good, 72)) + 28;
  // Each case spoils one 32-bit field. The block count is at block - 4, just before the first
  // block header. 10240001 is one more than a block may hold, while 1000 is a permitted length but
  // more than this small archive has left.
  const struct {
    const char* name;
    size_t at;
    int32_t value;
  } cases[] = {
      {"file count", 52, 0x7FFFFFFF},   {"table size", 56, 0x7FFFFFF0},     {"negative table", 56, -1},
      {"block count", block - 4, 0x7FFFFFFF}, {"stored length", block, 10240001}, {"original length", block + 4, 10240001},
      {"stored past the end", block, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes spoilt = good;
    for (int i = 0; i < 4; ++i) {
      // Writes the value with its lowest byte first: 10240001 is 0x9C4001 and becomes 01 40 9C 00.
      spoilt[c.at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * i));
    }
    PutArchive(spoilt);
    EXPECT_FALSE(Restore());
    EXPECT_FALSE(std::filesystem::exists(Target()));
  }
}

}  // namespace
