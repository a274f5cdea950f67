/*
 * Tests the parsing of the command line and the install fields, the exit codes of the setup tool,
 * the runtime library check, the opening of links and the pairing of demonstration users. Some
 * cases call the functions directly; others go through RunSetupTool with a string stream for its
 * error output. The link tests put a script named xdg-open first on the PATH that writes its
 * arguments to a file, so they can read back what was opened without starting a real program.
 */
#include "setup/SetupCommandLine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "setup/QVSetupTool.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

TEST(SetupCommandLineTest, OptionsStandBeforeTheCommandWord) {
  CSetupCommandLine line;
  std::string problem;
  // "--systemd" takes no value, so the "/install" right after it must be read as the command word.
  ASSERT_TRUE(ParseSetupCommandLine({"--data-dir", "run", "--registry", "run/services", "--systemd", "/install", "a",
                                     "--x", "b"},
                                    &line, &problem));
  EXPECT_EQ(line.options.dataRoot, "run");
  EXPECT_EQ(line.options.registry, "run/services");
  EXPECT_TRUE(line.options.systemd);
  EXPECT_EQ(line.command, "/install");
  // "--x" after the command word is the command's.
  EXPECT_EQ(line.arguments, (std::vector<std::string>{"a", "--x", "b"}));
}

TEST(SetupCommandLineTest, BadOptionsAreRefused) {
  // The first case has an unknown name; the second has a known option with no value after it.
  const std::vector<std::vector<std::string>> cases = {{"--nothing", "/install"}, {"--data-dir"}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front());
    CSetupCommandLine line;
    std::string problem;
    EXPECT_FALSE(ParseSetupCommandLine(arguments, &line, &problem));
    EXPECT_FALSE(problem.empty());
    std::ostringstream err;
    // The same arguments given to the whole tool show that a failed parse becomes the
    // bad-arguments exit code.
    EXPECT_EQ(RunSetupTool(arguments, err), kSetupExitBadArguments);
  }
}

TEST(SetupCommandLineTest, InstallFieldsAreCutAtTheSeparator) {
  const CSetupInstallFields fields =
      ParseInstallFields("\"/opt/qv\"|||/d/b|||Main|||alice|||Alice \"A\"|||pa\"ss|||x|||y|||0");
  EXPECT_EQ(fields.serverFolder, "/opt/qv");
  EXPECT_EQ(fields.databaseFolder, "/d/b");
  EXPECT_EQ(fields.databaseName, "Main");
  EXPECT_EQ(fields.userName, "alice");
  EXPECT_EQ(fields.userFullName, "Alice A");
  // A password keeps its double quotes.
  EXPECT_EQ(fields.userPassword, "pa\"ss");
  EXPECT_EQ(fields.further1, "x");
  EXPECT_EQ(fields.further2, "y");
  EXPECT_FALSE(fields.demonstration);
}

TEST(SetupCommandLineTest, TheDemonstrationFlag) {
  // Eight separators stand before the ninth field, which is why the last four texts have a long
  // run of bars. Only a number equal to 0 turns the flag off; a missing or empty field leaves it
  // on.
  const std::pair<const char*, bool> cases[] = {
      {"/s|||/d|||demo.archive", true},  // fewer than nine fields
      {"/s||||||||||||||||||||||||", true},  // the ninth empty
      {"/s||||||||||||||||||||||||1", true},
      {"/s||||||||||||||||||||||||7", true},
      {"/s||||||||||||||||||||||||0", false},
  };
  for (const auto& [text, demonstration] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseInstallFields(text).demonstration, demonstration);
  }
}

TEST(SetupCommandLineTest, CommandsThatDoNothing) {
  // "/INSTALL" is here because command words are matched with their case. The bare "/install" has
  // no field text at all, and that counts as success too.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/INSTALL", "x|||y"}, {"/unknown"}, {"/stopservers"}, {"/startservers"}, {"/upgrade"}, {"/uninstall"},
      {"/install"}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.empty() ? std::string("none") : arguments.front());
    std::ostringstream err;
    EXPECT_EQ(RunSetupTool(arguments, err), kSetupExitSuccess);
    EXPECT_EQ(err.str(), "");
  }
}

TEST(SetupCommandLineTest, AnInstallWithoutServerFolderIsRefused) {
  std::ostringstream err;
  // The text starts with a separator, so the server folder is empty while other fields are filled.
  // Unlike an "/install" without any text, this is refused, though nothing is written to err.
  EXPECT_EQ(RunSetupTool({"/install", "|||/d|||Main|||a|||a||||||||||||0"}, err), kSetupExitBadArguments);
  EXPECT_EQ(err.str(), "");
}

TEST(SetupPrerequisitesTest, TheLinkedLibrariesLoadAndAMissingOneIsFound) {
  const std::vector<std::string> libraries = GetRuntimeLibraries();
  // The number is fixed here, so a change to the list of runtime libraries must be made in this
  // test as well.
  EXPECT_EQ(libraries.size(), 2u);
  EXPECT_EQ(CheckRuntimeLibraries(libraries), kSetupExitSuccess);
  std::ostringstream err;
  EXPECT_EQ(RunSetupTool({"/prereqinstalled"}, err), kSetupExitSuccess);
  std::vector<std::string> missing = libraries;
  // Added at the end, so the check has to go on past libraries that do load.
  missing.push_back("libqv-missing-library.so.9");
  EXPECT_EQ(CheckRuntimeLibraries(missing), kSetupExitPrerequisiteMissing);
}

// A recording xdg-open first on the PATH.
class ExecuteLinkTest : public ::testing::Test {
 protected:
  // m_folder is declared before m_path and so is built first; its path is needed here to compose
  // the new PATH. Swapping the two members would use the folder before it exists.
  ExecuteLinkTest() : m_path("PATH", (m_folder.GetPath() + ":" + OldPath()).c_str()) {
    // The script writes one argument per line and appends, so calls add up over a test.
    std::ofstream(m_folder.PathOf("xdg-open")) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \""
                                                << m_folder.PathOf("calls") << "\"\n";
    // Without the execute permission the script could not be run as xdg-open.
    EXPECT_EQ(::chmod(m_folder.PathOf("xdg-open").c_str(), 0755), 0);
    std::ofstream(m_folder.PathOf("readme.txt")) << "x";
  }

  static std::string OldPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
  }

  // Before the first call the file does not exist and the result is empty, so "" means that
  // xdg-open was not run.
  std::string Calls() const {
    std::ifstream in(m_folder.PathOf("calls"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  CTemporaryFolder m_folder{"execlink"};
  CScopedEnvironment m_path;
};

TEST_F(ExecuteLinkTest, OnlyAnHttpsUrlOrAFileOfTheServerFolderIsOpened) {
  // A display is set so that a refusal below comes from the link itself and not from a missing
  // desktop.
  CScopedEnvironment display("DISPLAY", ":99");
  CScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
  for (const char* refused : {"/etc/passwd", "file:///etc/passwd", "-x", "http://x", "https://", "https://a b"}) {
    SCOPED_TRACE(refused);
    // A refused link also returns success, so only the recorded calls tell it from an opened one.
    EXPECT_EQ(ExecuteLink(refused, m_folder.GetPath()), kSetupExitSuccess);
    EXPECT_EQ(Calls(), "");
  }
  EXPECT_EQ(ExecuteLink("https://example.invalid/x", m_folder.GetPath()), kSetupExitSuccess);
  // The file is read straight away, so the script must have finished by the time ExecuteLink
  // returns.
  EXPECT_EQ(Calls(), "https://example.invalid/x\n");
  EXPECT_EQ(ExecuteLink(m_folder.PathOf("readme.txt"), m_folder.GetPath()), kSetupExitSuccess);
  // The earlier URL is still in the file, hence both lines are expected.
  EXPECT_EQ(Calls(), "https://example.invalid/x\n" + m_folder.PathOf("readme.txt") + "\n");
}

TEST_F(ExecuteLinkTest, WithoutADesktopNothingIsOpened) {
  CScopedEnvironment display("DISPLAY", nullptr);
  CScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
  // This URL is opened in the test above; here only the two display variables differ.
  EXPECT_EQ(ExecuteLink("https://example.invalid/x", m_folder.GetPath()), kSetupExitSuccess);
  EXPECT_EQ(Calls(), "");
}

// Regression: the demonstration paired database users and new users by the
// order of the two lists.
TEST(DemoUserPairingTest, EachDatabaseUserGetsTheNewUserOfItsOwnName) {
  // Each entry is a name and the id of the new user. The expected pairs put the database user's id
  // first: "User 2" with id 7 gives {7, 102}. They follow the order of the database users, ignore
  // case, and leave out users with no name or no match.
  const std::vector<std::pair<std::string, int64_t>> made = {{"User 1", 101}, {"User 2", 102}};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> databaseUsers;
    std::vector<std::pair<int64_t, int64_t>> pairs;
  };
  const Case cases[] = {
      {"the other order", {{"User 2", 7}, {"User 1", 8}}, {{7, 102}, {8, 101}}},
      {"another case", {{"user 1", 7}, {"USER 2", 8}}, {{7, 101}, {8, 102}}},
      {"a stranger and an unnamed user", {{"", 5}, {"Guest", 6}, {"User 2", 7}}, {{7, 102}}},
      {"no users", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PairDemoUsersByName(c.databaseUsers, made), c.pairs);
  }
}

}  // namespace
