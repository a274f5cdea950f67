// Reading a 100 MB text file of 2 million lines into line lists, beside
// `wc -l` on the same file. The x_wc counter of a row is its time divided by
// the wc time measured once before the rows run (median of 5 runs).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/Checksum.h"
#include "foundation/FileInterface.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "foundation/TextFileManager.h"

namespace {

constexpr int64_t kLineCount = 2000000;
constexpr int64_t kFileSize = 100000000;

// The sample file in a temporary folder of its own, removed at exit.
class SampleFile {
 public:
  SampleFile() {
    std::random_device random;
    m_folder = std::filesystem::temp_directory_path() / ("qv-textfile-bench-" + std::to_string(random()));
    std::filesystem::create_directory(m_folder);
    m_path = (m_folder / "sample.txt").string();
    // Lines of 8 to 90 characters, 49 on average, each ended by LF.
    std::string text;
    text.reserve(static_cast<size_t>(kFileSize));
    const int64_t average = kFileSize / kLineCount - 1;
    for (int64_t i = 0; i < kLineCount; ++i) {
      const int64_t left = kFileSize - static_cast<int64_t>(text.size()) - (kLineCount - i);
      int64_t length = i + 1 == kLineCount ? left : average - 41 + (i * 37) % 83;
      length = std::clamp<int64_t>(length, 0, left);
      std::string line = "line " + std::to_string(i) + " ";
      line.resize(static_cast<size_t>(length), static_cast<char>('a' + i % 26));
      text += line;
      text += '\n';
    }
    std::ofstream(m_path, std::ios::binary) << text;
    m_bytes.assign(text.begin(), text.end());
  }
  ~SampleFile() {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  SampleFile(const SampleFile&) = delete;
  SampleFile& operator=(const SampleFile&) = delete;

  [[nodiscard]] const std::string& Path() const { return m_path; }
  [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::filesystem::path m_folder;
  std::string m_path;
  std::vector<uint8_t> m_bytes;
};

const SampleFile& Sample() {
  static const SampleFile s_sample;
  return s_sample;
}

// Seconds of one `wc -l` of the sample; its count goes to *lines.
double RunWc(int64_t* lines) {
  const std::string command = "wc -l < '" + Sample().Path() + "'";
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  long long count = -1;
  if (pipe != nullptr) {
    if (std::fscanf(pipe, "%lld", &count) != 1) count = -1;
    (void)pclose(pipe);
  }
  const auto end = std::chrono::steady_clock::now();
  *lines = count;
  return std::chrono::duration<double>(end - start).count();
}

double WcSeconds() {
  static const double s_seconds = [] {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
      int64_t lines = 0;
      runs.push_back(RunWc(&lines));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
  }();
  return s_seconds;
}

void Report(benchmark::State& state, double seconds, int64_t lines) {
  if (lines != kLineCount) state.SkipWithError("wrong line count");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
  state.counters["x_wc"] = seconds / static_cast<double>(state.iterations()) / WcSeconds();
}

template <typename Manager>
void ReadIntoLines(benchmark::State& state) {
  const CCoreString path(Sample().Path().c_str());
  WcSeconds();
  Manager manager;
  double seconds = 0;
  int64_t lines = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const TextFileReadResult result = manager.Open(path);
    const auto end = std::chrono::steady_clock::now();
    if (result != TextFileReadResult::kOk) state.SkipWithError("open failed");
    lines = manager.GetLineCount();
    seconds += std::chrono::duration<double>(end - start).count();
    state.PauseTiming();
    manager.Clear();
    state.ResumeTiming();
  }
  Report(state, seconds, lines);
}

void BM_WcL(benchmark::State& state) {
  Sample();
  double seconds = 0;
  int64_t lines = 0;
  for (auto _ : state) seconds += RunWc(&lines);
  Report(state, seconds, lines);
}

void BM_ReadOnlyTextFileManagerOpen(benchmark::State& state) { ReadIntoLines<CReadOnlyTextFileManager>(state); }

void BM_TextFileManagerOpen(benchmark::State& state) { ReadIntoLines<CTextFileManager>(state); }

// The floor of any whole-file reader: one read of the file into a new
// buffer, which pays the first touch of every page.
void BM_ReadIntoANewBuffer(benchmark::State& state) {
  const CCoreString path(Sample().Path().c_str());
  WcSeconds();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CFileInterface file;
    if (!file.OpenForReading(path)) state.SkipWithError("open failed");
    const auto size = static_cast<int64_t>(file.GetSize());
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(size)]);
    if (!file.Read(buffer.get(), size, nullptr, true)) state.SkipWithError("read failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    buffer.reset();
    state.ResumeTiming();
  }
  Report(state, seconds, kLineCount);
}

// The share of the line CRCs: CRC-64 over the same bytes in one run.
void BM_CRC64OfTheSample(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Sample().Bytes();
  WcSeconds();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(UpdateCRC64(bytes.data(), bytes.size(), kCRC64Start, false));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Report(state, seconds, kLineCount);
}

// The line CRCs as the parse makes them: one call per line, so the cost of
// a short input counts.
void BM_CRC64OfEveryLine(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Sample().Bytes();
  static const std::vector<size_t> s_ends = [&bytes] {
    std::vector<size_t> ends;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') ends.push_back(i);
    }
    return ends;
  }();
  WcSeconds();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    size_t begin = 0;
    for (const size_t end : s_ends) {
      benchmark::DoNotOptimize(UpdateCRC64(bytes.data() + begin, end - begin, kCRC64Start, false));
      begin = end + 1;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Report(state, seconds, static_cast<int64_t>(s_ends.size()));
}

}  // namespace

BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReadOnlyTextFileManagerOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TextFileManagerOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReadIntoANewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CRC64OfTheSample)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CRC64OfEveryLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
