// A fresh "/install" of QVSetupTool (the first-start files, the three
// servers placed into service over a temporary registry and started, the
// log-in, the first database and the first user), beside the harness
// starting the same prepared folders in the foreground and sending the same
// create (74) and add-user (91) requests from CTestAdministrator's
// connection. Goal: the install takes at most 1.5 times the harness's run.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "administration/library/AdminInterface.h"
#include "integration/FreePort.h"
#include "integration/TestAdministrator.h"
#include "integration/TestServerSide.h"
#include "platform/ServiceRegistry.h"
#include "setup/QVSetupTool.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// One fresh installation's folders: a data root whose three options files
// hold free ports, as an installer writes them, and an empty registry.
struct FreshInstallation {
  FreshInstallation() : root(folder.PathOf("root/")), registry(folder.PathOf("services/")) {
    ok = ::mkdir(registry.c_str(), 0755) == 0 && ::mkdir(root.c_str(), 0700) == 0;
    for (const char* sub : {"centralserver", "cpserver", "dataserver"}) {
      ok = ok && ::mkdir((root + sub).c_str(), 0700) == 0;
    }
    CAdminInterface admin;
    admin.SetServerDataRoot(root.c_str());
    const int32_t central = FreePort();
    ok = ok && admin.SetCentralServerCPPort(central) && admin.SetCentralServerAdminPort(FreePort()) &&
         admin.SetCPServerCentralServerPort(central) && admin.SetCPServerUserPort(FreePort()) &&
         admin.SetDataServerCPPort(FreePort());
  }
  ~FreshInstallation() {
    CServiceRegistry services(registry);
    std::vector<std::string> names;
    if (services.List(&names) == EServiceResult::kOk) {
      for (const std::string& name : names) services.Terminate(name);
    }
  }

  CTemporaryFolder folder{"setup-bench"};
  const std::string root;
  const std::string registry;
  bool ok = false;
};

// The key settings of the harness (its cheap password hashing) for both
// sides, so that they hash alike.
const std::string& KeySettings() {
  static CTestServerSide keys;
  return keys.GetKeySettingsPath();
}

void BM_SetupToolInstall(benchmark::State& state) {
  CScopedEnvironment keys("QV_KEY_SETTINGS", KeySettings().c_str());
  CScopedEnvironment noPassword("QV_PASSWORD", nullptr);
  const std::string bin = FolderOf(CTestServerSide::GetProgramPath(ETestServer::kCentral));
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<FreshInstallation>();
    if (!fresh->ok) {
      state.SkipWithError("the folders could not be prepared");
      break;
    }
    const std::vector<std::string> arguments = {
        "--data-dir", fresh->root, "--registry", fresh->registry, "--listen-address", "127.0.0.1", "/install",
        bin + "|||" + fresh->root + "dataserver/databases/Main|||Main|||alice|||Alice||||||||||||0"};
    std::ostringstream err;
    state.ResumeTiming();
    const int status = RunSetupTool(arguments, err);
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
    if (status != kSetupExitSuccess) {
      state.SkipWithError(("the install ended with " + std::to_string(status) + ": " + err.str()).c_str());
      break;
    }
  }
}

// The connection point server registers its data server link on its
// timers; 85 answers 86 once the relay reaches it.
bool WaitForTheDataServer(CTestAdministrator& admin) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
  while (std::chrono::steady_clock::now() < end) {
    CTestReply reply;
    if (!admin.Send(85, CTestPayload().Int32(0).Int32(0).Bytes(), &reply)) return false;
    if (reply.Type() == 86) return true;
  }
  return false;
}

void BM_HarnessStartCreateAndAddUser(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto side = std::make_unique<CTestServerSide>();
    if (!side->IsReady() || !side->Prepare()) {
      state.SkipWithError(side->GetProblem().c_str());
      break;
    }
    state.ResumeTiming();
    CTestAdministrator admin;
    CTestReply created;
    CTestReply added;
    const bool done =
        side->Start() && admin.Connect(side->GetCentralAdminPort()) &&
        admin.LogIn(CTestServerSide::kAdministratorName, side->GetAdministratorPassword()) == 0 &&
        WaitForTheDataServer(admin) &&
        admin.Send(74, CTestPayload().Int32(0).Int32(0).Text("a:\\Main").Text("Main").Text("").Bytes(), &created) &&
        admin.Send(91, CTestPayload().Text("alice").Text("Alice").Text("Alice's password").Bytes(), &added);
    state.PauseTiming();
    admin.Close();
    const std::string problem = side->GetProblem();
    (void)side->Stop();
    side.reset();
    state.ResumeTiming();
    if (!done || created.Type() != 7 || created.payload.empty() || created.payload[0] != 1 || added.Type() != 92) {
      state.SkipWithError(("the harness's run failed: " + problem + " (74 → " + std::to_string(created.Type()) +
                           ", 91 → " + std::to_string(added.Type()) + ")")
                              .c_str());
      break;
    }
  }
}

}  // namespace

BENCHMARK(BM_SetupToolInstall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HarnessStartCreateAndAddUser)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
