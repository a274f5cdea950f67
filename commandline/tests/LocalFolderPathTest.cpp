// Local folder arguments become absolute '/' paths without runs of '/'.

#include "commandline/LocalFolderPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Checks that folder arguments come out absolute, with '/' for '\' and one separator per run:
// "a//b\c" becomes the current folder plus "/a/b/c".
std::string Normalised(const char* path) {
  CCoreString result = NormaliseFolderPath(path);
  return result.IsEmpty() ? std::string() : std::string(result.GetBuffer());
}

TEST(LocalFolderPathTest, SeparatorsAndRelativePaths) {
  const std::string current = std::filesystem::current_path().string();
  struct SCase {
    const char* path;
    std::string expected;
  };
  // A leading '\' counts as the root, a trailing separator is kept, and an empty path stays empty
  // instead of becoming the current folder.
  const SCase cases[] = {
      {"a//b\\c", current + "/a/b/c"},
      {"/data\\\\work//x/", "/data/work/x/"},
      {"\\srv\\share\\", "/srv/share/"},
      {"/", "/"},
      {"", ""},
      {"tools/", current + "/tools/"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Normalised(c.path), c.expected);
  }
}

}  // namespace
