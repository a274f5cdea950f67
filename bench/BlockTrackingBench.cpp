// Block tracking of a 20-line block through 200 versions of a 10,000-line
// file held in memory (each version changes 10 lines, one of them in the
// block every fifth version) (BM_BlockTracking), beside the bare line
// comparison of the same 199 consecutive version pairs (BM_BareComparisons,
// the anchor, run first). Both parse the version texts as they go.
// Printed: x_bare, the tracking's time over the anchor's; goal 1.5.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "client/engines/FileComparisonManager.h"
#include "client/textcompare/model/BlockComparisonManager.h"

namespace {

constexpr int32_t kLines = 10000;
constexpr int32_t kVersions = 200;
constexpr int32_t kBlockFirst = 5000;
constexpr int32_t kBlockLast = 5019;

// Built on the first call and then shared by both benchmarks, so they work on the same bytes. The
// fixed seed repeats the same line choices in every run. Changes pile up: each text is a snapshot
// of lines after all edits up to that version.
const std::vector<std::string>& Versions() {
  static const std::vector<std::string> versions = [] {
    std::mt19937 random(20261219);
    std::vector<std::string> lines;
    for (int32_t i = 0; i < kLines; ++i) lines.push_back("    value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");");
    std::vector<std::string> texts;
    for (int32_t v = 1; v <= kVersions; ++v) {
      for (int k = 0; k < 10; ++k) {
        // The draws may repeat an index, so a version changes at most ten lines here; the line in
        // the block comes on top of them.
        const auto i = static_cast<size_t>(random() % kLines);
        lines[i] = "    changed_" + std::to_string(v) + " = " + std::to_string(i) + ";";
      }
      // Multiples of 5 modulo 20 give 5, 10, 15 and 0, so the edit goes to index 5005 for v = 5
      // and to 5000 for v = 20, always inside the block.
      if (v % 5 == 0) lines[static_cast<size_t>(kBlockFirst + v % 20)] = "    in_block_" + std::to_string(v) + ";";
      std::string text;
      for (const std::string& line : lines) text += line + "\n";
      texts.push_back(std::move(text));
    }
    return texts;
  }();
  return versions;
}

class CMemorySource final : public CBlockVersionSource {
 public:
  std::vector<int32_t> GetVersionNumbers(int32_t first, int32_t last) override {
    std::vector<int32_t> numbers;
    // The range is clamped to the versions that exist: 0 to 300 yields 1 to 200, and a range
    // wholly outside yields an empty list.
    for (int32_t v = std::max(first, 1); v <= std::min(last, kVersions); ++v) numbers.push_back(v);
    return numbers;
  }
  bool LoadText(int32_t number, CReadOnlyTextFileManager& text) override {
    // Version numbers start at 1 and the vector at 0. The number is not checked, so it must come
    // from GetVersionNumbers' range.
    const std::string& bytes = Versions()[static_cast<size_t>(number - 1)];
    return text.Parse(bytes.data(), static_cast<int64_t>(bytes.size())) == TextFileReadResult::kOk;
  }
  bool GetDetails(int32_t number, CDetails* out) override {
    out->number = number;
    return true;
  }
};

// Written by BM_BareComparisons and divided by in BM_BlockTracking, so the anchor has to run
// earlier in the same process.
double g_bareMs = 0;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_BareComparisons(benchmark::State& state) {
  (void)Versions();
  for (auto _ : state) {
    const double start = Now();
    CReadOnlyTextFileManager texts[2];
    (void)texts[0].Parse(Versions()[0].data(), static_cast<int64_t>(Versions()[0].size()));
    for (int32_t v = 1; v < kVersions; ++v) {
      // The two slots swap roles, so each version is parsed only once: for v = 1 slot 0 is older
      // and slot 1 newer, for v = 2 the reverse.
      CReadOnlyTextFileManager& older = texts[(v - 1) % 2];
      CReadOnlyTextFileManager& newer = texts[v % 2];
      (void)newer.Parse(Versions()[static_cast<size_t>(v)].data(), static_cast<int64_t>(Versions()[static_cast<size_t>(v)].size()));
      CFileComparisonManager comparison;
      if (comparison.Compare(older, newer) != CFileComparisonManager::kCompared) state.SkipWithError("compare");
    }
    g_bareMs = (Now() - start) * 1000;
  }
  state.counters["ms"] = g_bareMs;
}

void BM_BlockTracking(benchmark::State& state) {
  (void)Versions();
  CMemorySource source;
  double ms = 0;
  int32_t entries = 0;
  for (auto _ : state) {
    const double start = Now();
    CBlockComparisonManager manager;
    manager.m_pSource = &source;
    manager.SetFileName("bench.cpp");
    manager.m_nFirstVersion = 1;
    manager.m_nLastVersion = kVersions;
    manager.m_nSelFirstLine = kBlockFirst;
    manager.m_nSelLastLine = kBlockLast;
    if (!manager.Compare()) state.SkipWithError("the walk failed");
    entries = manager.GetEntryCount();
    ms = (Now() - start) * 1000;
  }
  state.counters["ms"] = ms;
  state.counters["entries"] = entries;
  state.counters["x_bare"] = ms / g_bareMs;
}

}  // namespace

// Benchmarks run in the order they are registered, which puts the anchor first.
BENCHMARK(BM_BareComparisons)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BlockTracking)->Unit(benchmark::kMillisecond)->Iterations(1);
