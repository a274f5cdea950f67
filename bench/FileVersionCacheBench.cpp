// The client's file version cache beside plain files: Store and Fetch of
// 4 KiB and 1 MiB blocks against writing and reading the same bytes as
// plain files (CPlatformFile) in the same folder, and the time of one hit
// with 100 and with 12,500 entries in one content store (a hit must not
// grow with the entries: it never walks a list).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "client/data/FileVersionCacheManager.h"
#include "platform/File.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int32_t kSlots = 64;

// One folder for the cache's files and the plain ones, so both meet the
// same file system.
const CTemporaryFolder& SharedFolder() {
  static const CTemporaryFolder* s_folder = new CTemporaryFolder("bench-cache");
  return *s_folder;
}

std::vector<uint8_t> Block(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 rng(7);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(rng());
  return bytes;
}

void Prepare(CFileVersionCacheManager& cache, const CTemporaryFolder& folder) {
  cache.SetFolder(folder.GetPathString());
  cache.SetSizeLimit(int64_t{1} << 40);
}

void BM_CacheStore(benchmark::State& state) {
  const std::vector<uint8_t> block = Block(static_cast<size_t>(state.range(0)));
  const CTemporaryFolder& folder = SharedFolder();
  folder.Empty();
  CFileVersionCacheManager cache;
  Prepare(cache, folder);
  int32_t slot = 0;
  for (auto _ : state) {
    if (!cache.Store(1, 2, slot, block.data(), static_cast<int64_t>(block.size()))) state.SkipWithError("store");
    slot = (slot + 1) % kSlots;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_PlainFileWrite(benchmark::State& state) {
  const std::vector<uint8_t> block = Block(static_cast<size_t>(state.range(0)));
  const CTemporaryFolder& folder = SharedFolder();
  folder.Empty();
  int32_t slot = 0;
  for (auto _ : state) {
    // As the cache does: the old file of the slot goes, a new one is made.
    const std::string path = folder.PathOf("plain_" + std::to_string(slot));
    (void)PlatformRemoveFile(path);
    CPlatformFile file;
    if (CPlatformFile::Open(path, PlatformFileMode::kCreateNew, &file) != PlatformFileResult::kOk ||
        file.Write(block.data(), block.size()) != PlatformFileResult::kOk) {
      state.SkipWithError("write");
    }
    slot = (slot + 1) % kSlots;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CacheFetch(benchmark::State& state) {
  const std::vector<uint8_t> block = Block(static_cast<size_t>(state.range(0)));
  const CTemporaryFolder& folder = SharedFolder();
  folder.Empty();
  CFileVersionCacheManager cache;
  Prepare(cache, folder);
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    (void)cache.Store(1, 2, slot, block.data(), static_cast<int64_t>(block.size()));
  }
  std::vector<uint8_t> out(block.size());
  int32_t slot = 0;
  for (auto _ : state) {
    int64_t size = 0;
    if (!cache.Fetch(1, 2, slot, out.data(), &size, static_cast<int64_t>(out.size()))) state.SkipWithError("fetch");
    slot = (slot + 1) % kSlots;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_PlainFileRead(benchmark::State& state) {
  const std::vector<uint8_t> block = Block(static_cast<size_t>(state.range(0)));
  const CTemporaryFolder& folder = SharedFolder();
  folder.Empty();
  for (int32_t slot = 0; slot < kSlots; ++slot) folder.WriteFile("plain_" + std::to_string(slot), block);
  std::vector<uint8_t> out(block.size());
  int32_t slot = 0;
  for (auto _ : state) {
    CPlatformFile file;
    size_t done = 0;
    if (CPlatformFile::Open(folder.PathOf("plain_" + std::to_string(slot)), PlatformFileMode::kSharedRead, &file) !=
            PlatformFileResult::kOk ||
        file.Read(out.data(), out.size(), &done) != PlatformFileResult::kOk || done != out.size()) {
      state.SkipWithError("read");
    }
    slot = (slot + 1) % kSlots;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// One hit among state.range(0) entries of one content store, the entry
// picked at random so no cache line favours a small store.
void BM_CacheHit(benchmark::State& state) {
  const auto entries = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> block = Block(64);
  const CTemporaryFolder& folder = SharedFolder();
  folder.Empty();
  CFileVersionCacheManager cache;
  Prepare(cache, folder);
  for (int32_t index = 0; index < entries; ++index) {
    (void)cache.Store(1, 2, index, block.data(), static_cast<int64_t>(block.size()));
  }
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> pick(0, entries - 1);
  std::vector<uint8_t> out(block.size());
  for (auto _ : state) {
    int64_t size = 0;
    if (!cache.Fetch(1, 2, pick(rng), out.data(), &size, static_cast<int64_t>(out.size()))) {
      state.SkipWithError("hit");
    }
  }
}

// Wall time: the work is in the kernel as much as in this process.
BENCHMARK(BM_CacheStore)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_PlainFileWrite)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_CacheFetch)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_PlainFileRead)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_CacheHit)->Arg(100)->Arg(12500)->UseRealTime();

}  // namespace
