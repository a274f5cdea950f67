// Throughput of a version data file beside a plain file holding the same
// bytes: 10,000 contents of 4 KiB and 100 of 1 MiB (one large after every
// hundred small), appended to one file and read back in full. Each
// iteration starts with a fresh folder; the figures are MB/s (10^6 bytes)
// of contents written and read.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BenchVersionDataOwner.h"
#include "foundation/CoreString.h"
#include "platform/File.h"
#include "storage/CoreDBVersionControllerEntry.h"
#include "storage/CoreDBVersionDataFile.h"
#include "storage/CoreDBVersionDataOwner.h"
#include "support/TemporaryFolder.h"

namespace {

// Times the same sequence of contents through CCoreDBVersionDataFile and through a bare
// CPlatformFile, so that the two sets of figures can be set side by side. Both benchmarks take
// their sizes and bytes from one shared workload, write everything, then read it back in the same
// order. Three clock readings per iteration split it into a write and a read phase, which are
// summed over the iterations and handed to Report.
constexpr int32_t kSmallCount = 10000;
constexpr int32_t kLargeCount = 100;
constexpr size_t kSmallSize = size_t{4} << 10;
// Also the length of the source bytes and of both read buffers, so no content may be larger than
// this.
constexpr size_t kLargeSize = size_t{1} << 20;

using Clock = std::chrono::steady_clock;

// The sizes in append order and one buffer of random bytes to take them from.
struct Workload {
  std::vector<size_t> sizes;
  std::vector<uint8_t> bytes;
  // 10,000 * 4,096 + 100 * 1,048,576 = 145,817,600 bytes, about 145.8 MB for one pass in one
  // direction.
  int64_t total = 0;
};

// Built once, on the first call; both benchmarks call it ahead of their loops, which keeps the
// building out of the measured time.
const Workload& GetWorkload() {
  static const Workload s_workload = [] {
    Workload workload;
    for (int32_t large = 0; large < kLargeCount; ++large) {
      // The division is exact only while kSmallCount is a multiple of kLargeCount: 10,000 / 100
      // gives 100 small contents, then a large one, so entry 100 is the first large one.
      for (int32_t small = 0; small < kSmallCount / kLargeCount; ++small) {
        workload.sizes.push_back(kSmallSize);
      }
      workload.sizes.push_back(kLargeSize);
    }
    for (const size_t size : workload.sizes) {
      workload.total += static_cast<int64_t>(size);
    }
    workload.bytes.resize(kLargeSize);
    // The fixed seed gives the same bytes in every run.
    std::mt19937_64 rng(7);
    for (uint8_t& byte : workload.bytes) {
      byte = static_cast<uint8_t>(rng());
    }
    return workload;
  }();
  return s_workload;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void Report(benchmark::State& state, double writeSeconds, double readSeconds) {
  const double megabytes = static_cast<double>(GetWorkload().total) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["write_MB/s"] = megabytes / writeSeconds;
  state.counters["read_MB/s"] = megabytes / readSeconds;
  // Counts each byte twice, once written and once read, so the library's own rate covers both
  // phases together.
  state.SetBytesProcessed(GetWorkload().total * 2 * static_cast<int64_t>(state.iterations()));
}

void BM_VersionDataFile(benchmark::State& state) {
  const Workload& workload = GetWorkload();
  std::vector<uint8_t> buffer(kLargeSize);
  double writeSeconds = 0;
  double readSeconds = 0;
  for (auto _ : state) {
    CTemporaryFolder folder("versiondata-bench");
    CBenchDatabase database(folder.GetPath());
    CCoreDBVersionDataFile file(&database);
    // The database and the folder are declared before the file, so they outlive it at the end of
    // each iteration.
    file.SetPathOverride(CCoreString(folder.PathOf("FileData/Version_000000001.dat").c_str()));

    const Clock::time_point start = Clock::now();
    for (const size_t size : workload.sizes) {
      if (file.AppendEntry(workload.bytes.data(), static_cast<int32_t>(size), -1) < 0) {
        state.SkipWithError("append failed");
        return;
      }
    }
    const Clock::time_point written = Clock::now();
    // Reads by position in the append order, which relies on a fresh file numbering its entries
    // from 0.
    for (size_t id = 0; id < workload.sizes.size(); ++id) {
      // Passed by pointer, so it is set to the full buffer capacity again before each read.
      int32_t length = static_cast<int32_t>(buffer.size());
      if (!file.ReadEntry(buffer.data(), &length, static_cast<int32_t>(id))) {
        state.SkipWithError("read failed");
        return;
      }
      benchmark::DoNotOptimize(buffer.data());
    }
    const Clock::time_point read = Clock::now();
    writeSeconds += Seconds(written - start);
    readSeconds += Seconds(read - written);
    // Only the two phases count; making and dropping the folder stay outside.
    state.SetIterationTime(Seconds(read - start));
  }
  Report(state, writeSeconds, readSeconds);
}

void BM_PlainFile(benchmark::State& state) {
  const Workload& workload = GetWorkload();
  std::vector<uint8_t> buffer(kLargeSize);
  double writeSeconds = 0;
  double readSeconds = 0;
  for (auto _ : state) {
    CTemporaryFolder folder("plain-bench");
    CPlatformFile file;
    if (CPlatformFile::Open(folder.PathOf("plain.dat"), PlatformFileMode::kCreateExclusive, &file) !=
        PlatformFileResult::kOk) {
      state.SkipWithError("create failed");
      return;
    }
    const Clock::time_point start = Clock::now();
    for (const size_t size : workload.sizes) {
      if (file.Write(workload.bytes.data(), size) != PlatformFileResult::kOk) {
        state.SkipWithError("write failed");
        return;
      }
    }
    const Clock::time_point written = Clock::now();
    // Writing left the position at the end of the file.
    if (file.Seek(0, PlatformSeekOrigin::kBegin) != PlatformFileResult::kOk) {
      state.SkipWithError("seek failed");
      return;
    }
    for (const size_t size : workload.sizes) {
      size_t done = 0;
      // A short read counts as a failure too, since the contents are told apart by their sizes
      // alone.
      if (file.Read(buffer.data(), size, &done) != PlatformFileResult::kOk || done != size) {
        state.SkipWithError("read failed");
        return;
      }
      benchmark::DoNotOptimize(buffer.data());
    }
    const Clock::time_point read = Clock::now();
    writeSeconds += Seconds(written - start);
    readSeconds += Seconds(read - written);
    state.SetIterationTime(Seconds(read - start));
  }
  Report(state, writeSeconds, readSeconds);
}

}  // namespace

BENCHMARK(BM_VersionDataFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// Repeats until about two seconds of manual time are gathered, rather than a fixed three passes;
// Report scales by the iteration count, so the MB/s figures stay comparable.
BENCHMARK(BM_PlainFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
