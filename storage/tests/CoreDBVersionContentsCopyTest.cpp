// Copying a version's contents from one project's version data file to
// another's: the record follows the copy and the size totals grow only once
// the record is rewritten; a failed step leaves the version readable where
// it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ProjectFileRecordTestSupport.h"
#include "foundation/EntityId.h"
#include "support/FileFaultInjection.h"

namespace {

constexpr uint32_t kOriginalSize = 5000;

class VersionContentsCopyTest : public ProjectFileRecordTest {
 protected:
  // Two projects with version data files of their own; one version in the
  // first, its contents stored in the first's file.
  void Prepare() {
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    m_source = VersionDataFileOf(NewProject(kNoneId, "Source"));
    m_target = VersionDataFileOf(NewProject(kNoneId, "Target"));
    const int64_t file = NewFile(FindProject("Source"), "a.bin");
    const int32_t entry = Files().GetVersionController().AppendContents(m_source, m_contents.data(),
                                                                        static_cast<int32_t>(m_contents.size()));
    ASSERT_GE(entry, 0);
    CCoreDBFileVersionRecord record;
    record.contentEntryIndex = entry;
    record.originalSize = kOriginalSize;
    record.storedSize = static_cast<uint32_t>(m_contents.size());
    m_version = AddVersion(file, kRecordTestNow, record);
    ASSERT_NE(m_version, kNoneId);
    m_before = Version(m_version);
    m_firstTotal = m_database.GetFirstSizeTotal();
    m_secondTotal = m_database.GetSecondSizeTotal();
  }

  int32_t VersionDataFileOf(int64_t projectId) {
    CCoreDBProjectRecord record = Project(projectId);
    EXPECT_TRUE(Files().AssignVersionDataFile(&record, projectId));
    return record.versionDataFileNumber;
  }

  int64_t FindProject(const char* name) { return Files().FindRootProjectByName(name); }

  // The contents the version's record points at in fileNumber.
  std::string ReadBack(int32_t fileNumber) {
    const CCoreDBFileVersionRecord record = Version(m_version);
    std::string bytes(record.storedSize, '\0');
    int32_t length = static_cast<int32_t>(bytes.size());
    if (!Files().ReadVersionContents(fileNumber, record.contentEntryIndex, bytes.data(), &length)) {
      return "(unreadable)";
    }
    bytes.resize(static_cast<size_t>(length));
    return bytes;
  }

  // After reopening: copied, the version reads back through the target and
  // the totals grew by its sizes; not copied, record and totals as before.
  void CheckOutcome(bool copied) {
    ASSERT_TRUE(m_database.ReopenDatabase());
    if (copied) {
      EXPECT_EQ(ReadBack(m_target), m_contents);
      EXPECT_EQ(m_database.GetFirstSizeTotal(), m_firstTotal + kOriginalSize);
      EXPECT_EQ(m_database.GetSecondSizeTotal(), m_secondTotal + m_contents.size());
    } else {
      EXPECT_EQ(Version(m_version).contentEntryIndex, m_before.contentEntryIndex);
      EXPECT_EQ(ReadBack(m_source), m_contents);
      EXPECT_EQ(m_database.GetFirstSizeTotal(), m_firstTotal);
      EXPECT_EQ(m_database.GetSecondSizeTotal(), m_secondTotal);
    }
  }

  const std::string m_contents = std::string(3000, 'q') + "the end of the stored contents";
  int32_t m_source = -1;
  int32_t m_target = -1;
  int64_t m_version = kNoneId;
  CCoreDBFileVersionRecord m_before;
  uint64_t m_firstTotal = 0;
  uint64_t m_secondTotal = 0;
};

TEST_F(VersionContentsCopyTest, ACopyPointsTheRecordAtTheTargetAndAddsToTheTotals) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_TRUE(Files().CopyVersionContentsToFile(m_version, m_source, m_target));
  CheckOutcome(true);
}

TEST_F(VersionContentsCopyTest, AFailedAppendLeavesRecordAndTotalsUnchanged) {
  // Regression: the record took the append's -1 as its entry index and the
  // copy reported the rewrite's success.
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const int32_t unknownFile = m_target + 1000;
  EXPECT_FALSE(Files().CopyVersionContentsToFile(m_version, m_source, unknownFile));
  CheckOutcome(false);
}

TEST_F(VersionContentsCopyTest, UnreadableSourcesCopyNothing) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  EXPECT_FALSE(Files().CopyVersionContentsToFile(m_version, m_target, m_source)) << "contents not in that file";
  EXPECT_FALSE(Files().CopyVersionContentsToFile(kNoneId, m_source, m_target));
  EXPECT_FALSE(Files().CopyVersionContentsToFile(987654, m_source, m_target));
  CheckOutcome(false);
}

TEST_F(VersionContentsCopyTest, EveryFailedWriteLeavesTheVersionReadableAndTheTotalsRight) {
  for (const FileFaultPersistence persistence : {FileFaultPersistence::kOnce, FileFaultPersistence::kFromThenOn}) {
    bool copied = false;
    const FileFaultLoopResult result = RunFileFaultLoop(
        FileFaultKind::kWrite, persistence, [&] { ASSERT_NO_FATAL_FAILURE(Prepare()); },
        [&] { copied = Files().CopyVersionContentsToFile(m_version, m_source, m_target); },
        [&](const FileFaultRun& run) {
          SCOPED_TRACE(run.Describe());
          EXPECT_EQ(copied, !run.hit);
          CheckOutcome(copied);
        });
    EXPECT_TRUE(result.finished);
    EXPECT_GE(result.faultedRuns, 2u) << "the append and the rewrite each write";
  }
}

}  // namespace
