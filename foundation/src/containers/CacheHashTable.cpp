/*
 * Keeps memory blocks in hash buckets keyed by the address of their memory, so that a bare pointer
 * leads back to its block. Each bucket is a chain of owning pointers, so unlinking a block deletes
 * it and its memory. Add, Find and Remove pick the chain through BucketOf with the current bucket
 * count, which is why SetBucketCount has to rehash what is held. The table takes no lock itself.
 */
#include "foundation/CacheHashTable.h"

#include <new>
#include <utility>

CCacheHashTable::CCacheHashTable(int32_t bucketCount) {
  // If both allocations fail the table stays without buckets: Add and Find then return null and
  // the removals do nothing.
  if (!SetBucketCount(bucketCount) && !SetBucketCount(kDefaultBucketCount)) m_bucketCount = 0;
}

CCacheHashTable::~CCacheHashTable() { RemoveAll(); }

// Uses the low 32 bits, read as signed and made positive. Widening to 64 bits before negating
// keeps the smallest int32_t from overflowing. With 7 buckets, low bits 0xFFFFFFF0 read as -16,
// become 16 and land in bucket 2.
size_t CCacheHashTable::BucketOf(const void* address, int32_t bucketCount) {
  const auto bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  const int32_t low = static_cast<int32_t>(bits);
  const int64_t magnitude = low < 0 ? -static_cast<int64_t>(low) : low;
  return static_cast<size_t>(magnitude % bucketCount);
}

CCacheBlock* CCacheHashTable::Add(std::unique_ptr<std::byte[]> memory, int64_t size) {
  if (memory == nullptr || m_buckets == nullptr) return nullptr;
  std::unique_ptr<CCacheBlock> block(new (std::nothrow) CCacheBlock());
  if (block == nullptr) return nullptr;
  block->size = size;
  block->memory = std::move(memory);
  CCacheBlock* raw = block.get();
  std::unique_ptr<CCacheBlock>& head = m_buckets[BucketOf(raw->memory.get(), m_bucketCount)];
  block->nextInBucket = std::move(head);
  head = std::move(block);
  ++m_blockCount;
  return raw;
}

CCacheBlock* CCacheHashTable::Find(const void* address) const {
  if (address == nullptr || m_buckets == nullptr) return nullptr;
  for (CCacheBlock* block = m_buckets[BucketOf(address, m_bucketCount)].get(); block != nullptr;
       block = block->nextInBucket.get()) {
    if (block->memory.get() == address) return block;
  }
  return nullptr;
}

bool CCacheHashTable::Remove(const void* address) {
  if (address == nullptr || m_buckets == nullptr) return false;
  // Walks the owning links rather than the blocks, so the head and the middle of a chain are
  // unlinked the same way.
  for (std::unique_ptr<CCacheBlock>* link = &m_buckets[BucketOf(address, m_bucketCount)]; *link != nullptr;
       link = &(*link)->nextInBucket) {
    if ((*link)->memory.get() == address) {
      *link = std::move((*link)->nextInBucket);
      --m_blockCount;
      return true;
    }
  }
  return false;
}

int64_t CCacheHashTable::RemoveUnused() {
  if (m_buckets == nullptr) return 0;
  int64_t freed = 0;
  for (int32_t i = 0; i < m_bucketCount; ++i) {
    std::unique_ptr<CCacheBlock>* link = &m_buckets[static_cast<size_t>(i)];
    while (*link != nullptr) {
      if ((*link)->inUse) {
        link = &(*link)->nextInBucket;
        continue;
      }
      freed += (*link)->size;
      *link = std::move((*link)->nextInBucket);
      --m_blockCount;
    }
  }
  return freed;
}

void CCacheHashTable::RemoveAll() {
  if (m_buckets == nullptr) return;
  for (int32_t i = 0; i < m_bucketCount; ++i) {
    // Popping one head at a time avoids a nested destructor call for each block of a long chain.
    std::unique_ptr<CCacheBlock>& head = m_buckets[static_cast<size_t>(i)];
    while (head != nullptr) head = std::move(head->nextInBucket);
  }
  m_blockCount = 0;
}

bool CCacheHashTable::SetBucketCount(int32_t n) {
  if (n < 1) return false;
  // The new array is allocated before anything moves, so a failure leaves the old table working.
  std::unique_ptr<std::unique_ptr<CCacheBlock>[]> buckets(
      new (std::nothrow) std::unique_ptr<CCacheBlock>[static_cast<size_t>(n)]);
  if (buckets == nullptr) return false;
  // Blocks already held move over: they may be in a caller's hands.
  for (int32_t i = 0; i < m_bucketCount && m_buckets != nullptr; ++i) {
    std::unique_ptr<CCacheBlock>& old = m_buckets[static_cast<size_t>(i)];
    while (old != nullptr) {
      std::unique_ptr<CCacheBlock> block = std::move(old);
      old = std::move(block->nextInBucket);
      std::unique_ptr<CCacheBlock>& head = buckets[BucketOf(block->memory.get(), n)];
      block->nextInBucket = std::move(head);
      head = std::move(block);
    }
  }
  m_buckets = std::move(buckets);
  m_bucketCount = n;
  return true;
}
