// The line comparison of two files of 1,000,000 lines (36 bytes each, LF
// included) of which 10,000, spread at random, differ: the time from opening
// both files into line lists to the statistics of CompareAndCount, beside
// Debian's `diff first second > /dev/null` and `diff --minimal` on the same
// files, run as child processes in the same run. The x_diff counter of a
// row is its time divided by that of plain diff (the BM_Diff row, which
// runs first).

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

#include "client/engines/FileComparisonManager.h"
#include "foundation/ReadOnlyTextFileManager.h"

// Times child diff processes and the in-process line comparison over one shared pair of files,
// which the first call of Samples writes and later calls reuse. RunDiff spawns and times a single
// diff; DiffRow averages those runs, and the anchor row leaves its mean in s_diffSeconds for the
// later rows to divide by. The rows therefore depend on registration order: without an earlier
// BM_Diff the ratio counter is left out. The comparison row also checks its statistics against the
// number of lines edited here.
extern char** environ;

namespace {

constexpr int32_t kLineCount = 1000000;
constexpr int32_t kChangedLines = 10000;
constexpr const char* kDiff = "/usr/bin/diff";

// Both files in a temporary folder of their own, removed at exit.
class SampleFiles {
 public:
  // The line generator has a fixed seed, so runs of one build compare the same contents; only the
  // folder name varies.
  SampleFiles() {
    std::random_device device;
    m_folder = std::filesystem::temp_directory_path() / ("qv-linecomparison-bench-" + std::to_string(device()));
    std::filesystem::create_directory(m_folder);
    m_first = (m_folder / "first.txt").string();
    m_second = (m_folder / "second.txt").string();
    std::mt19937 random(20261217);
    std::vector<std::string> lines(kLineCount);
    char line[64];
    for (int32_t i = 0; i < kLineCount; ++i) {
      // The index makes every line unique. Both formats give 8 + 20 + 7 characters and the LF, 36
      // bytes, so an edit keeps the line length.
      std::snprintf(line, sizeof(line), "%08x sample line number %07d\n", static_cast<unsigned>(random()), i);
      lines[static_cast<size_t>(i)] = line;
    }
    // Must come before the edits, which overwrite entries of the same vector.
    Write(m_first, lines);
    std::vector<int32_t> indexes(kLineCount);
    for (int32_t i = 0; i < kLineCount; ++i) indexes[static_cast<size_t>(i)] = i;
    // Taking the front of a shuffled list gives distinct indexes. Independent draws could repeat,
    // leaving fewer than kChangedLines edits and failing the check on the statistics.
    std::shuffle(indexes.begin(), indexes.end(), random);
    for (int32_t k = 0; k < kChangedLines; ++k) {
      const int32_t i = indexes[static_cast<size_t>(k)];
      std::snprintf(line, sizeof(line), "%08x edited line number %07d\n", static_cast<unsigned>(random()), i);
      lines[static_cast<size_t>(i)] = line;
    }
    Write(m_second, lines);
  }
  ~SampleFiles() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  // A copy's destructor would remove the folder while the other object still names it.
  SampleFiles(const SampleFiles&) = delete;
  SampleFiles& operator=(const SampleFiles&) = delete;

  [[nodiscard]] const std::string& First() const { return m_first; }
  [[nodiscard]] const std::string& Second() const { return m_second; }

 private:
  static void Write(const std::string& path, const std::vector<std::string>& lines) {
    // Binary mode writes LF unchanged; the stream closes on return, so the file is complete before
    // anything reads it.
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line;
  }

  std::filesystem::path m_folder;
  std::string m_first;
  std::string m_second;
};

const SampleFiles& Samples() {
  static const SampleFiles s_samples;
  return s_samples;
}

// Mean seconds of one plain diff, 0 until the anchor row has run.
double s_diffSeconds = 0;

// Seconds of one diff run with the given options before both files; its
// exit status goes to *status (1: the files differ).
double RunDiff(const std::vector<std::string>& options, int* status) {
  std::vector<std::string> arguments{"diff"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(Samples().First());
  arguments.push_back(Samples().Second());
  std::vector<char*> argv;
  // These pointers refer into the strings of arguments, which must not grow or be destroyed before
  // the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The measured span covers process start, the comparison and the wait for exit.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  *status = -1;
  if (posix_spawn(&pid, kDiff, &actions, nullptr, argv.data(), environ) == 0) {
    int waitStatus = 0;
    // A failed spawn or a child ended by a signal leaves -1, which DiffRow reports as an error.
    if (waitpid(pid, &waitStatus, 0) == pid && WIFEXITED(waitStatus)) *status = WEXITSTATUS(waitStatus);
  }
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(end - start).count();
}

void DiffRow(benchmark::State& state, const std::vector<std::string>& options, bool anchor) {
  // Creates the files before the timed loop starts.
  Samples();
  double seconds = 0;
  for (auto _ : state) {
    int status = -1;
    seconds += RunDiff(options, &status);
    if (status != 1) state.SkipWithError("diff did not report differences");
  }
  const double perRun = seconds / static_cast<double>(state.iterations());
  if (anchor) s_diffSeconds = perRun;
  if (s_diffSeconds > 0) state.counters["x_diff"] = perRun / s_diffSeconds;
}

void BM_Diff(benchmark::State& state) { DiffRow(state, {}, true); }

void BM_DiffMinimal(benchmark::State& state) { DiffRow(state, {"--minimal"}, false); }

void BM_OpenAndCompareAndCount(benchmark::State& state) {
  const CCoreString firstPath(Samples().First().c_str());
  const CCoreString secondPath(Samples().Second().c_str());
  CReadOnlyTextFileManager first;
  CReadOnlyTextFileManager second;
  CFileComparisonManager manager;
  double seconds = 0;
  int32_t added = 0;
  int32_t changed = 0;
  int32_t removed = 0;
  int32_t moved = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (first.Open(firstPath) != TextFileReadResult::kOk || second.Open(secondPath) != TextFileReadResult::kOk) {
      state.SkipWithError("open failed");
      break;
    }
    const int32_t result = manager.CompareAndCount(first, second, &added, &changed, &removed, &moved);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != CFileComparisonManager::kCompared) state.SkipWithError("comparison failed");
    // The clock behind x_diff has already been read; pausing keeps the clearing out of the
    // library's own time too.
    state.PauseTiming();
    first.Clear();
    second.Clear();
    state.ResumeTiming();
  }
  // Checks the last iteration's figures: each edited line must count as changed, not as a removal
  // plus an addition.
  if (changed != kChangedLines || added != 0 || removed != 0 || moved != 0) {
    state.SkipWithError("unexpected statistics");
  }
  state.counters["changed"] = changed;
  if (s_diffSeconds > 0) state.counters["x_diff"] = seconds / static_cast<double>(state.iterations()) / s_diffSeconds;
}

}  // namespace

// BM_Diff has to stay first, since the other two rows read its mean.
BENCHMARK(BM_Diff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DiffMinimal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OpenAndCompareAndCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
