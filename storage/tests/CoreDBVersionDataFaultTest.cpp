// Disk failures during the operations that write a version data file: after
// every failed write, flush or rename, the file must still open and give back
// every version that was readable before, and take further appends.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VersionDataTestSupport.h"
#include "storage/CoreDBVersionDataFile.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

const std::string kFileName = "FileData/Version_000000001.dat";

// One case of the fault tests: run gets a file object that has not been opened yet, on a path
// where the versions in before are already stored.
struct Operation {
  const char* name;
  // Versions in the file before the operation.
  std::vector<TestVersionContents> before;
  std::function<void(CCoreDBVersionDataFile&)> run;
};

// Ids run from 0 to count - 1, and a removed version keeps its contents but is marked:
// Numbered(10, {2}) gives ids 0 to 9 with 2 removed.
std::vector<TestVersionContents> Numbered(int32_t count, const std::set<int32_t>& removed) {
  std::vector<TestVersionContents> versions;
  for (int32_t n = 0; n < count; ++n) {
    versions.push_back({n, VersionContents(n), removed.count(n) != 0});
  }
  return versions;
}

// The contents are 27 bytes long, a figure the byte-by-byte test below counts on. The result is
// dropped because the append may well fail under a fault; the check looks at the file instead.
void AppendOne(CCoreDBVersionDataFile& file) {
  const std::string contents = "contents of the new version";
  (void)file.AppendEntry(contents.data(), static_cast<int32_t>(contents.size()), -1);
}

// The plain append has to stay first, since the byte-by-byte test takes it by its index 0.
std::vector<Operation> Operations() {
  return {
      {"append", Numbered(10, {2}), AppendOne},
      {"append that grows the table", Numbered(250, {1, 5, 249}), AppendOne},
      {"regenerate", Numbered(260, {0, 7, 255}), [](CCoreDBVersionDataFile& file) { (void)file.Regenerate(); }},
  };
}

class VersionDataFaultTest : public ::testing::Test {
 protected:
  // Each call makes a new object on the same path, so a check sees what reached the disk and
  // nothing an earlier object held in memory.
  std::unique_ptr<CCoreDBVersionDataFile> NewFile() {
    auto file = std::make_unique<CCoreDBVersionDataFile>(&m_database);
    file->SetPathOverride(CCoreString(m_folder.PathOf(kFileName).c_str()));
    return file;
  }

  void Prepare(const Operation& operation) {
    m_folder.Empty();
    ASSERT_TRUE(m_folder.WriteFile(kFileName, BuildVersionDataFile(operation.before)));
  }

  // The file object lives until the end of this statement, so it is gone before the check opens
  // the file again.
  void Run(const Operation& operation) { operation.run(*NewFile()); }

  // Reopened, the file holds every live version of before; removed ones stay
  // unreadable, no rewrite is left behind, and an append still works under
  // an id never given before.
  void CheckIntact(const Operation& operation) {
    std::unique_ptr<CCoreDBVersionDataFile> file = NewFile();
    ASSERT_TRUE(file->EnsureOpen());
    int32_t largest = -1;
    for (const TestVersionContents& version : operation.before) {
      SCOPED_TRACE(version.id);
      std::string buffer(100, '\0');
      int32_t length = 100;
      const bool read = file->ReadEntry(buffer.data(), &length, version.id);
      EXPECT_EQ(read, !version.removed);
      if (read) {
        EXPECT_EQ(buffer.substr(0, static_cast<size_t>(length)), version.contents);
      }
      // Removed ids count too. In the case with 250 versions, 249 is the largest and is removed,
      // so the append in this check must get at least 250.
      largest = std::max(largest, version.id);
    }
    EXPECT_FALSE(m_folder.FileExists("FileData/Version_000000001.temporary"));
    EXPECT_FALSE(m_folder.FileExists("FileData/Version_000000001.regen"));
    const std::string more = "after the fault";
    const int32_t id = file->AppendEntry(more.data(), static_cast<int32_t>(more.size()), -1);
    EXPECT_GT(id, largest);
  }

  CTemporaryFolder m_folder{"versiondata-faults"};
  CTestVersionDatabase m_database{m_folder.GetPath()};
};

TEST_F(VersionDataFaultTest, EveryFailedWriteFlushOrRenameKeepsWhatWasReadable) {
  const FileFaultKind kinds[] = {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename};
  const FileFaultPersistence persistences[] = {FileFaultPersistence::kOnce, FileFaultPersistence::kFromThenOn};
  for (const Operation& operation : Operations()) {
    for (const FileFaultKind kind : kinds) {
      for (const FileFaultPersistence persistence : persistences) {
        SCOPED_TRACE(operation.name);
        SCOPED_TRACE(FileFaultKindName(kind));
        const FileFaultLoopResult result = RunFileFaultLoop(
            kind, persistence, [&] { Prepare(operation); }, [&] { Run(operation); },
            [&](const FileFaultRun& run) {
              SCOPED_TRACE(run.Describe());
              CheckIntact(operation);
            });
        EXPECT_TRUE(result.finished);
      }
    }
  }
}

TEST_F(VersionDataFaultTest, AnAppendCutShortAtAnyByteKeepsWhatWasReadable) {
  // The append is counted as 4 + 27 + 12 + 24 = 67 bytes, and the loop is given 68, one more than
  // that. Changing the contents in AppendOne means changing the 27 as well.
  const Operation operation = Operations()[0];
  // The record, the header's counts and the entry.
  const uint64_t bytesOfAnAppend = 4 + 27 + 12 + 24;
  RunByteBudgetLoop(
      bytesOfAnAppend + 1, [&] { Prepare(operation); }, [&] { Run(operation); },
      [&](uint64_t n) {
        SCOPED_TRACE(n);
        CheckIntact(operation);
      });
}

}  // namespace
