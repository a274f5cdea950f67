/*
 * Checks opening, locking, reading, writing, renaming and replacing files against a real temporary
 * folder. Each test puts files there, acts through the file class or the free functions, and
 * compares results and contents. Forked children show what another process sees and what a killed
 * one leaves behind. Armed faults make a chosen write, flush or rename fail; they are shared by
 * the whole process, so teardown clears them. An exclusive holder must be closed before contents
 * are read back, since reading opens the file too.
 */
#include "platform/File.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileFaults.h"
#include "platform/ForkedChild.h"

namespace {

// A private temporary folder with verbs for the files in it.
class PlatformFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the X's in place and makes the
    // folder for its owner alone.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qv-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }

  void TearDown() override {
    // Faults and flush counting outlast the test that armed them, also when an ASSERT left it
    // early, and would hit the next one.
    PlatformFileFaults::Clear();
    PlatformFileFaults::CountFlushes(false);
    for (const std::string& name : Entries()) {
      const std::string path = Path(name);
      // rmdir is tried first and fails on anything but an empty folder; what is left is then
      // unlinked as a file or link. A test must therefore not leave a folder with something in it.
      if (rmdir(path.c_str()) != 0) {
        unlink(path.c_str());
      }
    }
    rmdir(m_folder.c_str());
  }

  std::string Path(const std::string& name) const { return m_folder + "/" + name; }

  // Creates the file or empties an existing one. It is closed on return, so its lock does not get
  // in the way of the test.
  void Put(const std::string& name, const std::string& contents) {
    CPlatformFile file;
    ASSERT_EQ(CPlatformFile::Open(Path(name), PlatformFileMode::kCreateExclusive, &file), PlatformFileResult::kOk);
    ASSERT_EQ(file.Write(contents.data(), contents.size()), PlatformFileResult::kOk);
  }

  // Opens the file itself, so it reports a failure while someone holds the file exclusively.
  std::string Contents(const std::string& name) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(PlatformReadWholeFile(Path(name), &bytes), PlatformFileResult::kOk);
    return std::string(bytes.begin(), bytes.end());
  }

  // Names in the folder, "." and ".." left out.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR* dir = opendir(m_folder.c_str());
    // A folder that cannot be read gives an empty list, and teardown then has nothing to remove.
    if (dir == nullptr) {
      return names;
    }
    while (const dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    closedir(dir);
    return names;
  }

  uint32_t Permissions(const std::string& name) const {
    struct stat status {};
    EXPECT_EQ(stat(Path(name).c_str(), &status), 0);
    // Keeps the permission bits with set-id and sticky bits, and drops the file type that st_mode
    // also holds.
    return status.st_mode & 07777;
  }

  // Opens the file in a forked child and returns what the child got.
  static PlatformFileResult OpenInChild(const std::string& path, PlatformFileMode mode) {
    const pid_t child = fork();
    if (child == 0) {
      CPlatformFile file;
      // The result travels as the exit status, which holds values up to 255. _exit skips the exit
      // handlers and buffered output copied from the parent; the child's own lock ends with it.
      _exit(static_cast<int>(CPlatformFile::Open(path, mode, &file)));
    }
    EXPECT_GT(child, 0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    return static_cast<PlatformFileResult>(WEXITSTATUS(status));
  }

  std::string m_folder;
};

TEST_F(PlatformFileTest, WritesSeeksAndReadsWithAShortCountAtTheEnd) {
  CPlatformFile file;
  ASSERT_EQ(CPlatformFile::Open(Path("a"), PlatformFileMode::kCreateExclusive, &file), PlatformFileResult::kOk);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_EQ(file.Write("hello world", 11), PlatformFileResult::kOk);

  uint64_t position = 99;
  ASSERT_EQ(file.Seek(0, PlatformSeekOrigin::kBegin, &position), PlatformFileResult::kOk);
  EXPECT_EQ(position, 0u);
  char buffer[16] = {};
  // Not a possible count here, so a Read that leaves it unwritten is noticed.
  size_t done = 99;
  ASSERT_EQ(file.Read(buffer, 5, &done), PlatformFileResult::kOk);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(std::string(buffer, done), "hello");

  // Four before the end of 11 bytes is position 7. Of the 10 bytes asked for only "orld" is left:
  // a short read is kOk with the smaller count.
  ASSERT_EQ(file.Seek(-4, PlatformSeekOrigin::kEnd, &position), PlatformFileResult::kOk);
  EXPECT_EQ(position, 7u);
  ASSERT_EQ(file.Read(buffer, 10, &done), PlatformFileResult::kOk);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buffer, done), "orld");
  // At the end of the file a read still succeeds, with a count of 0.
  ASSERT_EQ(file.Read(buffer, 10, &done), PlatformFileResult::kOk);
  EXPECT_EQ(done, 0u);

  ASSERT_EQ(file.Seek(-2, PlatformSeekOrigin::kCurrent, &position), PlatformFileResult::kOk);
  EXPECT_EQ(position, 9u);
  // A seek to before the start fails and leaves the position, here 11 - 2 = 9, as it was.
  EXPECT_EQ(file.Seek(-1, PlatformSeekOrigin::kBegin), PlatformFileResult::kOther);
  ASSERT_EQ(file.Seek(0, PlatformSeekOrigin::kCurrent, &position), PlatformFileResult::kOk);
  EXPECT_EQ(position, 9u);

  // 64-bit offsets: a position beyond 4 GiB, written sparse.
  const int64_t far = (int64_t{1} << 32) + 3;
  ASSERT_EQ(file.Seek(far, PlatformSeekOrigin::kBegin, &position), PlatformFileResult::kOk);
  EXPECT_EQ(position, static_cast<uint64_t>(far));
  ASSERT_EQ(file.Write("!", 1), PlatformFileResult::kOk);
  uint64_t size = 0;
  // One byte written at 2^32 + 3 makes the size 2^32 + 4, which a 32-bit size or offset would cut
  // to 4.
  ASSERT_EQ(file.GetSize(&size), PlatformFileResult::kOk);
  EXPECT_EQ(size, static_cast<uint64_t>(far) + 1);

  // Cuts the file to "hello". Growing it to 8 afterwards adds three zero bytes and not the old
  // text.
  ASSERT_EQ(file.SetSize(5), PlatformFileResult::kOk);
  ASSERT_EQ(file.GetSize(&size), PlatformFileResult::kOk);
  EXPECT_EQ(size, 5u);
  ASSERT_EQ(file.SetSize(8), PlatformFileResult::kOk);
  ASSERT_EQ(file.Flush(), PlatformFileResult::kOk);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  // The length is given, because a string built from the literal alone would stop at the first
  // zero.
  EXPECT_EQ(Contents("a"), std::string("hello\0\0\0", 8));

  // After Close a call fails with kOther and does not reach some descriptor opened since.
  EXPECT_EQ(file.Write("x", 1), PlatformFileResult::kOther);
  EXPECT_EQ(file.Read(buffer, 1, &done), PlatformFileResult::kOther);
}

// The lock has to work between two opens of one process. One that belongs to the process, such as
// a classic fcntl record lock, would let the second open through.
TEST_F(PlatformFileTest, ExclusiveOpenKeepsEveryOtherOpenerOutOfThisProcess) {
  Put("db", "contents");
  CPlatformFile holder;
  ASSERT_EQ(CPlatformFile::Open(Path("db"), PlatformFileMode::kExclusiveReadWrite, &holder), PlatformFileResult::kOk);

  // The create modes are tried too: they must find the file locked before they empty it.
  for (PlatformFileMode mode : {PlatformFileMode::kSharedRead, PlatformFileMode::kExclusiveReadWrite,
                                PlatformFileMode::kCreateExclusive, PlatformFileMode::kOpenOrCreateExclusive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    CPlatformFile second;
    EXPECT_EQ(CPlatformFile::Open(Path("db"), mode, &second), PlatformFileResult::kSharingViolation);
    EXPECT_FALSE(second.IsOpen());
  }
  std::vector<uint8_t> bytes;
  EXPECT_EQ(PlatformReadWholeFile(Path("db"), &bytes), PlatformFileResult::kSharingViolation);

  holder.Close();
  // The refused create did not empty the file.
  EXPECT_EQ(Contents("db"), "contents");
  CPlatformFile again;
  EXPECT_EQ(CPlatformFile::Open(Path("db"), PlatformFileMode::kExclusiveReadWrite, &again), PlatformFileResult::kOk);
}

// Each child has ended before the holder closes, so no inherited copy of its descriptor is left to
// keep the file locked for the last open.
TEST_F(PlatformFileTest, ExclusiveOpenKeepsAnotherProcessOut) {
  Put("db", "contents");
  EXPECT_EQ(OpenInChild(Path("missing"), PlatformFileMode::kExclusiveReadWrite), PlatformFileResult::kNotFound);

  CPlatformFile holder;
  ASSERT_EQ(CPlatformFile::Open(Path("db"), PlatformFileMode::kExclusiveReadWrite, &holder), PlatformFileResult::kOk);
  EXPECT_EQ(OpenInChild(Path("db"), PlatformFileMode::kExclusiveReadWrite), PlatformFileResult::kSharingViolation);
  EXPECT_EQ(OpenInChild(Path("db"), PlatformFileMode::kCreateExclusive), PlatformFileResult::kSharingViolation);
  EXPECT_EQ(OpenInChild(Path("db"), PlatformFileMode::kSharedRead), PlatformFileResult::kSharingViolation);
  holder.Close();
  EXPECT_EQ(Contents("db"), "contents");
  EXPECT_EQ(OpenInChild(Path("db"), PlatformFileMode::kExclusiveReadWrite), PlatformFileResult::kOk);
}

// Any number of shared readers may hold the file, in this process or another, but an exclusive
// open has to wait until they are gone.
TEST_F(PlatformFileTest, SharedReadersCoexistAndKeepWritersOut) {
  Put("options", "x");
  CPlatformFile first;
  CPlatformFile second;
  ASSERT_EQ(CPlatformFile::Open(Path("options"), PlatformFileMode::kSharedRead, &first), PlatformFileResult::kOk);
  ASSERT_EQ(CPlatformFile::Open(Path("options"), PlatformFileMode::kSharedRead, &second), PlatformFileResult::kOk);
  EXPECT_EQ(OpenInChild(Path("options"), PlatformFileMode::kSharedRead), PlatformFileResult::kOk);
  EXPECT_EQ(Contents("options"), "x");

  CPlatformFile writer;
  EXPECT_EQ(CPlatformFile::Open(Path("options"), PlatformFileMode::kExclusiveReadWrite, &writer),
            PlatformFileResult::kSharingViolation);
  EXPECT_EQ(OpenInChild(Path("options"), PlatformFileMode::kExclusiveReadWrite), PlatformFileResult::kSharingViolation);

  // A reader cannot change the file.
  EXPECT_EQ(first.Write("y", 1), PlatformFileResult::kAccessDenied);
  // An open for shared reading gives no right to change the size either.
  EXPECT_EQ(first.SetSize(0), PlatformFileResult::kAccessDenied);
}

TEST_F(PlatformFileTest, MovedFileKeepsItsLock) {
  Put("db", "");
  CPlatformFile first;
  ASSERT_EQ(CPlatformFile::Open(Path("db"), PlatformFileMode::kExclusiveReadWrite, &first), PlatformFileResult::kOk);
  // The lock goes with the move: first is closed, yet the file is still refused to others.
  CPlatformFile moved(std::move(first));
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(moved.IsOpen());
  CPlatformFile other;
  EXPECT_EQ(CPlatformFile::Open(Path("db"), PlatformFileMode::kExclusiveReadWrite, &other),
            PlatformFileResult::kSharingViolation);
  // Opening into an open object closes what it held first.
  EXPECT_EQ(CPlatformFile::Open(Path("missing"), PlatformFileMode::kExclusiveReadWrite, &moved),
            PlatformFileResult::kNotFound);
  EXPECT_FALSE(moved.IsOpen());
  // The failed open above still let go of "db", so it is free now.
  EXPECT_EQ(CPlatformFile::Open(Path("db"), PlatformFileMode::kExclusiveReadWrite, &other), PlatformFileResult::kOk);
}

// A missing file and a missing parent folder both give kNotFound; an existing folder opened as a
// file gives kAccessDenied.
TEST_F(PlatformFileTest, OpenReportsMissingFilesAndRefusesFolders) {
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    PlatformFileMode mode;
    PlatformFileResult expected;
  } const cases[] = {
      {"missing", PlatformFileMode::kSharedRead, PlatformFileResult::kNotFound},
      {"missing", PlatformFileMode::kExclusiveReadWrite, PlatformFileResult::kNotFound},
      {"no/such/folder", PlatformFileMode::kCreateExclusive, PlatformFileResult::kNotFound},
      {"no/such/folder", PlatformFileMode::kOpenOrCreateExclusive, PlatformFileResult::kNotFound},
      {"folder", PlatformFileMode::kSharedRead, PlatformFileResult::kAccessDenied},
      {"folder", PlatformFileMode::kExclusiveReadWrite, PlatformFileResult::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(static_cast<int>(c.mode));
    CPlatformFile file;
    EXPECT_EQ(CPlatformFile::Open(Path(c.name), c.mode, &file), c.expected);
    // After a failed open the object holds nothing.
    EXPECT_FALSE(file.IsOpen());
  }
  // The two modes that need an existing file did not make one.
  EXPECT_FALSE(PlatformFileExists(Path("missing")));
}

TEST_F(PlatformFileTest, CreateModesEmptyOrKeepAndMakePrivateFiles) {
  Put("kept", "old");
  {
    // The inner scopes close the file, and so free its lock, before Contents opens it.
    CPlatformFile file;
    ASSERT_EQ(CPlatformFile::Open(Path("kept"), PlatformFileMode::kOpenOrCreateExclusive, &file),
              PlatformFileResult::kOk);
    uint64_t size = 0;
    ASSERT_EQ(file.GetSize(&size), PlatformFileResult::kOk);
    // All three bytes of "old" are still there: this mode creates when needed but does not empty.
    EXPECT_EQ(size, 3u);
  }
  EXPECT_EQ(Contents("kept"), "old");
  {
    CPlatformFile file;
    ASSERT_EQ(CPlatformFile::Open(Path("kept"), PlatformFileMode::kCreateExclusive, &file), PlatformFileResult::kOk);
  }
  EXPECT_EQ(Contents("kept"), "");

  // The mask belongs to the whole process and takes bits away from new files. It is fixed for the
  // two creates, so that 0644 comes out whole on any machine, and then put back.
  const mode_t mask = umask(022);
  CPlatformFile created;
  EXPECT_EQ(CPlatformFile::Open(Path("new"), PlatformFileMode::kOpenOrCreateExclusive, &created),
            PlatformFileResult::kOk);
  CPlatformFile shared;
  EXPECT_EQ(CPlatformFile::Open(Path("shared"), PlatformFileMode::kCreateExclusive, &shared, 0644),
            PlatformFileResult::kOk);
  umask(mask);
  // Without a mode argument a new file is for its owner alone; 0644 had to be asked for.
  EXPECT_EQ(Permissions("new"), 0600u);
  EXPECT_EQ(Permissions("shared"), 0644u);
}

TEST_F(PlatformFileTest, TimesRoundTripAndZeroLeavesATime) {
  Put("t", "x");
  CPlatformFile file;
  ASSERT_EQ(CPlatformFile::Open(Path("t"), PlatformFileMode::kExclusiveReadWrite, &file), PlatformFileResult::kOk);
  // 2009-12-25 14:05:09.1234567 and a day later.
  const QVFileTime access = 128956719091234567;
  const QVFileTime write = access + kFileTimeTicksPerDay;
  // The zero leaves the creation time alone. The other two values end in single ticks, so they
  // come back equal only if all 100 ns digits are kept.
  ASSERT_EQ(file.SetTimes(0, access, write), PlatformFileResult::kOk);
  QVFileTime creation = 0;
  QVFileTime gotAccess = 0;
  QVFileTime gotWrite = 0;
  ASSERT_EQ(file.GetTimes(&creation, &gotAccess, &gotWrite), PlatformFileResult::kOk);
  EXPECT_EQ(gotAccess, access);
  EXPECT_EQ(gotWrite, write);
  // Only known not to be zero, as the test cannot tell when the file system says the file was
  // made.
  EXPECT_NE(creation, 0u);

  // Ten ticks are one microsecond. The access time gets a zero and must still be the one set
  // before.
  ASSERT_EQ(file.SetTimes(0, 0, write + 10), PlatformFileResult::kOk);
  // A time that is not wanted may be passed as null.
  ASSERT_EQ(file.GetTimes(nullptr, &gotAccess, &gotWrite), PlatformFileResult::kOk);
  EXPECT_EQ(gotAccess, access);
  EXPECT_EQ(gotWrite, write + 10);
}

TEST_F(PlatformFileTest, ReadWholeFile) {
  Put("empty", "");
  // Large enough to show a read that stops after one small block.
  const std::string big(200000, 'q');
  Put("big", big);
  EXPECT_EQ(Contents("empty"), "");
  EXPECT_EQ(Contents("big"), big);
  // Filled beforehand: a failed read must empty the vector, so a caller cannot take old bytes for
  // the file's.
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(PlatformReadWholeFile(Path("missing"), &bytes), PlatformFileResult::kNotFound);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(PlatformFileTest, AtomicReplaceCreatesPrivateFilesAndKeepsOldPermissions) {
  ASSERT_EQ(PlatformAtomicReplaceFile(Path("new"), "one", 3), PlatformFileResult::kOk);
  EXPECT_EQ(Contents("new"), "one");
  // A file that did not exist gets owner-only permissions; one that did, as below, passes its own
  // on to its replacement.
  EXPECT_EQ(Permissions("new"), 0600u);

  Put("shared", "old");
  // 0640 differs from the default for new files, so it can only have come from the old file.
  ASSERT_EQ(chmod(Path("shared").c_str(), 0640), 0);
  ASSERT_EQ(PlatformAtomicReplaceFile(Path("shared"), "replaced", 8), PlatformFileResult::kOk);
  EXPECT_EQ(Contents("shared"), "replaced");
  EXPECT_EQ(Permissions("shared"), 0640u);
  // Null is accepted together with length 0 and leaves an empty file.
  ASSERT_EQ(PlatformAtomicReplaceFile(Path("shared"), nullptr, 0), PlatformFileResult::kOk);
  EXPECT_EQ(Contents("shared"), "");

  // Only "new" and "shared" are there.
  EXPECT_EQ(Entries().size(), 2u);  // no temporary file is left
  EXPECT_EQ(PlatformAtomicReplaceFile(Path("no/folder/x"), "x", 1), PlatformFileResult::kNotFound);
}

// Each row breaks another step of the replacement: the write, the write after 3 of 12 bytes, the
// flush and the rename. Whatever fails, the old file stays whole and the temporary one is removed.
TEST_F(PlatformFileTest, AtomicReplaceThatFailsLeavesTheOldFileWhole) {
  struct Case {
    const char* name;
    void (*arm)();
    PlatformFileResult expected;
  } const cases[] = {
      {"write", [] { PlatformFileFaults::FailWrite(1); }, PlatformFileResult::kDiskFull},
      {"disk full midway", [] { PlatformFileFaults::StopAfterBytes(3); }, PlatformFileResult::kDiskFull},
      {"flush", [] { PlatformFileFaults::FailFlush(1); }, PlatformFileResult::kOther},
      {"rename", [] { PlatformFileFaults::FailRename(1); }, PlatformFileResult::kOther},
  };
  Put("options", "old contents");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arm();
    EXPECT_EQ(PlatformAtomicReplaceFile(Path("options"), "new contents", 12), c.expected);
    // Clears what is still armed, such as the byte limit, so that the next row starts with its own
    // fault only.
    PlatformFileFaults::Clear();
    EXPECT_EQ(Contents("options"), "old contents");
    EXPECT_EQ(Entries(), std::vector<std::string>{"options"});
  }
  // With no fault armed the same call succeeds, so the failures above came from the faults.
  EXPECT_EQ(PlatformAtomicReplaceFile(Path("options"), "new contents", 12), PlatformFileResult::kOk);
  EXPECT_EQ(Contents("options"), "new contents");
}

TEST_F(PlatformFileTest, ArmedFaultsHitTheCountedOperation) {
  CPlatformFile file;
  ASSERT_EQ(CPlatformFile::Open(Path("f"), PlatformFileMode::kCreateExclusive, &file), PlatformFileResult::kOk);
  EXPECT_FALSE(PlatformFileFaults::IsArmed());

  // The number counts from the time of arming: the first write passes and the second fails.
  PlatformFileFaults::FailWrite(2);
  EXPECT_TRUE(PlatformFileFaults::IsArmed());
  EXPECT_EQ(file.Write("a", 1), PlatformFileResult::kOk);
  size_t done = 9;
  EXPECT_EQ(file.Write("b", 1, &done), PlatformFileResult::kDiskFull);
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(PlatformFileFaults::IsArmed());  // a one-off fault disarms itself
  EXPECT_EQ(file.Write("c", 1), PlatformFileResult::kOk);

  // With true the fault stays armed, so the next write fails as well, until Clear.
  PlatformFileFaults::FailWrite(1, true);
  EXPECT_EQ(file.Write("d", 1), PlatformFileResult::kDiskFull);
  EXPECT_EQ(file.Write("e", 1), PlatformFileResult::kDiskFull);
  PlatformFileFaults::Clear();

  // Five bytes may pass: "fgh" takes three, "ijkl" gets "ij" in and fails with a count of 2, and
  // then nothing fits any more.
  PlatformFileFaults::StopAfterBytes(5);
  EXPECT_EQ(file.Write("fgh", 3), PlatformFileResult::kOk);
  EXPECT_EQ(file.Write("ijkl", 4, &done), PlatformFileResult::kDiskFull);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(file.Write("m", 1, &done), PlatformFileResult::kDiskFull);
  EXPECT_EQ(done, 0u);
  PlatformFileFaults::Clear();

  // A failed flush is also a one-off: the second attempt succeeds.
  PlatformFileFaults::FailFlush(1);
  EXPECT_EQ(file.Flush(), PlatformFileResult::kOther);
  EXPECT_EQ(file.Flush(), PlatformFileResult::kOk);

  file.Close();
  // "b", "d" and "e" never reached the file, and "kl" and "m" were over the limit.
  EXPECT_EQ(Contents("f"), "acfghij");
}

// The mark tells that the file may hold changes not yet on disk. Writes, positioned writes and
// size changes set it, and so does a write that fails, as it may have changed part of the file.
// Only a flush that succeeds clears it while the file is open.
TEST_F(PlatformFileTest, UnflushedWritesLastUntilAFlushSucceeds) {
  CPlatformFile file;
  ASSERT_EQ(CPlatformFile::Open(Path("f"), PlatformFileMode::kCreateExclusive, &file), PlatformFileResult::kOk);
  EXPECT_FALSE(file.HasUnflushedWrites());
  const struct {
    const char* what;
    std::function<void(CPlatformFile&)> change;
  } changes[] = {
      {"write", [](CPlatformFile& f) { EXPECT_EQ(f.Write("ab", 2), PlatformFileResult::kOk); }},
      {"write at", [](CPlatformFile& f) { EXPECT_EQ(f.WriteAt(5, "c", 1), PlatformFileResult::kOk); }},
      {"size", [](CPlatformFile& f) { EXPECT_EQ(f.SetSize(2), PlatformFileResult::kOk); }},
      {"failed write",
       [](CPlatformFile& f) {
         PlatformFileFaults::FailWrite(1);
         EXPECT_EQ(f.Write("d", 1), PlatformFileResult::kDiskFull);
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.change(file);
    EXPECT_TRUE(file.HasUnflushedWrites());
    // The first flush of each round fails and the second works, so both outcomes are checked after
    // each kind of change.
    PlatformFileFaults::FailFlush(1);
    EXPECT_EQ(file.Flush(), PlatformFileResult::kOther);
    EXPECT_TRUE(file.HasUnflushedWrites()) << "a failed flush made nothing durable";
    EXPECT_EQ(file.Flush(), PlatformFileResult::kOk);
    EXPECT_FALSE(file.HasUnflushedWrites());
  }
  EXPECT_EQ(file.Write("e", 1), PlatformFileResult::kOk);
  // A move takes the mark along with the file. Close drops it without a flush, so a caller who
  // needs the data on disk must flush first.
  CPlatformFile moved(std::move(file));
  EXPECT_TRUE(moved.HasUnflushedWrites());
  moved.Close();
  EXPECT_FALSE(moved.HasUnflushedWrites());
}

// Counting notes the path of each flush tried while it is on, also one that fails. The flushes
// before it starts and after it ends are not in the list.
TEST_F(PlatformFileTest, CountedFlushesNameTheirFilesInOrderFailedOnesIncluded) {
  CPlatformFile first;
  CPlatformFile second;
  ASSERT_EQ(CPlatformFile::Open(Path("first"), PlatformFileMode::kCreateExclusive, &first), PlatformFileResult::kOk);
  ASSERT_EQ(CPlatformFile::Open(Path("second"), PlatformFileMode::kCreateExclusive, &second), PlatformFileResult::kOk);
  EXPECT_EQ(first.Flush(), PlatformFileResult::kOk);  // before counting
  PlatformFileFaults::CountFlushes(true);
  EXPECT_EQ(second.Flush(), PlatformFileResult::kOk);
  PlatformFileFaults::FailFlush(1);
  EXPECT_EQ(first.Flush(), PlatformFileResult::kOther);
  EXPECT_FALSE(PlatformFileFaults::IsArmed()) << "counting arms no fault";
  // Adds one entry, for the temporary file it writes next to the target before the rename.
  EXPECT_EQ(PlatformAtomicReplaceFile(Path("third"), "x", 1), PlatformFileResult::kOk);
  PlatformFileFaults::CountFlushes(false);
  EXPECT_EQ(second.Flush(), PlatformFileResult::kOk);  // after counting

  // The list can still be read after counting has stopped.
  const std::vector<std::string> counted = PlatformFileFaults::GetCountedFlushes();
  ASSERT_EQ(counted.size(), 3u);
  EXPECT_EQ(counted[0], Path("second"));
  EXPECT_EQ(counted[1], Path("first"));
  // rfind with start 0 finds the text only at the very beginning, so this tests the prefix. The
  // rest of the temporary name is not fixed here.
  EXPECT_EQ(counted[2].rfind(Path(".third."), 0), 0u) << counted[2] << ": the replacement's temporary file";
}

TEST_F(PlatformFileTest, ACrashPointEndsTheProcessBeforeItsOperationReachesTheFile) {
  const std::string path = Path("f");
  const std::string renamed = Path("g");
  // The operations are write "a", write "b", flush and rename. Point 2 stops the second write, so
  // "a" is in the file and one report came; point 4 stops the rename, so "ab" still has its old
  // name. Point 5 is never reached.
  const struct {
    uint32_t n;
    const char* contents;  // of the file the child leaves
    int32_t reports;       // operations that came through
  } cases[] = {{1, "", 0}, {2, "a", 1}, {3, "ab", 2}, {4, "ab", 3}, {5, "ab", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE("crash point " + std::to_string(c.n));
    (void)PlatformRemoveFile(path);
    (void)PlatformRemoveFile(renamed);
    CPlatformForkedChild child;
    // The crash point kills the process it is armed in, so the steps run in a child.
    ASSERT_TRUE(CPlatformForkedChild::Start(
        [&](CPlatformForkedChild::CReporter& reporter) {
          CPlatformFile file;
          if (CPlatformFile::Open(path, PlatformFileMode::kCreateExclusive, &file) != PlatformFileResult::kOk) {
            return 2;
          }
          // Armed after the open, so the count starts with the first write.
          PlatformFileFaults::KillAtOperation(c.n);
          const std::function<bool()> steps[] = {
              [&] { return file.Write("a", 1) == PlatformFileResult::kOk; },
              [&] { return file.Write("b", 1) == PlatformFileResult::kOk; },
              [&] { return file.Flush() == PlatformFileResult::kOk; },
              [&] { return PlatformRenameFile(path, renamed) == PlatformFileResult::kOk; }};
          for (const auto& step : steps) {
            // Reports after each step, so the number of lines is the number of operations that
            // finished.
            if (!step() || !reporter.WriteLine("done")) {
              return 3;
            }
          }
          return 0;
        },
        &child));
    int32_t reports = 0;
    std::string line;
    // Takes lines until no more come, so all reports are counted before the exit code is asked
    // for.
    while (child.ReadLine(0xFFFFFFFFu, &line)) {
      ++reports;
    }
    int32_t exitCode = -1;
    ASSERT_TRUE(child.WaitForExit(0xFFFFFFFFu, &exitCode));
    EXPECT_EQ(reports, c.reports);
    if (c.n <= 4) {
      EXPECT_EQ(exitCode, CPlatformForkedChild::kSignalExitBase + SIGKILL);
      // Data written before the kill can be read although no flush was reached: the kernel holds
      // it. This shows what a killed process leaves, not what a power loss would.
      EXPECT_EQ(Contents("f"), c.contents);
    } else {
      EXPECT_EQ(exitCode, 0) << "no fifth operation";
      EXPECT_EQ(Contents("g"), c.contents);
    }
  }
}

TEST_F(PlatformFileTest, RenameReplacesRemoveAndExists) {
  Put("from", "1");
  Put("to", "2");
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  EXPECT_TRUE(PlatformFileExists(Path("from")));
  // Only files count as existing here; a folder at the path gives false.
  EXPECT_FALSE(PlatformFileExists(Path("folder")));

  // A rename that fails must leave the target with its old contents.
  PlatformFileFaults::FailRename(1);
  EXPECT_EQ(PlatformRenameFile(Path("from"), Path("to")), PlatformFileResult::kOther);
  EXPECT_EQ(Contents("to"), "2");

  EXPECT_EQ(PlatformRenameFile(Path("from"), Path("to")), PlatformFileResult::kOk);
  EXPECT_FALSE(PlatformFileExists(Path("from")));
  // The target took the contents of "from", and its own "2" is gone.
  EXPECT_EQ(Contents("to"), "1");
  EXPECT_EQ(PlatformRenameFile(Path("from"), Path("to")), PlatformFileResult::kNotFound);

  EXPECT_EQ(PlatformRemoveFile(Path("to")), PlatformFileResult::kOk);
  EXPECT_EQ(PlatformRemoveFile(Path("to")), PlatformFileResult::kNotFound);
  // Folders are not removed by this call.
  EXPECT_EQ(PlatformRemoveFile(Path("folder")), PlatformFileResult::kAccessDenied);
}

TEST_F(PlatformFileTest, RenameNoReplaceKeepsAnExistingTarget) {
  Put("from", "1");
  Put("to", "2");
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  // A taken name gives kOther and leaves both files as they were; an existing folder at the target
  // is refused in the same way.
  EXPECT_EQ(PlatformRenameNoReplace(Path("from"), Path("to")), PlatformFileResult::kOther);
  EXPECT_EQ(Contents("to"), "2");
  EXPECT_EQ(Contents("from"), "1");
  EXPECT_EQ(PlatformRenameNoReplace(Path("from"), Path("folder")), PlatformFileResult::kOther);
  EXPECT_TRUE(PlatformFileExists(Path("from")));

  // The rename fault works for this call too, and once it is used up the same call succeeds.
  PlatformFileFaults::FailRename(1);
  EXPECT_EQ(PlatformRenameNoReplace(Path("from"), Path("new")), PlatformFileResult::kOther);
  EXPECT_EQ(PlatformRenameNoReplace(Path("from"), Path("new")), PlatformFileResult::kOk);
  EXPECT_EQ(Contents("new"), "1");
  EXPECT_FALSE(PlatformFileExists(Path("from")));
  // Folders move too, and a name differing only in case is another name.
  EXPECT_EQ(PlatformRenameNoReplace(Path("folder"), Path("Folder")), PlatformFileResult::kOk);
  struct stat info {};
  EXPECT_EQ(stat(Path("Folder").c_str(), &info), 0);
  // A missing source is told apart from a taken target: kNotFound, not kOther.
  EXPECT_EQ(PlatformRenameNoReplace(Path("missing"), Path("other")), PlatformFileResult::kNotFound);
}

TEST_F(PlatformFileTest, PositionedReadsAndWritesLeaveThePositionAndMeetArmedFaults) {
  CPlatformFile file;
  ASSERT_EQ(CPlatformFile::Open(Path("p"), PlatformFileMode::kCreateExclusive, &file), PlatformFileResult::kOk);
  ASSERT_EQ(file.Write("0123456789", 10), PlatformFileResult::kOk);
  // Leaves the position at 2, where the plain Read further down has to start in spite of the
  // positioned calls between.
  ASSERT_EQ(file.Seek(2, PlatformSeekOrigin::kBegin), PlatformFileResult::kOk);

  size_t done = 99;
  // Turns the file into "0123ab6789".
  ASSERT_EQ(file.WriteAt(4, "ab", 2, &done), PlatformFileResult::kOk);
  EXPECT_EQ(done, 2u);
  // Beyond the end the gap reads as zeros.
  ASSERT_EQ(file.WriteAt(12, "z", 1), PlatformFileResult::kOk);
  char buffer[16] = {};
  ASSERT_EQ(file.ReadAt(3, buffer, 4, &done), PlatformFileResult::kOk);
  // Four bytes from offset 3 take in both sides of the new "ab".
  EXPECT_EQ(std::string(buffer, done), "3ab6");
  // Short only at the end of the file.
  ASSERT_EQ(file.ReadAt(9, buffer, 10, &done), PlatformFileResult::kOk);
  // Offsets 9 to 12 are the last digit, the two gap bytes and the "z", so four of the ten bytes
  // asked for are there.
  EXPECT_EQ(std::string(buffer, done), std::string("9\0\0z", 4));
  // An offset beyond the end is no error; it reads nothing.
  ASSERT_EQ(file.ReadAt(20, buffer, 1, &done), PlatformFileResult::kOk);
  EXPECT_EQ(done, 0u);
  // The position stayed where the seek put it.
  ASSERT_EQ(file.Read(buffer, 1, &done), PlatformFileResult::kOk);
  EXPECT_EQ(buffer[0], '2');

  // A negative offset is refused, and the count is set to 0.
  EXPECT_EQ(file.ReadAt(-1, buffer, 1, &done), PlatformFileResult::kOther);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(file.WriteAt(-1, "x", 1, &done), PlatformFileResult::kOther);
  EXPECT_EQ(done, 0u);

  PlatformFileFaults::FailWrite(1);
  EXPECT_EQ(file.WriteAt(0, "x", 1, &done), PlatformFileResult::kDiskFull);
  EXPECT_EQ(done, 0u);
  // The limit holds for positioned writes as well: "xy" goes in over "01" and "z" does not.
  PlatformFileFaults::StopAfterBytes(2);
  EXPECT_EQ(file.WriteAt(0, "xyz", 3, &done), PlatformFileResult::kDiskFull);
  EXPECT_EQ(done, 2u);
  PlatformFileFaults::Clear();

  file.Close();
  EXPECT_EQ(file.ReadAt(0, buffer, 1, &done), PlatformFileResult::kOther);
  EXPECT_EQ(file.WriteAt(0, "x", 1), PlatformFileResult::kOther);
  // Ten digits with "xy" and "ab" written over them, two zeros and "z" make 13 bytes; the refused
  // writes left nothing.
  EXPECT_EQ(Contents("p"), std::string("xy23ab6789\0\0z", 13));
}

TEST_F(PlatformFileTest, CreatesAMissingFileForExclusiveUse) {
  CPlatformFile file;
  ASSERT_EQ(CPlatformFile::Open(Path("new"), PlatformFileMode::kCreateNew, &file), PlatformFileResult::kOk);
  ASSERT_EQ(file.Write("abc", 3), PlatformFileResult::kOk);
  CPlatformFile other;
  // The new file is locked from the start, so nobody can open it before its maker is done.
  EXPECT_EQ(CPlatformFile::Open(Path("new"), PlatformFileMode::kExclusiveReadWrite, &other),
            PlatformFileResult::kSharingViolation);
  file.Close();
  EXPECT_EQ(Contents("new"), "abc");
}

// Catches an existing file being emptied by a create that was meant only for new files.
TEST_F(PlatformFileTest, LeavesWhateverExistsAtThePathAsItIs) {
  Put("kept", "old contents");
  Put("held", "in use");
  CPlatformFile holder;
  ASSERT_EQ(CPlatformFile::Open(Path("held"), PlatformFileMode::kExclusiveReadWrite, &holder), PlatformFileResult::kOk);
  // The target does not exist, so a create that followed the link would make it.
  ASSERT_EQ(symlink(Path("missing").c_str(), Path("link").c_str()), 0);

  for (const char* name : {"kept", "held", "link"}) {
    SCOPED_TRACE(name);
    CPlatformFile file;
    // The mode does not ask who holds the file: an existing name gives kOther, whether it is free,
    // locked or a link.
    EXPECT_EQ(CPlatformFile::Open(Path(name), PlatformFileMode::kCreateNew, &file), PlatformFileResult::kOther);
    EXPECT_FALSE(file.IsOpen());
  }
  holder.Close();
  EXPECT_EQ(Contents("kept"), "old contents");
  EXPECT_EQ(Contents("held"), "in use");
  EXPECT_FALSE(PlatformFileExists(Path("missing")));

  CPlatformFile file;
  EXPECT_EQ(CPlatformFile::Open(Path("no/such/folder"), PlatformFileMode::kCreateNew, &file),
            PlatformFileResult::kNotFound);
}

// Catches a create that wrote through a link left at its path, or emptied a file that another link names.
TEST_F(PlatformFileTest, ACreateWithoutFollowingEmptiesOnlyAFileOfItsOwn) {
  // From here "stale" is a plain file with one name, "link" and "dangling" are symbolic links, and
  // "second" is another name of the file "elsewhere". Emptying it through that name would empty
  // "elsewhere" too.
  Put("stale", "left by a killed writer");
  Put("elsewhere", "not ours");
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(link(Path("elsewhere").c_str(), Path("second").c_str()), 0);
  const struct {
    const char* name;
    PlatformFileResult expected;
  } cases[] = {
      {"new", PlatformFileResult::kOk},
      {"stale", PlatformFileResult::kOk},
      {"link", PlatformFileResult::kAccessDenied},
      {"dangling", PlatformFileResult::kAccessDenied},
      {"second", PlatformFileResult::kAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPlatformFile file;
    EXPECT_EQ(CPlatformFile::Open(Path(c.name), PlatformFileMode::kCreateNoFollow, &file), c.expected);
    // A refused file must also leave the object closed.
    EXPECT_EQ(file.IsOpen(), c.expected == PlatformFileResult::kOk);
    if (file.IsOpen()) {
      uint64_t size = 1;
      EXPECT_EQ(file.GetSize(&size), PlatformFileResult::kOk);
      // The old contents of "stale" are gone, and "new" starts empty.
      EXPECT_EQ(size, 0u);
      CPlatformFile other;
      // This mode locks the file like the other creates, so a second create is turned away while
      // the first is open.
      EXPECT_EQ(CPlatformFile::Open(Path(c.name), PlatformFileMode::kCreateNoFollow, &other),
                PlatformFileResult::kSharingViolation);
    }
  }
  // Neither the symbolic nor the hard link led to this file being emptied.
  EXPECT_EQ(Contents("elsewhere"), "not ours");
  EXPECT_FALSE(PlatformFileExists(Path("missing")));
}

}  // namespace
