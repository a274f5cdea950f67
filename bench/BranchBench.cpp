// Branch creation through the database facade: a tree of 100 projects (a
// root and 99 subprojects) of 500 files each, every file with one version
// of 256 bytes, is branched at a time after the last check-in. The tree is
// built outside the timing; the figures are the seconds the branch takes
// and the files copied per second (goal: 50,000 files in under 10 s).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBDataManager.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int32_t kProjectCount = 100;
constexpr int32_t kFilesPerProject = 500;
constexpr size_t kVersionSize = 256;

using Clock = std::chrono::steady_clock;

// Stops at the first file that cannot be added or checked in and returns false; the files made
// before it stay in the database.
bool FillProject(CCoreDBDataManager& database, int64_t projectId, const std::vector<uint8_t>& contents) {
  for (int32_t i = 0; i < kFilesPerProject; ++i) {
    const int64_t fileId =
        database.AddFile(projectId, CCoreString(("file" + std::to_string(i) + ".txt").c_str()), "", 1, nullptr);
    CAddFileVersionParameters parameters;
    parameters.projectId = projectId;
    parameters.fileId = fileId;
    parameters.userId = 1;
    // Only a pointer is handed over, so the caller's vector has to outlive the AddFileVersion
    // call.
    parameters.contents = contents.data();
    parameters.storedSize = static_cast<int32_t>(contents.size());
    parameters.originalSize = parameters.storedSize;
    parameters.comment = "first";
    // The id is tested first, so no version is added for a file that was not created.
    if (fileId == kNoneId || !database.AddFileVersion(&parameters)) {
      return false;
    }
  }
  return true;
}

void BM_BranchTree(benchmark::State& state) {
  const std::vector<uint8_t> contents(kVersionSize, 0x5A);
  double seconds = 0;
  for (auto _ : state) {
    // Each iteration gets a new folder and database. The database is declared after the folder and
    // so is destroyed before it, also on the early returns.
    CTemporaryFolder folder("branch-bench");
    CCoreDBDataManager database;
    if (!database.CreateDatabase(folder.GetPathString(), "Bench", "")) {
      state.SkipWithError("create failed");
      return;
    }
    CCoreDBProjectRecord record;
    const int64_t root = database.CreateProject(kNoneId, &record, "Root", "", 1);
    bool filled = root != kNoneId && FillProject(database, root, contents);
    // Counting starts at 1 because the root is the first of the 100 projects: p runs from 1 to 99.
    // A failure in any project clears filled and ends the loop.
    for (int32_t p = 1; filled && p < kProjectCount; ++p) {
      CCoreDBProjectRecord sub;
      const int64_t id = database.CreateProject(root, &sub, CCoreString(("Sub" + std::to_string(p)).c_str()), "", 1);
      filled = id != kNoneId && FillProject(database, id, contents);
    }
    if (!filled) {
      state.SkipWithError("tree not built");
      return;
    }
    CCoreCreateBranchParameters parameters;
    parameters.sourceProjectId = root;
    parameters.kind = 1;
    parameters.name = "Branch";
    parameters.labelName = "Branched";
    parameters.userId = 1;
    // Taken once the tree is complete, so the branch time is not earlier than the check-ins.
    parameters.branchTime = GetCurrentUtcFileTime();

    // Only CreateBranch lies between the two clock readings; building the tree and closing the
    // database stay out of the figure.
    const Clock::time_point start = Clock::now();
    const bool created = database.CreateBranch(&parameters);
    const Clock::time_point end = Clock::now();
    if (!created) {
      state.SkipWithError("branch failed");
      return;
    }
    const double elapsed = std::chrono::duration<double>(end - start).count();
    seconds += elapsed;
    // UseManualTime makes the library report this value in place of its own clock, so every
    // successful iteration has to set it.
    state.SetIterationTime(elapsed);
    database.CloseDatabase();
  }
  // 100 projects of 500 files make 50,000 files per iteration; a branch that took 8 s would show
  // 6,250 files/s.
  const double files = static_cast<double>(kProjectCount) * kFilesPerProject * static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
  state.counters["files/s"] = files / seconds;
}

BENCHMARK(BM_BranchTree)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
