// Log-ins all at once through the three server programs at the central
// server's default password hash cost (Argon2id, 19 MiB, two passes), each
// figure beside its anchor measured in the same run:
// - Storm/pool: 200 clients, connected beforehand, log in at the same
//   moment, the central server checking passwords on its workers (one per
//   processor); beside Storm/one_at_a_time: the same with one worker
//   ("log_in_workers = 1"), the checks one after another as a single
//   thread ran them. p50_s and p99_s: each client's time from the start to
//   its answer (goal: p99 at most 3 s on 8 cores).
// - Flood/real: 20 log-ins one after another from 127.0.0.3 while 8
//   threads at 127.0.0.2 send wrong passwords as fast as they are answered
//   (connecting again when closed); beside Flood/quiet: the same 20 without
//   the flood (goal: p99 of the real log-ins under 0.3 s).
// Each runs once; the servers run from this build (the release preset) in
// temporary folders on 127.0.0.1.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "centralserver/CentralServerServiceTables.h"
#include "integration/TestClient.h"
#include "integration/TestConnection.h"
#include "integration/TestServerSide.h"

namespace {

constexpr size_t kStormClients = 200;
constexpr size_t kRealLogIns = 20;
constexpr size_t kFloodThreads = 8;
constexpr uint32_t kFloodAddress = 0x7F000002;  // 127.0.0.2
constexpr uint32_t kUserAddress = 0x7F000003;   // 127.0.0.3

using Clock = std::chrono::steady_clock;

std::string UserName(size_t i) { return "storm-user-" + std::to_string(i); }
std::string Password(size_t i) { return "storm-password-" + std::to_string(i); }

double Seconds(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// The installation with count users at the default cost; workers 0 leaves
// the central server its own count.
std::unique_ptr<CTestServerSide> StartInstallation(size_t count, uint32_t workers, benchmark::State& state) {
  auto side = std::make_unique<CTestServerSide>(ETestHashCost::kDefault);
  for (size_t i = 0; i < count && side->IsReady(); ++i) {
    if (side->AddUser(UserName(i), UserName(i), Password(i)) == -1) break;
  }
  if (workers != 0 && side->IsReady()) {
    std::ofstream(side->GetDataFolder(ETestServer::kCentral) + kCentralServerSettingsFileName, std::ios::app)
        << "log_in_workers = " << workers << "\n";
  }
  if (!side->IsReady() || !side->Start()) {
    state.SkipWithError(side->GetProblem().c_str());
    return nullptr;
  }
  return side;
}

void Report(benchmark::State& state, const std::vector<double>& times) {
  state.counters["p50_s"] = Percentile(times, 0.50);
  state.counters["p99_s"] = Percentile(times, 0.99);
  state.counters["max_s"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

void StormBench(benchmark::State& state, uint32_t workers) {
  const std::unique_ptr<CTestServerSide> side = StartInstallation(kStormClients, workers, state);
  if (side == nullptr) return;
  std::vector<std::unique_ptr<CTestClient>> clients;
  for (size_t i = 0; i < kStormClients; ++i) {
    clients.push_back(std::make_unique<CTestClient>());
    if (!clients.back()->Connect(side->GetClientPort())) {
      state.SkipWithError("a client could not connect");
      return;
    }
  }
  for (auto _ : state) {
    std::vector<double> times(kStormClients, -1);
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    Clock::time_point start;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kStormClients; ++i) {
      threads.emplace_back([&, i] {
        {
          std::unique_lock<std::mutex> lock(mutex);
          go.wait(lock, [&] { return started; });
        }
        const bool accepted = clients[i]->LogIn(UserName(i), Password(i)).result == 0;
        times[i] = accepted ? Seconds(start, Clock::now()) : -1;
      });
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      start = Clock::now();
      started = true;
    }
    go.notify_all();
    for (std::thread& thread : threads) thread.join();
    if (std::count(times.begin(), times.end(), -1.0) != 0) {
      state.SkipWithError("a log-in was refused");
      break;
    }
    state.SetIterationTime(*std::max_element(times.begin(), times.end()));
    Report(state, times);
  }
  clients.clear();
  (void)side->Stop();
}

void BM_Storm_one_at_a_time(benchmark::State& state) { StormBench(state, 1); }
BENCHMARK(BM_Storm_one_at_a_time)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Storm_pool(benchmark::State& state) { StormBench(state, 0); }
BENCHMARK(BM_Storm_pool)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void FloodBench(benchmark::State& state, bool flood) {
  const std::unique_ptr<CTestServerSide> side = StartInstallation(kRealLogIns, 0, state);
  if (side == nullptr) return;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> guesses{0};
  std::vector<std::thread> flooders;
  for (size_t t = 0; flood && t < kFloodThreads; ++t) {
    flooders.emplace_back([&, t] {
      while (!stop.load()) {
        CTestClient guesser;
        guesser.GetConnection().SetSourceAddress(kFloodAddress);
        if (!guesser.Connect(side->GetClientPort())) continue;
        for (uint64_t n = 0; !stop.load() && guesser.IsConnected(); ++n) {
          if (!guesser.LogIn("flood-" + std::to_string(t) + "-" + std::to_string(n % 7), "wrong").replied) break;
          ++guesses;
        }
      }
    });
  }
  for (auto _ : state) {
    std::vector<double> times;
    for (size_t i = 0; i < kRealLogIns; ++i) {
      CTestClient user;
      user.GetConnection().SetSourceAddress(kUserAddress);
      if (!user.Connect(side->GetClientPort())) {
        state.SkipWithError("the user could not connect");
        break;
      }
      const Clock::time_point start = Clock::now();
      if (user.LogIn(UserName(i), Password(i)).result != 0) {
        state.SkipWithError("a real log-in was refused");
        break;
      }
      times.push_back(Seconds(start, Clock::now()));
    }
    double total = 0;
    for (const double time : times) total += time;
    state.SetIterationTime(total);
    Report(state, times);
  }
  stop.store(true);
  // The servers' stop ends the guesses that the throttle still holds.
  (void)side->Stop();
  for (std::thread& flooder : flooders) flooder.join();
  state.counters["wrong_passwords_answered"] = static_cast<double>(guesses.load());
}

void BM_Flood_quiet(benchmark::State& state) { FloodBench(state, false); }
BENCHMARK(BM_Flood_quiet)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Flood_real(benchmark::State& state) { FloodBench(state, true); }
BENCHMARK(BM_Flood_real)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
