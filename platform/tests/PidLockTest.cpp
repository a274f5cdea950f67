#include "platform/PidLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/ForkedChild.h"

namespace {

namespace fs = std::filesystem;

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 10000;

class PlatformPidLockTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_folder = fs::temp_directory_path() / ("qv-pidlock-" + std::to_string(random()) + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(m_folder));
    m_path = (m_folder / "Server.pid").string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  [[nodiscard]] std::string Contents() const {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // What a forked child's attempt gives: 0 locked, 1 held, 2 failed.
  [[nodiscard]] int32_t AcquireInChild() const {
    const std::string path = m_path;
    CPlatformForkedChild child;
    EXPECT_TRUE(CPlatformForkedChild::Start(
        [&](CPlatformForkedChild::CReporter&) -> int32_t {
          CPlatformPidLock lock;
          return static_cast<int32_t>(CPlatformPidLock::Acquire(path, &lock));
        },
        &child));
    int32_t exitCode = -1;
    EXPECT_TRUE(child.WaitForExit(kBoundMs, &exitCode));
    return exitCode;
  }

  fs::path m_folder;
  std::string m_path;
};

TEST_F(PlatformPidLockTest, TheHolderNamesItselfAndASecondLockerLeavesTheFileAlone) {
  CPlatformPidLock lock;
  ASSERT_EQ(CPlatformPidLock::Acquire(m_path, &lock), EPlatformPidLockResult::kLocked);
  EXPECT_TRUE(lock.IsLocked());
  const std::string mine = std::to_string(getpid()) + "\n";
  EXPECT_EQ(Contents(), mine);
  struct stat status {};
  ASSERT_EQ(stat(m_path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  EXPECT_EQ(AcquireInChild(), static_cast<int32_t>(EPlatformPidLockResult::kHeld));
  // Within the process too: the lock belongs to the open file.
  CPlatformPidLock second;
  EXPECT_EQ(CPlatformPidLock::Acquire(m_path, &second), EPlatformPidLockResult::kHeld);
  EXPECT_FALSE(second.IsLocked());
  EXPECT_EQ(Contents(), mine);

  lock.Release();
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_EQ(Contents(), "");
  EXPECT_EQ(AcquireInChild(), static_cast<int32_t>(EPlatformPidLockResult::kLocked));
}

TEST_F(PlatformPidLockTest, AStaleFileIsTakenOverAndAMissingFolderFails) {
  // A process that ended without releasing leaves its id behind.
  EXPECT_EQ(AcquireInChild(), static_cast<int32_t>(EPlatformPidLockResult::kLocked));
  {
    std::ofstream stale(m_path, std::ios::binary | std::ios::trunc);
    stale << "99999999\nmore text\n";
  }
  CPlatformPidLock lock;
  ASSERT_EQ(CPlatformPidLock::Acquire(m_path, &lock), EPlatformPidLockResult::kLocked);
  EXPECT_EQ(Contents(), std::to_string(getpid()) + "\n");

  CPlatformPidLock nowhere;
  EXPECT_EQ(CPlatformPidLock::Acquire((m_folder / "missing" / "Server.pid").string(), &nowhere),
            EPlatformPidLockResult::kFailed);
  EXPECT_FALSE(nowhere.IsLocked());
}

}  // namespace
