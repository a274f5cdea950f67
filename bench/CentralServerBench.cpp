// The central server's start-up and log-ins, each beside its anchor:
// - StartUp: a server object's steps up to listening (options, settings,
//   the connection point servers, 1,000 groups with 20 databases of 50
//   projects of rights each, 100,000 users) beside ReadContainers, which
//   only reads and decrypts the same three list files with
//   CEncryptedFile::ReadFile (goal: at most 3 times as long);
// - UserMemory: the memory the loaded users take (allocated, with the
//   allocator's own headers), per user, beside
//   their bytes in the file (counters bytes_per_user_in_memory and
//   bytes_per_user_in_file; goal: at most 4 times);
// - LogIn/<cost>: CCentralServerUserManager::LogInUser, which also saves the
//   user file, beside Verify/<cost>: crypto_pwhash_str_verify of the same
//   hash, at the default cost and at the least (goal: at least 90 %);
// - over one logged-in connection point link of an in-process server, from
//   a scripted connection point server: LinkStatus, a bare status round
//   trip (28 for a user who is not logged in, answered 0); LinkOptions, 100
//   for a group member (goal: at most 1.5 times LinkStatus); LinkLogIn/
//   <cost>, 25 at the least cost (goal: at most 2 times LinkStatus) and at
//   the default cost (goal: at least 80 % of the rate of LinkVerify/1,
//   crypto_pwhash_str_verify in-process of the same hash).
// Run with TMPDIR on a memory file system to leave the disk out.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sodium.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CentralServerTestSupport.h"
#include "ScriptedCPServer.h"
#include "centralserver/CentralServerCPInterfaceFile.h"
#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerGroupManager.h"
#include "centralserver/CentralServerInterface.h"
#include "centralserver/CentralServerServiceTables.h"
#include "centralserver/CentralServerUserManager.h"
#include "centralserver/PasswordHash.h"
#include "foundation/EncryptedFile.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int32_t kUsers = 100000;
constexpr int32_t kGroups = 1000;
constexpr int32_t kDatabases = 20;
constexpr int32_t kProjects = 50;

const char* const kListFiles[] = {"QVCentralServerCPData.cfg", "QVCentralServerGroupData.cfg",
                                  "QVCentralServerUserData.cfg"};

// A data folder with the three list files, made once.
class CBenchFolder {
 public:
  CBenchFolder() {
    RegisterCentralServerStringTable();
    CCentralServerInterface server;
    Open(server);
    CCentralServerGroupManager& groups = server.GetGroupManager();
    for (int32_t g = 0; g < kGroups; ++g) {
      const int32_t id = groups.AddGroup("group " + std::to_string(g), "a group of the benchmark", -1, 1);
      const CCoreLockGuard guard(groups.GetLock());
      CCentralServerGroup* group = groups.FindById(id);
      for (int32_t d = 0; d < kDatabases; ++d) {
        for (int32_t p = 0; p < kProjects; ++p) (void)group->GetRights().SetProjectRights(d + 1, p + 1, (d + p) % 4);
      }
    }
    (void)groups.Save();
    // Hashed at the least cost: the stored texts differ from those of the
    // default cost only in a few digits.
    std::vector<uint8_t> payload;
    CCentralServerUserManager users;
    users.SetFilePath(m_folder.PathOf(kListFiles[2]));
    CPasswordHash cheap;
    (void)cheap.SetCost(CPasswordHash::GetMinOperations(), CPasswordHash::GetMinMemoryBytes());
    users.SetPasswordHash(&cheap);
    for (int32_t u = 0; u < kUsers; ++u) {
      users.AddUser("user" + std::to_string(u), "User Number " + std::to_string(u), "x",
                    int64_t{0x01D0000000000000} + u);
    }
    (void)users.BuildPayload(&payload);
    m_userFileBytes = static_cast<double>(payload.size()) / kUsers;
    (void)users.Save();
  }

  // The shell's steps up to listening.
  void Open(CCentralServerInterface& server) const {
    std::vector<CCoreString> names;
    for (const int32_t id : GetCentralServerFileNameStrings()) {
      CCoreString name;
      name.LoadString(id);
      names.push_back(name);
    }
    server.SetFileNames(m_folder.GetPathString(), names);
    server.Initialize();
    server.ReadUserData();
    server.OpenDatabases();
  }

  [[nodiscard]] std::string PathOf(const char* name) const { return m_folder.PathOf(name); }
  [[nodiscard]] double GetUserFileBytes() const { return m_userFileBytes; }

 private:
  CTemporaryFolder m_folder{"bench-central"};
  double m_userFileBytes = 0;
};

// What the process has allocated and not freed: resident memory would not
// fall after the benchmarks before this one freed theirs.
uint64_t AllocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

CBenchFolder& Folder() {
  static CBenchFolder folder;
  return folder;
}

void StartUp(benchmark::State& state) {
  CBenchFolder& folder = Folder();
  for (auto _ : state) {
    auto server = std::make_unique<CCentralServerInterface>();
    folder.Open(*server);
    benchmark::DoNotOptimize(server->GetUserManager().GetUserCount());
    state.PauseTiming();
    server.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(StartUp)->Unit(benchmark::kMillisecond);

// The two large lists alone, to tell where start-up spends its time.
void LoadGroups(benchmark::State& state) {
  CBenchFolder& folder = Folder();
  for (auto _ : state) {
    auto groups = std::make_unique<CCentralServerGroupManager>();
    groups->SetFilePath(folder.PathOf(kListFiles[1]));
    benchmark::DoNotOptimize(groups->Load());
    state.PauseTiming();
    groups.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(LoadGroups)->Unit(benchmark::kMillisecond);

void LoadUsers(benchmark::State& state) {
  CBenchFolder& folder = Folder();
  for (auto _ : state) {
    auto users = std::make_unique<CCentralServerUserManager>();
    users->SetFilePath(folder.PathOf(kListFiles[2]));
    benchmark::DoNotOptimize(users->Load());
    state.PauseTiming();
    users.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(LoadUsers)->Unit(benchmark::kMillisecond);

void ReadContainers(benchmark::State& state) {
  CBenchFolder& folder = Folder();
  for (auto _ : state) {
    CEncryptedFile file;
    for (const char* name : kListFiles) {
      uint8_t* payload = nullptr;
      int32_t length = 0;
      (void)file.ReadFile(CCoreString(folder.PathOf(name).c_str()), &payload, &length);
      benchmark::DoNotOptimize(payload);
      file.FreeBuffer(payload);
    }
  }
}
BENCHMARK(ReadContainers)->Unit(benchmark::kMillisecond);

void UserMemory(benchmark::State& state) {
  CBenchFolder& folder = Folder();
  double perUser = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t before = AllocatedBytes();
    state.ResumeTiming();
    auto users = std::make_unique<CCentralServerUserManager>();
    users->SetFilePath(folder.PathOf(kListFiles[2]));
    (void)users->Load();
    state.PauseTiming();
    const uint64_t after = AllocatedBytes();
    perUser = (static_cast<double>(after) - static_cast<double>(before)) / kUsers;
    users.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_user_in_memory"] = perUser;
  state.counters["bytes_per_user_in_file"] = folder.GetUserFileBytes();
}
BENCHMARK(UserMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// One user whose hash has the cost of range(0) (1: the default, 0: the least).
struct CLogInSetup {
  explicit CLogInSetup(bool defaultCost) {
    if (!defaultCost) (void)hash.SetCost(CPasswordHash::GetMinOperations(), CPasswordHash::GetMinMemoryBytes());
    users.SetPasswordHash(&hash);
    users.SetFilePath(folder.PathOf("QVCentralServerUserData.cfg"));
    users.AddUser("user", "", "the password");
    const CCoreLockGuard guard(users.GetLock());
    stored = users.FindByName("user")->passwordHash;
  }
  CTemporaryFolder folder{"bench-login"};
  CPasswordHash hash;
  CCentralServerUserManager users;
  std::string stored;
};

void LogIn(benchmark::State& state) {
  CLogInSetup setup(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(setup.users.LogInUser("user", "the password", 0).result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LogIn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void Verify(benchmark::State& state) {
  CLogInSetup setup(state.range(0) != 0);
  const std::string password = "the password";
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto_pwhash_str_verify(setup.stored.c_str(), password.data(), password.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Verify)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// An in-process server with one logged-in link and one user of a group,
// hashed at the default cost (defaultCost) or at the least.
class CLinkSetup {
 public:
  static constexpr const char* kSecret = "5b0e6c1d2f3a4958a7b6c5d4e3f20110";
  static constexpr const char* kLinkName = "Bench Link";

  explicit CLinkSetup(bool defaultCost) {
    WriteSettingsFile(m_folder, defaultCost ? std::string() : MinimumCostSettings());
    m_ready = m_run.Start();
    CCentralServerInterface& server = m_run.Server();
    server.GetNotificationManager().StopDelivery();
    server.GetOptions().SetText(kCentralOptionLinkSecret, kSecret);
    server.GetCPInterfaceManager().AddCPServer(kLinkName, "", "");
    const int32_t group = server.GetGroupManager().AddGroup("Bench", "", -1, 0);
    m_userId = server.GetUserManager().AddUser("user", "Bench User", "the password");
    m_otherId = server.GetUserManager().AddUser("other", "", "x");
    m_ready = m_ready && group >= 0 && m_userId >= 0 && m_otherId >= 0 &&
              server.GetUserManager().SetGroup(m_userId, group) && server.GetUserManager().Save() &&
              m_cp.ConnectAndLogIn(server.GetCPListenPort(), kSecret, kLinkName);
    const CCoreLockGuard guard(server.GetUserManager().GetLock());
    m_stored = server.GetUserManager().FindById(m_userId)->passwordHash;
  }
  ~CLinkSetup() {
    m_cp.Disconnect();
    m_run.Stop();
  }
  CLinkSetup(const CLinkSetup&) = delete;
  CLinkSetup& operator=(const CLinkSetup&) = delete;

  [[nodiscard]] bool IsReady() const { return m_ready; }
  [[nodiscard]] CScriptedCPServer& Link() { return m_cp; }
  [[nodiscard]] int64_t GetUserId() const { return m_userId; }
  [[nodiscard]] int64_t GetOtherId() const { return m_otherId; }
  [[nodiscard]] const std::string& GetStoredHash() const { return m_stored; }

 private:
  CTemporaryFolder m_folder{"bench-link"};
  CInProcessCentralServer m_run{m_folder};
  CScriptedCPServer m_cp;
  bool m_ready = false;
  int64_t m_userId = -1;
  int64_t m_otherId = -1;
  std::string m_stored;
};

void LinkStatus(benchmark::State& state) {
  CLinkSetup setup(false);
  if (!setup.IsReady()) state.SkipWithError("no link");
  for (auto _ : state) {
    if (setup.Link().LogOutUser(setup.GetOtherId()) != 0) state.SkipWithError("28 not answered 0");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LinkStatus)->Unit(benchmark::kMicrosecond)->UseRealTime();

void LinkOptions(benchmark::State& state) {
  CLinkSetup setup(false);
  if (!setup.IsReady()) state.SkipWithError("no link");
  CTestReply reply;
  for (auto _ : state) {
    if (!setup.Link().Send(100, setup.GetUserId(), {}, &reply) || reply.Type() != 101) {
      state.SkipWithError("100 not answered");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LinkOptions)->Unit(benchmark::kMicrosecond)->UseRealTime();

// range(0): 1 the default cost, 0 the least. Each 25 is accepted again for
// the same link, counted and saved.
void LinkLogIn(benchmark::State& state) {
  CLinkSetup setup(state.range(0) != 0);
  if (!setup.IsReady()) state.SkipWithError("no link");
  for (auto _ : state) {
    if (setup.Link().LogInUser("user", "the password") != 0) state.SkipWithError("25 refused");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LinkLogIn)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The anchor of LinkLogIn/1: the same hash verified in-process.
void LinkVerify(benchmark::State& state) {
  CLinkSetup setup(state.range(0) != 0);
  const std::string password = "the password";
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        crypto_pwhash_str_verify(setup.GetStoredHash().c_str(), password.data(), password.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LinkVerify)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
