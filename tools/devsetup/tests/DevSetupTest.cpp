// qv_dev_setup as ./run.sh runs it: the program in a temporary folder, its
// options file read back through the options store and its database opened
// through the storage facade.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "centralserver/CentralServerOptions.h"
#include "centralserver/CentralServerUserManager.h"
#include "centralserver/PasswordHash.h"
#include "cpserver/CPServerOptions.h"
#include "transport/CommNetHelpers.h"
#include "foundation/Options.h"
#include "foundation/OptionsEntityStringMap.h"
#include "platform/ChildProcess.h"
#include "storage/CoreDBDataManager.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// Limits each single wait, for one line or for the exit, to two minutes; a run that keeps printing
// may take longer in total.
constexpr uint32_t kBoundMs = 120000;

std::string Text(const CCoreString& text) {
  CCoreString copy(text);
  return copy.GetBuffer();
}

// An exit code of -1 remains when the program did not start, and differs from the 0, 1 and 2 that
// the tests expect.
struct ToolRun {
  int32_t exitCode = -1;
  std::vector<std::string> lines;
};

ToolRun RunTool(const std::vector<std::string>& arguments) {
  ToolRun run;
  CPlatformChildProcess process;
  if (!CPlatformChildProcess::Start(QV_DEV_SETUP_PATH, arguments, &process)) {
    ADD_FAILURE() << "qv_dev_setup does not start";
    return run;
  }
  // The output is read to its end before the wait for the exit; a program blocked on a full pipe
  // would otherwise never finish.
  for (std::string line; process.ReadLine(kBoundMs, &line);) {
    run.lines.push_back(line);
  }
  EXPECT_TRUE(process.WaitForExit(kBoundMs, &run.exitCode));
  return run;
}

// Every file below folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // Keyed by path, so two snapshots are equal only when the same files hold the same bytes. Modes,
  // times and empty folders are not compared.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      std::string bytes;
      FILE* file = std::fopen(entry.path().c_str(), "rb");
      // A file that cannot be opened is still listed, with empty contents.
      if (file != nullptr) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
        std::fclose(file);
      }
      files[entry.path().string()] = bytes;
    }
  }
  return files;
}

// Also true for an empty text, so the caller checks the length separately.
bool IsLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Gives each test a temporary folder of its own and the path of a data folder that does not exist
// yet. DataFolder, OptionsPath and DatabaseFolder resolve the canonical path, which throws for a
// missing folder, so they may be called only once the folder has been made. Before that the tests
// use m_dataFolder itself.
class DevSetupTest : public testing::Test {
 protected:
  // The data folder as the server names it (canonical, ending in '/').
  [[nodiscard]] std::string DataFolder() const { return fs::canonical(m_dataFolder).string() + "/"; }
  [[nodiscard]] std::string OptionsPath() const { return DataFolder() + "QVDataServer.cfg"; }
  [[nodiscard]] std::string DatabaseFolder() const { return DataFolder() + "databases/Default"; }

  [[nodiscard]] ToolRun RunSetUp(const std::string& folder) { return RunTool({"dataserver", folder}); }

  // Reads the options file back; the section "dataserver" is current.
  void LoadOptions(COptions* options) const {
    // A failed ASSERT leaves only this function; a caller that must stop as well wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    options->SetFilePath(CCoreString(OptionsPath().c_str()));
    ASSERT_EQ(options->Load(), EOptionsLoadResult::kLoaded);
    ASSERT_EQ(options->GetUserCount(), 1);
    // The section is asked for in two spellings although the count is one, so the test relies on a
    // lookup that ignores case.
    ASSERT_NE(options->FindUser(CCoreString("dataserver")), nullptr);
    ASSERT_TRUE(options->SelectUser(CCoreString("DataServer")));
  }

  // Reads the file anew on each call and so follows a changed m_dataFolder. If loading fails the
  // test is marked as failed, but the call still returns a text.
  [[nodiscard]] std::string Secret() const {
    COptions options;
    LoadOptions(&options);
    CCoreString secret;
    EXPECT_TRUE(options.GetString(54, secret));
    return Text(secret);
  }

  // The one entry of option 38 is the database in DatabaseFolder, which
  // opens with that id and the name "Default".
  void ExpectOptionsListTheDatabase() const {
    COptions options;
    ASSERT_NO_FATAL_FAILURE(LoadOptions(&options));
    int32_t port = 0;
    EXPECT_TRUE(options.GetInteger(37, port));
    EXPECT_EQ(port, 8108);
    CCoreString address;
    EXPECT_TRUE(options.GetString(105, address));
    EXPECT_EQ(Text(address), "127.0.0.1");
    const std::string secret = Secret();
    EXPECT_EQ(secret.size(), 64U);
    EXPECT_TRUE(IsLowerHex(secret)) << secret;

    // The cast gives null both for a missing option and for one of another type, so the next
    // assertion covers the two cases.
    auto* databases = dynamic_cast<COptionsEntityStringMap*>(options.FindEntity(38));
    ASSERT_NE(databases, nullptr);
    ASSERT_EQ(databases->GetEntryCount(), 1);
    // The folder stands in the entry twice, as name and as value; the key is the database id,
    // compared below with the id the opened database reports.
    const COptionsEntityStringMapEntity* entry = databases->GetEntry(0);
    EXPECT_EQ(Text(entry->GetName()), DatabaseFolder());
    EXPECT_EQ(Text(entry->GetValue()), DatabaseFolder());

    CCoreDBDataManager database;
    ASSERT_TRUE(database.OpenDatabase(CCoreString(DatabaseFolder().c_str())));
    EXPECT_EQ(database.GetDatabaseId(), entry->GetKey());
    EXPECT_EQ(Text(database.GetDatabaseName()), "Default");
    // Closed here because the first-run test goes on to take a snapshot of the files and runs the
    // tool again.
    EXPECT_TRUE(database.CloseDatabase());
  }

  // Must stay above m_dataFolder: members are initialised in order of declaration, and the path is
  // built from this folder.
  CTemporaryFolder m_folder{"devsetup"};
  std::string m_dataFolder = m_folder.PathOf("run/dataserver");
};

TEST_F(DevSetupTest, TheFirstRunWritesTheOptionsAndTheDatabaseAndTheSecondChangesNothing) {
  const ToolRun first = RunSetUp(m_dataFolder);
  EXPECT_EQ(first.exitCode, 0);
  // Compares the whole output, so an added, missing or reordered line fails the test.
  EXPECT_EQ(first.lines, (std::vector<std::string>{
                             "Created the database \"Default\" in " + DatabaseFolder() + ".",
                             "Wrote " + OptionsPath() + " with a new link secret.",
                             "The data server will listen on 127.0.0.1:8108.",
                         }));
  ASSERT_NO_FATAL_FAILURE(ExpectOptionsListTheDatabase());
  struct stat status {};
  ASSERT_EQ(stat(m_dataFolder.c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone has access.
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  for (const std::string& line : first.lines) {
    EXPECT_EQ(line.find(Secret()), std::string::npos) << "the secret is shown";
  }

  // Taken over the whole temporary folder, so a stray file beside the data folder would show up
  // too.
  const std::map<std::string, std::string> before = Snapshot(m_folder.GetPath());
  // The same folder with a trailing '/': the tool must recognise it and still print the canonical
  // path with a single '/'.
  const ToolRun second = RunSetUp(m_dataFolder + "/");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.lines, (std::vector<std::string>{
                              OptionsPath() + " exists already: nothing changed.",
                              "The data server will listen on 127.0.0.1:8108.",
                          }));
  EXPECT_EQ(Snapshot(m_folder.GetPath()), before);
}

TEST_F(DevSetupTest, EachFolderGetsASecretOfItsOwn) {
  ASSERT_EQ(RunSetUp(m_dataFolder).exitCode, 0);
  const std::string first = Secret();
  // Moves the fixture to a second folder; Secret() reads from there from now on.
  m_dataFolder = m_folder.PathOf("other");
  ASSERT_EQ(RunSetUp(m_dataFolder).exitCode, 0);
  EXPECT_NE(Secret(), first);
}

TEST_F(DevSetupTest, ARunCutBeforeTheOptionsWereWrittenIsFinishedWithTheDatabaseItLeft) {
  ASSERT_EQ(RunSetUp(m_dataFolder).exitCode, 0);
  // Removing only the options file leaves the state of a run that stopped between making the
  // database and writing the options. The next run must keep that database, and its id must match
  // the new options entry.
  ASSERT_TRUE(fs::remove(OptionsPath()));
  const ToolRun again = RunSetUp(m_dataFolder);
  EXPECT_EQ(again.exitCode, 0);
  ASSERT_FALSE(again.lines.empty());
  EXPECT_EQ(again.lines[0], "Kept the database \"Default\" in " + DatabaseFolder() + ".");
  ASSERT_NO_FATAL_FAILURE(ExpectOptionsListTheDatabase());
}

TEST_F(DevSetupTest, OptionsThatCannotBeReadAreLeftAsTheyAre) {
  fs::create_directories(m_dataFolder);
  // The same access that the tool gives the folder, so the unreadable options file is the only
  // unusual thing about this run.
  fs::permissions(m_dataFolder, fs::perms::owner_all);
  ASSERT_TRUE(m_folder.WriteFile("run/dataserver/QVDataServer.cfg", {'n', 'o', 't'}));
  const ToolRun run = RunSetUp(m_dataFolder);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(m_folder.ReadFile("run/dataserver/QVDataServer.cfg"), (std::vector<uint8_t>{'n', 'o', 't'}));
  // No database may be made either, so the options have to be examined before anything is created.
  EXPECT_FALSE(fs::exists(m_dataFolder + "/databases"));
}

TEST_F(DevSetupTest, ABadCommandLineEndsWithTheUsageAndMakesNothing) {
  // In turn: no arguments, a missing folder, one argument too many, an unknown part, and the
  // central server's part without its credentials path.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"dataserver"},
      {"dataserver", m_dataFolder, "extra"},
      {"nosuchpart", m_dataFolder},
      {"centralserver", m_dataFolder, m_dataFolder},
  };
  for (const std::vector<std::string>& arguments : cases) {
    // Labels a failure with the argument count. The count 3 fits two cases, the one with "extra"
    // and the one for the central server.
    SCOPED_TRACE(arguments.size());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_FALSE(fs::exists(m_dataFolder));
  }
}

// The central server's part, beside the data server's.
class DevSetupCentralServerTest : public DevSetupTest {
 protected:
  // Succeeds only after RunSetUp, because the link secret is taken from the data folder. The
  // credentials file lies outside both server folders.
  [[nodiscard]] ToolRun RunCentral() {
    return RunTool({"centralserver", m_centralFolder, m_dataFolder, m_folder.PathOf("run/credentials.txt")});
  }
  [[nodiscard]] std::string CentralPath(const std::string& name) const {
    return fs::canonical(m_centralFolder).string() + "/" + name;
  }
  // A path that cannot be examined gives 0, which matches no mode expected here.
  static mode_t Mode(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0;
  }
  // "kind name password" lines of the credentials file.
  std::map<std::string, std::pair<std::string, std::string>> Credentials() {
    std::map<std::string, std::pair<std::string, std::string>> found;
    const std::vector<uint8_t> bytes = m_folder.ReadFile("run/credentials.txt");
    std::string text(bytes.begin(), bytes.end());
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      // For a last line without a newline end is npos; the count is then huge and substr cuts it
      // to the rest of the text.
      const std::string line = text.substr(start, end - start);
      const size_t first = line.find(' ');
      const size_t second = line.find(' ', first + 1);
      if (first != std::string::npos && second != std::string::npos) {
        // For "user anna pw" the spaces are at 4 and 9, so the name is substr(5, 4) and the
        // password substr(10). Lines with fewer than two spaces are skipped, and a repeated kind
        // replaces the earlier entry.
        found[line.substr(0, first)] = {line.substr(first + 1, second - first - 1), line.substr(second + 1)};
      }
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return found;
  }

  std::string m_centralFolder = m_folder.PathOf("run/centralserver");
};

TEST_F(DevSetupCentralServerTest, TheFirstRunWritesOptionsSettingsTheFirstUserAndTheCredentials) {
  ASSERT_EQ(RunSetUp(m_dataFolder).exitCode, 0);
  const ToolRun first = RunCentral();
  EXPECT_EQ(first.exitCode, 0);
  CCentralServerOptions options;
  options.SetFilePath(CCoreString(CentralPath("QVCentralServer.cfg").c_str()));
  ASSERT_EQ(options.Load(), EOptionsLoadResult::kLoaded);
  ASSERT_TRUE(options.SelectUser(CCoreString(kCentralServerOptionsSection)));
  EXPECT_EQ(options.GetText(kCentralOptionCPListenerAddress), "127.0.0.1:8105");
  EXPECT_EQ(options.GetText(kCentralOptionAdminListenerAddress), "127.0.0.1:8106");
  EXPECT_EQ(options.GetText(kCentralOptionLinkSecret), Secret());

  const auto credentials = Credentials();
  // Asserted first because at() below throws for a missing kind.
  ASSERT_EQ(credentials.count("administrator"), 1U);
  ASSERT_EQ(credentials.count("user"), 1U);
  EXPECT_EQ(credentials.at("administrator").first, "admin");
  EXPECT_EQ(credentials.at("administrator").second.size(), 16U);
  EXPECT_EQ(credentials.at("user").second.size(), 16U);
  EXPECT_NE(credentials.at("user").second, credentials.at("administrator").second);
  EXPECT_EQ(Mode(m_folder.PathOf("run/credentials.txt")), 0600U);
  EXPECT_EQ(Mode(CentralPath("QVCentralServer.settings")), 0600U);
  // The settings file must contain the administrator's password as plain text, so its 0600 mode
  // matters as much as that of the credentials file.
  const std::vector<uint8_t> settings = m_folder.ReadFile("run/centralserver/QVCentralServer.settings");
  EXPECT_NE(std::string(settings.begin(), settings.end()).find(credentials.at("administrator").second),
            std::string::npos);

  // Declared before users, which is given a pointer to it, and so destroyed after it.
  CPasswordHash hash;
  CCentralServerUserManager users;
  users.SetPasswordHash(&hash);
  users.SetFilePath(CentralPath("QVCentralServerUserData.cfg"));
  ASSERT_EQ(users.Load(), ECentralServerListLoad::kLoaded);
  EXPECT_EQ(users.GetUserCount(), 1);
  // Logging in with the password from the credentials file shows that the stored user and the
  // written credentials belong together.
  EXPECT_EQ(users.LogInUser(credentials.at("user").first, credentials.at("user").second, 0).result,
            kUserLogInAccepted);
  for (const std::string& line : first.lines) {
    EXPECT_EQ(line.find(credentials.at("user").second), std::string::npos) << "a password is shown";
    EXPECT_EQ(line.find(Secret()), std::string::npos) << "the secret is shown";
  }

  // Covers the credentials, settings and user files, so a second run that drew new passwords would
  // be noticed.
  const std::map<std::string, std::string> before = Snapshot(m_folder.GetPath());
  const ToolRun second = RunCentral();
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(Snapshot(m_folder.GetPath()), before);
}

TEST_F(DevSetupCentralServerTest, WithoutTheDataServersSecretNothingIsWritten) {
  // RunSetUp is left out on purpose, so there is no secret to read. The paths below avoid
  // CentralPath, which would throw if the folder was not made.
  const ToolRun run = RunCentral();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(fs::exists(m_folder.PathOf("run/credentials.txt")));
  EXPECT_FALSE(fs::exists(m_centralFolder + "/QVCentralServer.cfg"));
}

// The connection point server's part, beside the data server's.
class DevSetupCPServerTest : public DevSetupTest {
 protected:
  [[nodiscard]] ToolRun RunCP() { return RunTool({"cpserver", m_cpFolder, m_dataFolder}); }

  std::string m_cpFolder = m_folder.PathOf("run/cpserver");
};

TEST_F(DevSetupCPServerTest, TheFirstRunWritesTheOptionsAndTheSecondChangesNothing) {
  ASSERT_EQ(RunSetUp(m_dataFolder).exitCode, 0);
  const ToolRun first = RunCP();
  EXPECT_EQ(first.exitCode, 0);
  CCPServerOptions options;
  options.SetFilePath(CCoreString((fs::canonical(m_cpFolder).string() + "/QVCPServer.cfg").c_str()));
  ASSERT_EQ(options.Load(), EOptionsLoadResult::kLoaded);
  ASSERT_TRUE(options.SelectUser(CCoreString(kCPServerOptionsSection)));
  // The -1 is the fallback for a missing option and cannot be mistaken for the expected port.
  EXPECT_EQ(options.GetNumber(kCPOptionClientPort, -1), 8107);
  EXPECT_EQ(options.GetText(kCPOptionListenAddress), "127.0.0.1");
  // Must equal the connection point listener address that the central server's test expects, or
  // the two servers would not meet.
  EXPECT_EQ(options.GetText(kCPOptionCentralServer), "127.0.0.1:8105");
  // Contains the host name of the machine running the test, so the expected text is built at run
  // time.
  EXPECT_EQ(options.GetText(kCPOptionServerName), Text(GetLocalHostName()) + " Connection Point Server");
  EXPECT_EQ(options.GetText(kCPOptionLinkSecret), Secret());
  for (const std::string& line : first.lines) {
    EXPECT_EQ(line.find(Secret()), std::string::npos) << "the secret is shown";
  }

  const std::map<std::string, std::string> before = Snapshot(m_folder.GetPath());
  EXPECT_EQ(RunCP().exitCode, 0);
  EXPECT_EQ(Snapshot(m_folder.GetPath()), before);
}

TEST_F(DevSetupCPServerTest, WithoutTheDataServersSecretNothingIsWritten) {
  // As for the central server, a missing secret must end the run with 1 before the options file is
  // written.
  EXPECT_EQ(RunCP().exitCode, 1);
  EXPECT_FALSE(fs::exists(m_cpFolder + "/QVCPServer.cfg"));
}

}  // namespace
