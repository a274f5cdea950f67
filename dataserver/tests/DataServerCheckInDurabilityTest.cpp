/*
 * Sends check-ins to a server in the test's own process and then compares what it answered with
 * what its database holds. Two tests disturb or count the flushes to disk, stop the server and
 * open its database directly through ReadmeVersionsAfterStop, which returns the stored bytes in
 * version order. The last test keeps the server running and follows its file and version counts
 * through an add, a check-in, a rename and a delete.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EntityTransactionFixture.h"
#include "foundation/CoreList.h"
#include "foundation/CoreLock.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/FileFaultInjection.h"
#include "transport/TransactionTypes.h"

namespace {

using Fixture = CStandardFixtureDatabase;

constexpr size_t kReadme = 0;
// Flushed once by every durable flush, after what it refers to.
constexpr const char* kRepositoryFile = "HierarchyData.dat";

class CheckInDurabilityTest : public EntityTransactionTest {
 protected:
  // With the server in this process, the fault scope and the flush counter of a test reach the
  // server's own file calls.
  CheckInDurabilityTest() : EntityTransactionTest(EEntityTestServer::kInProcess) {}

  int64_t Alpha() const { return Project(Fixture::kAlpha); }

  // The versions of readme.txt in the stopped server's database, each with
  // its stored bytes.
  std::vector<Bytes> ReadmeVersionsAfterStop() {
    // The server must be down before its database is opened here. Stopping it a second time, as
    // the flush failure test does, is fine.
    m_server.Stop();
    CCoreDBDataManager database;
    std::string problem;
    std::vector<Bytes> contents;
    EXPECT_TRUE(m_server.OpenStoppedDatabase(&database, &problem)) << problem;
    CCoreList ids;
    if (!database.IsOpen() || !database.ListFileVersionIds(File(kReadme), ids)) {
      return contents;
    }
    for (void* payload = ids.IterFirst(); payload != nullptr; payload = ids.IterNext()) {
      CCoreDBFileVersionRecord record;
      CCoreString comment;
      Bytes bytes;
      // A version that cannot be read still adds an empty entry below, so version n stays at index
      // n - 1.
      if (database.GetFileVersionAndComment(*static_cast<const int64_t*>(payload), &record, &comment) &&
          record.storedSize > 0) {
        bytes.resize(record.storedSize);
        int32_t length = static_cast<int32_t>(record.storedSize);
        // The project record tells which data file holds the contents, and the version record
        // gives the entry within it.
        CCoreDBProjectRecord project;
        EXPECT_TRUE(database.GetProject(Alpha(), &project));
        if (!database.ReadVersionContents(project.versionDataFileNumber, record.contentEntryIndex, bytes.data(),
                                          &length)) {
          bytes.clear();
        }
      }
      contents.push_back(bytes);
    }
    ids.IterEnd();
    EXPECT_TRUE(database.CloseDatabase());
    return contents;
  }
};

TEST_F(CheckInDurabilityTest, ACheckInWhoseFlushFailsIsAnsweredAsRefusedAndIsAbsentOrWholeAfterwards) {
  const Bytes stored = MakeStored(11, 5000);
  {
    CFileFaultScope faults;
    // From the first flush on all of them fail, so the server cannot succeed by trying again.
    faults.Fail(FileFaultKind::kFlush, 1, FileFaultPersistence::kFromThenOn);
    const CCheckInResult refused = CheckIn(kOwner, Alpha(), File(kReadme), stored);
    EXPECT_EQ(refused.result, 2);
    EXPECT_EQ(refused.time, 0);
    EXPECT_EQ(refused.versionId, 0);
    EXPECT_EQ(refused.fileNumber, 0);
    // The server goes down before the disk comes back.
    m_server.Stop();
  }
  const std::vector<Bytes> versions = ReadmeVersionsAfterStop();
  // The database starts with three versions of readme.txt. A refused check-in may be missing or
  // may have reached the disk, so three or four are right, but a fourth must have all its bytes.
  ASSERT_GE(versions.size(), 3u);
  ASSERT_LE(versions.size(), 4u);
  if (versions.size() == 4) {
    EXPECT_EQ(versions[3], stored) << "a version that is there is whole";
  }
}

TEST_F(CheckInDurabilityTest, CheckInsQueuedTogetherShareTheirDurableFlush) {
  constexpr int kCheckIns = 100;
  std::vector<std::pair<int32_t, Bytes>> requests;
  for (int i = 0; i < kCheckIns; ++i) {
    requests.emplace_back(160, CEntityRequests::CheckIn(Alpha(), File(kReadme), MakeStored(100 + i, 4096)));
  }
  // Counting starts before the requests are sent, so that no flush of theirs is missed.
  CFileFlushCounter flushes;
  std::vector<CTestReply> replies;
  ASSERT_TRUE(m_server.SendAtOnce(kOwner, requests, &replies));
  const std::vector<std::string> names = flushes.FileNames();
  const auto durable = std::count(names.begin(), names.end(), std::string(kRepositoryFile));
  EXPECT_GE(durable, 1);
  // A flush for each check-in would give 100. Anything less shows that some of them shared one.
  EXPECT_LT(durable, kCheckIns);
  std::vector<int32_t> numbers;
  for (const CTestReply& reply : replies) {
    EXPECT_EQ(reply.Int32At(0), 0);
    numbers.push_back(reply.Int32At(16));
  }
  std::sort(numbers.begin(), numbers.end());
  // Three versions exist already, so the 100 new ones are numbered 4 to 103.
  EXPECT_EQ(numbers.front(), 4);
  EXPECT_EQ(numbers.back(), 3 + kCheckIns);

  const std::vector<Bytes> versions = ReadmeVersionsAfterStop();
  ASSERT_EQ(versions.size(), 3u + kCheckIns);
  for (const CTestReply& reply : replies) {
    const size_t index = static_cast<size_t>(reply.Int32At(16)) - 1;
    // The place of the reply in the list gives the seed of its request. Each version number must
    // lead to the bytes of the request it answered, not just to some request's bytes.
    const auto seed = static_cast<uint32_t>(&reply - replies.data()) + 100;
    EXPECT_EQ(versions[index], MakeStored(seed, 4096)) << "version " << index + 1;
  }
}

}  // namespace

namespace {

// The published counts move with the changes that note their effect
// instead of reading every record, and agree with a count of every record.
TEST_F(CheckInDurabilityTest, TheDatabasesCountsFollowTheFilesAndVersionsAddedAndRemoved) {
  CTestDatabaseInterface& database = *m_server.GetDatabase();
  const auto expectCounted = [&](int64_t files, int64_t versions) {
    EXPECT_EQ(database.GetFileCount(), files);
    EXPECT_EQ(database.GetFileVersionCount(), versions);
    // The published counts above are read without the lock, but going through the records needs
    // it.
    CCoreLockGuard guard(database.GetLock());
    EXPECT_EQ(database.GetDataManager().GetFileManager().CountLiveFiles(), files);
  };
  const int64_t files = database.GetFileCount();
  const int64_t versions = database.GetFileVersionCount();
  const int64_t added = AddFile(kOwner, Project(Fixture::kAlpha), "counted.txt").Int64At(0);
  expectCounted(files + 1, versions);
  ASSERT_EQ(CheckIn(kOwner, Project(Fixture::kAlpha), added, MakeStored(9, 99)).result, 0);
  expectCounted(files + 1, versions + 1);
  // A rename must change neither count. The delete after it takes away the file together with its
  // one version, which brings both counts back to where they started.
  ASSERT_EQ(Send(ToWire(ETransactionType::kRenameFile), kOwner,
                 CTestPayload().Int64(Project(Fixture::kAlpha)).Int64(added).Text("renamed.txt").Bytes())
                .Int32At(0),
            0);
  ASSERT_EQ(
      Send(ToWire(ETransactionType::kDeleteFile), kOwner, CEntityRequests::TwoIds(Project(Fixture::kAlpha), added))
          .Int32At(0),
      0);
  expectCounted(files, versions);
}

}  // namespace
