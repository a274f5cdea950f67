#include "platform/Memory.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

void PlatformAdviseLargePages(const void* address, size_t size) {
  if (address == nullptr || size < kPlatformLargeBlockBytes) {
    return;
  }
  const long page = sysconf(_SC_PAGESIZE);
  const auto pageSize = static_cast<uintptr_t>(page > 0 ? page : 4096);
  // madvise takes whole pages: only those inside the block are advised, so
  // a neighbouring allocation is never touched.
  const auto begin = (reinterpret_cast<uintptr_t>(address) + pageSize - 1) / pageSize * pageSize;
  const auto end = (reinterpret_cast<uintptr_t>(address) + size) / pageSize * pageSize;
  if (end <= begin) {
    return;
  }
#ifdef MADV_HUGEPAGE
  // Refused where large pages are off or the block is not private anonymous
  // memory; the block then keeps small pages, which is all a hint promises.
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

bool PlatformGetMemoryLoad(int32_t* percent) {
  *percent = 0;
  // MemAvailable counts the caches the kernel gives back on demand, so it
  // tells what an allocation can still have; older kernels lack it.
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (file == nullptr) {
    return false;
  }
  uint64_t totalKb = 0;
  uint64_t availableKb = 0;
  bool haveTotal = false;
  bool haveAvailable = false;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long value = 0;
    if (std::sscanf(line, "MemTotal: %llu kB", &value) == 1) {
      totalKb = value;
      haveTotal = true;
    } else if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
      availableKb = value;
      haveAvailable = true;
    }
  }
  std::fclose(file);
  if (!haveTotal || !haveAvailable || totalKb == 0 || availableKb > totalKb) {
    return false;
  }
  *percent = static_cast<int32_t>((totalKb - availableKb) * 100 / totalKb);
  return true;
}

void PlatformWipeMemory(void* address, size_t size) {
  if (address != nullptr) {
    explicit_bzero(address, size);
  }
}
