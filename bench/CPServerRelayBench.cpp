// The connection point server's relay, each figure beside its anchor, the
// same requests sent to the data server over a direct link:
// - RoundTrip100/relayed: a database request of 100 payload bytes (178, the
//   file's change time) from a client through QVCPServer to QVDataServer and
//   back, beside RoundTrip100/direct (goal: at most 2 times the direct one);
// - Contents/relayed/1MiB and 8MiB: GetVersionContent (176) of a version of
//   that size through QVCPServer, beside Contents/direct (goal: at least
//   80 % of the direct MB/s).
// Each runs once with its fixed count; the servers run from this build (the
// release preset) in temporary folders on 127.0.0.1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "integration/CPServerRelayProcess.h"
#include "support/TestConnectionPoint.h"

namespace {

constexpr size_t kRoundTrips = 2000;
constexpr size_t kContentReads = 20;
constexpr int32_t kLinkId = 9;

using BenchClock = std::chrono::steady_clock;

// The server side once for every benchmark: one data server with a file of
// two versions (1 MiB and 8 MiB), a client logged in through the
// connection point server and a direct link to the data server.
class CRelayBench {
 public:
  bool Prepare() {
    if (!side.IsReady()) return false;
    databaseId = side.AddDatabase("Bench", ETestDatabase::kEmpty);
    projectId = CreateProjectIn(side.GetDataFolder(ETestServer::kData) + "databases/Bench");
    if (databaseId == -1 || projectId == -1 || side.AddUser("bench", "Bench", "bench-password") == -1 ||
        !side.Start() || !watch.Start(side) || !client.Connect(side.GetClientPort()) ||
        client.LogIn("bench", "bench-password").result != 0) {
      return false;
    }
    if (!WaitForDatabaseCount(client, watch, 1) ||
        !direct.ConnectAndRegister(side.GetDataServerPort(), side.GetLinkSecret(), kLinkId)) {
      return false;
    }
    uint8_t status = 0;
    if (!direct.AnnounceUsers("", {{client.GetUserId(), "bench", {}}}, &status) || status != 1) return false;
    CTestReply reply;
    if (!client.Send(154, databaseId, CTestPayload().Int64(projectId).Text("bench").Text("").Bytes(), &reply) ||
        reply.Int32At(8) != 0) {
      return false;
    }
    fileId = reply.Int64At(0);
    std::mt19937 random(7);
    for (const size_t size : {size_t{1} << 20, size_t{8} << 20}) {
      Bytes stored(size);
      for (uint8_t& byte : stored) byte = static_cast<uint8_t>(random());
      if (!client.Send(160, databaseId, CheckInPayload(projectId, fileId, stored), &reply) || reply.Int32At(0) != 0) {
        return false;
      }
      versions.push_back({reply.Int32At(20), reply.Int32At(12), static_cast<int32_t>(size)});
    }
    return true;
  }

  struct Version {
    int32_t fileNumber;
    int32_t entry;
    int32_t size;
  };
  CTestServerSide side;
  CTestSystemChangeWatch watch;
  CTestClient client;
  CTestConnectionPoint direct;
  int64_t databaseId = -1;
  int64_t projectId = -1;
  int64_t fileId = -1;
  std::vector<Version> versions;
};

CRelayBench* Bench() {
  // Destroyed at exit, which stops the servers it started: a leaked one
  // would leave them running after the benchmark.
  static const std::unique_ptr<CRelayBench> bench = [] {
    auto made = std::make_unique<CRelayBench>();
    return made->Prepare() ? std::move(made) : nullptr;
  }();
  return bench.get();
}

double Seconds(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// One request through the connection point server (relayed) or to the
// data server directly; false when its reply is not the expected type.
bool Exchange(CRelayBench& bench, bool relayed, int32_t type, const Bytes& payload, CTestReply* reply) {
  const int64_t databaseId = bench.databaseId;
  const bool sent = relayed ? bench.client.Send(type, databaseId, payload, reply)
                            : bench.direct.Send(type, databaseId, bench.client.GetUserId(), payload, reply);
  return sent && reply->Type() == type + 1;
}

void RoundTrip100(benchmark::State& state, bool relayed) {
  CRelayBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the server side did not start");
    return;
  }
  Bytes payload = CTestPayload().Int64(bench->projectId).Int64(bench->fileId).Bytes();
  payload.resize(100, 0);
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kRoundTrips; ++i) {
      CTestReply reply;
      if (!Exchange(*bench, relayed, 178, payload, &reply)) {
        state.SkipWithError("178 was not answered");
        return;
      }
    }
    state.SetIterationTime(Seconds(start));
  }
  state.counters["roundtrips_per_second"] =
      benchmark::Counter(static_cast<double>(kRoundTrips), benchmark::Counter::kIsRate);
}

void Contents(benchmark::State& state, bool relayed) {
  CRelayBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the server side did not start");
    return;
  }
  const CRelayBench::Version& version = bench->versions.at(static_cast<size_t>(state.range(0)));
  const Bytes payload = CTestPayload().Int32(version.fileNumber).Int32(version.entry).Int32(version.size).Bytes();
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kContentReads; ++i) {
      CTestReply reply;
      if (!Exchange(*bench, relayed, 176, payload, &reply) || reply.Int32At(2) != version.size) {
        state.SkipWithError("176 did not return the version");
        return;
      }
    }
    state.SetIterationTime(Seconds(start));
  }
  state.counters["MB_per_second"] = benchmark::Counter(
      static_cast<double>(kContentReads) * version.size / 1e6, benchmark::Counter::kIsRate);
}

void BM_RoundTrip100_relayed(benchmark::State& state) { RoundTrip100(state, true); }
void BM_RoundTrip100_direct(benchmark::State& state) { RoundTrip100(state, false); }
void BM_Contents_relayed(benchmark::State& state) { Contents(state, true); }
void BM_Contents_direct(benchmark::State& state) { Contents(state, false); }

BENCHMARK(BM_RoundTrip100_relayed)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip100_direct)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Argument 0: the 1 MiB version, 1: the 8 MiB one.
BENCHMARK(BM_Contents_relayed)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contents_direct)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
