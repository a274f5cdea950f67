/*
 * Hands out memory blocks and keeps freed ones for reuse, grouped in free lists by exact size.
 * m_table owns the blocks, in use or free, while m_sizeMap maps a size to a FreeList whose chain
 * merely points at blocks in the table. Allocate tries the free lists before NewBlock; Free finds
 * the block by address and either lists it or deletes it. m_heldTotal counts the bytes of both
 * kinds, so moving a block between use and cache leaves it unchanged. Allocate and Free take
 * m_lock, and helpers such as FindFit and NewBlock run with it already held.
 */
#include "foundation/CacheMemoryManager.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "platform/Memory.h"

struct CCacheMemoryManager::FreeList {
  int64_t size = 0;
  CCacheBlock* first = nullptr;
};

CCacheMemoryManager::CCacheMemoryManager() = default;

CCacheMemoryManager::~CCacheMemoryManager() {
  CCoreLockGuard guard(m_lock);
  m_sizeMap.RemoveAll();
  m_table.RemoveAll();
}

void* CCacheMemoryManager::Allocate(int64_t size) {
  if (size < 1) return nullptr;
  CCoreLockGuard guard(m_lock);
  // The largest free size rules out a hopeless search without walking the map.
  if (m_largestFreeSize >= size && m_sizeMap.GetCount() > 0) {
    FreeList* list = FindFit(size);
    if (list != nullptr) {
      CCacheBlock* block = TakeFromFreeList(list);
      block->inUse = true;
      return block->memory.get();
    }
  }
  return NewBlock(size);
}

bool CCacheMemoryManager::Free(const void* address) {
  if (address == nullptr) return false;
  CCoreLockGuard guard(m_lock);
  CCacheBlock* block = m_table.Find(address);
  // A block already on a free list must not be listed twice.
  if (block == nullptr || !block->inUse) return false;
  if (m_wipeOnFree) PlatformWipeMemory(block->memory.get(), static_cast<size_t>(block->size));
  // m_heldTotal already includes this block. With a ceiling of 100, a total of 100 still caches
  // it, while 101 deletes it.
  if (m_heldTotal <= m_ceiling && PushFree(block)) return true;
  m_heldTotal -= block->size;
  m_table.Remove(address);
  return true;
}

bool CCacheMemoryManager::SetHashBucketCount(int32_t n) {
  CCoreLockGuard guard(m_lock);
  return m_table.SetBucketCount(n);
}

void CCacheMemoryManager::SetCeiling(int64_t bytes) {
  CCoreLockGuard guard(m_lock);
  m_ceiling = std::max<int64_t>(bytes, 0);
}

int64_t CCacheMemoryManager::GetCeiling() const {
  CCoreLockGuard guard(m_lock);
  return m_ceiling;
}

void CCacheMemoryManager::SetWipeOnFree(bool wipe) {
  CCoreLockGuard guard(m_lock);
  m_wipeOnFree = wipe;
}

bool CCacheMemoryManager::CachedBlocksContain(const void* bytes, size_t size) {
  if (bytes == nullptr || size == 0) return false;
  const auto* needle = static_cast<const std::byte*>(bytes);
  CCoreLockGuard guard(m_lock);
  CCoreOptimizedMap& sizes = m_sizeMap;
  bool found = false;
  for (void* value = sizes.IterFirst(); value != nullptr && !found; value = sizes.IterNext()) {
    for (const CCacheBlock* block = static_cast<FreeList*>(value)->first; block != nullptr && !found;
         block = block->nextFree) {
      const std::byte* begin = block->memory.get();
      const std::byte* end = begin + block->size;
      found = std::search(begin, end, needle, needle + size) != end;
    }
  }
  sizes.IterEnd();
  return found;
}

int64_t CCacheMemoryManager::GetHeldTotal() const {
  CCoreLockGuard guard(m_lock);
  return m_heldTotal;
}

// An exact size wins, otherwise the smallest larger one. With free sizes 32, 64 and 128, a request
// for 40 gets a 64-byte block; it is not split and keeps size 64, so it later returns to the 64
// list.
CCacheMemoryManager::FreeList* CCacheMemoryManager::FindFit(int64_t size) {
  if (auto* exact = static_cast<FreeList*>(m_sizeMap.Lookup(size))) return exact;
  FreeList* best = nullptr;
  for (void* value = m_sizeMap.IterFirst(); value != nullptr; value = m_sizeMap.IterNext()) {
    auto* list = static_cast<FreeList*>(value);
    if (list->size > size && (best == nullptr || list->size < best->size)) best = list;
  }
  m_sizeMap.IterEnd();
  return best;
}

CCacheBlock* CCacheMemoryManager::TakeFromFreeList(FreeList* list) {
  CCacheBlock* block = list->first;
  list->first = block->nextFree;
  block->nextFree = nullptr;
  if (list->first == nullptr) {
    const int64_t size = list->size;
    m_sizeMap.Remove(size);  // frees the list
    // Only emptying the largest list can lower the maximum, so other sizes skip the walk.
    if (size == m_largestFreeSize) RecomputeLargestFreeSize();
  }
  return block;
}

void CCacheMemoryManager::RecomputeLargestFreeSize() {
  m_largestFreeSize = 0;
  for (void* value = m_sizeMap.IterFirst(); value != nullptr; value = m_sizeMap.IterNext()) {
    m_largestFreeSize = std::max(m_largestFreeSize, static_cast<FreeList*>(value)->size);
  }
  m_sizeMap.IterEnd();
}

// The free lists hold bare pointers to blocks in the table, so both are emptied together;
// otherwise a later Allocate could hand out deleted memory.
void CCacheMemoryManager::DropFreeBlocks() {
  m_heldTotal -= m_table.RemoveUnused();
  m_sizeMap.RemoveAll();
  m_largestFreeSize = 0;
}

// With a ceiling of 100 and 80 held, a request for 30 exceeds the remaining 20 and drops the
// cached blocks first.
void* CCacheMemoryManager::NewBlock(int64_t size) {
  // The ceiling limits what is cached, never what is handed out: cached
  // blocks make room first, then the block is allocated in any case.
  if (size > m_ceiling - m_heldTotal && m_sizeMap.GetCount() > 0) DropFreeBlocks();
  // Rejects sizes that the cast to size_t below could cut short on a 32-bit platform.
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    return nullptr;
  }
  std::unique_ptr<std::byte[]> memory(new (std::nothrow) std::byte[static_cast<size_t>(size)]);
  if (memory == nullptr) return nullptr;
  CCacheBlock* block = m_table.Add(std::move(memory), size);
  if (block == nullptr) return nullptr;
  m_heldTotal += size;
  return block->memory.get();
}

// Marks the block free only once a list exists for its size. On failure the block is still in use
// and unlisted, so Free can delete it.
bool CCacheMemoryManager::PushFree(CCacheBlock* block) {
  auto* list = static_cast<FreeList*>(m_sizeMap.Lookup(block->size));
  if (list == nullptr) {
    auto created = std::unique_ptr<FreeList>(new (std::nothrow) FreeList());
    if (created == nullptr) return false;
    created->size = block->size;
    list = created.get();
    if (!m_sizeMap.AddOwned(block->size, std::move(created))) return false;
  }
  block->inUse = false;
  block->nextFree = list->first;
  list->first = block;
  m_largestFreeSize = std::max(m_largestFreeSize, block->size);
  return true;
}

CCacheMemoryManager& GetProcessBlockCache() {
  static CCacheMemoryManager s_cache;
  return s_cache;
}
