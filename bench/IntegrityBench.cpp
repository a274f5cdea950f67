// The integrity check of a database of 20,000 files in 20 projects with
// 60,000 versions of 4 KiB stored in the client's form, beside deciphering
// and expanding the same bytes in memory as often. The database is built
// once, outside the timing; the figures are seconds and MB/s (10^6 bytes)
// of plain contents verified. The check runs twice: with the decoding
// workers it takes by default, and decoding every version on its own
// thread. QV_INTEGRITY_BENCH_DIVISOR=n divides the file and version counts
// by n (for profiling under a slow tool).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Checksum.h"
#include "foundation/CompressionManager.h"
#include "foundation/CoreString.h"
#include "foundation/Encrypt.h"
#include "foundation/EntityId.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBIntegrityManager.h"
#include "support/ClientVersionContents.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int32_t kProjectCount = 20;

int32_t ScaledCount(int32_t count) {
  const char* text = std::getenv("QV_INTEGRITY_BENCH_DIVISOR");
  const int32_t divisor = text != nullptr ? std::atoi(text) : 1;
  return divisor > 1 ? std::max(count / divisor, kProjectCount) : count;
}

const int32_t kFileCount = ScaledCount(20000);
const int32_t kVersionCount = ScaledCount(60000);
constexpr size_t kVersionSize = size_t{4} << 10;
constexpr int32_t kContentVariants = 16;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Text-like plain contents, a few variants so that not every version
// carries the same key. Version v belongs to file v % kFileCount; its
// variant differs from the one before it in the order the check reads
// versions (file by file), as the keys of a real database's versions do.
const std::vector<CClientVersionContents>& GetContents() {
  static const std::vector<CClientVersionContents> s_contents = [] {
    std::vector<CClientVersionContents> all;
    for (int32_t variant = 0; variant < kContentVariants; ++variant) {
      std::vector<uint8_t> plain(kVersionSize);
      for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>("abcdefgh ijklmnop\n"[(i * 7 + i / 61 + static_cast<size_t>(variant)) % 18]);
      }
      CClientVersionContents contents;
      if (EncodeClientContents(plain, &contents)) {
        all.push_back(std::move(contents));
      }
    }
    return all;
  }();
  return s_contents;
}

size_t VariantOf(int32_t version) {
  return static_cast<size_t>((version + version / kFileCount) % kContentVariants);
}

void Report(benchmark::State& state, double seconds) {
  const double bytes = static_cast<double>(kVersionCount) * static_cast<double>(kVersionSize);
  state.counters["seconds"] = seconds;
  state.counters["MB/s"] = bytes / 1e6 / seconds;
}

// The database lives for the whole program run: building it dominates.
class CBenchIntegrityDatabase {
 public:
  CBenchIntegrityDatabase() : m_folder("integrity-bench") {}
  ~CBenchIntegrityDatabase() { m_database.CloseDatabase(); }

  bool Build() {
    if (m_built) {
      return true;
    }
    const std::vector<CClientVersionContents>& contents = GetContents();
    if (contents.size() != kContentVariants || !m_database.CreateDatabase(m_folder.GetPathString(), "Bench", "")) {
      return false;
    }
    std::vector<int64_t> projects;
    for (int32_t p = 0; p < kProjectCount; ++p) {
      CCoreDBProjectRecord record;
      projects.push_back(
          m_database.CreateProject(kNoneId, &record, CCoreString(("project" + std::to_string(p)).c_str()), "", 1));
    }
    std::vector<std::pair<int64_t, int64_t>> files;
    for (int32_t f = 0; f < kFileCount; ++f) {
      const int64_t projectId = projects[static_cast<size_t>(f % kProjectCount)];
      files.emplace_back(projectId,
                         m_database.AddFile(projectId, CCoreString(("file" + std::to_string(f)).c_str()), "", 1, nullptr));
    }
    for (int32_t v = 0; v < kVersionCount; ++v) {
      const CClientVersionContents& version = contents[VariantOf(v)];
      const auto& [projectId, fileId] = files[static_cast<size_t>(v % kFileCount)];
      CAddFileVersionParameters parameters;
      parameters.projectId = projectId;
      parameters.fileId = fileId;
      parameters.userId = 1;
      parameters.contents = version.stored.data();
      parameters.storedSize = static_cast<int32_t>(version.stored.size());
      parameters.originalSize = version.originalSize;
      parameters.contentCrc = version.contentCrc;
      parameters.comment = "bench";
      if (!m_database.AddFileVersion(&parameters)) {
        return false;
      }
    }
    m_built = true;
    return true;
  }

  CCoreDBDataManager& Get() { return m_database; }

 private:
  CTemporaryFolder m_folder;
  CCoreDBDataManager m_database;
  bool m_built = false;
};

CBenchIntegrityDatabase& GetDatabase() {
  static CBenchIntegrityDatabase s_database;
  return s_database;
}

// threads -1: as many decoding workers as the check takes by default.
void CheckIntegrity(benchmark::State& state, int32_t threads) {
  CBenchIntegrityDatabase& database = GetDatabase();
  if (!database.Build()) {
    state.SkipWithError("build failed");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    CCoreDBIntegrityManager checker;
    if (threads >= 0) {
      checker.SetVerificationThreads(threads);
    }
    state.counters["workers"] = checker.GetVerificationThreads();
    const Clock::time_point start = Clock::now();
    const bool clean = database.Get().CheckIntegrity(checker);
    const Clock::time_point end = Clock::now();
    if (!clean) {
      state.SkipWithError("the check found errors");
      return;
    }
    seconds += Seconds(end - start);
    state.SetIterationTime(Seconds(end - start));
  }
  Report(state, seconds / static_cast<double>(state.iterations()));
}

void BM_CheckIntegrity(benchmark::State& state) { CheckIntegrity(state, -1); }
void BM_CheckIntegrityDecodingItself(benchmark::State& state) { CheckIntegrity(state, 0); }

void BM_DecipherAndExpandInMemory(benchmark::State& state) {
  const std::vector<CClientVersionContents>& contents = GetContents();
  CEncrypt cipher;
  CCompressionManager compression;
  std::vector<uint8_t> plain(kVersionSize);
  std::vector<uint8_t> packed(kVersionSize * 2);
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    // In the check's order: file by file, each file's versions oldest first.
    for (int32_t f = 0; f < kFileCount; ++f) {
      for (int32_t v = f; v < kVersionCount; v += kFileCount) {
        const CClientVersionContents& version = contents[VariantOf(v)];
        auto length = static_cast<int32_t>(plain.size());
        if (!cipher.DecryptToBuffer(version.stored.data(), static_cast<int64_t>(version.stored.size()), packed.data(),
                                    static_cast<int32_t>(version.contentCrc)) ||
            !compression.Expand(packed.data(), static_cast<int32_t>(version.stored.size()), plain.data(), &length) ||
            UpdateCRC32(plain.data(), static_cast<size_t>(length), kCRC32Start, false) != version.contentCrc) {
          state.SkipWithError("decoding failed");
          return;
        }
      }
    }
    const Clock::time_point end = Clock::now();
    seconds += Seconds(end - start);
    state.SetIterationTime(Seconds(end - start));
  }
  Report(state, seconds / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_CheckIntegrity)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CheckIntegrityDecodingItself)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DecipherAndExpandInMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
