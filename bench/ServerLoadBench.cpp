// Load and outages through the three servers, each figure beside its
// anchor measured in the same run:
// - Load/50 and Load/200: that many clients for 120 s each, every one
//   logging in, adding a file to a project of its own, then checking in
//   (160, 4 KiB) and getting the version back (176) until the time is up.
//   Printed: errors (goal 0), operations per second, p50/p99 latency of a
//   check-in and of a get, and each server's VmRSS and open descriptors
//   before the clients came and after they left (goal: within 10 % of the
//   start). Anchor: Load/1, one client alone for 20 s.
// - Outage/cpserver and Outage/centralserver: 20 clients checking in when
//   QVCPServer (QVCentralServer) is killed -9; printed: how long the
//   clients' requests in flight took to fail, how long from the restart
//   until every client was logged in again and offered the database, and
//   the acknowledged check-ins lost (goal 0). Anchor: the first start of
//   the whole side.
// The servers run from this build in temporary folders on 127.0.0.1.

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "integration/CPServerRelayProcess.h"
#include "storage/CoreDBDataManager.h"

namespace {

constexpr size_t kMostClients = 200;
constexpr size_t kOutageClients = 20;
constexpr size_t kContentsSize = 4096;

using BenchClock = std::chrono::steady_clock;

double Seconds(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

struct SResources {
  int64_t rssKiB = -1;
  int32_t descriptors = -1;
};

SResources ReadResources(int32_t pid) {
  SResources resources;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> resources.rssKiB;
      break;
    }
    std::getline(status, key);
  }
  if (DIR* folder = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    resources.descriptors = 0;
    while (const dirent* entry = ::readdir(folder)) {
      if (entry->d_name[0] != '.') ++resources.descriptors;
    }
    ::closedir(folder);
  }
  return resources;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

std::string Name(size_t i) { return "load-" + std::to_string(i); }
std::string Password(size_t i) { return "load-password-" + std::to_string(i); }

// One server side for every benchmark: one data server with one database,
// a project per client, kMostClients users.
class CLoadBench {
 public:
  bool Prepare() {
    if (!side.IsReady()) return false;
    databaseId = side.AddDatabase("Load", ETestDatabase::kEmpty);
    if (databaseId == -1) return false;
    {
      CCoreDBDataManager database;
      if (!database.OpenDatabase(CCoreString((side.GetDataFolder(ETestServer::kData) + "databases/Load").c_str()))) {
        return false;
      }
      for (size_t i = 0; i < kMostClients; ++i) {
        CCoreDBProjectRecord record;
        const int64_t id =
            database.CreateProject(-1, &record, CCoreString(("Load" + std::to_string(i)).c_str()), CCoreString(""), 0);
        if (id == -1) return false;
        projectIds.push_back(id);
      }
      if (!database.CloseDatabase()) return false;
    }
    for (size_t i = 0; i < kMostClients; ++i) {
      if (side.AddUser(Name(i), "Load " + std::to_string(i), Password(i)) == -1) return false;
    }
    const auto start = BenchClock::now();
    if (!side.Start() || !watch.Start(side) || !WaitUntilTheSideOffers(side, watch, Name(0), Password(0), 1)) {
      return false;
    }
    firstStartSeconds = Seconds(start);
    return true;
  }

  std::vector<SResources> Resources() {
    std::vector<SResources> all;
    for (const ETestServer which : {ETestServer::kData, ETestServer::kCentral, ETestServer::kConnectionPoint}) {
      all.push_back(ReadResources(side.GetProcess(which).GetProcessId()));
    }
    return all;
  }

  CTestServerSide side;
  // Listings ask again on each system change it sees.
  CTestSystemChangeWatch watch;
  int64_t databaseId = -1;
  std::vector<int64_t> projectIds;
  double firstStartSeconds = 0;
  // The file of each client, made on its first log-in.
  std::vector<int64_t> fileIds = std::vector<int64_t>(kMostClients, -1);
};

CLoadBench* Bench() {
  // Destroyed at exit, which stops the servers it started.
  static const std::unique_ptr<CLoadBench> bench = [] {
    auto made = std::make_unique<CLoadBench>();
    return made->Prepare() ? std::move(made) : nullptr;
  }();
  return bench.get();
}

// What the clients of a run saw.
struct SLoadFigures {
  std::mutex mutex;
  int64_t errors = 0;
  std::vector<double> checkIns;
  std::vector<double> gets;
  std::vector<std::string> firstErrors;
  void Error(const std::string& what) {
    std::lock_guard<std::mutex> guard(mutex);
    ++errors;
    if (firstErrors.size() < 3) firstErrors.push_back(what);
  }
};

// Client i: logs in, adds its file when it has none, then checks in and
// gets until end. The connection closes when it returns.
void RunLoadClient(CLoadBench& bench, size_t i, BenchClock::time_point end, SLoadFigures* figures) {
  CTestClient client;
  if (!client.Connect(bench.side.GetClientPort()) || client.LogIn(Name(i), Password(i)).result != 0) {
    figures->Error("log-in " + std::to_string(i));
    return;
  }
  CTestReply reply;
  if (bench.fileIds[i] == -1) {
    if (!client.Send(154, bench.databaseId,
                     CTestPayload().Int64(bench.projectIds[i]).Text("load.bin").Text("").Bytes(), &reply) ||
        reply.Type() != 155 || reply.Int32At(8) != 0) {
      figures->Error("add file " + std::to_string(i) + ": " + Outcome(true, reply));
      return;
    }
    bench.fileIds[i] = reply.Int64At(0);
  }
  std::mt19937 random(static_cast<uint32_t>(i));
  std::vector<double> checkIns;
  std::vector<double> gets;
  while (BenchClock::now() < end) {
    Bytes stored(kContentsSize);
    for (uint8_t& byte : stored) byte = static_cast<uint8_t>(random());
    auto start = BenchClock::now();
    if (!client.Send(160, bench.databaseId, CheckInPayload(bench.projectIds[i], bench.fileIds[i], stored), &reply) ||
        reply.Type() != 161 || reply.Int32At(0) != 0) {
      figures->Error("check-in " + std::to_string(i) + ": " + Outcome(true, reply));
      break;
    }
    checkIns.push_back(Seconds(start) * 1000);
    const Bytes get =
        CTestPayload().Int32(reply.Int32At(20)).Int32(reply.Int32At(12)).Int32(static_cast<int32_t>(kContentsSize)).Bytes();
    start = BenchClock::now();
    CTestReply contents;
    if (!client.Send(176, bench.databaseId, get, &contents) || contents.Type() != 177 ||
        contents.payload.size() < 6 + kContentsSize ||
        !std::equal(stored.begin(), stored.end(), contents.payload.begin() + 6)) {
      figures->Error("get " + std::to_string(i));
      break;
    }
    gets.push_back(Seconds(start) * 1000);
  }
  (void)client.LogOut();
  std::lock_guard<std::mutex> guard(figures->mutex);
  figures->checkIns.insert(figures->checkIns.end(), checkIns.begin(), checkIns.end());
  figures->gets.insert(figures->gets.end(), gets.begin(), gets.end());
}

void PrintResources(const char* when, const std::vector<SResources>& resources) {
  const char* names[] = {"QVDataServer", "QVCentralServer", "QVCPServer"};
  for (size_t s = 0; s < resources.size(); ++s) {
    std::printf("  %-6s %-16s VmRSS %7lld KiB, %4d open descriptors\n", when, names[s],
                static_cast<long long>(resources[s].rssKiB), resources[s].descriptors);
  }
}

void BM_Load(benchmark::State& state) {
  CLoadBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the server side did not start");
    return;
  }
  const size_t clients = static_cast<size_t>(state.range(0));
  const auto duration = std::chrono::seconds(clients == 1 ? 20 : 120);
  SLoadFigures figures;
  std::vector<SResources> before;
  std::vector<SResources> after;
  for (auto _ : state) {
    before = bench->Resources();
    const auto start = BenchClock::now();
    const auto end = start + duration;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clients; ++i) threads.emplace_back([&, i] { RunLoadClient(*bench, i, end, &figures); });
    for (std::thread& thread : threads) thread.join();
    state.SetIterationTime(Seconds(start));
    // The servers see the clients' closes on their own threads: a bound
    // for them to do so, not a measure.
    const auto settled = BenchClock::now() + std::chrono::seconds(10);
    do {
      after = bench->Resources();
    } while (BenchClock::now() < settled && after[2].descriptors > before[2].descriptors);
  }
  const double operations = static_cast<double>(figures.checkIns.size() + figures.gets.size());
  state.counters["errors"] = static_cast<double>(figures.errors);
  state.counters["operations_per_second"] = benchmark::Counter(operations, benchmark::Counter::kIsRate);
  state.counters["checkin_p50_ms"] = Percentile(figures.checkIns, 0.50);
  state.counters["checkin_p99_ms"] = Percentile(figures.checkIns, 0.99);
  state.counters["get_p50_ms"] = Percentile(figures.gets, 0.50);
  state.counters["get_p99_ms"] = Percentile(figures.gets, 0.99);
  std::printf("Load/%zu: %lld errors%s%s\n", clients, static_cast<long long>(figures.errors),
              figures.firstErrors.empty() ? "" : ", the first: ",
              figures.firstErrors.empty() ? "" : figures.firstErrors.front().c_str());
  PrintResources("start", before);
  PrintResources("end", after);
}

struct SVersion {
  int32_t fileNumber = -1;
  int32_t entry = -1;
  Bytes stored;
};

// Clients check in until stop; the acknowledged versions go to the ledger,
// each request that failed to *failures with how long it took.
struct SOutageClients {
  std::mutex mutex;
  std::vector<SVersion> ledger;
  std::vector<double> failSeconds;
  std::atomic<bool> stop{false};
};

void RunOutageClient(CLoadBench& bench, CTestClient& client, size_t i, SOutageClients* shared) {
  std::mt19937 random(static_cast<uint32_t>(1000 + i));
  while (!shared->stop.load()) {
    Bytes stored(kContentsSize);
    for (uint8_t& byte : stored) byte = static_cast<uint8_t>(random());
    const auto start = BenchClock::now();
    CTestReply reply;
    const bool answered =
        client.Send(160, bench.databaseId, CheckInPayload(bench.projectIds[i], bench.fileIds[i], stored), &reply);
    std::lock_guard<std::mutex> guard(shared->mutex);
    if (!answered || reply.Type() != 161 || reply.Int32At(0) != 0) {
      shared->failSeconds.push_back(Seconds(start));
      return;
    }
    shared->ledger.push_back({reply.Int32At(20), reply.Int32At(12), stored});
  }
}

// Logs client i in (again) until it is offered the database; false after
// the harness's bound.
bool LogInAgain(CLoadBench& bench, CTestClient& client, size_t i) {
  const auto end = BenchClock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
  while (BenchClock::now() < end) {
    client.Close();
    if (!client.Connect(bench.side.GetClientPort())) continue;
    if (client.LogIn(Name(i), Password(i)).result != 0) continue;
    std::vector<int64_t> ids;
    if (WaitForListedDatabases(client, bench.watch, 1, &ids)) return true;
  }
  return false;
}

void BM_Outage(benchmark::State& state) {
  CLoadBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the server side did not start");
    return;
  }
  const ETestServer killed = state.range(0) == 0 ? ETestServer::kConnectionPoint : ETestServer::kCentral;
  std::vector<std::unique_ptr<CTestClient>> clients;
  for (size_t i = 0; i < kOutageClients; ++i) {
    clients.push_back(std::make_unique<CTestClient>());
    if (!LogInAgain(*bench, *clients.back(), i)) {
      state.SkipWithError("a client did not log in");
      return;
    }
    CTestReply reply;
    if (bench->fileIds[i] == -1 &&
        (!clients.back()->Send(154, bench->databaseId,
                               CTestPayload().Int64(bench->projectIds[i]).Text("load.bin").Text("").Bytes(), &reply) ||
         reply.Int32At(8) != 0)) {
      state.SkipWithError("a client could not add its file");
      return;
    }
    if (bench->fileIds[i] == -1) bench->fileIds[i] = reply.Int64At(0);
  }
  SOutageClients shared;
  double backSeconds = 0;
  int64_t lost = 0;
  int32_t notBack = 0;
  int32_t loginResult = -1;
  double loginSeconds = 0;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kOutageClients; ++i) {
      threads.emplace_back([&, i] { RunOutageClient(*bench, *clients[i], i, &shared); });
    }
    // Some traffic first: a bound on the acknowledgements, not a measure.
    const auto busy = BenchClock::now() + std::chrono::seconds(30);
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(shared.mutex);
        if (shared.ledger.size() >= 200 || BenchClock::now() > busy) break;
      }
      std::this_thread::yield();
    }
    bench->side.Kill(killed);
    if (killed == ETestServer::kCentral) {
      // The relay goes on without the central server: the clients stop.
      shared.stop.store(true);
    }
    for (std::thread& thread : threads) thread.join();
    if (killed == ETestServer::kCentral) {
      // A log-in while the central server is away.
      CTestClient newcomer;
      const auto asked = BenchClock::now();
      if (newcomer.Connect(bench->side.GetClientPort())) {
        loginResult = newcomer.LogIn(Name(kOutageClients), Password(kOutageClients)).result;
      }
      loginSeconds = Seconds(asked);
    }
    const auto start = BenchClock::now();
    if (!bench->side.Start({killed})) {
      state.SkipWithError("the killed server did not start again");
      return;
    }
    for (size_t i = 0; i < kOutageClients; ++i) {
      if (!LogInAgain(*bench, *clients[i], i)) ++notBack;
    }
    backSeconds = Seconds(start);
    state.SetIterationTime(backSeconds);
    std::vector<std::string> problems;
    for (const SVersion& version : shared.ledger) {
      CTestReply contents;
      const bool read = clients[0]->Send(176, bench->databaseId,
                                         CTestPayload()
                                             .Int32(version.fileNumber)
                                             .Int32(version.entry)
                                             .Int32(static_cast<int32_t>(version.stored.size()))
                                             .Bytes(),
                                         &contents);
      if (!read || contents.Type() != 177 || contents.payload.size() < 6 + version.stored.size() ||
          !std::equal(version.stored.begin(), version.stored.end(), contents.payload.begin() + 6)) {
        ++lost;
      }
    }
  }
  state.counters["acknowledged"] = static_cast<double>(shared.ledger.size());
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["clients_not_back"] = notBack;
  state.counters["failed_requests"] = static_cast<double>(shared.failSeconds.size());
  state.counters["fail_p50_ms"] = Percentile(shared.failSeconds, 0.5) * 1000;
  state.counters["fail_max_ms"] = Percentile(shared.failSeconds, 1.0) * 1000;
  state.counters["all_back_s"] = backSeconds;
  state.counters["anchor_first_start_s"] = bench->firstStartSeconds;
  if (killed == ETestServer::kCentral) {
    state.counters["login_while_away_result"] = loginResult;
    state.counters["login_while_away_ms"] = loginSeconds * 1000;
  }
}

BENCHMARK(BM_Load)->Arg(1)->Arg(50)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Argument 0: the connection point server is killed, 1: the central server.
BENCHMARK(BM_Outage)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
