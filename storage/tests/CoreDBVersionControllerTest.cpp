/*
 * Drives a version controller over a temporary folder and a test database and checks how it
 * numbers, files, opens, reads, regenerates and deletes version data files. A number has to be
 * filed first, by CreateEntry or by attaching an entry, before contents can be appended or read
 * under it, and its file appears on disk with the first append. The fixture installs a manual
 * clock, so a test decides by advancing it which file was used least recently and closes when too
 * many are open.
 */
#include "storage/CoreDBVersionController.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VersionDataTestSupport.h"
#include "platform/Clock.h"
#include "platform/ResourceLimits.h"
#include "support/TemporaryFolder.h"

namespace {

class VersionControllerTest : public ::testing::Test {
 protected:
  VersionControllerTest() { PlatformSetClock(&m_clock); }
  // The entries go while the database, the folder and the manual clock are still there. The clock
  // is a member, so the platform must let go of it before the members are destroyed.
  ~VersionControllerTest() override {
    m_controller.DeleteAllEntries();
    PlatformSetClock(nullptr);
  }

  static std::string NameOf(int32_t number) {
    char name[64];
    snprintf(name, sizeof(name), "FileData/Version_%09d.dat", number);
    return name;
  }

  // Files an entry for number as the database open does.
  void Attach(int32_t number) {
    ASSERT_TRUE(m_controller.AttachEntry(std::make_unique<CCoreDBVersionControllerEntry>(number)));
  }

  // The length goes in as the buffer's capacity and comes back as the size of the contents, so
  // contents read here must fit in 256 bytes. A failed read gives nullopt, which keeps it apart
  // from empty contents.
  std::optional<std::string> Read(int32_t number, int32_t id) {
    std::string buffer(256, '\0');
    int32_t length = 256;
    if (!m_controller.ReadContents(number, id, buffer.data(), &length)) {
      return std::nullopt;
    }
    return buffer.substr(0, static_cast<size_t>(length));
  }

  int32_t Append(int32_t number, const std::string& contents) {
    return m_controller.AppendContents(number, contents.data(), static_cast<int32_t>(contents.size()));
  }

  [[nodiscard]] bool IsOpen(int32_t number) const {
    const CCoreDBVersionControllerEntry* entry = m_controller.FindEntry(number);
    return entry != nullptr && entry->GetFile().IsOpen();
  }

  // Declaration order matters: the database is built from the folder's path and the controller
  // from the database's address, and destruction runs the other way round.
  CPlatformManualClock m_clock;
  CTemporaryFolder m_folder{"versioncontroller"};
  CTestVersionDatabase m_database{m_folder.GetPath()};
  CCoreDBVersionController m_controller{&m_database};
};

TEST_F(VersionControllerTest, FileNamesHaveNineDigitNumbersBelowFileData) {
  CCoreString path;
  ASSERT_TRUE(m_controller.GetVersionDataFileName(1, &path));
  EXPECT_EQ(std::string(path.GetBuffer()), m_folder.PathOf("FileData/Version_000000001.dat"));
  ASSERT_TRUE(m_controller.GetVersionDataFileName(123456789, &path));
  EXPECT_EQ(std::string(path.GetBuffer()), m_folder.PathOf("FileData/Version_123456789.dat"));
  EXPECT_FALSE(m_controller.GetVersionDataFileName(-1, &path));
  EXPECT_TRUE(path.IsEmpty());

  CCoreDBVersionController detached;
  EXPECT_FALSE(detached.GetVersionDataFileName(1, &path));
  EXPECT_EQ(detached.FindFreeFileNumber(), 0);
  EXPECT_EQ(detached.CreateEntry(), -1);
}

TEST_F(VersionControllerTest, FreeNumbersSkipFilesOnDiskAndFiledNumbers) {
  // The search starts at 1. Files 1 and 2 exist on disk, the empty one counting as much as the
  // other, and 3 is filed without a file, so 4 is the first free number. Finding it leaves the
  // next number at 4; creating the entry takes it and moves on to 5.
  m_controller.SetNextFileNumber(1);
  ASSERT_TRUE(m_folder.WriteFile(NameOf(1), {1, 2, 3}));
  ASSERT_TRUE(m_folder.WriteFile(NameOf(2), {}));
  // Filed, but its file is created only by its first append.
  Attach(3);
  EXPECT_EQ(m_controller.FindFreeFileNumber(), 4);
  EXPECT_EQ(m_controller.GetNextFileNumber(), 4);

  EXPECT_EQ(m_controller.CreateEntry(), 4);
  EXPECT_EQ(m_controller.GetNextFileNumber(), 5);
  EXPECT_EQ(m_database.Filed(), std::vector<int32_t>{4});
  const CCoreDBVersionControllerEntry* entry = m_controller.FindEntry(4);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetEntityId(), 100);
  EXPECT_FALSE(m_controller.FileExists(4));
  // The file that was there is never touched.
  EXPECT_EQ(m_folder.ReadFile(NameOf(1)), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(VersionControllerTest, TheFirstAppendCreatesTheFileAndContentsReadBack) {
  const int32_t number = m_controller.CreateEntry();
  ASSERT_EQ(number, 0);
  EXPECT_EQ(Append(number, "first version"), 0);
  EXPECT_EQ(Append(number, "second version"), 1);
  EXPECT_TRUE(m_controller.FileExists(number));
  EXPECT_EQ(Read(number, 1), "second version");
  // Removal and regeneration leave the other ids alone: the second version is still 1 after entry
  // 0 is gone.
  EXPECT_TRUE(m_controller.RemoveContents(number, 0));
  EXPECT_EQ(Read(number, 0), std::nullopt);
  EXPECT_TRUE(m_controller.RegenerateFile(number));
  EXPECT_EQ(Read(number, 1), "second version");

  // Numbers that are not filed fail.
  EXPECT_EQ(Append(7, "x"), -1);
  EXPECT_EQ(Read(7, 0), std::nullopt);
  EXPECT_FALSE(m_controller.RemoveContents(7, 0));
  EXPECT_FALSE(m_controller.RegenerateFile(7));
  EXPECT_EQ(Append(number, ""), -1);
}

TEST_F(VersionControllerTest, TheContentsLengthIsThatOnDiskOfALiveEntryOnly) {
  const int32_t number = m_controller.CreateEntry();
  ASSERT_EQ(Append(number, "first version"), 0);
  ASSERT_EQ(Append(number, "the second"), 1);
  ASSERT_TRUE(m_controller.RemoveContents(number, 0));
  // The second contents are 10 bytes long. The removed entry gives -1 rather than its former 13,
  // as do ids the file lacks and a number that was never filed.
  const struct {
    const char* name;
    int32_t number;
    int32_t id;
    int32_t length;
  } cases[] = {
      {"a live entry", number, 1, 10},
      {"a removed entry", number, 0, -1},
      {"an entry the file lacks", number, 2, -1},
      {"a negative id", number, -1, -1},
      {"a number that is not filed", number + 1, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m_controller.GetContentsLength(c.number, c.id), c.length);
  }
}

// Windows small enough that every read loads one and neighbours share it.
TEST_F(VersionControllerTest, ReadsThroughWindowsSeeEveryWriteRemovalAndReopen) {
  m_controller.SetReadWindows(64, 2);
  const int32_t number = m_controller.CreateEntry();
  ASSERT_EQ(Append(number, "first"), 0);
  ASSERT_EQ(Append(number, "second"), 1);
  EXPECT_EQ(Read(number, 0), "first");
  EXPECT_EQ(Read(number, 1), "second");
  // An append after the window was loaded.
  ASSERT_EQ(Append(number, "third"), 2);
  EXPECT_EQ(Read(number, 2), "third");
  EXPECT_EQ(Read(number, 0), "first");

  // Regenerating moves the remaining records to other offsets.
  ASSERT_TRUE(m_controller.RemoveContents(number, 0));
  EXPECT_EQ(Read(number, 0), std::nullopt);
  ASSERT_TRUE(m_controller.RegenerateFile(number));
  EXPECT_EQ(Read(number, 1), "second");
  EXPECT_EQ(Read(number, 2), "third");

  // The file reopened after the entries were loaded again.
  m_controller.DeleteAllEntries();
  Attach(number);
  EXPECT_EQ(Read(number, 2), "third");
  ASSERT_EQ(Append(number, "fourth"), 3);
  EXPECT_EQ(Read(number, 3), "fourth");

  // More files read in turn than keep windows.
  const auto files = static_cast<int32_t>(CCoreDBVersionController::kWindowedFiles) + 3;
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < files; ++i) {
    numbers.push_back(m_controller.CreateEntry());
    ASSERT_EQ(Append(numbers.back(), "file " + std::to_string(i)), 0);
  }
  // There are three files more than keep windows, and the second round comes back to files whose
  // windows had to be given up in the meantime.
  for (int round = 0; round < 2; ++round) {
    for (int32_t i = 0; i < files; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Read(numbers[static_cast<size_t>(i)], 0), "file " + std::to_string(i));
    }
  }
  ASSERT_TRUE(m_controller.DeleteEntry(numbers.front()));
  EXPECT_EQ(Read(numbers.front(), 0), std::nullopt);
  EXPECT_EQ(Read(numbers.back(), 0), "file " + std::to_string(files - 1));

  m_controller.SetReadWindows(0, 0);
  EXPECT_EQ(Read(number, 1), "second");
}

TEST_F(VersionControllerTest, FilingFailuresAndDuplicateEntriesLeaveNothingBehind) {
  m_database.RefuseFiling(true);
  // When the database refuses the record, the entry must not stay in the controller either, or
  // number 0 would look filed.
  EXPECT_EQ(m_controller.CreateEntry(), -1);
  EXPECT_EQ(m_controller.FindEntry(0), nullptr);

  Attach(5);
  EXPECT_FALSE(m_controller.AttachEntry(std::make_unique<CCoreDBVersionControllerEntry>(5)));
  EXPECT_FALSE(m_controller.AttachEntry(std::make_unique<CCoreDBVersionControllerEntry>(-1)));
  EXPECT_FALSE(m_controller.AttachEntry(nullptr));
}

TEST_F(VersionControllerTest, DeletingAnEntryRemovesItsFileAndMarksItsRecord) {
  const int32_t number = m_controller.CreateEntry();
  ASSERT_EQ(Append(number, "contents"), 0);
  ASSERT_TRUE(IsOpen(number));
  EXPECT_TRUE(m_controller.DeleteEntry(number));
  EXPECT_FALSE(m_folder.FileExists(NameOf(number)));
  EXPECT_EQ(m_database.DeletedEntityIds(), std::vector<int64_t>{100});
  EXPECT_EQ(m_controller.GetOpenFileCount(), 0);
  EXPECT_FALSE(m_controller.DeleteEntry(number));
}

TEST_F(VersionControllerTest, RegeneratingAFileOfRemovedEntriesRemovesIt) {
  const int32_t number = m_controller.CreateEntry();
  ASSERT_EQ(Append(number, "only"), 0);
  ASSERT_TRUE(m_controller.RemoveContents(number, 0));
  // With no live entry left there is nothing to rewrite: the file is deleted, and that counts as
  // success.
  EXPECT_TRUE(m_controller.RegenerateFile(number));
  EXPECT_FALSE(m_controller.FileExists(number));
  EXPECT_EQ(m_controller.GetOpenFileCount(), 0);
}

TEST_F(VersionControllerTest, RegeneratingAFileWithNothingRemovedLeavesItOpenAndAsItWas) {
  const int32_t number = m_controller.CreateEntry();
  ASSERT_EQ(Append(number, "kept"), 0);
  m_controller.DeleteAllEntries();
  Attach(number);
  const std::vector<uint8_t> before = m_folder.ReadFile(NameOf(number));
  ASSERT_FALSE(IsOpen(number));
  // False here means that nothing was rewritten, not that the file is damaged: it is opened for
  // the call and its bytes stay the same.
  EXPECT_FALSE(m_controller.RegenerateFile(number));
  EXPECT_TRUE(IsOpen(number));
  EXPECT_EQ(m_controller.GetOpenFileCount(), 1);
  EXPECT_EQ(m_folder.ReadFile(NameOf(number)), before);
  EXPECT_EQ(Read(number, 0), "kept");
}

TEST_F(VersionControllerTest, OpeningTheSevenHundredFiftyFirstFileClosesTheLeastRecentlyUsed) {
  constexpr int32_t kFiles = CCoreDBVersionController::kMaxOpenFiles + 1;
  uint64_t limit = 0;
  ASSERT_TRUE(PlatformRaiseOpenFileLimit(kFiles + 256, &limit)) << "open-file limit " << limit;
  for (int32_t number = 0; number < kFiles; ++number) {
    ASSERT_TRUE(m_folder.WriteFile(NameOf(number), BuildVersionDataFile({{0, "file " + std::to_string(number)}})));
    Attach(number);
  }
  // Advancing the clock before each read gives every file its own time of use. Counted from the
  // start, file 0 is read at 1 ms and file 749 at 750 ms, which reaches the limit without closing
  // a file.
  for (int32_t number = 0; number < kFiles - 1; ++number) {
    m_clock.AdvanceMs(1);
    ASSERT_EQ(Read(number, 0), "file " + std::to_string(number));
  }
  EXPECT_EQ(m_controller.GetOpenFileCount(), 750);
  // File 0 was opened first but is now the most recently used.
  m_clock.AdvanceMs(1);
  ASSERT_EQ(Read(0, 0), "file 0");

  m_clock.AdvanceMs(1);
  // This would be the 751st open file. File 0 was read again at 751 ms, so file 1, last used at 2
  // ms, is the oldest and closes.
  EXPECT_EQ(Read(kFiles - 1, 0), "file 750");
  EXPECT_EQ(m_controller.GetOpenFileCount(), 750);
  EXPECT_TRUE(IsOpen(kFiles - 1));
  EXPECT_TRUE(IsOpen(0));
  EXPECT_FALSE(IsOpen(1));
  EXPECT_TRUE(IsOpen(2));

  // A closed file opens again on its next use, at the cost of the next oldest.
  m_clock.AdvanceMs(1);
  EXPECT_EQ(Read(1, 0), "file 1");
  EXPECT_FALSE(IsOpen(2));
  EXPECT_EQ(m_controller.GetOpenFileCount(), 750);
}

TEST_F(VersionControllerTest, AmongEquallyOldFilesTheFirstOpenedCloses) {
  // The clock is not advanced in this test, so all three files carry the same time of use and the
  // order of opening decides: file 0 goes first.
  for (int32_t number = 0; number < 3; ++number) {
    ASSERT_TRUE(m_folder.WriteFile(NameOf(number), BuildVersionDataFile({{0, "x"}})));
    Attach(number);
    ASSERT_EQ(Read(number, 0), "x");
  }
  EXPECT_TRUE(m_controller.CloseLeastRecentlyUsed());
  EXPECT_FALSE(IsOpen(0));
  EXPECT_TRUE(IsOpen(1));
  EXPECT_EQ(m_controller.GetOpenFileCount(), 2);
  m_controller.DeleteAllEntries();
  EXPECT_EQ(m_controller.GetOpenFileCount(), 0);
  EXPECT_FALSE(m_controller.CloseLeastRecentlyUsed());
}

}  // namespace
