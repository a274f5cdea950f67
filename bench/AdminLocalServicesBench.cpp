// The administration library's service control of the three real servers
// over a temporary registry, beside the harness running the same prepared
// folders in the foreground: placing and starting them (with the check
// after) beside CTestServerSide::Start, stopping them beside
// CTestServerSide::Stop, and the questions the administrator's monitor asks
// every 2 s (installed and running for each server, the three presence
// tests) beside three bare Query calls of the registry.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "administration/library/AdminInterface.h"
#include "integration/TestServerSide.h"
#include "platform/ServiceRegistry.h"
#include "support/TemporaryFolder.h"

namespace {

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// One prepared installation and an administration object over a registry.
struct ServicesFixture {
  ServicesFixture() : root(services.PathOf("services/")) {
    (void)::mkdir(root.c_str(), 0755);
    admin.SetLocalServiceControl(std::make_unique<CServiceRegistry>(root), root);
    admin.SetProgramFolder(FolderOf(CTestServerSide::GetProgramPath(ETestServer::kCentral)).c_str());
    admin.SetServerDataRoot(side.GetFolder().c_str());
    admin.SetServiceEnvironment({"QV_KEY_SETTINGS=" + side.GetKeySettingsPath()});
    ok = side.IsReady() && side.AddDatabase("Default", ETestDatabase::kEmpty) != -1 && side.Prepare();
  }
  ~ServicesFixture() { admin.RemoveLocalServersFromService(); }

  CTestServerSide side;
  CTemporaryFolder services{"admin-services-bench"};
  const std::string root;
  CAdminInterface admin;
  bool ok = false;
};

// The one fixture of the run; null, and the benchmark skipped, when it
// could not be prepared.
ServicesFixture* Prepared(benchmark::State& state) {
  static ServicesFixture fixture;
  if (fixture.ok) return &fixture;
  state.SkipWithError("the installation could not be prepared");
  return nullptr;
}

void BM_PlaceAndCheckLocalServers(benchmark::State& state) {
  ServicesFixture* prepared = Prepared(state);
  if (prepared == nullptr) return;
  ServicesFixture& fixture = *prepared;
  for (auto _ : state) {
    if (!fixture.admin.PlaceLocalServersIntoService(true) || !fixture.admin.CheckLocalServerServices()) {
      state.SkipWithError("the servers were not placed and running");
      break;
    }
    state.PauseTiming();
    fixture.admin.RemoveLocalServersFromService();
    state.ResumeTiming();
  }
}

void BM_HarnessStart(benchmark::State& state) {
  ServicesFixture* prepared = Prepared(state);
  if (prepared == nullptr) return;
  ServicesFixture& fixture = *prepared;
  for (auto _ : state) {
    if (!fixture.side.Start()) {
      state.SkipWithError(fixture.side.GetProblem().c_str());
      break;
    }
    state.PauseTiming();
    (void)fixture.side.Stop();
    state.ResumeTiming();
  }
}

void BM_StopLocalServerServices(benchmark::State& state) {
  ServicesFixture* prepared = Prepared(state);
  if (prepared == nullptr) return;
  ServicesFixture& fixture = *prepared;
  for (auto _ : state) {
    state.PauseTiming();
    const bool placed = fixture.admin.PlaceLocalServersIntoService(true);
    state.ResumeTiming();
    if (!placed || !fixture.admin.StopLocalServerServices()) {
      state.SkipWithError("the servers were not placed and stopped");
      break;
    }
    state.PauseTiming();
    fixture.admin.RemoveLocalServersFromService();
    state.ResumeTiming();
  }
}

void BM_HarnessStop(benchmark::State& state) {
  ServicesFixture* prepared = Prepared(state);
  if (prepared == nullptr) return;
  ServicesFixture& fixture = *prepared;
  for (auto _ : state) {
    state.PauseTiming();
    const bool started = fixture.side.Start();
    state.ResumeTiming();
    if (!started || !fixture.side.Stop()) {
      state.SkipWithError(fixture.side.GetProblem().c_str());
      break;
    }
  }
}

void BM_MonitorQuestions(benchmark::State& state) {
  ServicesFixture* prepared = Prepared(state);
  if (prepared == nullptr) return;
  ServicesFixture& fixture = *prepared;
  if (!fixture.admin.PlaceLocalServersIntoService(true)) {
    state.SkipWithError("the servers were not placed");
    return;
  }
  const CCoreString here;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture.admin.IsCentralServerServiceInstalled(here));
    benchmark::DoNotOptimize(fixture.admin.QueryCentralServerServiceState(here));
    benchmark::DoNotOptimize(fixture.admin.IsCPServerServiceInstalled(here));
    benchmark::DoNotOptimize(fixture.admin.QueryCPServerServiceState(here));
    benchmark::DoNotOptimize(fixture.admin.IsDataServerServiceInstalled(here));
    benchmark::DoNotOptimize(fixture.admin.QueryDataServerServiceState(here));
    benchmark::DoNotOptimize(fixture.admin.IsCentralServerProgramPresent());
    benchmark::DoNotOptimize(fixture.admin.IsCPServerProgramPresent());
    benchmark::DoNotOptimize(fixture.admin.IsDataServerProgramPresent());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  fixture.admin.RemoveLocalServersFromService();
}

void BM_MonitorQuestions_ThreeBareQueries(benchmark::State& state) {
  ServicesFixture* prepared = Prepared(state);
  if (prepared == nullptr) return;
  ServicesFixture& fixture = *prepared;
  if (!fixture.admin.PlaceLocalServersIntoService(true)) {
    state.SkipWithError("the servers were not placed");
    return;
  }
  CServiceRegistry registry(fixture.root);
  for (auto _ : state) {
    for (const char* name : {kCentralServerProgramName, kCPServerProgramName, kDataServerProgramName}) {
      CServiceStatus status;
      benchmark::DoNotOptimize(registry.Query(name, &status));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  fixture.admin.RemoveLocalServersFromService();
}

}  // namespace

BENCHMARK(BM_PlaceAndCheckLocalServers)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HarnessStart)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StopLocalServerServices)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HarnessStop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MonitorQuestions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MonitorQuestions_ThreeBareQueries)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
