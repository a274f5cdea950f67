// QVCommandLine against the three servers of CTestServerSide, each figure
// beside a raw loopback TCP anchor of the same bytes in the same number of
// round trips, measured in the same run (goal: at most 10 times the raw
// figure):
// - AddTree/1000: one call that logs in, adds a tree of 1,000 files of
//   4 KiB and logs out, beside Raw/1000 (1,000 round trips of 4 KiB);
// - CheckOutChangeCheckIn/1000: "checkoutproject" of the 1,000, a change
//   to every file and "checkinproject", beside Raw/1000;
// - GetLatest/1000: "getlatestproject" of the 1,000 into an empty folder,
//   beside Raw/1000;
// - OneCheckIn: one call that logs in, checks in one 4 KiB file and logs
//   out, program start included, beside RawConnect (a connect and one
//   4 KiB round trip).
// The benchmarks run in this order, once each.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchRawPair.h"
#include "integration/TestServerSide.h"
#include "platform/ChildProcess.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr size_t kFiles = 1000;
constexpr size_t kFileSize = 4096;
constexpr uint32_t kRunBoundMs = 600000;
constexpr const char* kPassword = "bench-password";

using BenchClock = std::chrono::steady_clock;

double Seconds(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

class CCommandLineBench {
 public:
  bool Prepare() {
    if (!m_side.IsReady() || m_side.AddDatabase("Bench", ETestDatabase::kEmpty) == -1 ||
        m_side.AddUser("bench", "Bench", kPassword) == -1 || !m_side.Start()) {
      return false;
    }
    std::mt19937 random(11);
    std::filesystem::create_directories(m_folder.PathOf("tree"));
    for (size_t i = 0; i < kFiles; ++i) {
      std::string bytes(kFileSize, '\0');
      for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
      std::ofstream(m_folder.PathOf("tree/file" + std::to_string(i) + ".txt"), std::ios::binary) << bytes;
    }
    return true;
  }

  // Runs the program with arguments after the log-in, then "-logout";
  // true when it ended with status 0.
  bool Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"-login", "127.0.0.1", std::to_string(m_side.GetClientPort()), "bench"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.emplace_back("-logout");
    CPlatformChildProcess child;
    if (!CPlatformChildProcess::Start(QV_COMMAND_LINE_PATH, all,
                                      {"QV_USER_DATA_DIR=" + m_folder.PathOf("user"),
                                       "QV_KEY_SETTINGS=" + m_side.GetKeySettingsPath(),
                                       std::string("QV_PASSWORD=") + kPassword},
                                      &child)) {
      return false;
    }
    std::string line;
    while (child.ReadLine(kRunBoundMs, &line)) {
    }
    int32_t status = -1;
    return child.WaitForExit(kRunBoundMs, &status) && status == 0;
  }

  std::string PathOf(const std::string& name) const { return m_folder.PathOf(name); }

 private:
  CTestServerSide m_side;
  CTemporaryFolder m_folder{"commandline-bench"};
};

CCommandLineBench* Bench() {
  // Destroyed at exit, which stops the servers it started.
  static const std::unique_ptr<CCommandLineBench> bench = [] {
    auto made = std::make_unique<CCommandLineBench>();
    return made->Prepare() ? std::move(made) : nullptr;
  }();
  return bench.get();
}

// Times one or more calls; the error names the step that failed.
template <typename Step>
void TimeCalls(benchmark::State& state, Step step) {
  CCommandLineBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the server side did not start");
    return;
  }
  for (auto _ : state) {
    const auto start = BenchClock::now();
    if (const char* failed = step(*bench); failed != nullptr) {
      state.SkipWithError(failed);
      return;
    }
    state.SetIterationTime(Seconds(start));
  }
}

void BM_AddTree(benchmark::State& state) {
  TimeCalls(state, [](CCommandLineBench& bench) -> const char* {
    return bench.Run({"-addtree", "Bench", "/", bench.PathOf("tree"), "*.txt"}) ? nullptr : "addtree failed";
  });
}

void BM_CheckOutChangeCheckIn(benchmark::State& state) {
  TimeCalls(state, [](CCommandLineBench& bench) -> const char* {
    if (!bench.Run({"-checkoutproject", "Bench", "/tree", bench.PathOf("work")})) return "checkoutproject failed";
    for (size_t i = 0; i < kFiles; ++i) {
      std::ofstream(bench.PathOf("work/file" + std::to_string(i) + ".txt"), std::ios::binary | std::ios::in) << "X";
    }
    return bench.Run({"-checkinproject", "Bench", "/tree", "changed"}) ? nullptr : "checkinproject failed";
  });
}

void BM_GetLatest(benchmark::State& state) {
  TimeCalls(state, [](CCommandLineBench& bench) -> const char* {
    return bench.Run({"-getlatestproject", "Bench", "/tree", bench.PathOf("copy")}) ? nullptr
                                                                                     : "getlatestproject failed";
  });
}

void BM_OneCheckIn(benchmark::State& state) {
  CCommandLineBench* bench = Bench();
  if (bench == nullptr || !bench->Run({"-checkoutfile", "Bench", "/tree", "file0.txt"})) {
    state.SkipWithError("the file could not be checked out");
    return;
  }
  std::ofstream(bench->PathOf("work/file0.txt"), std::ios::binary | std::ios::in) << "Y";
  TimeCalls(state, [](CCommandLineBench& b) -> const char* {
    return b.Run({"-checkinfile", "Bench", "/tree", "file0.txt", "one"}) ? nullptr : "checkinfile failed";
  });
}

void BM_Raw(benchmark::State& state) {
  CBenchRawPair pair(kFileSize, 64);
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kFiles; ++i) pair.RoundTrip();
    state.SetIterationTime(Seconds(start));
  }
}

void BM_RawConnect(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = BenchClock::now();
    CBenchRawPair pair(kFileSize, 64);
    pair.RoundTrip();
    state.SetIterationTime(Seconds(start));
  }
}

BENCHMARK(BM_AddTree)->Name("AddTree/1000")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw)->Name("Raw/1000")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckOutChangeCheckIn)
    ->Name("CheckOutChangeCheckIn/1000")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLatest)->Name("GetLatest/1000")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneCheckIn)->Name("OneCheckIn")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawConnect)->Name("RawConnect")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
