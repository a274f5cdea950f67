// Project-tree comparison and merge analysis of a branch pair (see
// BenchBranchPair.h): first both comparisons (one per side, over the time
// since the branch), then the merge analysis of the branch into its base,
// which compares both sides again and matches them. The pair is built
// outside the timing; the figures are the seconds of each.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "foundation/CoreTime.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBHierarchyMergeManager.h"
#include "support/TemporaryFolder.h"

#include "BenchBranchPair.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_CompareThenAnalyseBranchPair(benchmark::State& state) {
  double compareSeconds = 0;
  double analyseSeconds = 0;
  size_t conflicts = 0;
  size_t sourceEntries = 0;
  size_t targetEntries = 0;
  for (auto _ : state) {
    CTemporaryFolder folder("hierarchy-merge-bench");
    CCoreDBDataManager database;
    CBenchBranchPair pair;
    if (!database.CreateDatabase(folder.GetPathString(), "Bench", "") || !pair.Build(database)) {
      state.SkipWithError("branch pair not built");
      return;
    }

    Clock::time_point start = Clock::now();
    const bool compared =
        CBenchBranchPair::CompareSide(database, pair.root, pair.branch, pair.changesFrom, nullptr) == 0 &&
        CBenchBranchPair::CompareSide(database, pair.branch, pair.root, pair.changesFrom, nullptr) == 0;
    const double compare = SecondsSince(start);

    CCoreDBHierarchyMergeManager merge;
    merge.SetFileManager(&database.GetFileManager());
    merge.SetSourceId(pair.branch);
    merge.SetBaseSideId(pair.root);
    merge.SetTargetId(pair.root);
    merge.SetSourceWindow(pair.changesFrom, GetCurrentUtcFileTime());
    merge.SetTargetWindowStart(pair.changesFrom);
    merge.SetActingUserId(1);
    start = Clock::now();
    const bool analysed = merge.Analyse();
    const double analyse = SecondsSince(start);
    if (!compared || !analysed) {
      state.SkipWithError("comparison or analysis failed");
      return;
    }
    compareSeconds += compare;
    analyseSeconds += analyse;
    conflicts += merge.GetConflictCount();
    sourceEntries += merge.GetSourceComparison().GetResults().size();
    targetEntries += merge.GetTargetComparison().GetResults().size();
    state.SetIterationTime(compare + analyse);
    database.CloseDatabase();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["compare_seconds"] = compareSeconds / iterations;
  state.counters["analyse_seconds"] = analyseSeconds / iterations;
  state.counters["conflicts"] = static_cast<double>(conflicts) / iterations;
  state.counters["source_entries"] = static_cast<double>(sourceEntries) / iterations;
  state.counters["matched_target_entries"] = static_cast<double>(targetEntries) / iterations;
}

BENCHMARK(BM_CompareThenAnalyseBranchPair)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
