// Opening and saving the merge of a 100,000-line file with 1,000 conflicts
// as the text merge window does it: the three-way display of the three
// versions, the merge editor over the merged text with its contribution
// records, and the check of the merged file against the control file
// (BM_OpenMerge), beside parsing the four texts and the engine's Merge of
// the three (BM_PlainMerge, first); then saving after one edit through the
// save manager (BM_SaveMerge) beside CTextFileManager::Save, its
// ComputeChecksum and the control file's Save of the same data
// (BM_PlainSave). Goals: opening within 2 of the plain work, saving within
// 1.5. The times are this thread's processor time.

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "client/engines/FileMergeManager.h"
#include "client/engines/HierarchyMergeEntries.h"
#include "client/engines/MergeControlFile.h"
#include "client/textcompare/model/FileDisplayManagerThreeWay.h"
#include "client/textcompare/model/FileMergeEditModel.h"
#include "client/textcompare/model/FileMergeSaveManager.h"
#include "foundation/ReadOnlyTextFileManager.h"

namespace {

// With kConflictEvery this gives 100000 / 100 = 1,000 changed lines, at indices 50, 150, ...
// 99950. BM_SaveMerge also derives its caret row from it (50000).
constexpr int32_t kLineCount = 100000;
// Must stay above 50: CTexts picks the lines whose remainder is 50, so a smaller value would leave
// the three texts identical and the merge without conflicts.
constexpr int32_t kConflictEvery = 100;
// The one key under which Prepare files the contributions, conflicts and checksum, and under which
// COpened and its saver look them up again.
constexpr int64_t kFileId = 7;

// Counts only processor time of the calling thread, so waiting for the disk during a save or work
// done on other threads does not show. Only the difference of two calls means anything.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Every hundredth line changed on both sides: 1,000 conflicts.
struct CTexts {
  CTexts() {
    for (int32_t i = 0; i < kLineCount; ++i) {
      const std::string line = "    value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
      base += line;
      const bool conflict = i % kConflictEvery == 50;
      // The two replacements differ from each other as well as from the base line, so neither side
      // can simply win. For i = 150 the base has value_150, the source source_150 and the target
      // target_150.
      source += conflict ? "    source_" + std::to_string(i) + " = changed();\n" : line;
      target += conflict ? "    target_" + std::to_string(i) + " = changed();\n" : line;
    }
  }
  std::string base;
  std::string source;
  std::string target;
};

// Built on first use and kept until the process ends. Every benchmark reaches it, directly or
// through Prepare, before its first timer starts, so building the strings is never measured.
const CTexts& Texts() {
  static const CTexts* s_texts = new CTexts();
  return *s_texts;
}

// The folder is created once, on the first call; the result ends in a slash, so callers append
// file names directly.
std::string Folder() {
  static const std::string folder = [] {
    const std::string path = (std::filesystem::temp_directory_path() / "qv-bench-textmerge").string() + "/";
    std::filesystem::create_directories(path + "staging");
    return path;
  }();
  return folder;
}

bool Parse(CReadOnlyTextFileManager& text, const std::string& bytes) {
  return text.Parse(bytes.data(), static_cast<int64_t>(bytes.size())) == TextFileReadResult::kOk;
}

// The window's data: the versions, the merged text written by the engine
// and a control file with its records.
class COpened : public CFileMergeEditModelHost {
 public:
  // Needs Prepare to have filled merged and control first. The versions are parsed again here, as
  // part of the measured work, because Prepare's own parsed copies end with it. Stops with false
  // at the first step that fails.
  bool Open() {
    const CTexts& t = Texts();
    if (!Parse(m_base, t.base) || !Parse(m_source, t.source) || !Parse(m_target, t.target)) return false;
    // The base goes in the middle, in the same order as for CFileMergeManager::Merge.
    if (m_three.BuildThreeWay(m_source, m_base, m_target) != CFileDisplayManager::kBuilt) return false;
    model.SetHost(this);
    model.SetMergedText(&merged);
    if (!model.Load("bench.cpp")) return false;
    saver.Set(&model, &merged, &control);
    saver.SetFileIds(-1, kFileId);
    // Lies in the staging folder that Prepare registers in the control file.
    saver.SetMergedPath((Folder() + "staging/bench.cpp").c_str());
    int32_t message = 0;
    // Any result other than kTracking counts as a failed opening; the message is dropped.
    return saver.CheckMergedFile(&message) == CFileMergeSaveManager::ECheck::kTracking;
  }
  [[nodiscard]] CMergeControlFileEntry* FindControlFileEntry() override { return control.FindFileEntry(kFileId); }
  [[nodiscard]] CFileDisplayManagerThreeWay* GetThreeWayModel() override { return &m_three; }

  // Declared, like control, ahead of model and saver, which receive its address, so it is
  // destroyed after them.
  CTextFileManager merged;
  CMergeControlFile control;
  CFileMergeEditModel model;
  CFileMergeSaveManager saver;

 private:
  // The three versions are declared before m_three, which is built from them, so they outlive it.
  CReadOnlyTextFileManager m_base;
  CReadOnlyTextFileManager m_source;
  CReadOnlyTextFileManager m_target;
  CFileDisplayManagerThreeWay m_three;
};

// The merged text and control file as the content merge leaves them.
void Prepare(COpened& opened) {
  // Expects a freshly made COpened, and aborts on any failure, since a half-filled one would give
  // meaningless times.
  const CTexts& t = Texts();
  CReadOnlyTextFileManager base;
  CReadOnlyTextFileManager source;
  CReadOnlyTextFileManager target;
  if (!Parse(base, t.base) || !Parse(source, t.source) || !Parse(target, t.target)) std::abort();
  CFileMergeManager merge;
  if (merge.Merge(source, base, target) != CFileMergeManager::kMerged) std::abort();
  if (merge.WriteMergedText(base, opened.merged) != CFileMergeManager::kWritten) std::abort();
  CHierarchyMergeFileEntry conflicts;
  conflicts.m_fileId = kFileId;
  // Every result becomes a contribution of the control file; only those in conflict also get a
  // conflict record, stored under the same number.
  for (CFileMergeResultEntry* r = merge.GetFirstResult(); r != nullptr; r = merge.GetNextResult()) {
    CMergeControlContribution values;
    values.number = r->GetNumber();
    values.mergedFirst = r->GetMergedFirstLine();
    values.mergedLast = r->GetMergedLastLine();
    values.side = r->GetSide();
    values.blockKind = r->GetBlockKind();
    values.conflictFlag = r->IsConflict() ? 1 : 0;
    if (!opened.control.AddContribution(kFileId, values)) std::abort();
    if (r->IsConflict()) {
      auto record = std::make_unique<CHierarchyMergeFileConflictResult>();
      record->m_number = r->GetNumber();
      conflicts.m_results[r->GetNumber()] = std::move(record);
    }
  }
  merge.EndResultIteration();
  if (!opened.control.AddFileConflicts(&conflicts)) std::abort();
  // Taken after WriteMergedText has filled the text, so the recorded checksum belongs to exactly
  // the text that Open checks.
  if (!opened.control.SetMergedFileChecksum(kFileId, opened.merged.ComputeChecksum())) std::abort();
  opened.control.SetFilePath((Folder() + "Merge_000000001.dat").c_str());
  if (!opened.control.AddStagingFolder((Folder() + "staging/").c_str())) std::abort();
}

// Seconds per iteration of the plain runs, under "open" and "save". The window benchmarks read
// them, so each plain one must be registered, and run, before its partner.
std::map<std::string, double> g_plain;

void Report(benchmark::State& state, const char* name, double seconds) {
  state.counters["ms"] = seconds * 1e3;
  // When a filter left out the plain run, the lookup yields 0 and the ratio is omitted rather than
  // divided by zero. With 0.040 s plain and 0.060 s here, x_plain is 1.5.
  if (g_plain[name] > 0) {
    state.counters["x_plain"] = seconds / g_plain[name];
    std::printf("%s: window %.2f ms, plain %.2f ms, x_plain %.2f\n", name, seconds * 1e3, g_plain[name] * 1e3,
                seconds / g_plain[name]);
  }
}

void BM_PlainMerge(benchmark::State& state) {
  const CTexts& t = Texts();
  std::string merged;
  {
    // Scoped so that the whole window data is freed before timing; only a copy of the merged bytes
    // stays.
    COpened opened;
    Prepare(opened);
    std::unique_ptr<uint8_t[]> bytes;
    int64_t length = 0;
    if (opened.merged.GetWholeText(&bytes, &length) != TextFileWholeTextResult::kDone) std::abort();
    merged.assign(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(length));
  }
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    CReadOnlyTextFileManager base;
    CReadOnlyTextFileManager source;
    CReadOnlyTextFileManager target;
    CTextFileManager text;
    if (!Parse(base, t.base) || !Parse(source, t.source) || !Parse(target, t.target)) std::abort();
    if (text.Parse(merged.data(), static_cast<int64_t>(merged.size())) != TextFileReadResult::kOk) std::abort();
    CFileMergeManager merge;
    if (merge.Merge(source, base, target) != CFileMergeManager::kMerged) std::abort();
    // Read before the locals are destroyed at the end of the iteration, so freeing them is not
    // counted.
    seconds += ThreadSeconds() - start;
  }
  g_plain["open"] = seconds / static_cast<double>(state.iterations());
  state.counters["ms"] = g_plain["open"] * 1e3;
}
BENCHMARK(BM_PlainMerge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenMerge(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    COpened opened;
    // Outside the thread timer but inside the benchmark loop, so the library's own time column
    // includes it; the "ms" counter is the figure to compare.
    Prepare(opened);
    const double start = ThreadSeconds();
    if (!opened.Open()) std::abort();
    seconds += ThreadSeconds() - start;
  }
  Report(state, "open", seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OpenMerge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainSave(benchmark::State& state) {
  COpened opened;
  Prepare(opened);
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    if (opened.merged.Save((Folder() + "staging/plain.cpp").c_str()) != TextFileSaveResult::kSaved) std::abort();
    (void)opened.control.FindFileEntry(kFileId)->SetChecksum(opened.merged.ComputeChecksum());
    // Comes after the new checksum is set, so the control file is written with it, to the path
    // given in Prepare.
    if (!opened.control.Save()) std::abort();
    seconds += ThreadSeconds() - start;
  }
  g_plain["save"] = seconds / static_cast<double>(state.iterations());
  state.counters["ms"] = g_plain["save"] * 1e3;
}
BENCHMARK(BM_PlainSave)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveMerge(benchmark::State& state) {
  COpened opened;
  Prepare(opened);
  if (!opened.Open()) std::abort();
  double seconds = 0;
  for (auto _ : state) {
    // The edit is made anew before each timer start, so every save has a change to write while the
    // typing itself stays unmeasured.
    opened.model.View().SetCaret(kLineCount / 2, 2);
    if (!opened.model.TypeCharacter('x')) std::abort();
    const double start = ThreadSeconds();
    CFileMergeSaveManager::CResult result;
    // A save that returns true but reports a message also aborts, so only saves without one are
    // averaged.
    if (!opened.saver.Save(false, 3, &result) || result.message != 0) std::abort();
    seconds += ThreadSeconds() - start;
  }
  Report(state, "save", seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SaveMerge)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
