// The service registry: Query of a running service beside a plain loop
// that reads the same three files (entry, status, /proc/<pid>/stat), and
// a Start and Stop of the shell's test service beside a foreground start
// of the same program up to its ready report, then SIGTERM and its exit.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/File.h"
#include "platform/ServiceRegistry.h"
#include "support/TemporaryFolder.h"

namespace {

// Measures what the service registry costs next to doing the same work by hand. The three
// registry-based benchmarks each build their own fixture, a temporary folder with one entry named
// "bench", so no running service passes from one to another. The query pair starts the service
// once outside the timed loop and stops it afterwards, while the start/stop pair times the whole
// life of a process in every iteration. A failed setup or step ends that benchmark with an error
// instead of a figure.
constexpr const char* kTestServer = QV_SERVICE_SHELL_TEST_SERVER_PATH;
// The limit is 120000 ms, or two minutes, for each single wait and not for a whole benchmark.
constexpr uint32_t kBoundMs = 120000;

struct RegistryFixture {
  RegistryFixture() : root(folder.PathOf("services/")), registry(root) {
    (void)::mkdir(root.c_str(), 0755);
    CServiceEntry entry;
    entry.name = "bench";
    entry.program = kTestServer;
    entry.dataFolder = folder.PathOf("data");
    ok = registry.Create(entry) == EServiceResult::kOk;
  }
  // Declaration order matters: root is computed from folder and registry from root. Destruction
  // runs in reverse, so the folder outlives the registry that works in it.
  CTemporaryFolder folder{"registry-bench"};
  const std::string root;
  CServiceRegistry registry;
  bool ok = false;
};

void BM_Query(benchmark::State& state) {
  RegistryFixture fixture;
  if (!fixture.ok || fixture.registry.Start("bench", kBoundMs) != EServiceResult::kOk) {
    state.SkipWithError("the test service did not start");
    return;
  }
  for (auto _ : state) {
    CServiceStatus status;
    benchmark::DoNotOptimize(fixture.registry.Query("bench", &status));
  }
  // Stop is followed by a wait so that the process can end before the fixture, and with it the
  // temporary folder, is destroyed.
  fixture.registry.Stop("bench");
  fixture.registry.WaitForStop("bench", kBoundMs);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Query_PlainReads(benchmark::State& state) {
  RegistryFixture fixture;
  if (!fixture.ok || fixture.registry.Start("bench", kBoundMs) != EServiceResult::kOk) {
    state.SkipWithError("the test service did not start");
    return;
  }
  CServiceStatus running;
  // The pid is taken once, before timing; the /proc path built from it holds because the same
  // process runs throughout the loop.
  fixture.registry.Query("bench", &running);
  const std::string entry = fixture.root + "bench.service";
  const std::string status = fixture.root + "bench.state/status";
  const std::string stat = "/proc/" + std::to_string(running.pid) + "/stat";
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PlatformReadWholeFile(entry, &bytes));
    benchmark::DoNotOptimize(PlatformReadWholeFile(status, &bytes));
    benchmark::DoNotOptimize(PlatformReadWholeFile(stat, &bytes));
  }
  fixture.registry.Stop("bench");
  fixture.registry.WaitForStop("bench", kBoundMs);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_StartStop(benchmark::State& state) {
  RegistryFixture fixture;
  if (!fixture.ok) {
    state.SkipWithError("no entry");
    return;
  }
  for (auto _ : state) {
    // The || chain keeps the order start, stop, wait, and the wait lets the next iteration begin
    // with a stopped service.
    if (fixture.registry.Start("bench", kBoundMs) != EServiceResult::kOk ||
        fixture.registry.Stop("bench") != EServiceResult::kOk ||
        fixture.registry.WaitForStop("bench", kBoundMs) != EServiceResult::kOk) {
      state.SkipWithError("start or stop failed");
      return;
    }
  }
}

void BM_StartStop_Foreground(benchmark::State& state) {
  CTemporaryFolder folder("registry-bench");
  const std::vector<std::string> arguments = {"--data-dir", folder.PathOf("data"), "--report-stdout"};
  for (auto _ : state) {
    CPlatformChildProcess child;
    if (!CPlatformChildProcess::Start(kTestServer, arguments, &child)) {
      state.SkipWithError("the test service did not start");
      return;
    }
    std::string line;
    // rfind with position 0 tests only for a prefix, so earlier reports are read and dropped.
    while (child.ReadLine(kBoundMs, &line) && line.rfind("status RUNNING controls 5", 0) != 0) {
    }
    int32_t exitCode = 0;
    if (!child.SendSignal(SIGTERM) || !child.WaitForExit(kBoundMs, &exitCode)) {
      state.SkipWithError("the test service did not stop");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_Query);
BENCHMARK(BM_Query_PlainReads);
// Both sides run exactly 20 iterations, so their averages rest on equal counts.
BENCHMARK(BM_StartStop)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StartStop_Foreground)->Unit(benchmark::kMillisecond)->Iterations(20);
