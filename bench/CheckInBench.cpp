// Check-in throughput through the database facade beside appending the same
// bytes to one version data file alone: 10,000 versions of 4 KiB, spread
// round-robin over 100 files of one project. Each iteration starts with a
// fresh folder (the database and its files are made outside the timing);
// the figures are versions per second and MB/s (10^6 bytes) of contents.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BenchVersionDataOwner.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBVersionControllerEntry.h"
#include "storage/CoreDBVersionDataFile.h"
#include "storage/CoreDBVersionDataOwner.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int32_t kVersionCount = 10000;
constexpr int32_t kFileCount = 100;
constexpr size_t kVersionSize = size_t{4} << 10;

using Clock = std::chrono::steady_clock;

const std::vector<uint8_t>& GetContents() {
  static const std::vector<uint8_t> s_contents = [] {
    std::vector<uint8_t> bytes(kVersionSize);
    std::mt19937_64 rng(11);
    for (uint8_t& byte : bytes) {
      byte = static_cast<uint8_t>(rng());
    }
    return bytes;
  }();
  return s_contents;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void Report(benchmark::State& state, double seconds) {
  const double versions = static_cast<double>(kVersionCount) * static_cast<double>(state.iterations());
  state.counters["versions/s"] = versions / seconds;
  state.counters["MB/s"] = versions * static_cast<double>(kVersionSize) / 1e6 / seconds;
  state.SetBytesProcessed(static_cast<int64_t>(kVersionCount * kVersionSize) * static_cast<int64_t>(state.iterations()));
}

void BM_CheckInThroughFacade(benchmark::State& state) {
  const std::vector<uint8_t>& contents = GetContents();
  double seconds = 0;
  for (auto _ : state) {
    CTemporaryFolder folder("checkin-bench");
    CCoreDBDataManager database;
    if (!database.CreateDatabase(folder.GetPathString(), "Bench", "")) {
      state.SkipWithError("create failed");
      return;
    }
    CCoreDBProjectRecord project;
    const int64_t projectId = database.CreateProject(kNoneId, &project, "Project", "", 1);
    std::vector<int64_t> files;
    for (int32_t i = 0; i < kFileCount; ++i) {
      files.push_back(database.AddFile(projectId, CCoreString(("file" + std::to_string(i)).c_str()), "", 1, nullptr));
    }

    const Clock::time_point start = Clock::now();
    for (int32_t i = 0; i < kVersionCount; ++i) {
      CAddFileVersionParameters parameters;
      parameters.projectId = projectId;
      parameters.fileId = files[static_cast<size_t>(i % kFileCount)];
      parameters.userId = 1;
      parameters.contents = contents.data();
      parameters.storedSize = static_cast<int32_t>(contents.size());
      parameters.originalSize = parameters.storedSize;
      parameters.comment = "bench";
      if (!database.AddFileVersion(&parameters)) {
        state.SkipWithError("check-in failed");
        return;
      }
    }
    const Clock::time_point end = Clock::now();
    seconds += Seconds(end - start);
    state.SetIterationTime(Seconds(end - start));
    (void)database.CloseDatabase();
  }
  Report(state, seconds);
}

void BM_VersionDataFileAppend(benchmark::State& state) {
  const std::vector<uint8_t>& contents = GetContents();
  double seconds = 0;
  for (auto _ : state) {
    CTemporaryFolder folder("checkin-bench-plain");
    CBenchDatabase database(folder.GetPath());
    CCoreDBVersionDataFile file(&database);
    file.SetPathOverride(CCoreString(folder.PathOf("FileData/Version_000000001.dat").c_str()));

    const Clock::time_point start = Clock::now();
    for (int32_t i = 0; i < kVersionCount; ++i) {
      if (file.AppendEntry(contents.data(), static_cast<int32_t>(contents.size()), -1) < 0) {
        state.SkipWithError("append failed");
        return;
      }
    }
    const Clock::time_point end = Clock::now();
    seconds += Seconds(end - start);
    state.SetIterationTime(Seconds(end - start));
  }
  Report(state, seconds);
}

BENCHMARK(BM_CheckInThroughFacade)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VersionDataFileAppend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
