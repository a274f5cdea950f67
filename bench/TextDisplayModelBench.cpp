// The line model of the text windows on two texts of 1,000,000 lines of
// which 1 % differ, one run each: the comparison (BM_Compare), building the
// rows from it (BM_BuildRows, also the heap bytes per row) and preparing 60
// rows for painting at 100 positions spread over the text (BM_PrepareRows,
// the time of one call), beside a plain loop that copies every line of both
// texts into a std::vector<std::string> (BM_CopyLines, which runs first).
// x_copy is a row's time over the copy loop's; x_build is one PrepareRows
// call over the build. Goals: x_copy of the build at most 3, x_build of
// PrepareRows below 0.01. BM_PrepareRowsCpp prepares the same rows as C++
// source, whose block comments make the first call at a row scan the rows
// above it once. The ratios are of this thread's processor time.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/textcompare/model/FileColorProfileManager.h"
#include "client/textcompare/model/FileDisplayManager.h"
#include "foundation/ReadOnlyTextFileManager.h"

namespace {

constexpr int32_t kLineCount = 1000000;
constexpr int32_t kChangedLines = kLineCount / 100;
constexpr int32_t kPaintedRows = 60;
constexpr int32_t kPositions = 100;

// The figures are this thread's processor time, which other programs on a
// shared machine disturb less than the wall clock.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};

double Seconds(double start) { return Clock::now() - start; }

// Both texts, parsed once.
class Samples {
 public:
  Samples() {
    std::mt19937 random(20261219);
    std::string first;
    std::string second;
    std::vector<uint8_t> changed(kLineCount, 0);
    for (int32_t k = 0; k < kChangedLines;) {
      const auto i = static_cast<size_t>(random() % kLineCount);
      if (changed[i] == 0) {
        changed[i] = 1;
        ++k;
      }
    }
    char line[80];
    for (int32_t i = 0; i < kLineCount; ++i) {
      const unsigned value = static_cast<unsigned>(random());
      std::snprintf(line, sizeof(line), "int value_%07d = %08x; // sample line\n", i, value);
      first += line;
      if (changed[static_cast<size_t>(i)] != 0) {
        std::snprintf(line, sizeof(line), "int value_%07d = %08x; /* edited */\n", i, value ^ 0x5A5Au);
      }
      second += line;
    }
    m_ok = m_first.Parse(first.data(), static_cast<int64_t>(first.size())) == TextFileReadResult::kOk &&
           m_second.Parse(second.data(), static_cast<int64_t>(second.size())) == TextFileReadResult::kOk;
  }
  [[nodiscard]] bool Ok() const { return m_ok; }
  CReadOnlyTextFileManager m_first;
  CReadOnlyTextFileManager m_second;

 private:
  bool m_ok = false;
};

Samples& TheSamples() {
  static Samples s_samples;
  return s_samples;
}

double s_copySeconds = 0;
double s_buildSeconds = 0;

void CopyLines(CReadOnlyTextFileManager& text, std::vector<std::string>& out) {
  const char* buffer = reinterpret_cast<const char*>(text.GetBuffer());
  for (int32_t i = 0; i < text.GetLineCount(); ++i) {
    const CReadOnlyTextFileLineEntry* record = text.GetLineRecord(i);
    out.emplace_back(buffer + record->GetOffset(), static_cast<size_t>(record->GetLength()));
  }
}

void BM_CopyLines(benchmark::State& state) {
  Samples& samples = TheSamples();
  if (!samples.Ok()) state.SkipWithError("the texts could not be parsed");
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<std::string> lines;
    CopyLines(samples.m_first, lines);
    CopyLines(samples.m_second, lines);
    s_copySeconds = Seconds(start);
    benchmark::DoNotOptimize(lines.data());
    state.PauseTiming();
    lines = {};
    state.ResumeTiming();
  }
}

void BM_Compare(benchmark::State& state) {
  Samples& samples = TheSamples();
  CFileComparisonManager comparison;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (comparison.Compare(samples.m_first, samples.m_second) != CFileComparisonManager::kCompared) {
      state.SkipWithError("comparison failed");
    }
    seconds = Seconds(start);
  }
  if (s_copySeconds > 0) state.counters["x_copy"] = seconds / s_copySeconds;
}

// A model on both texts, compared, for the file name given.
std::unique_ptr<CFileDisplayManager> Compared(CFileColorProfileManager& profiles, const char* fileName) {
  auto model = std::make_unique<CFileDisplayManager>();
  model->SetOwner(&profiles, nullptr);
  model->SetFileName(fileName);
  if (model->Compare(TheSamples().m_first, TheSamples().m_second) != 0) return nullptr;
  return model;
}

void BM_BuildRows(benchmark::State& state) {
  CFileColorProfileManager profiles;
  (void)profiles.CreateDefaultProfiles();
  for (auto _ : state) {
    state.PauseTiming();
    auto model = Compared(profiles, "bench.txt");
    if (model == nullptr) {
      state.SkipWithError("comparison failed");
      break;
    }
    const size_t heapBefore = mallinfo2().uordblks;
    state.ResumeTiming();
    const auto start = Clock::now();
    const int32_t built = model->BuildDisplayLines();
    s_buildSeconds = Seconds(start);
    state.PauseTiming();
    const size_t heapAfter = mallinfo2().uordblks;
    const int32_t rows = model->GetFirstPane().GetCount();
    if (built != 0 || rows != kLineCount) state.SkipWithError("the rows were not built");
    state.counters["rows"] = rows;
    state.counters["bytes_per_row"] = static_cast<double>(heapAfter - heapBefore) / (2.0 * static_cast<double>(rows));
    state.counters["entry_bytes"] = sizeof(CFileDisplayEntry);
    model.reset();
    state.ResumeTiming();
  }
  if (s_copySeconds > 0) state.counters["x_copy"] = s_buildSeconds / s_copySeconds;
}

void PrepareRowsRow(benchmark::State& state, const char* fileName) {
  CFileColorProfileManager profiles;
  (void)profiles.CreateDefaultProfiles();
  auto model = Compared(profiles, fileName);
  if (model == nullptr || model->BuildDisplayLines() != 0) {
    state.SkipWithError("the rows were not built");
    return;
  }
  double total = 0;
  double slowest = 0;
  int32_t calls = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kPositions; ++k) {
      const int32_t first = static_cast<int32_t>(static_cast<int64_t>(k) * (kLineCount - kPaintedRows) / kPositions);
      const auto start = Clock::now();
      model->PrepareRows(first, first + kPaintedRows - 1);
      const double seconds = Seconds(start);
      total += seconds;
      slowest = std::max(slowest, seconds);
      ++calls;
    }
  }
  const double perCall = total / calls;
  state.counters["ms_per_call"] = perCall * 1000.0;
  state.counters["ms_slowest_call"] = slowest * 1000.0;
  if (s_buildSeconds > 0) {
    state.counters["x_build"] = perCall / s_buildSeconds;
    state.counters["x_build_slowest"] = slowest / s_buildSeconds;
  }
}

void BM_PrepareRows(benchmark::State& state) { PrepareRowsRow(state, "bench.txt"); }

void BM_PrepareRowsCpp(benchmark::State& state) { PrepareRowsRow(state, "bench.cpp"); }

}  // namespace

BENCHMARK(BM_CopyLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PrepareRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PrepareRowsCpp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
