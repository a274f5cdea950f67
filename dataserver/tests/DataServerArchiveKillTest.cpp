// A backup's archive writer killed while it writes: the output folder never
// holds an archive under its final name that is not whole, and the next
// write of the same database is whole and restores.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dataserver/DataServerArchiveManager.h"
#include "platform/ForkedChild.h"
#include "support/TemporaryFolder.h"

namespace {

// Limit for each single wait on a reported line, 60 seconds, not for a whole round.
constexpr uint32_t kPatienceMs = 60000;
// The files must fill at least 10 blocks, as the last round waits for the report of block 10.
constexpr int kFiles = 12;

// Length and pattern both depend on i, so exchanged files would show: file 0 has 3000 bytes
// starting 0, 3, 6, file 1 has 3097 starting 0, 4, 8.
std::vector<uint8_t> ContentsOf(int i) {
  std::vector<uint8_t> bytes(3000 + 97 * static_cast<size_t>(i));
  for (size_t j = 0; j < bytes.size(); ++j) {
    bytes[j] = static_cast<uint8_t>((j * (i + 3)) % 253);
  }
  return bytes;
}

class ArchiveKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_TRUE(m_folder.WriteFile("database/FileData/Version_" + std::to_string(i) + ".dat", ContentsOf(i)));
    }
  }

  CDataServerArchiveManager& Configure(CDataServerArchiveManager& archives) const {
    archives.SetDatabaseFolder(CCoreString(m_folder.PathOf("database").c_str()));
    archives.SetOutputFolder(CCoreString(m_folder.PathOf("out").c_str()));
    archives.SetBaseFileName("backup.qva");
    // Without a time stamp the archive keeps the fixed name that the checks look for.
    archives.SetTimeStampFlag(false);
    return archives;
  }

  // The writer, stopped for good once it reported block k.
  void WriteAndKillAfter(int64_t k) {
    CPlatformForkedChild child;
    ASSERT_TRUE(CPlatformForkedChild::Start(
        [this, k](CPlatformForkedChild::CReporter& reporter) {
          CDataServerArchiveManager archives;
          Configure(archives).SetBlockWrittenCallback([&reporter, k](int64_t blocks) {
            reporter.WriteLine(std::to_string(blocks));
            if (blocks == k) {
              // Waits for the parent's SIGKILL.
              for (;;) {
                // pause returns after a handled signal, so the loop keeps the writer from going on
                // to another block.
                pause();
              }
            }
          });
          return archives.WriteArchive() ? 0 : 1;
        },
        &child));
    std::string line;
    for (int64_t reported = 1; reported <= k; ++reported) {
      // Reading the reports one by one up to k means the kill comes after block k was reported and
      // before a later one.
      ASSERT_TRUE(child.ReadLine(kPatienceMs, &line)) << "the writer stopped after " << reported - 1;
      ASSERT_EQ(line, std::to_string(reported));
    }
    ASSERT_TRUE(child.Kill());
  }

  CTemporaryFolder m_folder{"archive-kill"};
};

TEST_F(ArchiveKillTest, AKilledWriteLeavesNoArchiveAndTheNextOneIsWhole) {
  for (int64_t k = 1; k <= 10; ++k) {
    SCOPED_TRACE(testing::Message() << "killed after block " << k);
    // An ASSERT inside the helper ends only the helper; this ends the test as well.
    ASSERT_NO_FATAL_FAILURE(WriteAndKillAfter(k));
    EXPECT_FALSE(m_folder.FileExists("out/backup.qva"));
    EXPECT_FALSE(CDataServerArchiveManager::IsArchive(CCoreString(m_folder.PathOf("out/backup.qva").c_str())));
  }
  CDataServerArchiveManager archives;
  // Writes into the same output folder the killed rounds used, so whatever they left must not get
  // in the way.
  ASSERT_TRUE(Configure(archives).WriteArchive());
  EXPECT_FALSE(m_folder.FileExists("out/backup.qva.tmp"));
  CDataServerArchiveManager restore;
  // Restores into a separate folder, so the originals cannot stand in for a file that was not
  // restored.
  restore.SetDatabaseFolder(CCoreString(m_folder.PathOf("restored").c_str()));
  restore.SetArchivePathToRead(CCoreString(m_folder.PathOf("out/backup.qva").c_str()));
  ASSERT_TRUE(restore.RestoreArchive());
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m_folder.ReadFile("restored/FileData/Version_" + std::to_string(i) + ".dat"), ContentsOf(i));
  }
}

}  // namespace
