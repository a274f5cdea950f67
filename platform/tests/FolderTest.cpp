/*
 * Checks that PlatformCreateFolder builds nested folders, accepts ones that already exist, and
 * reports kNotFound for an empty path or a file in the way. SetUp gives each test a randomly named
 * root under the temp folder, Path() places names below it, and TearDown deletes the tree.
 */
#include "platform/Folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

class PlatformFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_root = fs::temp_directory_path() / ("qv-folder-" + std::to_string(random()));
    fs::create_directory(m_root);
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::string Path(const std::string& relative) const { return (m_root / relative).string(); }

  fs::path m_root;
};

TEST_F(PlatformFolderTest, MakesEveryMissingLevelPrivately) {
  ASSERT_EQ(PlatformCreateFolder(Path("a/b/c")), PlatformFileResult::kOk);
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  struct stat status {};
  ASSERT_EQ(stat(Path("a/b").c_str(), &status), 0);
  // 077 masks the group and other bits, so 0700 passes and 0750 fails. Testing b rather than c
  // covers the intermediate levels.
  EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST_F(PlatformFolderTest, ExistingFoldersTrailingAndDoubledSlashesAreFine) {
  const struct {
    const char* path;
  } cases[] = {{""}, {"x/"}, {"x//y"}, {"x/y/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PlatformCreateFolder(Path(c.path)), PlatformFileResult::kOk);
  }
  EXPECT_TRUE(fs::is_directory(Path("x/y")));
  EXPECT_EQ(PlatformCreateFolder("/"), PlatformFileResult::kOk);
}

TEST_F(PlatformFolderTest, AFileInTheWayOrAnEmptyPathIsNotFound) {
  std::ofstream(Path("file")) << "x";
  EXPECT_EQ(PlatformCreateFolder(Path("file")), PlatformFileResult::kNotFound);
  EXPECT_EQ(PlatformCreateFolder(Path("file/sub")), PlatformFileResult::kNotFound);
  EXPECT_EQ(PlatformCreateFolder(""), PlatformFileResult::kNotFound);
}

}  // namespace
