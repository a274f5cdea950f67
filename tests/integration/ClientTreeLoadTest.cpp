// Twenty data managers, each with a user and a project of its own, loop
// over get latest, check-out and check-in at the same time through the
// three servers; every round must leave every file byte for byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/File.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

// Gives each client a thread that runs RunClient, which makes no gtest assertion but returns the
// name of the first failed step as text. The test body adds the users and the database before it
// starts the servers, launches the threads, joins them and only then compares the texts. ContentOf
// computes the expected bytes from client, file and round, so writing and checking need no shared
// store. The clients share the servers and one environment variable, but neither a working folder
// nor a cache.
constexpr int kClients = 20;
constexpr int kFiles = 3;
constexpr int kRounds = 3;

Bytes ContentOf(int client, int file, int round) {
  const std::string line = "client " + std::to_string(client) + " file " + std::to_string(file) + " round " +
                           std::to_string(round) + "\n";
  Bytes bytes;
  for (int i = 0; i < 40 + 13 * file + round; ++i) bytes.insert(bytes.end(), line.begin(), line.end());
  return bytes;
}

// One client's run; an empty text when every step held, else the first
// that did not.
std::string RunClient(int index, int32_t port, const std::string& folder, const std::string& cache) {
  const std::string tag = "client " + std::to_string(index) + ": ";
  // File names are appended to folder directly, so the caller must pass it with a trailing slash.
  CreateFolderPath(Text(folder));
  const std::string user = "user" + std::to_string(index);
  std::unique_ptr<CDataManager> owned = LogInClient(port, user, user + " password", cache);
  if (owned == nullptr) return tag + "log-in";
  CDataManager& client = *owned;
  int32_t result = -1;
  CProjectEntity* project =
      client.CreateRootProject(Text("Project " + std::to_string(index)), GetCurrentUtcFileTime(), Text(""), &result);
  if (project == nullptr || !project->SetAndStoreWorkingFolder(Text(folder))) return tag + "project";
  for (int f = 0; f < kFiles; ++f) {
    const std::string name = "f" + std::to_string(f) + ".txt";
    if (!WriteAll(folder + name, ContentOf(index, f, 0))) return tag + "write";
    if (project->AddFile(Text(name), Text(folder + name), Text("first"), &result) == nullptr) return tag + "add";
  }
  for (int round = 1; round <= kRounds; ++round) {
    const int32_t get = project->GetLatestVersion(nullptr, false);
    // Both results pass because the folder may already hold the latest versions; the byte
    // comparison below decides.
    if (get != CProjectEntity::kGetNothingWritten && get != CProjectEntity::kGetWritten) return tag + "get";
    for (int f = 0; f < kFiles; ++f) {
      const std::string name = "f" + std::to_string(f) + ".txt";
      // Round 1 expects the round 0 bytes that the files were added with, each later round those
      // of the check-in before it.
      if (ReadAll(folder + name) != ContentOf(index, f, round - 1)) return tag + "content after get";
      CFileEntity* file = project->FindFileByName(Text(name), true);
      if (file == nullptr || file->CheckOut(true, false) != 0) return tag + "check-out";
      if (!WriteAll(folder + name, ContentOf(index, f, round))) return tag + "edit";
      if (!file->CheckIn(Text("round"), false)) return tag + "check-in";
    }
  }
  // A fresh folder gets every file's last version.
  const std::string fresh = folder + "fresh/";
  if (!project->SetAndStoreWorkingFolder(Text(fresh))) return tag + "fresh folder";
  // The new folder holds none of the files yet, so here a get that wrote nothing is a failure.
  if (project->GetLatestVersion(nullptr, false) != CProjectEntity::kGetWritten) return tag + "fresh get";
  for (int f = 0; f < kFiles; ++f) {
    if (ReadAll(fresh + "f" + std::to_string(f) + ".txt") != ContentOf(index, f, kRounds)) return tag + "fresh content";
  }
  client.Disconnect();
  return std::string();
}

TEST(ClientTreeLoadTest, TwentyClientsLoopOverGetCheckOutAndCheckInWithoutAnError) {
  CTestServerSide side;
  ASSERT_TRUE(side.IsReady()) << side.GetProblem();
  if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
    GTEST_SKIP() << "QVCPServer is not built";
  }
  for (int i = 0; i < kClients; ++i) {
    const std::string user = "user" + std::to_string(i);
    ASSERT_NE(side.AddUser(user, "User " + std::to_string(i), user + " password"), -1);
  }
  ASSERT_NE(side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
  ASSERT_TRUE(side.Start()) << side.GetProblem();
  CTemporaryFolder userData{"load-user"};
  // Set before the first thread starts and kept until after the join, since the environment
  // belongs to the whole process.
  CScopedEnvironment environment{"QV_USER_DATA_DIR", userData.GetPath().c_str()};
  CTemporaryFolder work{"load-work"};

  // Sized up front, so each thread assigns its own element and the vector never reallocates under
  // the others.
  std::vector<std::string> outcomes(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    const std::string folder = work.PathOf("w" + std::to_string(i) + "/");
    const std::string cache = work.PathOf("c" + std::to_string(i) + "/");
    // The index and both paths are captured by value because they end with the loop pass; outcomes
    // outlives the join.
    threads.emplace_back([&outcomes, i, folder, cache, port = side.GetClientPort()] {
      outcomes[i] = RunClient(i, port, folder, cache);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& outcome : outcomes) EXPECT_EQ(outcome, "");
  EXPECT_TRUE(side.Stop());
  EXPECT_TRUE(side.GetErrorEvents().empty());
}

}  // namespace
