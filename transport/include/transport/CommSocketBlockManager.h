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
  // block, for a null block, a length below 1, no memory for the entry, or
  // while a tail is reserved (see ReserveTail).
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

  // --- a large frame read in place ----------------------------------------
  // Moves the queued bytes, the incomplete start of one frame of total
  // bytes, into a new block of total bytes that stays open at the end of
  // the queue: reads go straight into its free end (ReserveTail,
  // CommitTail) until it is full, and the whole frame is then cut without
  // a copy. False, queue unchanged, when a block is open already, when
  // nothing or not fewer than total bytes are queued, or the cache gives
  // no block. REQUIRES: the queued bytes begin that frame.
  bool OpenFrameBlock(int32_t total);
  // The free end of the open block while it is the last entry: *room bytes
  // at *tail, for one read outside the guarding lock. False when there is
  // none, or a reservation is outstanding. Until CommitTail the queue does
  // not give that block away: a Clear or a cut that takes it leaves it to
  // CommitTail.
  [[nodiscard]] bool ReserveTail(uint8_t** tail, int32_t* room);
  // Queues the first count bytes read into the reserved end. False when the
  // block left the queue meanwhile; its bytes are then dropped, with it.
  bool CommitTail(int32_t count);

  [[nodiscard]] CCacheMemoryManager& GetCache() const;

 private:
  struct Entry {
    uint8_t* block = nullptr;
    int32_t length = 0;
    // Bytes of the block already cut off.
    int32_t consumed = 0;
  };

  // Gives back the block of an entry that leaves the queue, except the
  // open block while reserved, which CommitTail gives back.
  void ReleaseBlock(uint8_t* block);

  CCacheMemoryManager& m_cache;
  std::deque<Entry> m_entries;
  int64_t m_queuedBytes = 0;
  // The block read in place (see OpenFrameBlock); null when none.
  uint8_t* m_openBlock = nullptr;
  int32_t m_openCapacity = 0;
  bool m_reserved = false;
  // The open block left the queue while reserved.
  bool m_orphaned = false;
};
