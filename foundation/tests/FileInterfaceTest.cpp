/*
 * Exercises CFileInterface on real files in a folder made for each test. Put and Contents go round
 * the class with plain streams, so they act as another program and show what is really on disk.
 * Many tests follow the state that one open file carries, such as its position, byte counts, size,
 * read windows and last error, through reads, writes, seeks and Close. Others put two objects on
 * one file to see who keeps whom out. PlatformFileFaults makes writes fail on purpose, and
 * TearDown clears it because an armed fault would reach the next test.
 */
#include "foundation/FileInterface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "platform/FileFaults.h"

namespace {

namespace fs = std::filesystem;

// A private temporary folder with verbs for the files in it.
class FileInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_root = fs::temp_directory_path() / ("qv-fileinterface-" + std::to_string(random()));
    fs::create_directory(m_root);
  }
  void TearDown() override {
    PlatformFileFaults::Clear();
    fs::remove_all(m_root);
  }

  CCoreString Path(const std::string& relative) const { return CCoreString((m_root / relative).string().c_str()); }

  void Put(const std::string& relative, const std::string& contents) {
    // The unnamed stream is destroyed at the end of the statement, so the file is complete and
    // closed before the caller goes on.
    std::ofstream(m_root / relative, std::ios::binary) << contents;
  }

  std::string Contents(const std::string& relative) const {
    std::ifstream in(m_root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // "f" made anew with 16 bytes, read through two windows of 8 bytes.
  void CreateWithReadWindows(CFileInterface& file) {
    // An ASSERT returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_TRUE(file.Create(Path("f")));
    ASSERT_TRUE(file.Write("0123456789abcdef", 16, nullptr));
    file.SetReadWindows(8, 2);
  }

  fs::path m_root;
};

// From offset 12 of 16 bytes only 4 are left for a request of 10. Exact mode changes the return
// value but not the delivery: the 4 bytes and their count arrive either way. The end of the file
// isn't an error, so the last error stays kNone.
TEST_F(FileInterfaceTest, ReadNearTheEndGivesWhatIsLeftButFailsInExactMode) {
  Put("f", "0123456789abcdef");
  for (const bool exact : {true, false}) {
    SCOPED_TRACE(exact ? "exact" : "not exact");
    CFileInterface file;
    ASSERT_TRUE(file.OpenForReading(Path("f")));
    // True counts the offset from the start, false from the end.
    ASSERT_TRUE(file.Seek(12, true));
    char buffer[10] = {};
    int64_t bytesRead = -1;
    EXPECT_EQ(file.Read(buffer, 10, &bytesRead, exact), !exact);
    EXPECT_EQ(bytesRead, 4);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    EXPECT_EQ(file.GetBytesRead(), 4u);
    EXPECT_EQ(file.GetLastError(), FileInterfaceError::kNone);
    // Nothing left: false in either mode.
    EXPECT_FALSE(file.Read(buffer, 10, &bytesRead, exact));
    EXPECT_EQ(bytesRead, 0);
  }
}

TEST_F(FileInterfaceTest, ReadExactAtReadsAnywhereWithoutMovingThePosition) {
  Put("f", "0123456789abcdef");
  CFileInterface file;
  char buffer[8] = {};
  EXPECT_FALSE(file.ReadExactAt(0, buffer, 4));
  ASSERT_TRUE(file.OpenForReading(Path("f")));
  ASSERT_TRUE(file.Seek(2, true));
  ASSERT_TRUE(file.ReadExactAt(10, buffer, 6));
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  EXPECT_EQ(file.GetPosition(), 2u);
  // Unlike ReadAt, ReadExactAt leaves the count of bytes read alone.
  EXPECT_EQ(file.GetBytesRead(), 0u);
  // Past the end, bad arguments: false.
  EXPECT_FALSE(file.ReadExactAt(12, buffer, 5));
  EXPECT_FALSE(file.ReadExactAt(-1, buffer, 1));
  EXPECT_FALSE(file.ReadExactAt(0, nullptr, 1));
  EXPECT_FALSE(file.ReadExactAt(0, buffer, 0));
  ASSERT_TRUE(file.Read(buffer, 3, nullptr, true));
  EXPECT_EQ(std::string(buffer, 3), "234");
}

TEST_F(FileInterfaceTest, WritesSeeksAndCountsOnAReadWriteFile) {
  CFileInterface file;
  ASSERT_TRUE(file.Create(Path("f")));
  int64_t written = 0;
  ASSERT_TRUE(file.Write("hello world", 11, &written));
  EXPECT_EQ(written, 11);
  EXPECT_EQ(file.GetBytesWritten(), 11u);
  EXPECT_EQ(file.GetSize(), 11u);

  // Offset 0 from the end is position 11. Negative offsets are refused from the end as well, and a
  // refused Seek leaves the position where it was.
  ASSERT_TRUE(file.Seek(0, false));
  EXPECT_EQ(file.GetPosition(), 11u);
  EXPECT_FALSE(file.Seek(-1, true));
  EXPECT_FALSE(file.Seek(-1, false));
  EXPECT_EQ(file.GetPosition(), 11u);

  ASSERT_TRUE(file.SeekToStart());
  char buffer[5] = {};
  int64_t bytesRead = 0;
  ASSERT_TRUE(file.Read(buffer, 5, &bytesRead, true));
  EXPECT_EQ(std::string(buffer, 5), "hello");

  EXPECT_TRUE(file.Close());
  // Close sets both counts back to 0, so a caller must fetch them before it.
  EXPECT_EQ(file.GetBytesRead(), 0u);
  EXPECT_EQ(file.GetBytesWritten(), 0u);
  EXPECT_EQ(Contents("f"), "hello world");
}

TEST_F(FileInterfaceTest, ReadAtAndWriteAtLeaveThePositionAndCountLikeReadAndWrite) {
  CFileInterface file;
  char buffer[8] = {};
  EXPECT_FALSE(file.WriteAt(0, "x", 1));
  EXPECT_FALSE(file.ReadAt(0, buffer, 1));
  ASSERT_TRUE(file.Create(Path("f")));
  ASSERT_TRUE(file.Write("0123456789", 10, nullptr));
  ASSERT_TRUE(file.Seek(4, true));
  // Overwrites bytes 8 and 9 and adds two more: the size grows from 10 to 12, while the count of
  // written bytes becomes 10 + 4 = 14.
  ASSERT_TRUE(file.WriteAt(8, "abcd", 4));
  ASSERT_TRUE(file.ReadAt(1, buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "123");
  EXPECT_EQ(file.GetPosition(), 4u);
  EXPECT_EQ(file.GetSize(), 12u);
  EXPECT_EQ(file.GetBytesWritten(), 14u);
  EXPECT_EQ(file.GetBytesRead(), 3u);
  // Short, negative or empty: false, and the file is left as it is.
  EXPECT_FALSE(file.ReadAt(10, buffer, 4));
  EXPECT_FALSE(file.ReadAt(-1, buffer, 1));
  EXPECT_FALSE(file.WriteAt(-1, "x", 1));
  EXPECT_FALSE(file.WriteAt(0, "x", 0));
  EXPECT_FALSE(file.WriteAt(0, nullptr, 1));
  // Positioned writes meet the same disk faults as Write.
  PlatformFileFaults::FailWrite(1);
  EXPECT_FALSE(file.WriteAt(0, "zz", 2));
  EXPECT_EQ(file.GetLastError(), FileInterfaceError::kDiskFull);
  PlatformFileFaults::Clear();
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(Contents("f"), "01234567abcd");
}

// Read windows must never serve bytes or a size the file no longer has.
TEST_F(FileInterfaceTest, ReadWindowsServeWhatTheFileHoldsAfterEveryWrite) {
  CFileInterface file;
  ASSERT_NO_FATAL_FAILURE(CreateWithReadWindows(file));
  char buffer[16] = {};
  ASSERT_TRUE(file.ReadAt(2, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "2345");
  ASSERT_TRUE(file.ReadAt(5, buffer, 3)) << "inside the window just loaded";
  EXPECT_EQ(std::string(buffer, 3), "567");
  EXPECT_EQ(file.GetSize(), 16u);
  // Changes bytes the loaded window holds; the next read would give 3456 if the window outlived
  // the write.
  ASSERT_TRUE(file.WriteAt(4, "XY", 2));
  ASSERT_TRUE(file.ReadAt(3, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "3XY6");
  // Appends at the end. A size remembered as 16 would make the read of bytes 14 to 17 fall short.
  ASSERT_TRUE(file.WriteAt(16, "gh", 2));
  EXPECT_EQ(file.GetSize(), 18u);
  ASSERT_TRUE(file.ReadAt(14, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "efgh");
  ASSERT_TRUE(file.Seek(0, false));
  // This write goes through the file position instead of an offset, and the windows must follow it
  // just the same.
  ASSERT_TRUE(file.Write("i", 1, nullptr));
  ASSERT_TRUE(file.ReadAt(15, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "fghi");
  // Beyond the end, above the window size, and after a reopen.
  EXPECT_FALSE(file.ReadAt(17, buffer, 4));
  ASSERT_TRUE(file.ReadAt(0, buffer, 12));
  EXPECT_EQ(std::string(buffer, 12), "0123XY6789ab");
  // The short read counts the 2 bytes it got, as without windows.
  EXPECT_EQ(file.GetBytesRead(), 4u + 3u + 4u + 4u + 4u + 2u + 12u);
  file.Close();
  // Replaces the contents while the object is closed; a window kept across Close would return the
  // old start, 0123XY6.
  Put("f", "changed while closed");
  ASSERT_TRUE(file.OpenForReadWrite(Path("f")));
  ASSERT_TRUE(file.ReadAt(0, buffer, 7));
  EXPECT_EQ(std::string(buffer, 7), "changed");
  EXPECT_EQ(file.GetSize(), 20u);
  file.SetReadWindows(0, 0);
  ASSERT_TRUE(file.ReadAt(8, buffer, 5));
  EXPECT_EQ(std::string(buffer, 5), "while");
}

TEST_F(FileInterfaceTest, TellsWhetherAReadCameFromAWindowAnEarlierReadLoaded) {
  CFileInterface file;
  ASSERT_NO_FATAL_FAILURE(CreateWithReadWindows(file));
  char buffer[16] = {};
  // The rows share one open file and run in order, since each depends on the windows that the rows
  // before it left loaded.
  const struct {
    const char* what;
    std::function<void()> before;
    int64_t offset;
    int64_t count;
    bool readAhead;
  } cases[] = {
      {"loads the first window", [] {}, 2, 4, false},
      {"inside the first window", [] {}, 5, 3, true},
      {"loads the second window", [] {}, 12, 4, false},
      {"back in the first window", [] {}, 3, 2, true},
      {"above the window size", [] {}, 0, 12, false},
      {"after a write dropped the windows", [&] { ASSERT_TRUE(file.WriteAt(0, "A", 1)); }, 5, 3, false},
      {"inside the window the write left to load", [] {}, 6, 2, true},
      {"windows off", [&] { file.SetReadWindows(0, 0); }, 5, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(c.before());
    ASSERT_TRUE(file.ReadAt(c.offset, buffer, c.count));
    // A read that loads a window itself doesn't count as read ahead, only a later one served from
    // it. After the write at byte 0, the read of bytes 5 to 7 must load again although the write
    // didn't change them.
    EXPECT_EQ(file.LastReadWasReadAhead(), c.readAhead);
  }
}

TEST_F(FileInterfaceTest, RefusesBadArgumentsAndAClosedFile) {
  Put("f", "abc");
  CFileInterface file;
  char buffer[4] = {};
  // Not 0, so the check below shows that a failed Read sets it.
  int64_t done = -1;
  EXPECT_FALSE(file.Read(buffer, 3, &done, false));
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(file.Write("x", 1, &done));
  EXPECT_FALSE(file.Seek(0, true));
  EXPECT_FALSE(file.SetFileTimes(0, 0, 0));
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_EQ(file.GetPosition(), 0u);
  EXPECT_FALSE(file.Close());

  // From here the file is open, so a refusal comes from the arguments alone.
  ASSERT_TRUE(file.OpenForReadWrite(Path("f")));
  EXPECT_FALSE(file.Read(nullptr, 3, &done, false));
  EXPECT_FALSE(file.Read(buffer, 0, &done, false));
  EXPECT_FALSE(file.Read(buffer, -1, &done, false));
  EXPECT_FALSE(file.Write(nullptr, 1, &done));
  EXPECT_FALSE(file.Write("x", 0, &done));
  EXPECT_EQ(file.GetBytesRead(), 0u);
  EXPECT_EQ(file.GetBytesWritten(), 0u);
}

TEST_F(FileInterfaceTest, CreateMakesMissingFoldersAndEmptiesAnExistingFile) {
  CFileInterface file;
  ASSERT_TRUE(file.Create(Path("a/b/c/new.dat")));
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_TRUE(fs::is_regular_file(m_root / "a/b/c/new.dat"));

  Put("old.dat", "previous contents");
  // The object still has new.dat open here, so Create has to let go of it and take over the new
  // path.
  ASSERT_TRUE(file.Create(Path("old.dat")));
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_EQ(file.GetPath(), Path("old.dat"));
}

TEST_F(FileInterfaceTest, CreateThroughAFileReportsTheFolderError) {
  Put("plain", "x");
  CFileInterface file;
  // plain is a file, so the folder plain/sub can't be made, and Create reports that as kNotFound.
  EXPECT_FALSE(file.Create(Path("plain/sub/new.dat")));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.GetLastError(), FileInterfaceError::kNotFound);
}

TEST_F(FileInterfaceTest, OpenFailuresLeaveTheFileClosedWithTheirKind) {
  CFileInterface file;
  EXPECT_FALSE(file.Open(CCoreString(), PlatformFileMode::kSharedRead));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.GetLastError(), FileInterfaceError::kNotFound);

  EXPECT_FALSE(file.OpenForReading(Path("missing")));
  EXPECT_EQ(file.GetLastError(), FileInterfaceError::kNotFound);
  // Unlike Create, this makes no missing folder.
  EXPECT_FALSE(file.OpenForReadWrite(Path("missing/deeper")));
  EXPECT_EQ(file.GetLastError(), FileInterfaceError::kNotFound);

  fs::create_directory(m_root / "folder");
  EXPECT_FALSE(file.OpenForReading(Path("folder")));
  EXPECT_EQ(file.GetLastError(), FileInterfaceError::kAccessDenied);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileInterfaceTest, ExclusiveOpenersKeepOthersOutUntilTheyClose) {
  Put("f", "data");
  struct Case {
    const char* name;
    bool firstExclusive;
    bool secondExclusive;
    bool secondOpens;
  } const cases[] = {
      {"exclusive then exclusive", true, true, false},
      {"exclusive then reader", true, false, false},
      {"reader then exclusive", false, true, false},
      {"reader then reader", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFileInterface first;
    CFileInterface second;
    ASSERT_TRUE(c.firstExclusive ? first.OpenForReadWrite(Path("f")) : first.OpenForReading(Path("f")));
    const bool opened = c.secondExclusive ? second.OpenForReadWrite(Path("f")) : second.OpenForReading(Path("f"));
    EXPECT_EQ(opened, c.secondOpens);
    EXPECT_EQ(second.GetLastError(), c.secondOpens ? FileInterfaceError::kNone : FileInterfaceError::kSharingViolation);
    EXPECT_TRUE(first.Close());
    // With first closed, second must get the exclusive hold. In the last row it already has the
    // file open for reading and must give up its own hold to do so. It is still open when the
    // round ends, so its destructor has to release the file for the next round.
    EXPECT_TRUE(second.OpenForReadWrite(Path("f")));
  }
  // Create of a held file must neither succeed nor empty it.
  CFileInterface holder;
  ASSERT_TRUE(holder.OpenForReading(Path("f")));
  CFileInterface creator;
  // Emptying the file before the hold is won would destroy data that someone else is reading.
  EXPECT_FALSE(creator.Create(Path("f")));
  EXPECT_EQ(creator.GetLastError(), FileInterfaceError::kSharingViolation);
  EXPECT_EQ(Contents("f"), "data");
}

TEST_F(FileInterfaceTest, AFullDiskIsReportedWithThePartCounted) {
  CFileInterface file;
  ASSERT_TRUE(file.Create(Path("f")));
  PlatformFileFaults::StopAfterBytes(3);
  int64_t written = 0;
  EXPECT_FALSE(file.Write("abcdef", 6, &written));
  // The disk took 3 of the 6 bytes. A failed Write still reports and counts them, so the caller
  // knows how much reached the file.
  EXPECT_EQ(written, 3);
  EXPECT_EQ(file.GetBytesWritten(), 3u);
  EXPECT_EQ(file.GetLastError(), FileInterfaceError::kDiskFull);
}

TEST_F(FileInterfaceTest, TheSizeOfAFileOpenForWritingFollowsEveryKindOfWrite) {
  CFileInterface file;
  ASSERT_TRUE(file.Create(Path("f")));
  ASSERT_TRUE(file.Write("0123456789", 10, nullptr));
  EXPECT_EQ(file.GetSize(), 10u);
  // Leaves a gap: the file ended at 10 and this covers bytes 20 to 23, so the size is 24.
  ASSERT_TRUE(file.WriteAt(20, "abcd", 4));
  EXPECT_EQ(file.GetSize(), 24u) << "past the end";
  ASSERT_TRUE(file.WriteAt(0, "xy", 2));
  EXPECT_EQ(file.GetSize(), 24u) << "inside";
  ASSERT_TRUE(file.Seek(0, false));
  ASSERT_TRUE(file.Write("e", 1, nullptr));
  EXPECT_EQ(file.GetSize(), 25u) << "at the current position";
  PlatformFileFaults::StopAfterBytes(3);
  // The 3 bytes that get through land at 25 to 27, so the size becomes 28 although the call fails.
  // The size on disk at the end confirms it.
  EXPECT_FALSE(file.WriteAt(25, "abcdef", 6));
  PlatformFileFaults::Clear();
  EXPECT_EQ(file.GetSize(), 28u) << "the part of a failed write";
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(fs::file_size(m_root / "f"), 28u);
}

TEST_F(FileInterfaceTest, TheSizeOfAFileOthersMayWriteIsAskedEachTime) {
  Put("f", "abc");
  CFileInterface file;
  ASSERT_TRUE(file.OpenForReading(Path("f")));
  EXPECT_EQ(file.GetSize(), 3u);
  // Written through another handle while the file is open; a size kept from the first call would
  // still say 3.
  Put("f", "abcdef");
  EXPECT_EQ(file.GetSize(), 6u);
}

TEST_F(FileInterfaceTest, SetFileTimesChangesTheLastWriteTime) {
  CFileInterface file;
  ASSERT_TRUE(file.Create(Path("f")));
  // 2009-12-25 14:30:00 UTC
  constexpr QVFileTime kWhen = 129062250000000000;
  // The value counts 100-nanosecond steps from 1601: 1261751400 seconds after 1970 times 10000000,
  // plus 116444736000000000 for the years between.
  ASSERT_TRUE(file.SetFileTimes(0, kWhen, kWhen));
  ASSERT_TRUE(file.Close());
  CPlatformFile check;
  ASSERT_EQ(CPlatformFile::Open(Path("f").GetBuffer(), PlatformFileMode::kSharedRead, &check),
            PlatformFileResult::kOk);
  QVFileTime lastWrite = 0;
  ASSERT_EQ(check.GetTimes(nullptr, nullptr, &lastWrite), PlatformFileResult::kOk);
  EXPECT_EQ(lastWrite, kWhen);
}

// The table is kept by hand: a new PlatformFileResult needs its own row, as nothing here notices a
// missing one.
TEST(FileInterfaceErrorTest, EveryPlatformResultHasItsKind) {
  struct Case {
    PlatformFileResult platform;
    FileInterfaceError error;
  } const cases[] = {
      {PlatformFileResult::kOk, FileInterfaceError::kNone},
      {PlatformFileResult::kNotFound, FileInterfaceError::kNotFound},
      {PlatformFileResult::kSharingViolation, FileInterfaceError::kSharingViolation},
      {PlatformFileResult::kAccessDenied, FileInterfaceError::kAccessDenied},
      {PlatformFileResult::kDiskFull, FileInterfaceError::kDiskFull},
      {PlatformFileResult::kOther, FileInterfaceError::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.platform));
    EXPECT_EQ(FileInterfaceErrorFromPlatform(c.platform), c.error);
  }
}

}  // namespace
