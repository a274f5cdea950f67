// QVCommandLine as a process against the three servers of CTestServerSide:
// the result lines it prints, its exit status, command files, and what a
// log-in leaves in the options file.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/data/ClientInterfaceOptions.h"
#include "integration/CommandLineRun.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

// Runs the command line program as a child process and compares its printed lines, its exit status
// and the files it leaves with what is expected. One set of servers is started for the whole suite
// and shared through static members, so projects added by one test are still there for the next;
// that is why the tests that add projects each use a project name of their own. The local side is
// fresh per test: a temporary folder holds the working files, the command files and the options
// file in its "user" folder. A test builds an argument list with the log-in first, hands it to the
// program, and then reads the printed lines, the local copies or the saved options. A log-in lasts
// for one process, so a later call has to log in again, while working folders carry over through
// the options file.
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "alice's password";
constexpr const char* kOtherUser = "bob";
constexpr const char* kOtherPassword = "bob's password";

using SRun = SCommandLineRun;

class CommandLineProcessTest : public ::testing::Test {
 protected:
  // Collects a failure in s_problem instead of asserting, and SetUp then reports it for each test.
  // The chain of || stops at the first step that fails, so its order is the start order: users and
  // database exist before Start, the watch starts on running servers, and the wait for one offered
  // database comes last. Without that wait a first test could log in before the database is on
  // offer.
  static void SetUpTestSuite() {
    // Needed for the start-up wait alone, so it is local and ends with this function.
    CTestSystemChangeWatch watch;
    s_side = std::make_unique<CTestServerSide>();
    if (s_side->IsReady()) s_databaseId = s_side->AddDatabase("Default", ETestDatabase::kEmpty);
    // IsReady is asked again because the line above skips AddDatabase when the side is not ready.
    if (!s_side->IsReady() || s_side->AddUser(kUser, "Alice Smith", kPassword) == -1 ||
        s_side->AddUser(kOtherUser, "Bob Jones", kOtherPassword) == -1 || s_databaseId == -1 || !s_side->Start() ||
        !watch.Start(*s_side) || !WaitUntilTheSideOffers(*s_side, watch, kUser, kPassword, 1)) {
      // An empty s_problem means success to SetUp, so a failure for which the side has no text of
      // its own still needs some text here.
      s_problem = s_side->GetProblem().empty() ? "the servers did not start" : s_side->GetProblem();
    }
  }
  // Stops the servers after the last test of the suite and drops the object here, rather than
  // leaving it to the destruction of statics at program exit. The null check covers a set-up that
  // ended before the object was made.
  static void TearDownTestSuite() {
    if (s_side != nullptr) (void)s_side->Stop();
    s_side.reset();
  }
  // A fatal failure in SetUp makes googletest skip the test body, so no test runs against servers
  // that did not start.
  void SetUp() override { ASSERT_TRUE(s_problem.empty()) << s_problem; }

  [[nodiscard]] std::string Port() const { return std::to_string(s_side->GetClientPort()); }
  // Gives the password as an argument. Tests that pass it through QV_PASSWORD build their list by
  // hand and leave the fifth word out.
  [[nodiscard]] std::vector<std::string> Login(const std::string& user = kUser,
                                               const std::string& password = kPassword) const {
    return {"-login", "127.0.0.1", Port(), user, password};
  }
  // The same log-in as one line of a command file. The password holds a space, so it needs the
  // double quotes here; in an argument list it is one element already.
  [[nodiscard]] std::string LoginLine() const {
    return "-login 127.0.0.1 " + Port() + " " + kUser + " \"" + kPassword + "\"";
  }

  // The environment entries have the form NAME=value and are for this run alone. Tests use them to
  // pass a password or to give a second user an options folder of his own.
  SRun Run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    return RunCommandLine(m_folder, *s_side, arguments, environment);
  }

  // Adds the owner's write bit and leaves the other bits as they are. A path that does not exist
  // throws, which ends the test as failed.
  static void MakeWritable(const std::string& path) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }

  // ASSERT_TRUE returns from the function it stands in, so it needs a void function, and a failed
  // write marks the test as failed without ending the caller. Write, which returns the path,
  // therefore calls this one.
  void WriteText(const std::string& name, const std::string& text) {
    ASSERT_TRUE(m_folder.WriteFile(name, std::vector<uint8_t>(text.begin(), text.end())));
  }

  // Takes the first list by value, so the caller's list stays unchanged. Calls nest:
  // Joined(Login(), Joined(row, {"-logout"})) gives the log-in, the row and the log-out in that
  // order.
  static std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }

  // A file of the test folder (its folders made) with text.
  std::string Write(const std::string& name, const std::string& text) {
    // Folders that exist already are no error here, so a test can write the same name again to
    // edit a file.
    std::filesystem::create_directories(std::filesystem::path(m_folder.PathOf(name)).parent_path());
    WriteText(name, text);
    return m_folder.PathOf(name);
  }
  std::string Read(const std::string& name) {
    const std::vector<uint8_t> bytes = m_folder.ReadFile(name);
    return std::string(bytes.begin(), bytes.end());
  }

  // The working folder that the options file keeps for the user's projectId.
  std::string SavedWorkingFolder(int64_t projectId) {
    CScopedEnvironment userData("QV_USER_DATA_DIR", m_folder.PathOf("user").c_str());
    CClientInterfaceOptions options;
    if (options.Load() != EOptionsLoadResult::kLoaded || !options.SelectUser(kUser)) return "";
    int64_t id = -1;
    CCoreString folder;
    for (int64_t position = 0; options.GetWorkingFolderEntry(s_databaseId, position, id, folder); ++position) {
      if (id == projectId) return folder.GetBuffer();
    }
    return "";
  }
  // The saved working folders of the user, whatever their projects.
  std::vector<std::string> SavedWorkingFolders() {
    // Points the options code of this process at the folder the child used. It has to be in place
    // before Load and stay until the reading is done.
    CScopedEnvironment userData("QV_USER_DATA_DIR", m_folder.PathOf("user").c_str());
    CClientInterfaceOptions options;
    std::vector<std::string> folders;
    // An options file that does not load and a user without a section both give an empty list, so
    // a test that expects a saved folder fails on either.
    if (options.Load() != EOptionsLoadResult::kLoaded || !options.SelectUser(kUser)) return folders;
    int64_t id = -1;
    CCoreString folder;
    // Positions count from 0, and the first one without an entry ends the loop. The id is read
    // because the call fills it, but it is not used.
    for (int64_t position = 0; options.GetWorkingFolderEntry(s_databaseId, position, id, folder); ++position) {
      folders.emplace_back(folder.GetBuffer());
    }
    return folders;
  }

  // Made in SetUpTestSuite and dropped in TearDownTestSuite; static because googletest makes a new
  // fixture object for each test.
  static std::unique_ptr<CTestServerSide> s_side;
  static std::string s_problem;
  // The options file keeps working folders by database, so reading them back needs this id; -1
  // until the database is added.
  static int64_t s_databaseId;
  // A member, not a static: a new folder per test means that each test starts without saved
  // working folders or a remembered log-in.
  CTemporaryFolder m_folder{"commandline-process"};
};

std::unique_ptr<CTestServerSide> CommandLineProcessTest::s_side;
std::string CommandLineProcessTest::s_problem;
int64_t CommandLineProcessTest::s_databaseId = -1;

const std::vector<std::string> kLoggedInAndOut = {"login completed successfully", "logout completed successfully"};

TEST_F(CommandLineProcessTest, WithoutCommandsNothingIsPrinted) {
  // No argument, words without a dash, and one empty argument: none of them names a command. The
  // program then prints nothing, yet its status is 255 and not 0.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{}, {"abc", "def"}, {""}}) {
    SCOPED_TRACE(arguments.size());
    const SRun run = Run(arguments);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.raw, "");
  }
}

TEST_F(CommandLineProcessTest, LoginAndLogoutSucceed) {
  // The upper-case spelling is intended: command names match in either case, while the result line
  // shows the name in lower case.
  const SRun run = Run(Joined(Login(), {"-LOGOUT"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, kLoggedInAndOut);
}

TEST_F(CommandLineProcessTest, FailingCommandsPrintTheirReasonAndTheNextOneRuns) {
  struct SCase {
    std::vector<std::string> arguments;
    std::vector<std::string> printed;
  };
  const std::string folder = m_folder.GetPath();
  // Pairs of arguments and the lines they must print. "-5" is taken as a command name, not as a
  // number. Ports 70000 and 0 lie outside 1 to 65535; the row with port 1 has a valid port but no
  // password, and fails in the same way. After a failed log-in the next command reports "Not
  // Logged In", not a second log-in failure. For "-cmd" a folder is refused just like a missing
  // file.
  const std::vector<SCase> cases = {
      {{"-frobnicate"}, {"frobnicate << Failed (Unknown Command) >>"}},
      {{"-5"}, {"5 << Failed (Unknown Command) >>"}},
      {{"-login"}, {"login << Failed (Invalid Parameter) >>"}},
      {{"-login", "h", "70000", "u"}, {"login << Failed (Invalid Parameter) >>"}},
      {{"-login", "h", "0", "u"}, {"login << Failed (Invalid Parameter) >>"}},
      {{"-login", "h", "1", "u"}, {"login << Failed (Invalid Parameter) >>"}},
      {Joined(Login("nobody", "pw"), {"-logout"}),
       {"login << Failed (Command Processing Failed) >>", "logout << Failed (Not Logged In) >>"}},
      {Joined(Login(kUser, "wrong"), {"-addproject", "Default", "/", "X"}),
       {"login << Failed (Command Processing Failed) >>", "addproject << Failed (Not Logged In) >>"}},
      {{"-addproject", "Default", "/", "X"}, {"addproject << Failed (Not Logged In) >>"}},
      {{"-logout"}, {"logout << Failed (Not Logged In) >>"}},
      {{"-cmd", m_folder.PathOf("missing.txt")}, {"cmd << Failed (Invalid Parameter) >>"}},
      {{"-cmd", folder}, {"cmd << Failed (Invalid Parameter) >>"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.printed.front());
    // Each row is followed by a good log-in and log-out in the same process. This shows that a
    // failure neither ends the run nor spoils the next log-in, and that 255 stays the status
    // although the last two commands succeed.
    const SRun run = Run(Joined(c.arguments, Joined(Login(), {"-logout"})));
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.lines, Joined(c.printed, kLoggedInAndOut));
  }
}

TEST_F(CommandLineProcessTest, ExitStatusIsZeroOnlyWhenEveryCommandSucceeded) {
  // The failure comes first here and last in the second run, so a status taken from just the first
  // or just the last command would fail one of the two checks.
  const SRun failedFirst = Run(Joined({"-logout"}, Joined(Login(), {"-logout"})));
  EXPECT_EQ(failedFirst.status, 255);
  EXPECT_EQ(failedFirst.lines.size(), 3U);
  // The first log-out ends the session, so the second one has nothing to end and fails.
  const SRun failedLast = Run(Joined(Login(), {"-logout", "-logout"}));
  EXPECT_EQ(failedLast.status, 255);
  EXPECT_EQ(failedLast.lines.back(), "logout << Failed (Not Logged In) >>");
}

TEST_F(CommandLineProcessTest, PasswordFromTheEnvironmentIsNeverPrinted) {
  // "-logout" stands where the password would be. It must be read as the next command, with the
  // password then coming from QV_PASSWORD.
  const SRun run = Run({"-login", "127.0.0.1", Port(), kUser, "-logout"},
                       {std::string("QV_PASSWORD=") + kPassword});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, kLoggedInAndOut);
  const SRun wrong = Run({"-login", "127.0.0.1", Port(), kUser}, {"QV_PASSWORD=not it"});
  EXPECT_EQ(wrong.lines, std::vector<std::string>{"login << Failed (Command Processing Failed) >>"});
  // Searches the raw output, not the split lines, so the password would be found wherever it was
  // printed.
  EXPECT_EQ(wrong.raw.find("not it"), std::string::npos);
}

TEST_F(CommandLineProcessTest, LoginStoresTheServerAndLeavesTheRememberedLogInAlone) {
  CScopedEnvironment userData("QV_USER_DATA_DIR", m_folder.PathOf("user").c_str());
  {
    // The block saves the options and ends the object before the child runs, so the child starts
    // from what is on disk.
    CClientInterfaceOptions options;
    ASSERT_TRUE(options.SetRememberedUserName("kept user"));
    ASSERT_TRUE(options.SetRememberedPassword("kept password"));
    ASSERT_TRUE(options.Save());
  }
  const SRun run = Run(Joined(Login(), {"-logout"}));
  EXPECT_EQ(run.status, 0);
  // A new object loaded from disk, so the checks see what the child left in the file and not
  // values kept in memory.
  CClientInterfaceOptions options;
  ASSERT_EQ(options.Load(), EOptionsLoadResult::kLoaded);
  // The server and the remembered log-in are read from this common section, whereas working
  // folders are read from the section under the user's name.
  ASSERT_TRUE(options.SelectUser(kClientOptionsSection));
  EXPECT_TRUE(options.GetServerAddress() == "127.0.0.1");
  EXPECT_EQ(options.GetServerPort(), s_side->GetClientPort());
  EXPECT_TRUE(options.GetRememberedUserName() == "kept user");
  EXPECT_TRUE(options.GetRememberedPassword() == "kept password");
}

TEST_F(CommandLineProcessTest, CommandFileRunsLineByLine) {
  // One file mixes the forms a line can take: a comment, an empty line, a command ended by CR LF,
  // and a command with a remark behind it. Neither the comment nor the empty line may print a
  // result or count as a failure.
  WriteText("commands.txt", "# a line that is only a comment\n\n" + LoginLine() + "\r\n-logout # remark\n");
  const SRun run = Run({"-cmd", m_folder.PathOf("commands.txt")});
  EXPECT_EQ(run.status, 0);
  // The line of "cmd" comes last, because its result is known once the commands of its file have
  // run.
  EXPECT_EQ(run.lines, Joined(kLoggedInAndOut, {"cmd completed successfully"}));
}

TEST_F(CommandLineProcessTest, Utf16CommandFileWithMarkRuns) {
  const std::string text = LoginLine() + "\r\n-logout\r\n";
  // FF FE is the byte order mark of little-endian UTF-16. The loop puts a zero byte after each
  // character, which is correct UTF-16 as long as the text is plain ASCII.
  std::string bytes = "\xFF\xFE";
  for (const char c : text) {
    bytes += c;
    // Appends a char, so the zero byte counts as part of the string; appending the literal "\0"
    // would add nothing.
    bytes += '\0';
  }
  WriteText("wide.txt", bytes);
  const SRun run = Run({"-cmd", m_folder.PathOf("wide.txt")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, Joined(kLoggedInAndOut, {"cmd completed successfully"}));
}

TEST_F(CommandLineProcessTest, UnmatchedQuoteFailsTheCommandsOfItsLine) {
  // The quote before Default is never closed, so the second line fails as a whole, including the
  // "-logout" that stands before the quote. That log-out must not run: the session of the first
  // line stays open, and the "-logout" of the third line succeeds.
  WriteText("broken.txt", LoginLine() + "\n-logout -addproject \"Default / X\n-logout\n");
  const SRun run = Run({"-cmd", m_folder.PathOf("broken.txt")});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"login completed successfully",
                                                  "logout << Failed (Invalid Parameter) >>",
                                                  "addproject << Failed (Invalid Parameter) >>",
                                                  "logout completed successfully",
                                                  "cmd << Failed (Command Processing Failed) >>"}));
}

TEST_F(CommandLineProcessTest, NestedCommandFilesPrintInnerLinesFirst) {
  WriteText("inner.txt", "-logout\n" + LoginLine() + "\n");
  // Nested files share one session. The outer file logs in, the inner one logs out and in again,
  // and the last "-logout" of the outer file ends the session that the inner file opened.
  WriteText("outer.txt", LoginLine() + "\n-cmd " + m_folder.PathOf("inner.txt") + "\n-logout\n");
  const SRun run = Run({"-cmd", m_folder.PathOf("outer.txt")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "login completed successfully", "logout completed successfully",
                           "login completed successfully", "cmd completed successfully",
                           "logout completed successfully", "cmd completed successfully"}));

  // One failing command inside makes "cmd" fail, also when the last succeeded.
  WriteText("failing.txt", "-frobnicate\n" + LoginLine() + "\n-logout\n");
  const SRun failing = Run({"-cmd", m_folder.PathOf("failing.txt")});
  EXPECT_EQ(failing.status, 255);
  EXPECT_EQ(failing.lines, (std::vector<std::string>{"frobnicate << Failed (Unknown Command) >>",
                                                      "login completed successfully",
                                                      "logout completed successfully",
                                                      "cmd << Failed (Command Processing Failed) >>"}));
}

TEST_F(CommandLineProcessTest, CommandFileThatRunsItselfStops) {
  // The file is started once; the "-cmd" inside it is refused because that file is already
  // running, and this failure makes the outer "-cmd" fail too. That gives two lines. If just the
  // nesting limit had stopped it, there would be 17, as the test of the limit shows.
  WriteText("self.txt", "-cmd " + m_folder.PathOf("self.txt") + "\n");
  const SRun run = Run({"-cmd", m_folder.PathOf("self.txt")});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"cmd << Failed (Command Processing Failed) >>",
                                                  "cmd << Failed (Command Processing Failed) >>"}));
}

TEST_F(CommandLineProcessTest, CommandFilesNestSixteenDeep) {
  // Files 1 to depth, each running the next; the last logs in and out.
  auto writeChain = [&](int32_t depth) {
    // For a depth of 16, files 1 to 15 get a "-cmd" line each, and file 16 gets the log-in and
    // log-out below.
    for (int32_t i = 1; i < depth; ++i) {
      const std::string next = m_folder.PathOf("chain" + std::to_string(i + 1) + ".txt");
      WriteText("chain" + std::to_string(i) + ".txt", "-cmd " + next + "\n");
    }
    WriteText("chain" + std::to_string(depth) + ".txt", LoginLine() + " -logout\n");
  };
  writeChain(16);
  const SRun deep = Run({"-cmd", m_folder.PathOf("chain1.txt")});
  EXPECT_EQ(deep.status, 0);
  // Two lines from the log-in and log-out in the last file, and one "cmd" line for each of the 16
  // files.
  EXPECT_EQ(deep.lines.size(), 2U + 16U);
  // Replaces the contents of chain16.txt, which now runs chain17.txt; files 1 to 15 come out as
  // before.
  writeChain(17);
  // There are 17 "-cmd" commands: the one given as an argument and one in each of files 1 to 16.
  // The last of them is refused, so file 17 never runs and no log-in line appears.
  const SRun tooDeep = Run({"-cmd", m_folder.PathOf("chain1.txt")});
  EXPECT_EQ(tooDeep.status, 255);
  // The sixteenth file's "cmd" is refused, and with it every file above.
  EXPECT_EQ(tooDeep.lines, std::vector<std::string>(17, "cmd << Failed (Command Processing Failed) >>"));
}

TEST_F(CommandLineProcessTest, ChecksOfTheTableFailAfterTheLogIn) {
  const std::string folder = m_folder.GetPath();
  // Each row has one value that is refused for itself: a path that does not exist, a misspelled
  // word or a text that is no date. The expected reason is "Invalid Parameter" and not "Error
  // Parameter 2", the answer for an unknown project, so the rows hold whether or not another test
  // has added /Tools.
  const std::vector<std::vector<std::string>> rows = {
      {"-addfile", "Default", "/Tools", "/no/such/file"},
      {"-addtree", "Default", "/Tools", "/no/such/dir"},
      {"-createbranch", "Default", "/Tools", "L1", "/B", "feture", "B1"},
      {"-createbacklabel", "Default", "/Tools", "yesterday", "L1"},
  };
  for (const std::vector<std::string>& row : rows) {
    SCOPED_TRACE(row[0]);
    const SRun run = Run(Joined(Login(), Joined(row, {"-logout"})));
    EXPECT_EQ(run.status, 255);
    // The result line names the command without its dash: "-addfile" becomes "addfile".
    EXPECT_EQ(run.lines, (std::vector<std::string>{"login completed successfully",
                                                    row[0].substr(1) + " << Failed (Invalid Parameter) >>",
                                                    "logout completed successfully"}));
  }
}

// The new user's walk: one call logs in, creates a project, sets its
// working folder, adds a file, checks it out and in, gets the latest copy
// into another folder and logs out.
TEST_F(CommandLineProcessTest, NewUserWalk) {
  {
    CScopedEnvironment userData("QV_USER_DATA_DIR", m_folder.PathOf("user").c_str());
    CClientInterfaceOptions options;
    ASSERT_TRUE(options.SetRememberedUserName("kept user"));
    ASSERT_TRUE(options.SetRememberedPassword("kept password"));
    ASSERT_TRUE(options.Save());
  }
  // Holds both CR LF and a bare LF, so a conversion of line ends on the way to the server and back
  // would show in the comparison.
  const std::string original = "The tools of the walk.\r\nSecond line.\n";
  const std::string readme = Write("qv-walk/tools/readme.txt", original);
  const std::string tools = m_folder.PathOf("qv-walk/tools");
  const std::string copy = m_folder.PathOf("qv-walk/copy");
  const std::string password = std::string("QV_PASSWORD=") + kPassword;
  // The order matters: the project must exist before its working folder is set, and the working
  // folder before the check-out, which otherwise fails with "Error Parameter 2". The get names
  // another folder, so its copy does not come from the local original.
  const SRun walk = Run({"-login", "127.0.0.1", Port(), kUser, "-addproject", "Default", "/", "Tools", "The tools",
                         "-setworkingfolder", "Default", "/Tools", tools, "-addfile", "Default", "/Tools", readme,
                         "first version", "-checkoutfile", "Default", "/Tools", "readme.txt", "-checkinfile",
                         "Default", "/Tools", "readme.txt", "checked", "-getlatestproject", "Default", "/Tools", copy,
                         "-logout"},
                        {password});
  EXPECT_EQ(walk.lines, (std::vector<std::string>{
                            "login completed successfully", "addproject completed successfully",
                            "setworkingfolder completed successfully", "addfile completed successfully",
                            "checkoutfile completed successfully", "checkinfile completed successfully",
                            "getlatestproject completed successfully", "logout completed successfully"}));
  EXPECT_EQ(walk.status, 0);
  EXPECT_EQ(Read("qv-walk/copy/readme.txt"), original);

  // The stored working folder serves the next calls.
  const SRun checkOut = Run({"-login", "127.0.0.1", Port(), kUser, "-checkoutfile", "Default", "/Tools", "readme.txt",
                             "-logout"},
                            {password});
  EXPECT_EQ(checkOut.lines, (std::vector<std::string>{"login completed successfully",
                                                       "checkoutfile completed successfully",
                                                       "logout completed successfully"}));
  const std::string edited = original + "An edit.\n";
  // No MakeWritable is needed here: the file is checked out by this user, and the write relies on
  // the check-out having left it writable.
  Write("qv-walk/tools/readme.txt", edited);
  // This get meets the unedited copy of the first walk and must replace it; a copy edited by hand
  // is kept instead, as GetLatestKeepsAWritableEditedCopy shows.
  const SRun checkIn = Run({"-login", "127.0.0.1", Port(), kUser, "-checkinfile", "Default", "/Tools", "readme.txt",
                            "edited", "-getlatestproject", "Default", "/Tools", copy, "-logout"},
                           {password});
  EXPECT_EQ(checkIn.lines, (std::vector<std::string>{
                               "login completed successfully", "checkinfile completed successfully",
                               "getlatestproject completed successfully", "logout completed successfully"}));
  EXPECT_EQ(checkIn.status, 0);
  EXPECT_EQ(Read("qv-walk/copy/readme.txt"), edited);

  // The get into another folder left the stored one; the remembered log-in
  // is as the test left it.
  EXPECT_EQ(SavedWorkingFolders(), std::vector<std::string>{tools + "/"});
  CScopedEnvironment userData("QV_USER_DATA_DIR", m_folder.PathOf("user").c_str());
  CClientInterfaceOptions options;
  ASSERT_EQ(options.Load(), EOptionsLoadResult::kLoaded);
  ASSERT_TRUE(options.SelectUser(kClientOptionsSection));
  EXPECT_TRUE(options.GetRememberedUserName() == "kept user");
  EXPECT_TRUE(options.GetRememberedPassword() == "kept password");
}

TEST_F(CommandLineProcessTest, ProjectLookupsNameTheFailingArgument) {
  // The number in "Error Parameter" counts from 1 behind the command name: 1 is the database, 2
  // the project path. "Nodb" therefore gives 1 and "/Nope" gives 2. A name that is taken, also in
  // other case ("lookups", "sub"), gives 2 as well, not 3. The calls that succeed show what a path
  // may look like: other case, backslashes, extra slashes at the end, and no slash at the start.
  const SRun run = Run(Joined(
      Login(), {"-addproject", "Nodb", "/", "X", "-addproject", "Default", "/", "Lookups", "-addproject", "Default",
                "/", "lookups", "-addproject", "Default", "/Nope", "X", "-addproject", "deFault", "\\lookups\\", "Sub",
                "-addproject", "Default", "/Lookups", "sub", "-addproject", "Default", "Lookups\\Sub//", "Leaf",
                "-setworkingfolder", "Default", "/Nope", m_folder.PathOf("nope"), "-setworkingfolder", "Default",
                "Lookups/", m_folder.PathOf("lookups//work\\here"), "-logout"}));
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "login completed successfully",
                           "addproject << Failed (Error Parameter 1) >>",
                           "addproject completed successfully",
                           "addproject << Failed (Error Parameter 2) >>",
                           "addproject << Failed (Error Parameter 2) >>",
                           "addproject completed successfully",
                           "addproject << Failed (Error Parameter 2) >>",
                           "addproject completed successfully",
                           "setworkingfolder << Failed (Error Parameter 2) >>",
                           "setworkingfolder completed successfully",
                           "logout completed successfully"}));
  EXPECT_EQ(run.status, 255);
  // The given folder "lookups//work\here" is stored as "lookups/work/here/": the double slash
  // becomes one, the backslash is turned and a slash is added at the end. The refused "/Nope" call
  // has left no entry.
  EXPECT_EQ(SavedWorkingFolders(), std::vector<std::string>{m_folder.PathOf("lookups/work/here/")});
}

TEST_F(CommandLineProcessTest, FileLookupsNameTheFailingArgument) {
  const std::string local = Write("files/f.txt", "text\n");
  // The first check-out fails on argument 2, although project and file exist, because the project
  // has no working folder yet. With the folder set, the unknown file gives 3, and the last
  // check-out succeeds with other case in all three names and no slash before the project.
  const SRun run = Run(Joined(
      Login(), {"-addproject", "Default", "/", "Files", "-addfile", "Default", "/Files", local, "-checkoutfile",
                "Default", "/Files", "f.txt", "-setworkingfolder", "Default", "/Files", m_folder.PathOf("files"),
                "-checkinfile", "Default", "/Files", "nope.txt", "-checkoutfile", "default", "FILES", "F.TXT",
                "-logout"}));
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "login completed successfully",
                           "addproject completed successfully",
                           "addfile completed successfully",
                           "checkoutfile << Failed (Error Parameter 2) >>",
                           "setworkingfolder completed successfully",
                           "checkinfile << Failed (Error Parameter 3) >>",
                           "checkoutfile completed successfully",
                           "logout completed successfully"}));
  EXPECT_EQ(run.status, 255);
}

TEST_F(CommandLineProcessTest, CheckInOfAFileAnotherUserHoldsFails) {
  const std::string local = Write("held/held.txt", "first\n");
  const std::string folder = m_folder.PathOf("held");
  const SRun setUp = Run(Joined(Login(), {"-addproject", "Default", "/", "Held", "-setworkingfolder", "Default",
                                          "/Held", folder, "-addfile", "Default", "/Held", local, "-logout"}));
  ASSERT_EQ(setUp.status, 0) << setUp.raw;
  const std::string bobFolder = m_folder.PathOf("bob");
  // Bob gets an options folder of his own, so his working folder and Alice's are kept apart as on
  // two machines.
  const SRun bob = Run({"-login", "127.0.0.1", Port(), kOtherUser, kOtherPassword, "-setworkingfolder", "Default",
                        "/Held", bobFolder, "-checkoutfile", "Default", "/Held", "held.txt", "-logout"},
                       {"QV_USER_DATA_DIR=" + m_folder.PathOf("bob-user")});
  ASSERT_EQ(bob.status, 0) << bob.raw;
  // Alice has not checked the file out, so her copy may be read-only. It has to take her change,
  // or the test would fail at the write and not reach the check-in.
  MakeWritable(local);
  Write("held/held.txt", "alice's change\n");
  // The expected reason is "Command Processing Failed" and not "Error Parameter 3": the file is
  // found, and the check-in itself is refused.
  const SRun alice = Run(Joined(Login(), {"-checkinfile", "Default", "/Held", "held.txt", "-logout"}));
  EXPECT_EQ(alice.lines, (std::vector<std::string>{"login completed successfully",
                                                    "checkinfile << Failed (Command Processing Failed) >>",
                                                    "logout completed successfully"}));
  // Bob's check-out stays: he checks in.
  Write("bob/held.txt", "bob's change\n");
  // Uses Bob's options folder again, because the check-in finds his working folder there.
  const SRun bobIn = Run({"-login", "127.0.0.1", Port(), kOtherUser, kOtherPassword, "-checkinfile", "Default",
                          "/Held", "held.txt", "-logout"},
                         {"QV_USER_DATA_DIR=" + m_folder.PathOf("bob-user")});
  EXPECT_EQ(bobIn.status, 0) << bobIn.raw;
}

TEST_F(CommandLineProcessTest, CheckOutProjectSavesItsFolderAlsoWhenItFails) {
  const std::string local = Write("origin/o.txt", "o\n");
  const SRun setUp = Run(Joined(Login(), {"-addproject", "Default", "/", "Out", "-setworkingfolder", "Default", "/Out",
                                          m_folder.PathOf("origin"), "-addfile", "Default", "/Out", local, "-logout"}));
  ASSERT_EQ(setUp.status, 0) << setUp.raw;
  // A folder below a file cannot be made, so the check-out fails when it
  // writes the copy.
  Write("blocker", "a file where a folder would go\n");
  // The folder is given in an untidy form on purpose, to show that it is tidied before it is
  // saved, just as "-setworkingfolder" does it.
  const SRun run = Run(Joined(Login(), {"-checkoutproject", "Default", "/Out", m_folder.PathOf("blocker//work\\here"),
                                        "-logout"}));
  EXPECT_EQ(run.lines, (std::vector<std::string>{"login completed successfully",
                                                  "checkoutproject << Failed (Command Processing Failed) >>",
                                                  "logout completed successfully"}));
  const std::vector<std::string> saved = SavedWorkingFolders();
  // Looks for the folder among the saved ones and does not compare the whole list, since the
  // set-up has saved a working folder for this project before.
  EXPECT_NE(std::find(saved.begin(), saved.end(), m_folder.PathOf("blocker/work/here/")), saved.end());
}

// A writable, edited copy that is not checked out stays as it is; the
// get goes on with the other files and then fails.
TEST_F(CommandLineProcessTest, GetLatestKeepsAWritableEditedCopy) {
  const std::string a = Write("keep/a.txt", "a first\n");
  const std::string b = Write("keep/b.txt", "b first\n");
  const std::string copy = m_folder.PathOf("keep-copy");
  // The get fills keep-copy with the first versions of both files. The check-out of b.txt belongs
  // to the working folder "keep", so in keep-copy neither file is checked out.
  const SRun setUp = Run(Joined(Login(), {"-addproject", "Default", "/", "Keep", "-setworkingfolder", "Default",
                                          "/Keep", m_folder.PathOf("keep"), "-addfile", "Default", "/Keep", a,
                                          "-addfile", "Default", "/Keep", b, "-getlatestproject", "Default", "/Keep",
                                          copy, "-checkoutfile", "Default", "/Keep", "b.txt", "-logout"}));
  ASSERT_EQ(setUp.status, 0) << setUp.raw;
  Write("keep/b.txt", "b second\n");
  // Makes the copy writable, which is part of the case under test, and lets the next line change
  // it.
  MakeWritable(m_folder.PathOf("keep-copy/a.txt"));
  Write("keep-copy/a.txt", "a edited locally\n");
  // The check-in gives b.txt a second version, so the get has one file to leave alone and one to
  // bring up to date.
  const SRun run = Run(Joined(Login(), {"-checkinfile", "Default", "/Keep", "b.txt", "second", "-getlatestproject",
                                        "Default", "/Keep", copy, "-logout"}));
  EXPECT_EQ(run.lines, (std::vector<std::string>{"login completed successfully", "checkinfile completed successfully",
                                                  "getlatestproject << Failed (Command Processing Failed) >>",
                                                  "logout completed successfully"}));
  EXPECT_EQ(Read("keep-copy/a.txt"), "a edited locally\n");
  // The new text proves that the get did not stop at a.txt, although the command as a whole
  // failed.
  EXPECT_EQ(Read("keep-copy/b.txt"), "b second\n");
}

// A folder tree is added, checked out as a whole into another folder,
// changed there and checked in, and the latest versions come back.
TEST_F(CommandLineProcessTest, TreeCommandsRoundTrip) {
  // Two files match "*.txt", one of them in a subfolder, and skipped.bin does not. The pattern
  // must thus hold below the top folder too.
  Write("tree/top.txt", "top\n");
  Write("tree/sub/inner.txt", "inner\n");
  Write("tree/sub/skipped.bin", "not matched\n");
  const std::string work = m_folder.PathOf("tree-work");
  const std::string copy = m_folder.PathOf("tree-copy");
  const SRun add = Run(Joined(Login(), {"-addproject", "Default", "/", "Tree", "-addtree", "Default", "/Tree",
                                        m_folder.PathOf("tree"), "*.txt", "-checkoutproject", "Default", "/Tree", work,
                                        "-logout"}));
  EXPECT_EQ(add.lines, (std::vector<std::string>{"login completed successfully", "addproject completed successfully",
                                                  "addtree completed successfully",
                                                  "checkoutproject completed successfully",
                                                  "logout completed successfully"}));
  ASSERT_EQ(add.status, 0);
  // The tree lands below the project, as the data layer lays it out.
  std::vector<std::string> checkedOut;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) {
    if (entry.is_regular_file()) checkedOut.push_back(entry.path().filename().string());
  }
  // The order of a directory walk is not specified, so the names are sorted before they are
  // compared.
  std::sort(checkedOut.begin(), checkedOut.end());
  ASSERT_EQ(checkedOut, (std::vector<std::string>{"inner.txt", "top.txt"}));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) {
    if (!entry.is_regular_file()) continue;
    // Opens in append mode, so the old text stays. The stream is a temporary that closes at the
    // end of the statement, so the change is on disk before the check-in starts.
    std::ofstream(entry.path(), std::ios::app) << "changed\n";
  }
  const SRun checkIn = Run(Joined(Login(), {"-checkinproject", "Default", "/Tree", "changed", "-getlatestproject",
                                            "Default", "/Tree", copy, "-logout"}));
  EXPECT_EQ(checkIn.lines, (std::vector<std::string>{"login completed successfully",
                                                      "checkinproject completed successfully",
                                                      "getlatestproject completed successfully",
                                                      "logout completed successfully"}));
  EXPECT_EQ(checkIn.status, 0);
  size_t compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) {
    if (!entry.is_regular_file()) continue;
    // The path relative to the working folder names the same file in the copy, so the comparison
    // covers the folder layout as well as the contents.
    const std::string relative = std::filesystem::relative(entry.path(), work).string();
    EXPECT_EQ(Read("tree-copy/" + relative), Read("tree-work/" + relative)) << relative;
    // Equal contents alone could also mean that neither side has the change, so the appended word
    // is looked for too.
    EXPECT_NE(Read("tree-copy/" + relative).find("changed"), std::string::npos) << relative;
    ++compared;
  }
  // Keeps the loop from passing without having compared both files.
  EXPECT_EQ(compared, 2U);
}

}  // namespace
