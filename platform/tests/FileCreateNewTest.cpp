/*
 * Checks the create mode that makes a file only where nothing exists yet. Each test works in a new
 * temporary folder, puts files or a link there and then looks at the open result and at what is
 * left on disk. Files are closed before they are read back, because an exclusive open also keeps
 * readers out.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/File.h"

namespace {

using R = PlatformFileResult;

class PlatformFileCreateNewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qv-createnew-XXXXXX";
    // mkdtemp writes the folder's real name over the X's, so it needs the string's own buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so a new test that leaves another name must add it here.
    for (const char* name : {"new", "kept", "link", "held"}) {
      unlink(Path(name).c_str());
    }
    rmdir(m_folder.c_str());
  }

  std::string Path(const std::string& name) const { return m_folder + "/" + name; }

  void Put(const std::string& name, const std::string& contents) {
    CPlatformFile file;
    ASSERT_EQ(CPlatformFile::Open(Path(name), PlatformFileMode::kCreateExclusive, &file), R::kOk);
    // The file is closed on return, so the name can be opened again at once.
    ASSERT_EQ(file.Write(contents.data(), contents.size()), R::kOk);
  }

  std::string Contents(const std::string& name) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(PlatformReadWholeFile(Path(name), &bytes), R::kOk);
    return std::string(bytes.begin(), bytes.end());
  }

  std::string m_folder;
};

TEST_F(PlatformFileCreateNewTest, CreatesAMissingFileForExclusiveUse) {
  CPlatformFile file;
  ASSERT_EQ(CPlatformFile::Open(Path("new"), PlatformFileMode::kCreateNew, &file), R::kOk);
  ASSERT_EQ(file.Write("abc", 3), R::kOk);
  CPlatformFile other;
  EXPECT_EQ(CPlatformFile::Open(Path("new"), PlatformFileMode::kExclusiveReadWrite, &other), R::kSharingViolation);
  file.Close();
  EXPECT_EQ(Contents("new"), "abc");
}

// Catches an existing file being emptied by a create that was meant only for new files.
TEST_F(PlatformFileCreateNewTest, LeavesWhateverExistsAtThePathAsItIs) {
  Put("kept", "old contents");
  Put("held", "in use");
  CPlatformFile holder;
  ASSERT_EQ(CPlatformFile::Open(Path("held"), PlatformFileMode::kExclusiveReadWrite, &holder), R::kOk);
  // A link to nothing: the name is taken although no file can be reached through it.
  ASSERT_EQ(symlink(Path("missing").c_str(), Path("link").c_str()), 0);

  for (const char* name : {"kept", "held", "link"}) {
    SCOPED_TRACE(name);
    CPlatformFile file;
    // Even the held file gives kOther, not kSharingViolation: that the name exists decides before
    // any lock does.
    EXPECT_EQ(CPlatformFile::Open(Path(name), PlatformFileMode::kCreateNew, &file), R::kOther);
    EXPECT_FALSE(file.IsOpen());
  }
  holder.Close();
  EXPECT_EQ(Contents("kept"), "old contents");
  EXPECT_EQ(Contents("held"), "in use");
  // The create did not go through the link and make its target.
  EXPECT_FALSE(PlatformFileExists(Path("missing")));

  CPlatformFile file;
  EXPECT_EQ(CPlatformFile::Open(Path("no/such/folder"), PlatformFileMode::kCreateNew, &file), R::kNotFound);
}

}  // namespace
