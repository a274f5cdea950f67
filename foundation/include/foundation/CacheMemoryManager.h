#pragma once
// CCacheMemoryManager: a cache of heap blocks. Blocks handed back wait on
// free lists by size and are handed out again, whole, to later requests of
// the same or a smaller size, as long as the bytes the manager holds (in use
// and cached) stay within its ceiling. The process-wide instance
// (GetProcessBlockCache) provides the transport's frame buffers and
// accepted-socket records; other instances are members of the encrypted-file
// container, the text-file managers, the transaction-context manager and the
// client's data manager. Not for objects that outlive their manager.
//
// Ownership: the manager owns every block; a caller borrows a block from
// Allocate until it gives it back with Free, and must not use it after its
// manager is destroyed, which releases every block, in use or cached.
//
// Thread safety: every public operation takes the manager's own lock, so one
// instance may serve many threads.

#include <cstddef>
#include <cstdint>

#include "foundation/CacheHashTable.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/ThreadAnnotations.h"

class CCacheMemoryManager {
 public:
  static constexpr int64_t kDefaultCeiling = 10240000;

  CCacheMemoryManager();
  virtual ~CCacheMemoryManager();

  CCacheMemoryManager(const CCacheMemoryManager&) = delete;
  CCacheMemoryManager& operator=(const CCacheMemoryManager&) = delete;

  // A block of at least size bytes: a cached one when one fits (the smallest
  // that does), else a new one of exactly size bytes. Its contents are not
  // cleared. Null for size < 1 or when the heap refuses.
  [[nodiscard]] void* Allocate(int64_t size);
  // Gives a block back: cached while the held total is within the ceiling,
  // else released to the heap; true. False, and nothing happens, for null,
  // an address the manager did not hand out, or one already given back.
  bool Free(const void* address);
  // Spreads the block table over n buckets (the default is 10009); meant for
  // right after construction. False for n < 1 or no memory.
  [[nodiscard]] bool SetHashBucketCount(int32_t n);

  // The most bytes the manager holds before it stops caching; negative
  // values count as 0. Owners set it right after construction.
  void SetCeiling(int64_t bytes);
  [[nodiscard]] int64_t GetCeiling() const;
  // Bytes of every block the manager holds, in use and cached.
  [[nodiscard]] int64_t GetHeldTotal() const;
  // While on, every block given back is wiped whole first, so that no
  // secret it held waits in the cache or the heap; for the caches of frame
  // buffers. Off by default.
  void SetWipeOnFree(bool wipe);
  // Whether a block waiting in the cache holds the size bytes at bytes
  // anywhere in it, for the tests that secrets are wiped. False for size 0.
  // Not const: the walk moves the size map's iterator.
  [[nodiscard]] bool CachedBlocksContain(const void* bytes, size_t size);

 private:
  struct FreeList;

  [[nodiscard]] FreeList* FindFit(int64_t size) QV_REQUIRES(m_lock);
  [[nodiscard]] CCacheBlock* TakeFromFreeList(FreeList* list) QV_REQUIRES(m_lock);
  [[nodiscard]] void* NewBlock(int64_t size) QV_REQUIRES(m_lock);
  [[nodiscard]] bool PushFree(CCacheBlock* block) QV_REQUIRES(m_lock);
  void DropFreeBlocks() QV_REQUIRES(m_lock);
  void RecomputeLargestFreeSize() QV_REQUIRES(m_lock);

  mutable CCoreLock m_lock;
  CCacheHashTable m_table QV_GUARDED_BY(m_lock);
  int64_t m_ceiling QV_GUARDED_BY(m_lock) = kDefaultCeiling;
  int64_t m_heldTotal QV_GUARDED_BY(m_lock) = 0;
  // Block size -> free list of that size, in the order the sizes were first
  // cached; a size has an entry only while its list is not empty.
  CCoreOptimizedMap m_sizeMap QV_GUARDED_BY(m_lock);
  int64_t m_largestFreeSize QV_GUARDED_BY(m_lock) = 0;
  bool m_wipeOnFree QV_GUARDED_BY(m_lock) = false;
};

// The process-wide block cache, built on first use and destroyed at exit.
[[nodiscard]] CCacheMemoryManager& GetProcessBlockCache();
