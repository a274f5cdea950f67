/*
 * Checks how service arguments are parsed, which data folder is then chosen, and how that folder
 * is prepared on disk. The parser runs over a table of argument lists, the choice is tried under
 * scoped environment variables, and the preparation works in a temporary folder. The tests do not
 * build on one another, though they touch process-wide state such as the environment and the
 * working folder.
 */
#include "dataserver/shell/ServiceCommandLine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

TEST(ServiceCommandLineTest, TheOptionsAreReadAndEverythingElseIsRefused) {
  const struct {
    std::vector<std::string> arguments;
    bool parsed;
    const char* dataFolder;
    bool daemon;
  } cases[] = {
      {{}, true, "", false},
      {{"--daemon"}, true, "", true},
      {{"--data-dir", "/srv/qv", "--daemon"}, true, "/srv/qv", true},
      {{"--daemon", "--data-dir", "relative"}, true, "relative", true},
      {{"--data-dir"}, false, "", false},
      {{"--data-dir", ""}, false, "", false},
      {{"--data-dir", "a", "--data-dir", "b"}, false, "", false},
      {{"--daemon", "--daemon"}, false, "", false},
      {{"--verbose"}, false, "", false},
      {{"--data-dir=/srv/qv"}, false, "", false},
      {{"stray"}, false, "", false},
      {{"-d"}, false, "", false},
      {{"--status-file", "/srv/state/status", "--daemon"}, true, "", true},
      {{"--status-file", "relative/status"}, false, "", false},
      {{"--status-file"}, false, "", false},
      {{"--status-file", "/a", "--status-file", "/b"}, false, "", false},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& argument : c.arguments) {
      joined += "[" + argument + "]";
    }
    SCOPED_TRACE(joined);
    ServiceCommandLine commandLine;
    // Set to the opposite of the expected value, so the check below fails unless the parser itself
    // writes the flag, on refused arguments as well.
    commandLine.daemon = !c.daemon;
    std::string error = "stale";
    EXPECT_EQ(ParseServiceCommandLine(c.arguments, &commandLine, &error), c.parsed);
    EXPECT_EQ(commandLine.dataFolder, c.dataFolder);
    EXPECT_EQ(commandLine.daemon, c.daemon);
    // A refused line must leave statusFile empty, so "--status-file relative/status" expects ""
    // although the option is in joined.
    const bool statusFileGiven = c.parsed && joined.find("--status-file") != std::string::npos;
    EXPECT_EQ(commandLine.statusFile, statusFileGiven ? "/srv/state/status" : "");
    EXPECT_EQ(error.empty(), c.parsed);
  }
}

TEST(ServiceCommandLineTest, TheGivenFolderComesBeforeTheVariableWhichComesBeforeTheSharedFolder) {
  const CScopedEnvironment system("QV_SYSTEM_DATA_DIR", "/srv/shared");
  {
    const CScopedEnvironment data("QV_DATA_DIR", "/srv/data");
    EXPECT_EQ(ChooseServiceDataFolder("/given"), "/given");
    EXPECT_EQ(ChooseServiceDataFolder(""), "/srv/data");
  }
  // An empty QV_DATA_DIR counts as unset, so the choice falls to QV_SYSTEM_DATA_DIR, with a
  // subfolder and a closing slash added.
  const CScopedEnvironment empty("QV_DATA_DIR", "");
  EXPECT_EQ(ChooseServiceDataFolder(""), "/srv/shared/Quindralvestone/");
}

TEST(ServiceCommandLineTest, TheDataFolderIsMadePrivateAndAbsoluteAndAFileIsRefused) {
  CTemporaryFolder temporary("shell-folder");
  std::string absolute = "stale";
  ASSERT_EQ(PrepareServiceDataFolder(temporary.PathOf("a/b"), &absolute), PlatformFileResult::kOk);
  EXPECT_EQ(absolute, temporary.PathOf("a/b/"));
  struct stat status {};
  ASSERT_EQ(stat(absolute.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  // A folder open to others is closed to them.
  ASSERT_EQ(chmod(absolute.c_str(), 0755), 0);
  // The same string is input and output here, so the path has to be read before the output is
  // cleared.
  ASSERT_EQ(PrepareServiceDataFolder(absolute, &absolute), PlatformFileResult::kOk);
  ASSERT_EQ(stat(absolute.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  char previous[4096] = {};
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(temporary.GetPath().c_str()), 0);
  // The result is checked after the working folder is restored; an ASSERT at this point would
  // return and leave later tests in the temporary folder.
  const PlatformFileResult relative = PrepareServiceDataFolder("a/../c", &absolute);
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(relative, PlatformFileResult::kOk);
  EXPECT_EQ(absolute, temporary.PathOf("c/"));

  ASSERT_TRUE(temporary.WriteFile("file", {1, 2, 3}));
  EXPECT_NE(PrepareServiceDataFolder(temporary.PathOf("file"), &absolute), PlatformFileResult::kOk);
  // On refusal the output is emptied, so the earlier path does not survive, and the file keeps its
  // bytes.
  EXPECT_EQ(absolute, "");
  EXPECT_EQ(temporary.ReadFile("file"), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
