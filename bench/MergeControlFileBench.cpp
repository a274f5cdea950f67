// The merge control file and the merge index, beside plain file work.
//
// ControlFile_Save: CMergeControlFile::Save of 20,000 records (10,000
// contributions, 5,000 file conflicts, 5,000 hierarchy conflicts), beside
// ControlFile_AtomicReplace, PlatformAtomicReplaceFile of the same bytes.
// ControlFile_Load: Load of that file, beside ControlFile_PlainRead,
// PlatformReadWholeFile of it.
// Index_Load: CMergeController::LoadIndex of 1,000 records whose 1,000
// control files all exist (the index is rewritten and the folder cleaned up
// each time), beside Index_PlainReads, reading the first 52 bytes of each
// control file and the index plainly. Goal: each within 3x of its anchor.
//
// Files go to a temporary folder (TMPDIR=/dev/shm keeps them in memory).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EngineDataDouble.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/engines/HierarchyMergeEntries.h"
#include "client/engines/MergeControlFile.h"
#include "client/engines/MergeController.h"
#include "platform/File.h"
#include "support/TemporaryFolder.h"

namespace {

// Times control file and index operations against the same data moved by plain platform calls. Two
// fixtures, TheControlFile and TheIndex, are built on first use and shared by the benchmarks of
// their group, which fetch them before their loops so that building is not timed. ControlFile_Save
// writes over the very file that the load and plain read benchmarks use, with the same records. A
// failed step aborts the process, so no figure comes from partial work.
std::string ControlName(int32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "Merge_%09d.dat", static_cast<int>(number));
  return name;
}

// Adds 5 single records, 5,000 hierarchy conflicts, 500 * 10 file conflicts and 500 * 20
// contributions, 20,005 in all. ControlFile_Load checks for that total, so a change here must be
// matched there.
void FillControlFile(CMergeControlFile& file) {
  if (!file.AddStagingFolder("/srv/stage") || !file.AddContentStaged(false) || !file.AddDatabase(1) ||
      !file.AddSourceProject(10) || !file.AddTargetProject(20)) {
    std::abort();
  }
  CHierarchyComparisonResultEntry first;
  CHierarchyComparisonResultEntry second;
  CHierarchyComparisonResultsConflict conflict;
  // The conflict points at the two locals, so changing their ids in the loop is enough to give the
  // next AddHierarchyConflict another pair. The ids run from 1000 to 5999 and from 100000 to
  // 104999 and do not overlap.
  conflict.m_first = &first;
  conflict.m_second = &second;
  conflict.m_resolvedName = "resolved.txt";
  for (int32_t i = 0; i < 5000; ++i) {
    first.m_firstId = 1000 + i;
    second.m_firstId = 100000 + i;
    if (!file.AddHierarchyConflict(&conflict)) std::abort();
  }
  for (int32_t f = 0; f < 500; ++f) {
    CHierarchyMergeFileEntry entry;
    entry.m_fileId = 500000 + f;
    for (int32_t c = 0; c < 10; ++c) {
      auto result = std::make_unique<CHierarchyMergeFileConflictResult>();
      result->m_number = c;
      // Ownership of the result moves into the entry, under a key equal to its m_number. The entry
      // is local to the round, so each file starts with an empty set.
      entry.m_results.emplace(c, std::move(result));
    }
    if (!file.AddFileConflicts(&entry)) std::abort();
    for (int32_t c = 0; c < 20; ++c) {
      CMergeControlContribution contribution;
      contribution.number = c;
      // Gives each of a file's 20 contributions its own value, from 0 for number 0 to 190 for
      // number 19.
      contribution.mergedLast = c * 10;
      if (!file.AddContribution(entry.m_fileId, contribution)) std::abort();
    }
  }
}

// The folder is declared first, so it is constructed before the control file and destroyed after
// it.
struct ControlFileSetup {
  CTemporaryFolder folder{"bench-control"};
  CMergeControlFile file;
  std::vector<uint8_t> bytes;

  ControlFileSetup() {
    file.SetFilePath(folder.PathOf(ControlName(1)).c_str());
    FillControlFile(file);
    if (!file.Save()) std::abort();
    // Read back from disk after the save, so the plain replace writes exactly what Save produced
    // and the throughput figures rest on the real file size.
    bytes = folder.ReadFile(ControlName(1));
  }
};

ControlFileSetup& TheControlFile() {
  static ControlFileSetup s_setup;
  return s_setup;
}

void ControlFile_Save(benchmark::State& state) {
  ControlFileSetup& setup = TheControlFile();
  for (auto _ : state) {
    if (!setup.file.Save()) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(setup.bytes.size()));
}
BENCHMARK(ControlFile_Save)->Unit(benchmark::kMillisecond);

void ControlFile_AtomicReplace(benchmark::State& state) {
  ControlFileSetup& setup = TheControlFile();
  // A separate name leaves the control file alone, while the same folder keeps both writes on the
  // same file system.
  const std::string path = setup.folder.PathOf("plain.dat");
  for (auto _ : state) {
    if (PlatformAtomicReplaceFile(path, setup.bytes.data(), setup.bytes.size()) != PlatformFileResult::kOk) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(setup.bytes.size()));
}
BENCHMARK(ControlFile_AtomicReplace)->Unit(benchmark::kMillisecond);

void ControlFile_Load(benchmark::State& state) {
  ControlFileSetup& setup = TheControlFile();
  // An instance of its own, so that loading does not touch the records that ControlFile_Save
  // writes from setup.file.
  CMergeControlFile file;
  file.SetFilePath(setup.folder.PathOf(ControlName(1)).c_str());
  for (auto _ : state) {
    if (!file.Load()) std::abort();
  }
  // Checked after many loads into one object: the count holds only if each Load replaces the
  // earlier records and does not add to them.
  if (file.GetEntryCount() != 20005) std::abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(setup.bytes.size()));
}
BENCHMARK(ControlFile_Load)->Unit(benchmark::kMillisecond);

void ControlFile_PlainRead(benchmark::State& state) {
  ControlFileSetup& setup = TheControlFile();
  const std::string path = setup.folder.PathOf(ControlName(1));
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    if (PlatformReadWholeFile(path, &bytes) != PlatformFileResult::kOk) std::abort();
    // Makes the bytes count as used, so the compiler cannot treat the read data as unneeded.
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(setup.bytes.size()));
}
BENCHMARK(ControlFile_PlainRead)->Unit(benchmark::kMillisecond);

constexpr int32_t kMerges = 1000;

// Member order matters: the controller is given the address of data, so data must be constructed
// before it and destroyed after it.
struct IndexSetup {
  CTemporaryFolder folder{"bench-index"};
  CEngineDataDouble data;
  CMergeController controller{&data};

  IndexSetup() {
    data.SetRecordCalls(false);
    data.m_mergeDataFolder = folder.GetPath().c_str();
    data.AddProject(10, -1, "Project");
    for (int32_t i = 0; i < kMerges; ++i) {
      CMergeControlFile file;
      file.SetFilePath(folder.PathOf(ControlName(i)).c_str());
      // The number has to agree with the file name and with the index record below. For i = 7
      // these are Merge_000000007.dat, number 7 and a record with 900007 and 7.
      file.SetNumber(i);
      if (!file.AddStagingFolder("/srv/stage") || !file.AddContentStaged(false) || !file.AddDatabase(1) ||
          !file.AddSourceProject(10) || !file.AddTargetProject(20) || !file.Save()) {
        std::abort();
      }
      if (!controller.AddRecord(1, 10, 900000 + i, i)) std::abort();
      // The same pair of values that AddRecord has just been given, so each index record has its
      // entry among the merges in progress.
      data.m_mergesInProgress.insert({10, 900000 + i});
    }
    // Written once all records are in; both index benchmarks depend on this file being there.
    if (!controller.SaveIndex()) std::abort();
  }
};

IndexSetup& TheIndex() {
  static IndexSetup s_setup;
  return s_setup;
}

void Index_Load(benchmark::State& state) {
  IndexSetup& setup = TheIndex();
  for (auto _ : state) {
    if (!setup.controller.LoadIndex()) std::abort();
  }
  // LoadIndex has run repeatedly on one controller by now, so a total of 1,000 shows that the
  // loads neither piled up records nor lost them.
  if (setup.controller.GetRecordCount() != kMerges) std::abort();
  // An item is one merge, here and in Index_PlainReads, so the two rates compare directly.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMerges);
}
BENCHMARK(Index_Load)->Unit(benchmark::kMillisecond);

void Index_PlainReads(benchmark::State& state) {
  IndexSetup& setup = TheIndex();
  std::vector<std::string> paths;
  // The paths are put together before the loop, which keeps 1,000 string constructions out of the
  // measured time.
  for (int32_t i = 0; i < kMerges; ++i) paths.push_back(setup.folder.PathOf(ControlName(i)));
  std::vector<uint8_t> index;
  for (auto _ : state) {
    if (PlatformReadWholeFile(setup.folder.PathOf("MergeDataControl.index"), &index) != PlatformFileResult::kOk) {
      std::abort();
    }
    for (const std::string& path : paths) {
      CPlatformFile file;
      uint8_t header[52];
      size_t done = 0;
      // A short read counts as a failure too: done must reach the full 52 bytes, so a truncated
      // file cannot pass as a fast one.
      if (CPlatformFile::Open(path, PlatformFileMode::kSharedRead, &file) != PlatformFileResult::kOk ||
          file.Read(header, sizeof header, &done) != PlatformFileResult::kOk || done != sizeof header) {
        std::abort();
      }
      benchmark::DoNotOptimize(header[48]);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMerges);
}
BENCHMARK(Index_PlainReads)->Unit(benchmark::kMillisecond);

}  // namespace
