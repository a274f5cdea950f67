// Roll-back and purge of a project tree through the database facade: a
// root with 19 subprojects (20 projects) of 50 files each, every file with
// five versions of 1 KiB checked in at five times. The roll-back goes to a
// time between the third and fourth check-in round, removing 2,000
// versions; the purge removes the whole tree (5,000 versions). Each
// iteration builds a fresh database outside the timing; the figures are
// the seconds of the operation and milliseconds per removed version.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"
#include "support/TemporaryFolder.h"

namespace {

// Times one destructive operation per iteration and proves that it removed the expected amount.
// Run installs a manual clock, has BuildTree fill a new database under it, times only the
// operation passed in, then compares the drop in GetFirstSizeTotal with the versions that should
// be gone. The two benchmarks differ only in that operation and its expected count, both derived
// from these constants, so a changed constant carries through to the check.
constexpr int32_t kProjectCount = 20;
constexpr int32_t kFilesPerProject = 50;
constexpr int32_t kRounds = 5;
constexpr int32_t kRoundsRolledBack = 2;
constexpr size_t kVersionSize = 1024;
constexpr QVFileTime kStart = kFileTimeUnixEpoch + 20000 * kFileTimeTicksPerDay;
constexpr QVFileTime kHour = 3600 * kFileTimeTicksPerSecond;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The tree in a fresh database; its root, or none.
int64_t BuildTree(CCoreDBDataManager& database, CPlatformManualClock& clock) {
  // The clock is shared by all iterations and the previous build left it at kStart plus six hours,
  // so it is set back first.
  clock.SetSystemFileTime(kStart);
  CCoreDBProjectRecord record;
  record.creationTime = kStart;
  const int64_t root = database.CreateProject(kNoneId, &record, "Root", "", 1);
  // The root is in the list too and gets files like its subprojects: 20 * 50 = 1,000 files.
  std::vector<int64_t> projects{root};
  for (int32_t i = 1; i < kProjectCount; ++i) {
    CCoreDBProjectRecord sub;
    sub.creationTime = kStart;
    projects.push_back(database.CreateProject(root, &sub, CCoreString(("P" + std::to_string(i)).c_str()), "", 1));
  }
  std::vector<std::pair<int64_t, int64_t>> files;
  for (const int64_t project : projects) {
    for (int32_t i = 0; i < kFilesPerProject; ++i) {
      files.emplace_back(project,
                         database.AddFile(project, CCoreString(("f" + std::to_string(i)).c_str()), "", 1, nullptr));
    }
  }
  const std::vector<uint8_t> contents(kVersionSize, 0x5A);
  for (int32_t round = 1; round <= kRounds; ++round) {
    // Round 1 is at kStart plus one hour, round 5 at plus five; the roll-back time relies on this
    // spacing.
    clock.SetSystemFileTime(kStart + round * kHour);
    for (const auto& [project, file] : files) {
      CAddFileVersionParameters parameters;
      parameters.projectId = project;
      parameters.fileId = file;
      parameters.userId = 1;
      parameters.contents = contents.data();
      parameters.storedSize = static_cast<int32_t>(contents.size());
      parameters.originalSize = parameters.storedSize;
      if (!database.AddFileVersion(&parameters)) {
        // The caller treats this like a database that could not be created.
        return kNoneId;
      }
    }
  }
  // Moves past the last check-in, so the operation runs later than every version.
  clock.SetSystemFileTime(kStart + (kRounds + 1) * kHour);
  return root;
}

// operation takes the database and the root's id and returns whether it succeeded. The clock is a
// local that the platform holds by pointer, so every way out of the loop must reach the reset to
// nullptr below.
template <typename Operation>
void Run(benchmark::State& state, const char* folderName, int64_t removedVersions, Operation operation) {
  CPlatformManualClock clock(kStart);
  PlatformSetClock(&clock);
  double seconds = 0;
  for (auto _ : state) {
    // Declared before the database so that it is destroyed after it, also on a break.
    CTemporaryFolder folder(folderName);
    CCoreDBDataManager database;
    const int64_t root =
        database.CreateDatabase(folder.GetPathString(), "Bench", "") ? BuildTree(database, clock) : kNoneId;
    if (root == kNoneId) {
      state.SkipWithError("building the tree failed");
      break;
    }
    const uint64_t before = database.GetFirstSizeTotal();
    const Clock::time_point start = Clock::now();
    const bool done = operation(database, root);
    const Clock::time_point end = Clock::now();
    // For the roll-back the drop must be 2,000 * 1,024 = 2,048,000 bytes. Should the total grow
    // instead, the unsigned difference wraps to a huge value and fails the check as well.
    if (!done || before - database.GetFirstSizeTotal() != static_cast<uint64_t>(removedVersions) * kVersionSize) {
      state.SkipWithError("the operation did not remove what it should");
      break;
    }
    seconds += Seconds(end - start);
    // UseManualTime takes its figure from here, which keeps building and closing out of it.
    state.SetIterationTime(Seconds(end - start));
    database.CloseDatabase();
  }
  PlatformSetClock(nullptr);
  const double runs = static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / runs;
  // For example, 2 seconds per run over 2,000 versions gives 1 ms per version.
  state.counters["ms/version"] = seconds * 1000.0 / runs / static_cast<double>(removedVersions);
}

void BM_RollBackTree(benchmark::State& state) {
  const int64_t removed = int64_t{kProjectCount} * kFilesPerProject * kRoundsRolledBack;
  Run(state, "rollback-bench", removed, [](CCoreDBDataManager& database, int64_t root) {
    // (5 - 2) hours plus half an hour is kStart + 3.5 hours: rounds 1 to 3 stay, 4 and 5 go.
    const QVFileTime time = kStart + (kRounds - kRoundsRolledBack) * kHour + kHour / 2;
    return database.RollBackToTime(root, time, nullptr);
  });
}

void BM_PurgeTree(benchmark::State& state) {
  const int64_t removed = int64_t{kProjectCount} * kFilesPerProject * kRounds;
  Run(state, "purge-bench", removed, [](CCoreDBDataManager& database, int64_t root) {
    CCoreList purged;
    // The list must name the root and its 19 subprojects, which the size check alone would not
    // show.
    return database.DeleteProject(root, true, 1, &purged) && purged.GetCount() == kProjectCount;
  });
}

BENCHMARK(BM_RollBackTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PurgeTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
