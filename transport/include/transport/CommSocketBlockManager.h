#pragma once
// CCommSocketBlockManager: the queue of buffers that a connection has
// received and not yet cut into frames. The event thread appends each read
// as it comes (without copying); the incoming-data thread peeks at headers
// and cuts whole frames off the front. Used by CCommIncomingDataProcessor
// and CCommFrameCutter; tests and the fuzz target feed it directly.
//
// Buffers: every queued block and every cut frame is a block of the cache
// given at construction. The queue owns a block from a successful Append
// until it is cut or cleared.
//
// Thread safety: none; the incoming-data processor guards it with its
// queue lock.

#include <cstdint>
#include <deque>

#include "foundation/CacheMemoryManager.h"

class CCommSocketBlockManager {
 public:
  // REQUIRES: cache outlives the queue.
  explicit CCommSocketBlockManager(CCacheMemoryManager& cache);
  // Gives every queued block back.
  virtual ~CCommSocketBlockManager();

  CCommSocketBlockManager(const CCommSocketBlockManager&) = delete;
  CCommSocketBlockManager& operator=(const CCommSocketBlockManager&) = delete;

  // Queues the first length bytes of block. False, and the caller keeps the
  // block, for a null block, a length below 1, or no memory for the entry.
  [[nodiscard]] bool Append(uint8_t* block, int32_t length);

  [[nodiscard]] int64_t GetQueuedBytes() const;
  [[nodiscard]] int32_t GetBlockCount() const;

  // Copies the first count queued bytes to destination and leaves them
  // queued. False, nothing copied, when fewer are queued or count < 1.
  [[nodiscard]] bool Peek(uint8_t* destination, int32_t count) const;

  // Removes the first count bytes and returns them in one block of the
  // cache, owned by the caller; when they are exactly one queued block,
  // that block itself. Null, queue unchanged, when fewer are queued, count
  // < 1, or the cache gives no block.
  [[nodiscard]] uint8_t* Cut(int32_t count);

  // Gives every queued block back.
  void Clear();

  [[nodiscard]] CCacheMemoryManager& GetCache() const;

 private:
  struct Entry {
    uint8_t* block = nullptr;
    int32_t length = 0;
    // Bytes of the block already cut off.
    int32_t consumed = 0;
  };

  CCacheMemoryManager& m_cache;
  std::deque<Entry> m_entries;
  int64_t m_queuedBytes = 0;
};
