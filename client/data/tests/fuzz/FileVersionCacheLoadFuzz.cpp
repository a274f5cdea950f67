// Feeds the file version cache a control file of any content: Load must
// refuse it or read it without reading past it, delete no data file, and
// leave a cache that stores, fetches, saves and loads again.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/data/FileVersionCacheManager.h"
#include "platform/File.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int32_t kDataFiles = 3;

struct World {
  CTemporaryFolder folder{"fvcache-fuzz"};
};

World& GetWorld() {
  static World* world = new World();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = GetWorld();
  world.folder.Empty();
  const CCoreString folder = world.folder.GetPathString();
  const std::vector<uint8_t> block{1, 2, 3, 4, 5, 6, 7, 8};
  for (int32_t number = 0; number < kDataFiles; ++number) {
    if (!world.folder.WriteFile(CFileVersionCacheManager::DataFilePath("", number), block)) std::abort();
  }
  if (!world.folder.WriteFile(CFileVersionCacheManager::kControlFileName, std::vector<uint8_t>(data, data + size))) {
    std::abort();
  }

  CFileVersionCacheManager cache;
  cache.SetFolder(folder);
  (void)cache.Load();
  for (int32_t number = 0; number < kDataFiles; ++number) {
    if (!PlatformFileExists(CFileVersionCacheManager::DataFilePath(folder, number))) std::abort();
  }
  if (cache.GetEntryCount() < 0 || cache.GetTotalSize() < 0) std::abort();

  if (!cache.Store(99, 98, 97, block.data(), static_cast<int64_t>(block.size()))) std::abort();
  std::vector<uint8_t> out(block.size());
  int64_t got = 0;
  if (!cache.Fetch(99, 98, 97, out.data(), &got, static_cast<int64_t>(out.size())) || out != block) std::abort();
  if (!cache.Save() || !cache.Load() || !cache.IsCached(99, 98, 97)) std::abort();
  cache.Close();
  return 0;
}
