// Staging a project-tree merge, beside plain file writing.
//
// Staging: CHierarchyMergeManager::StageMerge over the engine data double:
// the target holds 1,000 files of 4 KiB; 100 of them are 200-line texts
// that the source changed at line 10 and the target at line 190, so each is
// merged three ways and recorded in the control file. Each run deletes and
// rebuilds the staging folder in a temporary folder.
// Staging_PlainWrites: the anchor: deleting the folder, then writing the
// same 1,000 files and the 100 merged texts with plain file I/O. Goal:
// staging within 3x of its anchor.
//
// Files go to a temporary folder (TMPDIR=/dev/shm keeps them in memory).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineDataDouble.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyMergeManager.h"
#include "client/engines/MergeControlFile.h"
#include "foundation/PathHelpers.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int64_t kSource = 10;
constexpr int64_t kTarget = 20;
constexpr int32_t kFiles = 1000;
constexpr int32_t kMerged = 100;
constexpr int32_t kLines = 200;
constexpr QVFileTime kBranch = 1000;
constexpr QVFileTime kNew = 5000;

std::string Text(int32_t file, int32_t changedLine, const char* mark) {
  std::string text;
  for (int32_t n = 0; n < kLines; ++n) {
    text.append(n == changedLine ? mark : "line");
    text.append(" ").append(std::to_string(file)).append(" ").append(std::to_string(n)).append("\r\n");
  }
  return text;
}

std::string Name(int32_t i) { return "file" + std::to_string(i) + ".txt"; }

struct Setup {
  Setup() {
    data.SetRecordCalls(false);
    data.AddProject(kSource, -1, "Source", 100);
    data.AddProject(kTarget, -1, "Target", kBranch, kSource);
    data.SetBranchTimes(kTarget, kBranch, kBranch);
    data.SetLastMergeTimes(kSource, kTarget, 1100, 1200);
    std::vector<CEngineDataDouble::Entry> changes;
    for (int32_t i = 0; i < kFiles; ++i) {
      const int64_t base = 100000 + i;
      const int64_t copy = 200000 + i;
      data.AddFile(base, kSource, Name(i).c_str(), 100);
      data.AddFile(copy, kTarget, Name(i).c_str(), kBranch, base);
      const std::string bytes = i < kMerged ? Text(i, -1, "") : std::string(4096, static_cast<char>('a' + i % 26));
      data.AddVersion(base, base * 10, 500, bytes);
      data.AddVersion(copy, copy * 10, kBranch, bytes);
      if (i >= kMerged) {
        files.push_back({Name(i), bytes});
        continue;
      }
      data.AddVersion(base, base * 10 + 1, kNew, Text(i, 10, "source"));
      data.AddVersion(copy, copy * 10 + 1, kNew, Text(i, 190, "target"));
      std::string merged = Text(i, 10, "source");
      const std::string line = "line " + std::to_string(i) + " 190";
      merged.replace(merged.find(line), 4, "target");
      files.push_back({Name(i), merged});
      CEngineDataDouble::Entry change;
      change.changeKind = CHierarchyComparisonResultEntry::kContentChanged;
      change.firstId = base * 10 + 1;
      change.secondId = base;
      change.parentId = kSource;
      changes.push_back(change);
    }
    data.SetComparison(kSource, 0, changes);
    data.SetComparison(kTarget, 0, {});
    merge.m_dataManager = &data;
    merge.m_branchBaseProject = kSource;
    merge.m_sourceProject = kSource;
    merge.m_targetProject = kTarget;
    merge.m_sourceTime = 9000;
    if (!merge.Merge()) std::abort();
    merge.m_stagingFolder = folder.PathOf("stage").c_str();
    control.SetFilePath(folder.PathOf("Merge_000000000.dat").c_str());
    control.AddDatabase(1);
  }

  CTemporaryFolder folder{"staging-bench"};
  CEngineDataDouble data;
  CHierarchyMergeManager merge;
  CMergeControlFile control;
  std::vector<std::pair<std::string, std::string>> files;
};

Setup& TheSetup() {
  static Setup s_setup;
  return s_setup;
}

void Staging(benchmark::State& state) {
  Setup& setup = TheSetup();
  for (auto _ : state) {
    if (setup.merge.StageMerge(&setup.control) != CHierarchyMergeManager::kStaged) std::abort();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
}
BENCHMARK(Staging)->Unit(benchmark::kMillisecond);

void Staging_PlainWrites(benchmark::State& state) {
  Setup& setup = TheSetup();
  const CCoreString folder = setup.folder.PathOf("plain/").c_str();
  for (auto _ : state) {
    DeleteFolderTree(folder);
    CreateFolderPath(folder);
    for (const auto& [name, bytes] : setup.files) {
      const std::string path = setup.folder.PathOf("plain/" + name);
      std::FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
      std::fclose(file);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
}
BENCHMARK(Staging_PlainWrites)->Unit(benchmark::kMillisecond);

}  // namespace
