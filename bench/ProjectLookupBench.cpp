// Look-ups in large projects of a version database: FindFileByName in one
// project of 10,000 files (names spread over the whole project, and a name
// that is not there, which reads every record), and CollectProjectTree over
// a tree of 100 projects of 1,000 files each. The database is built once,
// through the facade, in a temporary folder; the figures are milliseconds
// per call.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "support/TemporaryFolder.h"

namespace {

// Runs its look-ups against one shared database, which GetDatabase() builds on first use and keeps
// until the process exits. The constructor cannot return a failure, so it leaves or sets the
// affected project id to kNoneId. Each benchmark tests the id it needs before its loop and reports
// an error instead of timing an incomplete database.
constexpr int32_t kLargeProjectFiles = 10000;
constexpr int32_t kTreeProjects = 100;
constexpr int32_t kFilesPerTreeProject = 1000;

// Padding to five digits gives the numbers 0 to 9999 names of equal length, such as
// Source_00042.cpp.
std::string FileName(int32_t n) {
  char name[32];
  std::snprintf(name, sizeof(name), "Source_%05d.cpp", static_cast<int>(n));
  return name;
}

// A failure while creating the database or filling the large project leaves both ids at kNoneId. A
// failed file in the tree resets only m_treeRoot, so the FindFileByName benchmarks can still run.
class CBenchDatabase {
 public:
  CBenchDatabase() {
    if (!m_database.CreateDatabase(m_folder.GetPathString(), "Bench", "project look-ups")) {
      return;
    }
    CCoreDBFileManager& files = m_database.GetFileManager();
    m_largeProject = AddProject(kNoneId, "Large");
    for (int32_t n = 0; n < kLargeProjectFiles; ++n) {
      if (files.AddFile(m_largeProject, FileName(n).c_str(), "", 1, nullptr) == kNoneId) {
        m_largeProject = kNoneId;
        return;
      }
    }
    m_treeRoot = AddProject(kNoneId, "Tree");
    for (int32_t p = 0; p < kTreeProjects; ++p) {
      const int64_t project = AddProject(m_treeRoot, ("Project_" + std::to_string(p)).c_str());
      for (int32_t n = 0; n < kFilesPerTreeProject; ++n) {
        // Each project of the tree gets the same 1,000 file names; only the project id tells them
        // apart.
        if (files.AddFile(project, FileName(n).c_str(), "", 1, nullptr) == kNoneId) {
          m_treeRoot = kNoneId;
          return;
        }
      }
    }
  }
  ~CBenchDatabase() { m_database.CloseDatabase(); }

  CBenchDatabase(const CBenchDatabase&) = delete;
  CBenchDatabase& operator=(const CBenchDatabase&) = delete;

  [[nodiscard]] CCoreDBFileManager& Files() { return m_database.GetFileManager(); }
  [[nodiscard]] int64_t GetLargeProject() const { return m_largeProject; }
  [[nodiscard]] int64_t GetTreeRoot() const { return m_treeRoot; }

 private:
  int64_t AddProject(int64_t parentId, const char* name) {
    CCoreDBProjectRecord record;
    return m_database.GetFileManager().CreateProject(parentId, &record, name, "", 1);
  }

  // Declared before the database, so the folder is destroyed after it; the destructor body has
  // closed the database by then.
  CTemporaryFolder m_folder{"projectlookup-bench"};
  CCoreDBDataManager m_database;
  int64_t m_largeProject = kNoneId;
  int64_t m_treeRoot = kNoneId;
};

CBenchDatabase& GetDatabase() {
  static CBenchDatabase s_database;
  return s_database;
}

void BM_FindFileByName(benchmark::State& state) {
  CBenchDatabase& database = GetDatabase();
  if (database.GetLargeProject() == kNoneId) {
    state.SkipWithError("database not built");
    return;
  }
  // A step prime to the file count visits names all over the project.
  constexpr int32_t kStep = 7919;
  int32_t n = 0;
  for (auto _ : state) {
    // Built inside the loop, so the time per call includes formatting the name.
    const CCoreString name(FileName(n).c_str());
    const int64_t id = database.Files().FindFileByName(database.GetLargeProject(), name);
    if (id == kNoneId) {
      state.SkipWithError("file not found");
      return;
    }
    benchmark::DoNotOptimize(id);
    // Starting at 0 the sequence goes 7919, 5838, 3757 and comes back to 0 only after all 10,000
    // names. The remainder keeps n below the file count, so each name looked up is one that was
    // added.
    n = (n + kStep) % kLargeProjectFiles;
  }
}

void BM_FindFileByNameMissing(benchmark::State& state) {
  CBenchDatabase& database = GetDatabase();
  if (database.GetLargeProject() == kNoneId) {
    state.SkipWithError("database not built");
    return;
  }
  // The names added to the project all start with "Source_", so none can match.
  const CCoreString name("NotThere.cpp");
  for (auto _ : state) {
    benchmark::DoNotOptimize(database.Files().FindFileByName(database.GetLargeProject(), name));
  }
}

void BM_CollectProjectTree(benchmark::State& state) {
  CBenchDatabase& database = GetDatabase();
  if (database.GetTreeRoot() == kNoneId) {
    state.SkipWithError("database not built");
    return;
  }
  for (auto _ : state) {
    // New lists for each iteration, so the counts below belong to a single call.
    CCoreList projects;
    CCoreList files;
    // Expects 100 * 1,000 = 100,000 files and exactly 100 projects, so the root itself must not be
    // among those collected.
    if (!database.Files().CollectProjectTree(database.GetTreeRoot(), projects, files) ||
        files.GetCount() != kTreeProjects * kFilesPerTreeProject || projects.GetCount() != kTreeProjects) {
      state.SkipWithError("tree not collected");
      return;
    }
  }
}

}  // namespace

// The library may call a benchmark function several times while it settles on an iteration count;
// the static database is built only for the first call.
BENCHMARK(BM_FindFileByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFileByNameMissing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectProjectTree)->Unit(benchmark::kMillisecond);
