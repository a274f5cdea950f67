// Project-tree comparison of a branch pair: a tree of 100 projects (a root
// and 99 subprojects) of 1,000 files each is branched, then 1,000 files on
// each side get a new version. The tree, the branch and the changes are
// made outside the timing; the figure is the seconds both comparisons
// (one per side, over the time since the branch) take together.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "foundation/CoreTime.h"
#include "storage/CoreDBDataManager.h"
#include "support/TemporaryFolder.h"

#include "BenchBranchPair.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_CompareBranchPair(benchmark::State& state) {
  double seconds = 0;
  size_t entries = 0;
  for (auto _ : state) {
    CTemporaryFolder folder("comparison-bench");
    CCoreDBDataManager database;
    if (!database.CreateDatabase(folder.GetPathString(), "Bench", "")) {
      state.SkipWithError("create failed");
      return;
    }
    CBenchBranchPair pair;
    if (!pair.Build(database)) {
      state.SkipWithError("branch pair not built");
      return;
    }

    const Clock::time_point start = Clock::now();
    const int32_t first = CBenchBranchPair::CompareSide(database, pair.root, pair.branch, pair.changesFrom, &entries);
    const int32_t second =
        CBenchBranchPair::CompareSide(database, pair.branch, pair.root, pair.changesFrom, &entries);
    const Clock::time_point end = Clock::now();
    if (first != 0 || second != 0) {
      state.SkipWithError("comparison failed");
      return;
    }
    const double elapsed = std::chrono::duration<double>(end - start).count();
    seconds += elapsed;
    state.SetIterationTime(elapsed);
    database.CloseDatabase();
  }
  state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(entries) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_CompareBranchPair)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
