// The services of another computer: a remote QueryServiceState through the
// administration library (gate, ssh, QVServiceControl there) against a
// throw-away sshd on 127.0.0.1, beside ssh with the same options running
// `true` on the same sshd. Goal: at most 1.2 times the bare ssh.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "administration/library/AdminInterface.h"
#include "administration/library/RemoteServiceControl.h"
#include "platform/BoundedProgram.h"
#include "platform/ServiceRegistry.h"
#include "support/TemporaryFolder.h"
#include "support/TestSshServer.h"

namespace {

// Compares two paths over one test sshd: a service state query through the library, and a plain
// ssh that runs `true`. Each benchmark builds its own RemoteFixture before its timed loop, so
// starting sshd and the test service is not in the figures. The fixture reports through reason:
// empty means that settings is filled in and the service was started, anything else makes the
// benchmark skip.
constexpr const char* kTestServer = QV_SERVICE_SHELL_TEST_SERVER_PATH;
constexpr const char* kServiceControl = QV_SERVICE_CONTROL_PATH;
constexpr uint32_t kBoundMs = 120000;
constexpr int kIterations = 20;

struct RemoteFixture {
  RemoteFixture() : remoteRoot(folder.PathOf("remote-services/")), remote(remoteRoot), sshd(remoteRoot) {
    (void)::mkdir(remoteRoot.c_str(), 0755);
    CServiceEntry entry;
    entry.name = kCPServerProgramName;
    entry.program = kTestServer;
    entry.dataFolder = folder.PathOf("data");
    // Start writes its own explanation into reason, which is then prefixed.
    if (!sshd.Start(&reason)) {
      reason = "sshd cannot run here: " + reason;
      return;
    }
    if (remote.Create(entry) != EServiceResult::kOk || remote.Start(entry.name, kBoundMs) != EServiceResult::kOk) {
      reason = "the test service did not start";
      return;
    }
    settings.port = sshd.GetPort();
    settings.identityFile = sshd.GetClientKey();
    settings.knownHostsFile = sshd.GetKnownHosts();
    settings.remoteProgram = kServiceControl;
  }
  // Runs after a constructor that gave up early too, so the service may not exist here.
  ~RemoteFixture() { remote.Terminate(kCPServerProgramName); }

  // Members are initialised in this order: remoteRoot needs folder, and remote and sshd need
  // remoteRoot. Destruction is the reverse, so the folder outlives what uses it.
  CTemporaryFolder folder{"remote-bench"};
  const std::string remoteRoot;
  CServiceRegistry remote;
  CTestSshServer sshd;
  CRemoteServiceSettings settings;
  std::string reason;
};

void BM_RemoteQueryServiceState(benchmark::State& state) {
  RemoteFixture fixture;
  if (!fixture.reason.empty()) {
    state.SkipWithError(fixture.reason.c_str());
    return;
  }
  CAdminInterface admin;
  admin.SetRemoteServiceSettings(fixture.settings);
  const CCoreString name(kCPServerProgramName);
  const CCoreString host("127.0.0.1");
  for (auto _ : state) {
    if (!admin.QueryServiceState(name, host)) {
      // SkipWithError does not leave a range-for loop by itself, hence the break.
      state.SkipWithError("the remote query failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_SshTrue(benchmark::State& state) {
  RemoteFixture fixture;
  if (!fixture.reason.empty()) {
    state.SkipWithError(fixture.reason.c_str());
    return;
  }
  CPlatformBoundedRun run;
  run.program = "ssh";
  run.timeoutMs = kBoundMs;
  // BatchMode keeps ssh from waiting at a prompt, and `--` ends the options before the host and
  // command.
  run.arguments = {"-o", "BatchMode=yes", "-o", "ConnectTimeout=5", "-o", "StrictHostKeyChecking=yes",
                   "-p", std::to_string(fixture.sshd.GetPort()), "-i", fixture.settings.identityFile,
                   "-o", "UserKnownHostsFile=" + fixture.settings.knownHostsFile, "--", "127.0.0.1", "true"};
  for (auto _ : state) {
    CPlatformBoundedResult result;
    PlatformRunBoundedProgram(run, &result);
    // ssh passes on the exit code of `true`, or 255 for its own failure, so 0 proves the whole
    // round trip.
    if (result.end != EPlatformBoundedEnd::kExited || result.exitCode != 0) {
      state.SkipWithError("ssh true failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Wall time is needed because the work happens in other processes, whose CPU time this process is
// not charged for.
BENCHMARK(BM_RemoteQueryServiceState)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_SshTrue)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();

}  // namespace
