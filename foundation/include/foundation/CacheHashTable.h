#pragma once
// CCacheHashTable: the table of CCacheMemoryManager, holding a record for
// every heap block the manager holds, in use or cached, by address. The table
// owns both the records and the blocks' memory. A block's bucket is the
// magnitude of its address read as a signed 32-bit number, modulo the bucket
// count (10009 by default); new records go to the head of their chain.
// Only CCacheMemoryManager uses it.
//
// Thread safety: none of its own; its manager's lock guards it.

#include <cstddef>
#include <cstdint>
#include <memory>

// One block of a CCacheMemoryManager.
struct CCacheBlock {
  int64_t size = 0;
  std::unique_ptr<std::byte[]> memory;
  // False while the block waits on a free list.
  bool inUse = true;
  // Next block on the same free list (borrowed).
  CCacheBlock* nextFree = nullptr;
  std::unique_ptr<CCacheBlock> nextInBucket;
};

class CCacheHashTable {
 public:
  static constexpr int32_t kDefaultBucketCount = 10009;

  // bucketCount < 1 gives the default.
  explicit CCacheHashTable(int32_t bucketCount = kDefaultBucketCount);
  ~CCacheHashTable();

  CCacheHashTable(const CCacheHashTable&) = delete;
  CCacheHashTable& operator=(const CCacheHashTable&) = delete;

  // Takes over memory (size bytes) and records it as in use. Null when
  // memory is null or no memory is left for the record (memory is freed).
  [[nodiscard]] CCacheBlock* Add(std::unique_ptr<std::byte[]> memory, int64_t size);
  // The record of the block at address; null when the table holds none.
  [[nodiscard]] CCacheBlock* Find(const void* address) const;
  // Frees the block's memory and its record; false when absent.
  bool Remove(const void* address);
  // Frees every block that is not in use; returns the bytes freed.
  int64_t RemoveUnused();
  void RemoveAll();
  // Spreads the blocks over n buckets; n < 1 or no memory: false, unchanged.
  bool SetBucketCount(int32_t n);
  [[nodiscard]] int32_t GetBucketCount() const { return m_bucketCount; }
  [[nodiscard]] int32_t GetBlockCount() const { return m_blockCount; }

 private:
  [[nodiscard]] static size_t BucketOf(const void* address, int32_t bucketCount);

  std::unique_ptr<std::unique_ptr<CCacheBlock>[]> m_buckets;
  int32_t m_bucketCount = 0;
  int32_t m_blockCount = 0;
};
