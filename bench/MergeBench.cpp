// The three-way text merge of a base of 1,000,000 lines (36 bytes each, LF
// included) and two descendants, each with 10,000 lines changed at random,
// 100 of them the same lines on both sides (conflicts): the time from
// reading the three files into line lists through Merge, WriteMergedText
// and Save of the merged text, beside Debian's `diff3 -m first base second
// > out` on the same files, run as a child process in the same run. The
// x_diff3 counter of a row is its time divided by that of diff3 (the
// BM_Diff3 row, which runs first).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "client/engines/FileMergeManager.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "foundation/TextFileManager.h"

// Measures the merge engine against an external diff3 process on identical input. Samples() writes
// the three input files on its first call, and both benchmarks then work from the same paths.
// BM_Diff3 leaves its mean time in s_diff3Seconds, and BM_OpenMergeWriteAndSave divides its own
// mean by it, so the order of the two registrations at the end matters. Each benchmark writes to
// an output file of its own, so neither result replaces the other.
extern char** environ;

namespace {

constexpr int32_t kLineCount = 1000000;
constexpr int32_t kChangedLines = 10000;
// Part of kChangedLines, not added to it: the second descendant changes these 100 lines plus 9,900
// others, again 10,000 in total.
constexpr int32_t kOverlappingLines = 100;
constexpr const char* kDiff3 = "/usr/bin/diff3";

// The three files and the outputs in a temporary folder of their own,
// removed at exit.
class SampleFiles {
 public:
  SampleFiles() {
    std::random_device device;
    // The random number in the name keeps runs started at the same time apart.
    m_folder = std::filesystem::temp_directory_path() / ("qv-merge-bench-" + std::to_string(device()));
    std::filesystem::create_directory(m_folder);
    m_base = (m_folder / "base.txt").string();
    m_first = (m_folder / "first.txt").string();
    m_second = (m_folder / "second.txt").string();
    m_diff3Output = (m_folder / "diff3.txt").string();
    m_output = (m_folder / "merged.txt").string();
    // The seed is fixed, so a rebuild with the same standard library gives the same files. Every
    // later draw, the shuffle included, comes from this one generator, so reordering the steps
    // changes the contents.
    std::mt19937 random(20261217);
    std::vector<std::string> base(kLineCount);
    char line[64];
    for (int32_t i = 0; i < kLineCount; ++i) {
      // The length is 8 hex digits, a space, 19 characters of text, 7 digits and LF, 36 bytes in
      // all. The words "edited" and "second" have six letters like "sample", so changed lines keep
      // this length.
      std::snprintf(line, sizeof(line), "%08x sample line number %07d\n", static_cast<unsigned>(random()), i);
      base[static_cast<size_t>(i)] = line;
    }
    Write(m_base, base);
    std::vector<int32_t> indexes(kLineCount);
    for (int32_t i = 0; i < kLineCount; ++i) indexes[static_cast<size_t>(i)] = i;
    // After the shuffle each line index still occurs exactly once, so slices of this list that do
    // not overlap name different lines.
    std::shuffle(indexes.begin(), indexes.end(), random);
    // The first descendant changes indexes [0, 10000), the second
    // [0, 100) and [10000, 19900).
    const auto edited = [&](int32_t from, int32_t to, const char* word) {
      // Works on a copy, since both descendants must start from the unchanged base.
      std::vector<std::string> lines = base;
      for (int32_t k = from; k < to; ++k) {
        const int32_t i = indexes[static_cast<size_t>(k)];
        // The word differs from the base's "sample", so the line is sure to change whatever number
        // is drawn. On the shared indexes one side writes "edited" and the other "second", which
        // makes them conflicts and not equal edits.
        std::snprintf(line, sizeof(line), "%08x %s line number %07d\n", static_cast<unsigned>(random()), word, i);
        lines[static_cast<size_t>(i)] = line;
      }
      return lines;
    };
    Write(m_first, edited(0, kChangedLines, "edited"));
    std::vector<std::string> second = edited(0, kOverlappingLines, "second");
    // Runs from 10,000 up to 2 * 10,000 - 100 = 19,900, past the slice of the first descendant, so
    // these 9,900 changes touch lines that only the second side edits.
    for (int32_t k = kChangedLines; k < 2 * kChangedLines - kOverlappingLines; ++k) {
      const int32_t i = indexes[static_cast<size_t>(k)];
      std::snprintf(line, sizeof(line), "%08x second line number %07d\n", static_cast<unsigned>(random()), i);
      second[static_cast<size_t>(i)] = line;
    }
    Write(m_second, second);
  }
  ~SampleFiles() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument; an exception leaving
    // a destructor would end the process.
    std::filesystem::remove_all(m_folder, ignored);
  }
  SampleFiles(const SampleFiles&) = delete;
  SampleFiles& operator=(const SampleFiles&) = delete;

  [[nodiscard]] const std::string& Base() const { return m_base; }
  [[nodiscard]] const std::string& First() const { return m_first; }
  [[nodiscard]] const std::string& Second() const { return m_second; }
  [[nodiscard]] const std::string& Diff3Output() const { return m_diff3Output; }
  [[nodiscard]] const std::string& Output() const { return m_output; }

 private:
  static void Write(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line;
  }

  std::filesystem::path m_folder;
  std::string m_base;
  std::string m_first;
  std::string m_second;
  std::string m_diff3Output;
  std::string m_output;
};

// The function-local static is built on the first call and destroyed at normal exit, which is when
// the folder is removed.
const SampleFiles& Samples() {
  static const SampleFiles s_samples;
  return s_samples;
}

// Mean seconds per diff3 run; stays 0 until BM_Diff3 has finished, which the merge benchmark takes
// as "no anchor".
double s_diff3Seconds = 0;

// Seconds of one `diff3 -m first base second > out`; its exit status goes
// to *status (1: conflicts).
double RunDiff3(int* status) {
  // With -m, diff3 expects the common ancestor in the middle, between the two descendants.
  std::vector<std::string> arguments{"diff3", "-m", Samples().First(), Samples().Base(), Samples().Second()};
  std::vector<char*> argv;
  // argv holds pointers into the strings of arguments, so that vector must stay alive and
  // unchanged until the spawn. The list has to end with a null pointer.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The open is carried out as part of the spawn, so it falls within the measured time. O_TRUNC
  // makes each run start from an empty output file.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, Samples().Diff3Output().c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  *status = -1;
  // posix_spawn returns 0 on success. If it fails, or the child is ended by a signal, *status
  // stays -1, which the caller does not mistake for the expected 1.
  if (posix_spawn(&pid, kDiff3, &actions, nullptr, argv.data(), environ) == 0) {
    int waitStatus = 0;
    if (waitpid(pid, &waitStatus, 0) == pid && WIFEXITED(waitStatus)) *status = WEXITSTATUS(waitStatus);
  }
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(end - start).count();
}

void BM_Diff3(benchmark::State& state) {
  // Builds the files before the loop, so that the first iteration is not charged for it.
  Samples();
  double seconds = 0;
  for (auto _ : state) {
    int status = -1;
    seconds += RunDiff3(&status);
    if (status != 1) state.SkipWithError("diff3 did not report conflicts");
  }
  s_diff3Seconds = seconds / static_cast<double>(state.iterations());
  state.counters["x_diff3"] = 1.0;
}

void BM_OpenMergeWriteAndSave(benchmark::State& state) {
  const CCoreString basePath(Samples().Base().c_str());
  const CCoreString firstPath(Samples().First().c_str());
  const CCoreString secondPath(Samples().Second().c_str());
  const CCoreString outputPath(Samples().Output().c_str());
  double seconds = 0;
  // Seconds of the four steps, summed over the iterations.
  double steps[4] = {};
  int32_t entries = 0;
  int32_t openConflicts = 0;
  int32_t outputLines = 0;
  for (auto _ : state) {
    // New managers for each iteration, so no state carries over. They are constructed before start
    // is taken and destroyed after end, so the counters leave out both, while the row's own time
    // includes them.
    CReadOnlyTextFileManager base;
    CReadOnlyTextFileManager first;
    CReadOnlyTextFileManager second;
    CTextFileManager output;
    CFileMergeManager merge;
    const auto start = std::chrono::steady_clock::now();
    if (base.Open(basePath) != TextFileReadResult::kOk || first.Open(firstPath) != TextFileReadResult::kOk ||
        second.Open(secondPath) != TextFileReadResult::kOk) {
      state.SkipWithError("open failed");
      break;
    }
    const auto opened = std::chrono::steady_clock::now();
    // The result codes are only stored here and compared once the clock has stopped.
    const int32_t merged = merge.Merge(first, base, second);
    const auto mergedAt = std::chrono::steady_clock::now();
    const int32_t written = merge.WriteMergedText(base, output);
    const auto writtenAt = std::chrono::steady_clock::now();
    const TextFileSaveResult saved = output.Save(outputPath);
    const auto end = std::chrono::steady_clock::now();
    seconds += std::chrono::duration<double>(end - start).count();
    // Neighbouring steps share a time stamp, so the four parts add up to the whole with no gap.
    steps[0] += std::chrono::duration<double>(opened - start).count();
    steps[1] += std::chrono::duration<double>(mergedAt - opened).count();
    steps[2] += std::chrono::duration<double>(writtenAt - mergedAt).count();
    steps[3] += std::chrono::duration<double>(end - writtenAt).count();
    if (merged != CFileMergeManager::kMerged || written != CFileMergeManager::kWritten ||
        saved != TextFileSaveResult::kSaved) {
      state.SkipWithError("merge failed");
      break;
    }
    // Overwritten and not summed: each iteration merges the same files, so the last values stand
    // for all.
    entries = merge.GetEntryCount();
    openConflicts = merge.GetOpenConflictCount();
    outputLines = output.GetLineCount();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["open_s"] = steps[0] / iterations;
  state.counters["merge_s"] = steps[1] / iterations;
  state.counters["write_s"] = steps[2] / iterations;
  state.counters["save_s"] = steps[3] / iterations;
  state.counters["entries"] = entries;
  state.counters["open_conflicts"] = openConflicts;
  state.counters["output_lines"] = outputLines;
  // Without a diff3 time, for instance when a filter leaves that row out, the counter is omitted
  // instead of dividing by zero. With means of 0.6 s here and 0.3 s for diff3 it would show 2.
  if (s_diff3Seconds > 0) {
    state.counters["x_diff3"] = seconds / static_cast<double>(state.iterations()) / s_diff3Seconds;
  }
}

}  // namespace

// Real time is needed because diff3 works in a child process, whose CPU time is not counted for
// this one. The fixed count gives s_diff3Seconds a mean over three runs.
BENCHMARK(BM_Diff3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenMergeWriteAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
