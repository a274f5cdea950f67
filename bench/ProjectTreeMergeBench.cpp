// Sorting natural keys and merging project trees.
//
// Sort: CSortManager::HeapSort of 100,000 natural keys ("file<n>_v<m>.txt"
// in a shuffled order, with the tie-break on) beside Sort_StableSort,
// std::stable_sort of the same key pointers with the same key comparison.
// Goal: within 2x.
//
// Merge: CHierarchyMergeManager::Merge of a source and the target branched
// from it, over the engine data double, with 1,000 and 10,000 changed
// files per side: renames, deletions and content changes, a tenth of them
// on files that the other side changed too, in conflict (renamed
// differently, or changed in the source and deleted in the target). Goal:
// the 10,000 run takes at most 15x the 1,000 run.
//
// MergeConflicts: the same merge with n changes per side of which half are
// files added since the branch, a tenth of those clashing by name (other
// letter case) with an addition of the other side in the corresponding
// folder; the other half renames, content changes and deletions of base
// files, each side its own. Each step of Merge is timed on its own and
// printed as a counter in milliseconds per merge (compare, mark, groups,
// delete_readd, add_add, counterpart, rename_clash, readded, id_map); the
// run's time is the whole merge. Goal: the 10,000 run within 15x the 1,000
// run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EngineDataDouble.h"
#include "client/engines/HierarchyMergeManager.h"
#include "gui/sort/SortManager.h"

namespace {

constexpr int32_t kKeys = 100000;

const std::vector<CColumnTextSortContext*>& TheKeys() {
  static const std::vector<std::unique_ptr<CColumnTextSortContext>> s_owned = [] {
    std::vector<std::unique_ptr<CColumnTextSortContext>> keys;
    std::mt19937 random(12345);
    for (int32_t i = 0; i < kKeys; ++i) {
      char text[64];
      std::snprintf(text, sizeof text, "file%u_v%u.txt", static_cast<unsigned>(random() % 20000),
                    static_cast<unsigned>(random() % 50));
      keys.push_back(std::make_unique<CColumnTextSortContext>());
      keys.back()->Parse(text);
    }
    return keys;
  }();
  static const std::vector<CColumnTextSortContext*> s_keys = [] {
    std::vector<CColumnTextSortContext*> keys;
    for (const auto& key : s_owned) keys.push_back(key.get());
    return keys;
  }();
  return s_keys;
}

void Sort_HeapSort(benchmark::State& state) {
  const auto& keys = TheKeys();
  CSortManager sorter;
  sorter.UseDefaultCompare();
  CSortManagerElementArray array;
  if (!array.Allocate(kKeys)) std::abort();
  for (auto _ : state) {
    for (int32_t i = 0; i < kKeys; ++i) array.Slot(i + 1) = keys[static_cast<size_t>(i)];
    if (!sorter.HeapSort(&array)) std::abort();
    benchmark::DoNotOptimize(array.Slot(1));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeys);
}
BENCHMARK(Sort_HeapSort)->Unit(benchmark::kMillisecond);

void Sort_StableSort(benchmark::State& state) {
  const auto& keys = TheKeys();
  std::vector<CColumnTextSortContext*> sorted(keys.size());
  for (auto _ : state) {
    std::copy(keys.begin(), keys.end(), sorted.begin());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CColumnTextSortContext* a, const CColumnTextSortContext* b) { return a->Compare(*b) < 0; });
    benchmark::DoNotOptimize(sorted.front());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeys);
}
BENCHMARK(Sort_StableSort)->Unit(benchmark::kMillisecond);

constexpr int64_t kSource = 10;
constexpr int64_t kTarget = 20;
constexpr int64_t kTargetIds = 10000000;

using Entry = CEngineDataDouble::Entry;

enum class Change { kRename, kContent, kDelete };

// One change of the file with that id (origin: the base file it was
// branched from, -1 in the base), scripted in data where it needs a name.
Entry MakeChange(CEngineDataDouble& data, Change change, int64_t id, int64_t origin, int64_t project,
                 QVFileTime renamedAt) {
  Entry entry;
  entry.parentId = project;
  char name[64];
  switch (change) {
    case Change::kRename:
      std::snprintf(name, sizeof name, "r%lld_%llu.txt", static_cast<long long>(id),
                    static_cast<unsigned long long>(renamedAt));
      data.RenameFile(id, renamedAt, name);
      entry.changeKind = CHierarchyComparisonResultEntry::kRenamed;
      entry.secondId = id;
      entry.newName = name;
      break;
    case Change::kContent:
      entry.changeKind = CHierarchyComparisonResultEntry::kContentChanged;
      entry.firstId = 50000000 + id;
      entry.secondId = id;
      break;
    case Change::kDelete:
      entry.changeKind = CHierarchyComparisonResultEntry::kDeleted;
      entry.firstId = id;
      entry.secondId = project;
      entry.firstOriginId = origin;
      break;
  }
  return entry;
}

// The source with files 0 .. files - 1 and the target branched from it
// with their copies.
std::unique_ptr<CEngineDataDouble> MakeBranchPair(int64_t files) {
  auto data = std::make_unique<CEngineDataDouble>();
  data->SetRecordCalls(false);
  data->AddProject(kSource, -1, "Source", 100);
  data->AddProject(kTarget, -1, "Target", 1000, kSource);
  data->SetBranchTimes(kTarget, 1000, 1000);
  data->SetLastMergeTimes(kSource, kTarget, 1100, 1200);
  char name[64];
  for (int64_t i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "f%lld.txt", static_cast<long long>(i));
    data->AddFile(i, kSource, name, 100);
    data->AddFile(kTargetIds + i, kTarget, name, 1000, i);
  }
  return data;
}

// Files 0 .. 2n - 1 of the source, their branched copies in the target; the
// source changes files 0 .. n - 1, the target files 0.9n .. 1.9n - 1. On
// the overlap the target renames what the source renamed, differently, and
// deletes what the source changed.
std::unique_ptr<CEngineDataDouble> MakeTrees(int64_t n) {
  std::unique_ptr<CEngineDataDouble> data = MakeBranchPair(2 * n);
  const int64_t overlapStart = n - n / 10;
  const Change byThree[] = {Change::kRename, Change::kContent, Change::kDelete};
  std::vector<Entry> source;
  for (int64_t i = 0; i < n; ++i) {
    const Change change = i >= overlapStart ? (i % 2 == 0 ? Change::kRename : Change::kContent) : byThree[i % 3];
    source.push_back(MakeChange(*data, change, i, -1, kSource, 2000));
  }
  std::vector<Entry> target;
  for (int64_t j = overlapStart; j < overlapStart + n; ++j) {
    const Change change = j < n ? (j % 2 == 0 ? Change::kRename : Change::kDelete) : byThree[j % 3];
    target.push_back(MakeChange(*data, change, kTargetIds + j, j, kTarget, 2500));
  }
  data->SetComparison(kSource, 0, std::move(source));
  data->SetComparison(kTarget, 0, std::move(target));
  return data;
}

void Merge(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::unique_ptr<CEngineDataDouble> data = MakeTrees(n);
  CHierarchyMergeManager merge;
  int32_t conflicts = 0;
  for (auto _ : state) {
    merge.Reset();
    merge.m_dataManager = data.get();
    merge.m_branchBaseProject = kSource;
    merge.m_sourceProject = kSource;
    merge.m_targetProject = kTarget;
    merge.m_sourceTime = 9000;
    if (!merge.Merge()) std::abort();
    conflicts = merge.GetConflictCount();
  }
  if (conflicts != n / 10) {
    std::fprintf(stderr, "expected %lld conflicts, got %d\n", static_cast<long long>(n / 10), conflicts);
    std::abort();
  }
  state.counters["conflicts"] = conflicts;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n * 2);
}
BENCHMARK(Merge)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

constexpr int64_t kSourceAdded = 20000000;
constexpr int64_t kTargetAdded = 30000000;
constexpr QVFileTime kNew = 5000;

std::string Name(const char* format, int64_t i) {
  char name[64];
  std::snprintf(name, sizeof name, format, static_cast<long long>(i));
  return name;
}

Entry Addition(int64_t id, int64_t project, const std::string& name) {
  Entry entry;
  entry.changeKind = CHierarchyComparisonResultEntry::kAdded;
  entry.firstId = id;
  entry.secondId = project;
  entry.parentId = project;
  entry.name = name.c_str();
  entry.newName = name.c_str();
  return entry;
}

std::unique_ptr<CEngineDataDouble> MakeConflictTrees(int64_t n) {
  std::unique_ptr<CEngineDataDouble> data = MakeBranchPair(n);
  const int64_t half = n / 2;
  std::vector<Entry> source;
  std::vector<Entry> target;
  const Change byThree[] = {Change::kRename, Change::kContent, Change::kDelete};
  for (int64_t i = 0; i < half; ++i) {
    source.push_back(MakeChange(*data, byThree[i % 3], i, -1, kSource, 2000));
    target.push_back(MakeChange(*data, byThree[i % 3], kTargetIds + half + i, half + i, kTarget, 2500));
  }
  const int64_t clashing = half / 10;
  for (int64_t i = 0; i < half; ++i) {
    const std::string sourceName = Name("added%lld.txt", i);
    const std::string targetName = i < clashing ? Name("ADDED%lld.TXT", i) : Name("other%lld.txt", i);
    data->AddFile(kSourceAdded + i, kSource, sourceName.c_str(), kNew);
    data->AddFile(kTargetAdded + i, kTarget, targetName.c_str(), kNew);
    data->AddVersion(kSourceAdded + i, 60000000 + i, kNew, "source");
    data->AddVersion(kTargetAdded + i, 70000000 + i, kNew, "target");
    source.push_back(Addition(kSourceAdded + i, kSource, sourceName));
    target.push_back(Addition(kTargetAdded + i, kTarget, targetName));
  }
  data->SetComparison(kSource, 0, std::move(source));
  data->SetComparison(kTarget, 0, std::move(target));
  return data;
}

using Clock = std::chrono::steady_clock;

void MergeConflicts(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::unique_ptr<CEngineDataDouble> data = MakeConflictTrees(n);
  CHierarchyMergeManager merge;
  std::map<std::string, double> seconds;
  int32_t conflicts = 0;
  for (auto _ : state) {
    merge.Reset();
    merge.m_dataManager = data.get();
    merge.m_branchBaseProject = kSource;
    merge.m_sourceProject = kSource;
    merge.m_targetProject = kTarget;
    merge.m_sourceTime = 9000;
    Clock::time_point at = Clock::now();
    auto step = [&](const char* name) {
      const Clock::time_point now = Clock::now();
      seconds[name] += std::chrono::duration<double>(now - at).count();
      at = now;
    };
    if (!merge.SetUpTimes()) std::abort();
    merge.RunComparisons();
    if (!merge.ResultsUsable()) std::abort();
    step("compare");
    if (!merge.MarkNewSinceBase()) std::abort();
    CHierarchyMergeManager::DropRelatedAdditions(merge.m_sourceComparison);
    CHierarchyMergeManager::DropRelatedAdditions(merge.m_targetComparison);
    step("mark");
    merge.PairGroupedChanges();
    step("groups");
    merge.RunDeleteAndReaddPass(true);
    merge.RunDeleteAndReaddPass(false);
    step("delete_readd");
    merge.RunAddAddPass();
    step("add_add");
    merge.RunCounterpartPass();
    step("counterpart");
    merge.RunRenameClashPass(true);
    merge.RunRenameClashPass(false);
    step("rename_clash");
    merge.MarkReaddedDeletions();
    merge.m_sourceComparison.ResetHandledFlags();
    merge.m_targetComparison.ResetHandledFlags();
    step("readded");
    if (!merge.m_idMap.Build()) std::abort();
    step("id_map");
    conflicts = merge.GetConflictCount();
  }
  if (conflicts != n / 20) {
    std::fprintf(stderr, "expected %lld conflicts, got %d\n", static_cast<long long>(n / 20), conflicts);
    std::abort();
  }
  for (const auto& [name, total] : seconds) {
    state.counters[name + "_ms"] = benchmark::Counter(total * 1000.0, benchmark::Counter::kAvgIterations);
  }
  state.counters["conflicts"] = conflicts;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n * 2);
}
BENCHMARK(MergeConflicts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);


}  // namespace
