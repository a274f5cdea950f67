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

#include "foundation/Options.h"
#include "foundation/OptionsEntityStringMap.h"
#include "platform/ChildProcess.h"
#include "storage/CoreDBDataManager.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBoundMs = 120000;

std::string Text(const CCoreString& text) {
  CCoreString copy(text);
  return copy.GetBuffer();
}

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
  for (std::string line; process.ReadLine(kBoundMs, &line);) {
    run.lines.push_back(line);
  }
  EXPECT_TRUE(process.WaitForExit(kBoundMs, &run.exitCode));
  return run;
}

// Every file below folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      std::string bytes;
      FILE* file = std::fopen(entry.path().c_str(), "rb");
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

bool IsLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class DevSetupTest : public testing::Test {
 protected:
  // The data folder as the server names it (canonical, ending in '/').
  [[nodiscard]] std::string DataFolder() const { return fs::canonical(m_dataFolder).string() + "/"; }
  [[nodiscard]] std::string OptionsPath() const { return DataFolder() + "QVDataServer.cfg"; }
  [[nodiscard]] std::string DatabaseFolder() const { return DataFolder() + "databases/Default"; }

  [[nodiscard]] ToolRun RunSetUp(const std::string& folder) { return RunTool({"dataserver", folder}); }

  // Reads the options file back; the section "dataserver" is current.
  void LoadOptions(COptions* options) const {
    options->SetFilePath(CCoreString(OptionsPath().c_str()));
    ASSERT_EQ(options->Load(), EOptionsLoadResult::kLoaded);
    ASSERT_EQ(options->GetUserCount(), 1);
    ASSERT_NE(options->FindUser(CCoreString("dataserver")), nullptr);
    ASSERT_TRUE(options->SelectUser(CCoreString("DataServer")));
  }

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

    auto* databases = dynamic_cast<COptionsEntityStringMap*>(options.FindEntity(38));
    ASSERT_NE(databases, nullptr);
    ASSERT_EQ(databases->GetEntryCount(), 1);
    const COptionsEntityStringMapEntity* entry = databases->GetEntry(0);
    EXPECT_EQ(Text(entry->GetName()), DatabaseFolder());
    EXPECT_EQ(Text(entry->GetValue()), DatabaseFolder());

    CCoreDBDataManager database;
    ASSERT_TRUE(database.OpenDatabase(CCoreString(DatabaseFolder().c_str())));
    EXPECT_EQ(database.GetDatabaseId(), entry->GetKey());
    EXPECT_EQ(Text(database.GetDatabaseName()), "Default");
    EXPECT_TRUE(database.CloseDatabase());
  }

  CTemporaryFolder m_folder{"devsetup"};
  std::string m_dataFolder = m_folder.PathOf("run/dataserver");
};

TEST_F(DevSetupTest, TheFirstRunWritesTheOptionsAndTheDatabaseAndTheSecondChangesNothing) {
  const ToolRun first = RunSetUp(m_dataFolder);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.lines, (std::vector<std::string>{
                             "Created the database \"Default\" in " + DatabaseFolder() + ".",
                             "Wrote " + OptionsPath() + " with a new link secret.",
                             "The data server will listen on 127.0.0.1:8108.",
                         }));
  ASSERT_NO_FATAL_FAILURE(ExpectOptionsListTheDatabase());
  struct stat status {};
  ASSERT_EQ(stat(m_dataFolder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  for (const std::string& line : first.lines) {
    EXPECT_EQ(line.find(Secret()), std::string::npos) << "the secret is shown";
  }

  const std::map<std::string, std::string> before = Snapshot(m_folder.GetPath());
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
  m_dataFolder = m_folder.PathOf("other");
  ASSERT_EQ(RunSetUp(m_dataFolder).exitCode, 0);
  EXPECT_NE(Secret(), first);
}

TEST_F(DevSetupTest, ARunCutBeforeTheOptionsWereWrittenIsFinishedWithTheDatabaseItLeft) {
  ASSERT_EQ(RunSetUp(m_dataFolder).exitCode, 0);
  ASSERT_TRUE(fs::remove(OptionsPath()));
  const ToolRun again = RunSetUp(m_dataFolder);
  EXPECT_EQ(again.exitCode, 0);
  ASSERT_FALSE(again.lines.empty());
  EXPECT_EQ(again.lines[0], "Kept the database \"Default\" in " + DatabaseFolder() + ".");
  ASSERT_NO_FATAL_FAILURE(ExpectOptionsListTheDatabase());
}

TEST_F(DevSetupTest, OptionsThatCannotBeReadAreLeftAsTheyAre) {
  fs::create_directories(m_dataFolder);
  fs::permissions(m_dataFolder, fs::perms::owner_all);
  ASSERT_TRUE(m_folder.WriteFile("run/dataserver/QVDataServer.cfg", {'n', 'o', 't'}));
  const ToolRun run = RunSetUp(m_dataFolder);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(m_folder.ReadFile("run/dataserver/QVDataServer.cfg"), (std::vector<uint8_t>{'n', 'o', 't'}));
  EXPECT_FALSE(fs::exists(m_dataFolder + "/databases"));
}

TEST_F(DevSetupTest, ABadCommandLineEndsWithTheUsageAndMakesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"dataserver"},
      {"dataserver", m_dataFolder, "extra"},
      {"nosuchpart", m_dataFolder},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments.size());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_FALSE(fs::exists(m_dataFolder));
  }
}

}  // namespace
