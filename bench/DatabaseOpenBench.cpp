// Opening a large version database: 100 projects holding 100,000 file
// records with 300,000 version records (three a file), built once through
// the file manager's record family in a temporary folder and closed. Each
// measured open runs in a fresh forked process, so that memory left in the
// heap by the build or an earlier open is not counted as free: the figures
// are the milliseconds OpenDatabase takes and the resident memory it adds,
// per file and version record. Goal: under 1 s, under 200 bytes a record.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/ForkedChild.h"
#include "platform/Process.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int32_t kProjects = 100;
constexpr int32_t kFilesPerProject = 1000;
constexpr int32_t kVersionsPerFile = 3;
constexpr int64_t kRecords = int64_t{kProjects} * kFilesPerProject * (1 + kVersionsPerFile);
constexpr uint32_t kPatienceMs = 600000;

// Built in a child, so that the parent's heap stays as it was.
int32_t BuildDatabase(const std::string& folder) {
  CCoreDBDataManager database;
  if (!database.CreateDatabase(CCoreString(folder.c_str()), "Open bench", "a large database")) {
    return 2;
  }
  CCoreDBFileManager& files = database.GetFileManager();
  for (int32_t p = 0; p < kProjects; ++p) {
    CCoreDBProjectRecord project;
    const std::string name = "Project_" + std::to_string(p);
    const int64_t projectId = files.CreateProject(kNoneId, &project, name.c_str(), "", 1);
    if (projectId == kNoneId) {
      return 3;
    }
    for (int32_t f = 0; f < kFilesPerProject; ++f) {
      CCoreDBFileRecord file;
      file.ownerUserId = 1;
      file.nameChecksum = static_cast<uint32_t>(p * kFilesPerProject + f);
      if (!files.AddFileRecord(&file, projectId, nullptr)) {
        return 4;
      }
      for (int32_t v = 0; v < kVersionsPerFile; ++v) {
        CCoreDBFileVersionRecord version;
        version.userId = 1;
        version.versionNumber = v + 1;
        int64_t position = 0;
        if (!files.AddFileVersionRecord(&version, &position) ||
            !files.GetFileVersionIndex()->AddRecord(version.id, file.id, position)) {
          return 5;
        }
      }
    }
  }
  return database.CloseDatabase() ? 0 : 6;
}

// One open in a child: "<open ms> <resident bytes added>".
int32_t MeasureOpen(const std::string& folder, CPlatformForkedChild::CReporter& reporter) {
  CCoreDBDataManager database;
  const uint64_t before = PlatformGetResidentMemoryBytes();
  const auto start = std::chrono::steady_clock::now();
  if (!database.OpenDatabase(CCoreString(folder.c_str()))) {
    return 2;
  }
  const auto end = std::chrono::steady_clock::now();
  const uint64_t after = PlatformGetResidentMemoryBytes();
  if (database.GetFileManager().CountFileVersions() != kRecords / (1 + kVersionsPerFile) * kVersionsPerFile) {
    return 3;
  }
  const double ms = std::chrono::duration<double, std::milli>(end - start).count();
  const int64_t added = after > before ? static_cast<int64_t>(after - before) : 0;
  std::ostringstream line;
  line << ms << " " << added;
  reporter.WriteLine(line.str());
  database.CloseDatabase();
  return 0;
}

bool RunInChild(const CPlatformForkedChild::Body& body, std::string* report) {
  CPlatformForkedChild child;
  if (!CPlatformForkedChild::Start(body, &child)) {
    return false;
  }
  if (report != nullptr && !child.ReadLine(kPatienceMs, report)) {
    return false;
  }
  int32_t exitCode = -1;
  return child.WaitForExit(0xFFFFFFFFu, &exitCode) && exitCode == 0;
}

void BM_DatabaseOpen(benchmark::State& state) {
  static CTemporaryFolder folder("bench-open");
  static const bool built = RunInChild(
      [](CPlatformForkedChild::CReporter&) { return BuildDatabase(folder.GetPath()); }, nullptr);
  if (!built) {
    state.SkipWithError("the database could not be built");
    return;
  }
  std::vector<double> times;
  std::vector<double> bytes;
  for (auto _ : state) {
    std::string report;
    if (!RunInChild([](CPlatformForkedChild::CReporter& reporter) { return MeasureOpen(folder.GetPath(), reporter); },
                    &report)) {
      state.SkipWithError("the database could not be opened");
      return;
    }
    std::istringstream in(report);
    double ms = 0;
    double added = 0;
    in >> ms >> added;
    times.push_back(ms);
    bytes.push_back(added / static_cast<double>(kRecords));
  }
  std::sort(times.begin(), times.end());
  std::sort(bytes.begin(), bytes.end());
  const double medianMs = times[times.size() / 2];
  const double medianBytes = bytes[bytes.size() / 2];
  state.counters["open_ms"] = medianMs;
  state.counters["bytes_per_record"] = medianBytes;
  std::printf("open of %lld records: %.1f ms, %.1f resident bytes a record (median of %zu)\n",
              static_cast<long long>(kRecords), medianMs, medianBytes, times.size());
}
BENCHMARK(BM_DatabaseOpen)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
