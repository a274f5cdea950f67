// Whether a merge window may write a path: inside the staging folder only.
#include "client/engines/StagingFolderPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/TemporaryFolder.h"

namespace {

TEST(StagingFolderPathTest, OnlyFilesBelowTheFolderAreInside) {
  CTemporaryFolder folder("staging-path");
  const std::string staging = folder.PathOf("staging");
  ASSERT_EQ(mkdir(staging.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder.PathOf("staging2").c_str(), 0700), 0);
  ASSERT_EQ(symlink(folder.GetPath().c_str(), (staging + "/up").c_str()), 0);
  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {staging + "/logo.png", true},
      {staging + "/sub/logo.png", true},
      {staging, false},
      {staging + "/", false},
      {staging + "/../outside.png", false},
      {folder.PathOf("staging2/logo.png"), false},
      {staging + "/up/outside.png", false},
      {"logo.png", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsInsideStagingFolder(CCoreString(staging.c_str()), CCoreString(c.path.c_str())), c.inside);
  }
  EXPECT_FALSE(IsInsideStagingFolder(CCoreString(), CCoreString((staging + "/logo.png").c_str())));
}

}  // namespace
