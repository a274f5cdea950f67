/*
 * Checks that a temporary folder is private to its owner, differs from another made with the same
 * name and is deleted with its contents when the object goes, and that its file helpers report
 * what they did through their return values.
 */
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(TemporaryFolderTest, IsPrivateAndGoesWithEverythingInIt) {
  std::string path;
  {
    CTemporaryFolder folder("support");
    path = folder.GetPath();
    ASSERT_EQ(path.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    ASSERT_TRUE(folder.WriteFile("sub/a.dat", {1, 2, 3}));
    EXPECT_TRUE(folder.FileExists("sub/a.dat"));
    CTemporaryFolder other("support");
    EXPECT_NE(other.GetPath(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TemporaryFolderTest, VerbsReadFlipCutAndList) {
  CTemporaryFolder folder("support");
  ASSERT_TRUE(folder.WriteFile("b", {1, 2, 3, 4}));
  ASSERT_TRUE(folder.WriteFile("a", {}));
  // An empty file has size 0, a missing one -1.
  EXPECT_EQ(folder.FileSize("a"), 0);
  EXPECT_EQ(folder.FileSize("missing"), -1);
  EXPECT_TRUE(folder.FlipByte("b", 1));
  // Offsets start at 0, so 4 is just past the four bytes.
  EXPECT_FALSE(folder.FlipByte("b", 4));
  // Flipping inverts all eight bits: 0x02 becomes 0xFD.
  EXPECT_EQ(folder.ReadFile("b"), (std::vector<uint8_t>{1, 0xFD, 3, 4}));
  EXPECT_TRUE(folder.Truncate("b", 2));
  EXPECT_EQ(folder.ReadFile("b"), (std::vector<uint8_t>{1, 0xFD}));
  EXPECT_EQ(folder.ListNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(folder.RemoveFile("a"));
  folder.Empty();
  EXPECT_TRUE(folder.ListNames().empty());
}

}  // namespace
