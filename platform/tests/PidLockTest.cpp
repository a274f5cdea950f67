/*
 * Checks that a lock file admits one holder at a time, carries the holder's process id and can be
 * taken over when it is stale. Rival attempts are made both by a second lock object in this
 * process and by a forked child, whose exit code brings the result back.
 */
#include "platform/PidLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "PlatformTestFolder.h"
#include "platform/ForkedChild.h"

namespace {

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 10000;

class PlatformPidLockTest : public testing::Test {
 protected:
  [[nodiscard]] std::string Contents() const { return m_folder.ReadText("Server.pid"); }
  // What a forked child's attempt gives: 0 locked, 1 held, 2 failed.
  [[nodiscard]] int32_t AcquireInChild() const {
    const std::string path = m_path;
    CPlatformForkedChild child;
    EXPECT_TRUE(CPlatformForkedChild::Start(
        [&](CPlatformForkedChild::CReporter&) -> int32_t {
          CPlatformPidLock lock;
          // The result is the child's exit code, so callers compare it with the enum value cast to
          // an integer.
          return static_cast<int32_t>(CPlatformPidLock::Acquire(path, &lock));
        },
        &child));
    // Matches no result, so a child that could not be started or waited for is not taken for one
    // that got the lock.
    int32_t exitCode = -1;
    EXPECT_TRUE(child.WaitForExit(kBoundMs, &exitCode));
    return exitCode;
  }

  CPlatformTestFolder m_folder{"pidlock"};
  // Built from m_folder, so it must stay declared after it.
  const std::string m_path = m_folder.PathOf("Server.pid");
};

TEST_F(PlatformPidLockTest, TheHolderNamesItselfAndASecondLockerLeavesTheFileAlone) {
  CPlatformPidLock lock;
  ASSERT_EQ(CPlatformPidLock::Acquire(m_path, &lock), EPlatformPidLockResult::kLocked);
  EXPECT_TRUE(lock.IsLocked());
  const std::string mine = std::to_string(getpid()) + "\n";
  EXPECT_EQ(Contents(), mine);
  struct stat status {};
  ASSERT_EQ(stat(m_path.c_str(), &status), 0);
  // The mask drops the file type bits. Only the owner may read and write.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  EXPECT_EQ(AcquireInChild(), static_cast<int32_t>(EPlatformPidLockResult::kHeld));
  // Within the process too: the lock belongs to the open file.
  CPlatformPidLock second;
  EXPECT_EQ(CPlatformPidLock::Acquire(m_path, &second), EPlatformPidLockResult::kHeld);
  EXPECT_FALSE(second.IsLocked());
  // A loser must not touch the file before it has the lock, or the holder's id would be lost.
  EXPECT_EQ(Contents(), mine);

  lock.Release();
  EXPECT_FALSE(lock.IsLocked());
  // ReadText gives an empty string for an emptied file and for a missing one alike.
  EXPECT_EQ(Contents(), "");
  EXPECT_EQ(AcquireInChild(), static_cast<int32_t>(EPlatformPidLockResult::kLocked));
}

TEST_F(PlatformPidLockTest, AStaleFileIsTakenOverAndAMissingFolderFails) {
  // A process that ended without releasing leaves its id behind.
  EXPECT_EQ(AcquireInChild(), static_cast<int32_t>(EPlatformPidLockResult::kLocked));
  // These 19 bytes are longer than any id and newline, so the old text must be cut off and not
  // just written over.
  m_folder.WriteText("Server.pid", "99999999\nmore text\n");
  CPlatformPidLock lock;
  ASSERT_EQ(CPlatformPidLock::Acquire(m_path, &lock), EPlatformPidLockResult::kLocked);
  EXPECT_EQ(Contents(), std::to_string(getpid()) + "\n");

  CPlatformPidLock nowhere;
  // The lock file may be created, but not its folder. That is kFailed, to be told apart from
  // kHeld.
  EXPECT_EQ(CPlatformPidLock::Acquire(m_folder.PathOf("missing/Server.pid"), &nowhere),
            EPlatformPidLockResult::kFailed);
  EXPECT_FALSE(nowhere.IsLocked());
}

}  // namespace
