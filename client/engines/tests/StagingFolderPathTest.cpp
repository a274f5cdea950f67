// Whether a merge window may write a path: inside the staging folder only;
// and which folders it may delete: those staging made.
#include "client/engines/StagingFolderPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/engines/HierarchyMergeManager.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/PathHelpers.h"
#include "support/TemporaryFolder.h"

namespace {

TEST(StagingFolderPathTest, OnlyFilesBelowTheFolderAreInside) {
  CTemporaryFolder folder("staging-path");
  const std::string staging = folder.PathOf("staging");
  ASSERT_EQ(mkdir(staging.c_str(), 0700), 0);
  // Shares its leading characters with "staging", so comparing path prefixes without the separator
  // would wrongly accept files in it.
  ASSERT_EQ(mkdir(folder.PathOf("staging2").c_str(), 0700), 0);
  // Points to the parent of the staging folder: "staging/up/outside.png" reads as inside but leads
  // out.
  ASSERT_EQ(symlink(folder.GetPath().c_str(), (staging + "/up").c_str()), 0);
  ASSERT_EQ(mkdir((staging + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink((staging + "/sub").c_str(), (staging + "/in").c_str()), 0);
  struct Case {
    std::string path;
    bool inside;
  };
  // None of the named files is created, so the answer has to come from the path and the folders
  // and links on it. In "/sub/../../outside.png" the first ".." returns to the staging folder and
  // the second one leaves it. The folder itself does not count as inside, with or without a
  // trailing separator.
  const Case cases[] = {
      {staging + "/logo.png", true},
      {staging + "/sub/logo.png", true},
      {staging, false},
      {staging + "/", false},
      {staging + "/../outside.png", false},
      {folder.PathOf("staging2/logo.png"), false},
      {staging + "/up/outside.png", false},
      // A link is refused even where it stays inside.
      {staging + "/in/logo.png", false},
      {staging + "/a:b/logo.png", false},
      {staging + "/sub/../../outside.png", false},
      {"logo.png", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsInsideStagingFolder(CCoreString(staging.c_str()), CCoreString(c.path.c_str())), c.inside);
  }
  // With no staging folder nothing is inside, not even a path accepted above.
  EXPECT_FALSE(IsInsideStagingFolder(CCoreString(), CCoreString((staging + "/logo.png").c_str())));
}

// Content of the files that must survive, compared byte for byte after the call.
const std::vector<uint8_t> kUserBytes = {'m', 'i', 'n', 'e', '\n'};
const std::string kMarker = CHierarchyMergeManager::kStagingMarkerName;

// A deleted staging folder that was not staging's own would take the user's
// files with it (regression: the failed staging removed any folder there).
TEST(StagingFolderPathTest, RemovesOnlyAFolderCarryingTheMarker) {
  struct Case {
    const char* name;
    // Fills the folder "staging" and returns the path handed to the call.
    std::function<std::string(const CTemporaryFolder&)> make;
    bool removed;
  };
  // Builds a folder that may be deleted: the marker, a nested file and a top-level one. The check
  // loop looks for b.txt to tell that this folder was there.
  const auto staged = [](const CTemporaryFolder& folder) {
    folder.WriteFile("staging/" + kMarker, {'x'});
    folder.WriteFile("staging/src/a.txt", {'a'});
    folder.WriteFile("staging/b.txt", {'b'});
    return folder.PathOf("staging");
  };
  const Case cases[] = {
      {"staged folder", staged, true},
      {"staged folder with trailing separator", [&](const CTemporaryFolder& f) { return staged(f) + "/"; }, true},
      {"staged folder reached through ..",
       [&](const CTemporaryFolder& f) {
         staged(f);
         // Also brings the folder "other" into being, which the path through ".." needs in order
         // to resolve. The loop later checks that this file outlived the removal of its neighbour.
         f.WriteFile("other/keep.txt", kUserBytes);
         return f.PathOf("other/../staging");
       },
       true},
      {"user's folder without the marker",
       [](const CTemporaryFolder& f) {
         f.WriteFile("staging/notes.txt", kUserBytes);
         return f.PathOf("staging");
       },
       false},
      {"marker is a folder",
       [](const CTemporaryFolder& f) {
         // Writing a file below the marker's name makes that name a folder, so a test for mere
         // existence would be fooled.
         f.WriteFile("staging/" + kMarker + "/inner", {'x'});
         f.WriteFile("staging/notes.txt", kUserBytes);
         return f.PathOf("staging");
       },
       false},
      {"marker is a link to a regular file",
       [](const CTemporaryFolder& f) {
         // The link's target is a regular file, so a check that follows links would take it for a
         // real marker.
         f.WriteFile("elsewhere/" + kMarker, {'x'});
         f.WriteFile("staging/notes.txt", kUserBytes);
         (void)symlink(f.PathOf("elsewhere/" + kMarker).c_str(), f.PathOf("staging/" + kMarker).c_str());
         return f.PathOf("staging");
       },
       false},
      {"marker only in a subfolder",
       [](const CTemporaryFolder& f) {
         f.WriteFile("staging/sub/" + kMarker, {'x'});
         f.WriteFile("staging/notes.txt", kUserBytes);
         return f.PathOf("staging");
       },
       false},
      {"missing folder", [](const CTemporaryFolder& f) { return f.PathOf("staging"); }, false},
      {"relative path",
       [&](const CTemporaryFolder& f) {
         // The folder carries its marker, so what has to be refused is the relative path; the
         // staged folder must still be there afterwards.
         staged(f);
         return std::string("staging");
       },
       false},
      {"empty path", [](const CTemporaryFolder&) { return std::string(); }, false},
      {"root", [](const CTemporaryFolder&) { return std::string("/"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so nothing staged by one case is found by the next.
    CTemporaryFolder folder("staging-remove");
    const std::string path = c.make(folder);
    // Has to be read before the call, as a removal takes both files away. It is false where
    // nothing was set up, as for the missing folder and the root.
    const bool existed = folder.FileExists("staging/notes.txt") || folder.FileExists("staging/b.txt");
    EXPECT_EQ(RemoveStagingFolder(CCoreString(path.c_str())), c.removed);
    // A staged folder must be gone (removed is true), a user's folder must remain (not removed,
    // existed), and a folder that was never made must not appear (not removed, not existed).
    EXPECT_EQ(std::filesystem::exists(folder.PathOf("staging")), !c.removed && existed);
    if (!c.removed && folder.FileExists("staging/notes.txt")) {
      EXPECT_EQ(folder.ReadFile("staging/notes.txt"), kUserBytes);
    }
    if (folder.FileExists("other/keep.txt")) {
      EXPECT_EQ(folder.ReadFile("other/keep.txt"), kUserBytes);
    }
  }
}

TEST(StagingFolderPathTest, RemovalDoesNotFollowLinksOutOfTheFolder) {
  CTemporaryFolder folder("staging-remove-link");
  ASSERT_TRUE(folder.WriteFile("staging/" + kMarker, {'x'}));
  ASSERT_TRUE(folder.WriteFile("outside/notes.txt", kUserBytes));
  // One link to a folder and one to a file: a recursive delete could descend through the first,
  // while the second must lose only the link.
  ASSERT_EQ(symlink(folder.PathOf("outside").c_str(), folder.PathOf("staging/up").c_str()), 0);
  ASSERT_EQ(symlink(folder.PathOf("outside/notes.txt").c_str(), folder.PathOf("staging/notes.txt").c_str()), 0);

  // Links inside do not stop the removal; they go with the folder and their targets stay.
  EXPECT_TRUE(RemoveStagingFolder(CCoreString(folder.PathOf("staging").c_str())));
  EXPECT_FALSE(std::filesystem::exists(folder.PathOf("staging")));
  EXPECT_EQ(folder.ReadFile("outside/notes.txt"), kUserBytes);
}

TEST(StagingFolderPathTest, NeverRemovesTheProgramsFolderOrWhatHoldsIt) {
  // A folder inside the program's folder stands for it: a marker placed in
  // the program's folder itself would risk the build when the rule broke.
  std::string program = CoreStringToUtf8(GetModuleFolder());
  // Calling back() on an empty string is undefined, and an empty folder name would place the test
  // folder at the root.
  ASSERT_FALSE(program.empty());
  if (program.back() != '/') program += '/';
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string inside = program + "qv-staging-remove-" + std::to_string(getpid());
  std::filesystem::create_directories(inside);
  CTemporaryFolder scratch("staging-remove-program");
  ASSERT_TRUE(scratch.WriteFile(kMarker, {'x'}));
  // With a valid marker in place, only the folder's location is left as a reason to refuse. The
  // marker is written in the scratch folder and copied, since the target lies outside of what
  // CTemporaryFolder manages.
  std::filesystem::copy_file(scratch.PathOf(kMarker), inside + "/" + kMarker);

  EXPECT_FALSE(RemoveStagingFolder(CCoreString(inside.c_str())));
  EXPECT_TRUE(std::filesystem::exists(inside + "/" + kMarker));
  // No CTemporaryFolder owns this folder, so it is deleted by hand; the checks above use EXPECT,
  // so a failed one still gets here.
  std::filesystem::remove_all(inside);
}

}  // namespace
