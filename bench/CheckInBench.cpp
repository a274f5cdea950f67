// Check-in throughput through the database facade beside appending the same
// bytes to one version data file alone: versions of 4 KiB, spread
// round-robin over 100 files of one project. The facade checks them in
// without a durable flush, with one after every check-in (what an
// acknowledged change costs when every request is flushed on its own) and
// with one after every 100 (requests grouped per flush); the anchor appends
// them with one flush to disk per 100 versions, and without any. Each
// iteration starts with a fresh folder (the database and its files are made
// outside the timing); the figures are versions per second and MB/s (10^6
// bytes) of contents.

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
// A flush to disk after every version costs milliseconds each: fewer of them.
constexpr int32_t kFlushedEachVersionCount = 500;
constexpr int32_t kVersionsPerGroup = 100;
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

void Report(benchmark::State& state, double seconds, int32_t count) {
  const double versions = static_cast<double>(count) * static_cast<double>(state.iterations());
  state.counters["versions/s"] = versions / seconds;
  state.counters["MB/s"] = versions * static_cast<double>(kVersionSize) / 1e6 / seconds;
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(count) * kVersionSize) *
                          static_cast<int64_t>(state.iterations()));
}

// flushEvery: a durable flush after every so many check-ins (0: none).
void CheckInThroughFacade(benchmark::State& state, int32_t count, int32_t flushEvery) {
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
    if (!database.FlushDatabaseDurably()) {
      state.SkipWithError("flush failed");
      return;
    }

    const Clock::time_point start = Clock::now();
    for (int32_t i = 0; i < count; ++i) {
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
      if (flushEvery > 0 && (i + 1) % flushEvery == 0 && !database.FlushDatabaseDurably()) {
        state.SkipWithError("flush failed");
        return;
      }
    }
    const Clock::time_point end = Clock::now();
    seconds += Seconds(end - start);
    state.SetIterationTime(Seconds(end - start));
    database.CloseDatabase();
  }
  Report(state, seconds, count);
}

void BM_CheckInThroughFacade(benchmark::State& state) { CheckInThroughFacade(state, kVersionCount, 0); }

void BM_CheckInThroughFacadeFlushedEachVersion(benchmark::State& state) {
  CheckInThroughFacade(state, kFlushedEachVersionCount, 1);
}

void BM_CheckInThroughFacadeFlushedPer100(benchmark::State& state) {
  CheckInThroughFacade(state, kVersionCount, kVersionsPerGroup);
}

// flushEvery: a flush to disk after every so many appends (0: none).
void AppendToVersionDataFile(benchmark::State& state, int32_t flushEvery) {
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
      if (flushEvery > 0 && (i + 1) % flushEvery == 0 && !file.FlushToDisk()) {
        state.SkipWithError("flush failed");
        return;
      }
    }
    const Clock::time_point end = Clock::now();
    seconds += Seconds(end - start);
    state.SetIterationTime(Seconds(end - start));
  }
  Report(state, seconds, kVersionCount);
}

void BM_VersionDataFileAppend(benchmark::State& state) { AppendToVersionDataFile(state, 0); }

void BM_VersionDataFileAppendFlushedPer100(benchmark::State& state) {
  AppendToVersionDataFile(state, kVersionsPerGroup);
}

BENCHMARK(BM_CheckInThroughFacade)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckInThroughFacadeFlushedEachVersion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckInThroughFacadeFlushedPer100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VersionDataFileAppend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VersionDataFileAppendFlushedPer100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
