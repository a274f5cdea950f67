// Project-tree comparison of a branch pair: a tree of 100 projects (a root
// and 99 subprojects) of 1,000 files each is branched, then 1,000 files on
// each side get a new version. The tree, the branch and the changes are
// made outside the timing; the figure is the seconds both comparisons
// (one per side, over the time since the branch) take together.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBHierarchyComparisonManager.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int32_t kProjectCount = 100;
constexpr int32_t kFilesPerProject = 1000;
constexpr int32_t kChangesPerSide = 1000;

using Clock = std::chrono::steady_clock;

bool FillProject(CCoreDBDataManager& database, int64_t projectId) {
  for (int32_t i = 0; i < kFilesPerProject; ++i) {
    if (database.AddFile(projectId, CCoreString(("file" + std::to_string(i) + ".txt").c_str()), "", 1, nullptr) ==
        kNoneId) {
      return false;
    }
  }
  return true;
}

// A new version for every n-th file of the tree, kChangesPerSide in all.
bool ChangeTree(CCoreDBDataManager& database, int64_t rootId) {
  CCoreList projects;
  CCoreList files;
  projects.UseInt64Values();
  files.UseInt64Values();
  (void)database.GetFileManager().CollectProjectTree(rootId, projects, files);
  std::vector<int64_t> ids;
  for (void* p = files.IterFirst(); p != nullptr; p = files.IterNext()) {
    ids.push_back(*static_cast<int64_t*>(p));
  }
  if (ids.size() < static_cast<size_t>(kChangesPerSide)) {
    return false;
  }
  const size_t step = ids.size() / kChangesPerSide;
  const std::string text = "changed";
  for (int32_t i = 0; i < kChangesPerSide; ++i) {
    const int64_t fileId = ids[static_cast<size_t>(i) * step];
    CAddFileVersionParameters parameters;
    parameters.projectId = database.GetFileManager().GetFileParentId(fileId);
    parameters.fileId = fileId;
    parameters.userId = 1;
    parameters.contents = text.data();
    parameters.storedSize = static_cast<int32_t>(text.size());
    parameters.originalSize = parameters.storedSize;
    if (!database.AddFileVersion(&parameters)) {
      return false;
    }
  }
  return true;
}

int32_t CompareSide(CCoreDBDataManager& database, int64_t rootId, int64_t partnerId, QVFileTime from,
                    size_t* entries) {
  CCoreDBHierarchyComparisonManager manager;
  manager.SetFileManager(&database.GetFileManager());
  manager.SetRootId(rootId);
  manager.SetPartnerId(partnerId);
  manager.SetPartnerBranchRootId(partnerId);
  manager.SetWindow(from, GetCurrentUtcFileTime());
  const int32_t result = manager.Compare();
  *entries += manager.GetResults().size();
  return result;
}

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
    CCoreDBProjectRecord record;
    const int64_t root = database.CreateProject(kNoneId, &record, "Root", "", 1);
    bool built = root != kNoneId && FillProject(database, root);
    for (int32_t p = 1; built && p < kProjectCount; ++p) {
      CCoreDBProjectRecord sub;
      const int64_t id = database.CreateProject(root, &sub, CCoreString(("Sub" + std::to_string(p)).c_str()), "", 1);
      built = id != kNoneId && FillProject(database, id);
    }
    CCoreCreateBranchParameters parameters;
    parameters.sourceProjectId = root;
    parameters.kind = 1;
    parameters.name = "Branch";
    parameters.labelName = "Branched";
    parameters.userId = 1;
    parameters.branchTime = GetCurrentUtcFileTime();
    built = built && database.CreateBranch(&parameters);
    const QVFileTime from = GetCurrentUtcFileTime();
    built = built && ChangeTree(database, root) && ChangeTree(database, parameters.newProjectId);
    if (!built) {
      state.SkipWithError("branch pair not built");
      return;
    }

    const Clock::time_point start = Clock::now();
    const int32_t first = CompareSide(database, root, parameters.newProjectId, from, &entries);
    const int32_t second = CompareSide(database, parameters.newProjectId, root, from, &entries);
    const Clock::time_point end = Clock::now();
    if (first != 0 || second != 0) {
      state.SkipWithError("comparison failed");
      return;
    }
    const double elapsed = std::chrono::duration<double>(end - start).count();
    seconds += elapsed;
    state.SetIterationTime(elapsed);
    (void)database.CloseDatabase();
  }
  state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(entries) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_CompareBranchPair)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
