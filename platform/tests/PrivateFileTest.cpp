/*
 * Checks that a file is read only if its permissions keep group and others out, it is a regular
 * file and it fits the size limit, and that each refusal leaves the output empty. A new folder is
 * made for each test, Write sets the text and exact permissions, and Read calls the reader. The
 * stricter variant, which also asks who owns the file, is called directly.
 */
#include "platform/PrivateFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

class PrivateFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_folder = fs::temp_directory_path() / ("qv-private-" + std::to_string(random()) + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(m_folder));
    m_path = (m_folder / "secret").string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  void Write(const std::string& text, fs::perms perms) {
    {
      // The inner block closes the stream, so the text is on file before the permissions change.
      // They come last because a mode without owner write could prevent the opening.
      std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    fs::permissions(m_path, perms, fs::perm_options::replace);
  }
  EPlatformPrivateFileResult Read(size_t maxSize = 1000) {
    // Filled beforehand, so a reader that leaves its output alone does not pass for one that
    // emptied it.
    m_contents = "stale";
    return PlatformReadPrivateFile(m_path.c_str(), maxSize, &m_contents);
  }

  fs::path m_folder;
  std::string m_path;
  std::string m_contents;
};

TEST_F(PrivateFileTest, ReadsAFileOnlyItsOwnerMayUse) {
  Write("a=b\n", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(EPlatformPrivateFileResult::kRead, Read());
  EXPECT_EQ("a=b\n", m_contents);
  Write("", fs::perms::owner_read);
  EXPECT_EQ(EPlatformPrivateFileResult::kRead, Read());
  EXPECT_EQ("", m_contents);
}

TEST_F(PrivateFileTest, RefusalsLeaveNoContents) {
  // Owner write is kept in each case, so the next Write can open the same file again.
  const fs::perms mine = fs::perms::owner_read | fs::perms::owner_write;
  const struct {
    const char* name;
    fs::perms perms;
    size_t maxSize;
    EPlatformPrivateFileResult expected;
  } cases[] = {
      {"group may read", mine | fs::perms::group_read, 1000, EPlatformPrivateFileResult::kExposed},
      {"others may read", mine | fs::perms::others_read, 1000, EPlatformPrivateFileResult::kExposed},
      {"group may write", mine | fs::perms::group_write, 1000, EPlatformPrivateFileResult::kExposed},
      {"others may write", mine | fs::perms::others_write, 1000, EPlatformPrivateFileResult::kExposed},
      {"too large", mine, 3, EPlatformPrivateFileResult::kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is 4 bytes long, so the limit of 3 in the last case is passed by a single byte.
    Write("a=b\n", c.perms);
    EXPECT_EQ(c.expected, Read(c.maxSize));
    EXPECT_EQ("", m_contents);
  }
}

TEST_F(PrivateFileTest, MissingFilesAndFoldersAreTold) {
  // Nothing has been written yet, so the path names no file.
  EXPECT_EQ(EPlatformPrivateFileResult::kMissing, Read());
  EXPECT_EQ("", m_contents);
  // A missing parent folder gives the same result as a missing file.
  m_path = (m_folder / "no-folder" / "secret").string();
  EXPECT_EQ(EPlatformPrivateFileResult::kMissing, Read());
  m_path = m_folder.string();
  EXPECT_EQ(EPlatformPrivateFileResult::kNotRegular, Read());
}

TEST_F(PrivateFileTest, AnOwnFileMustBeTheCallersOwn) {
  Write("a=b\n", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(EPlatformPrivateFileResult::kRead, PlatformReadOwnPrivateFile(m_path.c_str(), 1000, &m_contents));
  EXPECT_EQ("a=b\n", m_contents);
  // Another user's file: only root may hand a file to another user.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  // A group of -1 leaves the group as it is, so only the owner changes and the permissions still
  // pass.
  ASSERT_EQ(::chown(m_path.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(EPlatformPrivateFileResult::kRead, Read());
  // m_contents holds the text from the Read above, so this also shows that the refusal clears it.
  EXPECT_EQ(EPlatformPrivateFileResult::kExposed, PlatformReadOwnPrivateFile(m_path.c_str(), 1000, &m_contents));
  EXPECT_EQ("", m_contents);
}

}  // namespace
