#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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
