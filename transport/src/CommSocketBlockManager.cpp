/*
 * Queues received blocks in arrival order and cuts frames from their front, passing a block on
 * whole where it can and copying otherwise. Once a frame's total size is known, OpenFrameBlock
 * gathers the queued bytes in one buffer of that size, ReserveTail lends out its free end for a
 * read, and CommitTail counts what arrived. m_queuedBytes stays equal to the unconsumed bytes of
 * the entries. No lock is taken here, so threads that share a manager must serialise their calls.
 */
#include "transport/CommSocketBlockManager.h"

#include <algorithm>
#include <cstring>
#include <new>

CCommSocketBlockManager::CCommSocketBlockManager(CCacheMemoryManager& cache) : m_cache(cache) {}

CCommSocketBlockManager::~CCommSocketBlockManager() {
  Clear();
  // Clear leaves m_openBlock set only while a tail is reserved, so this frees that one block and
  // nothing twice.
  if (m_openBlock != nullptr) {
    m_cache.Free(m_openBlock);
  }
}

// Takes ownership of the block only when it returns true; after false the caller still has to free
// it.
bool CCommSocketBlockManager::Append(uint8_t* block, int32_t length) {
  // While a read fills the open block, its bytes come before any others.
  if (block == nullptr || length < 1 || m_reserved) {
    return false;
  }
  try {
    m_entries.push_back(Entry{block, length, 0});
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_queuedBytes += length;
  return true;
}

int64_t CCommSocketBlockManager::GetQueuedBytes() const { return m_queuedBytes; }

int32_t CCommSocketBlockManager::GetBlockCount() const { return static_cast<int32_t>(m_entries.size()); }

bool CCommSocketBlockManager::Peek(uint8_t* destination, int32_t count) const {
  if (destination == nullptr || count < 1 || count > m_queuedBytes) {
    return false;
  }
  int32_t copied = 0;
  for (const Entry& entry : m_entries) {
    // With 6 and 8 unread bytes queued and a count of 10, this takes 6, then 4. The entries stay
    // unconsumed.
    const int32_t take = std::min(count - copied, entry.length - entry.consumed);
    std::memcpy(destination + copied, entry.block + entry.consumed, static_cast<size_t>(take));
    copied += take;
    if (copied == count) {
      break;
    }
  }
  return true;
}

uint8_t* CCommSocketBlockManager::Cut(int32_t count) {
  if (count < 1 || count > m_queuedBytes) {
    return nullptr;
  }
  Entry& first = m_entries.front();
  // A reader is still writing behind these bytes, so the buffer cannot be given away; the frame is
  // copied instead.
  const bool reservedBlock = m_reserved && first.block == m_openBlock;
  if (first.consumed == 0 && first.length == count && !reservedBlock) {
    // A frame that arrived in one read, or was read in place, travels on in
    // its own buffer.
    uint8_t* block = first.block;
    if (block == m_openBlock) {
      m_openBlock = nullptr;
    }
    m_entries.pop_front();
    m_queuedBytes -= count;
    return block;
  }
  auto* frame = static_cast<uint8_t*>(m_cache.Allocate(count));
  if (frame == nullptr) {
    return nullptr;
  }
  int32_t copied = 0;
  // The count was checked against m_queuedBytes, so the queue cannot run empty before the frame is
  // full.
  while (copied < count) {
    Entry& entry = m_entries.front();
    const int32_t take = std::min(count - copied, entry.length - entry.consumed);
    std::memcpy(frame + copied, entry.block + entry.consumed, static_cast<size_t>(take));
    copied += take;
    entry.consumed += take;
    if (entry.consumed == entry.length) {
      uint8_t* used = entry.block;
      m_entries.pop_front();
      ReleaseBlock(used);
    }
  }
  m_queuedBytes -= count;
  return frame;
}

void CCommSocketBlockManager::Clear() {
  std::deque<Entry> entries;
  entries.swap(m_entries);
  m_queuedBytes = 0;
  for (const Entry& entry : entries) {
    ReleaseBlock(entry.block);
  }
}

bool CCommSocketBlockManager::OpenFrameBlock(int32_t total) {
  // With total bytes or more already queued, Cut can deliver the frame without an open block.
  if (m_openBlock != nullptr || m_orphaned || m_queuedBytes < 1 || m_queuedBytes >= total) {
    return false;
  }
  auto* block = static_cast<uint8_t*>(m_cache.Allocate(total));
  if (block == nullptr) {
    return false;
  }
  const auto queued = static_cast<int32_t>(m_queuedBytes);
  if (!Peek(block, queued)) {
    m_cache.Free(block);
    return false;
  }
  // Whatever allocates comes before the swap, so on bad_alloc the old entries still hold the
  // bytes. m_queuedBytes needs no change, as Peek copied just the unconsumed part.
  try {
    std::deque<Entry> entries;
    entries.push_back(Entry{block, queued, 0});
    entries.swap(m_entries);
    for (const Entry& entry : entries) {
      m_cache.Free(entry.block);
    }
  } catch (const std::bad_alloc&) {
    m_cache.Free(block);
    return false;
  }
  m_openBlock = block;
  m_openCapacity = total;
  return true;
}

bool CCommSocketBlockManager::ReserveTail(uint8_t** tail, int32_t* room) {
  *tail = nullptr;
  *room = 0;
  if (m_openBlock == nullptr || m_reserved) {
    return false;
  }
  // Bytes queued after the open block must stay after it: then it only
  // waits to be cut, like any other entry.
  if (m_entries.empty() || m_entries.back().block != m_openBlock ||
      m_entries.back().length >= m_openCapacity) {
    m_openBlock = nullptr;
    return false;
  }
  const Entry& last = m_entries.back();
  m_reserved = true;
  *tail = m_openBlock + last.length;
  *room = m_openCapacity - last.length;
  return true;
}

// Must follow each successful ReserveTail, even when the read failed: a count of 0 just ends the
// reservation.
bool CCommSocketBlockManager::CommitTail(int32_t count) {
  if (!m_reserved) {
    return false;
  }
  m_reserved = false;
  // The block was cleared or used up during the read; its release was put off until now.
  if (m_orphaned) {
    m_cache.Free(m_openBlock);
    m_openBlock = nullptr;
    m_orphaned = false;
    return false;
  }
  if (m_entries.empty() || m_entries.back().block != m_openBlock) {
    // Cannot happen: only the reading thread queues, and not while it reads.
    m_openBlock = nullptr;
    return false;
  }
  Entry& last = m_entries.back();
  if (count > 0) {
    // With a capacity of 100 and a length of 60, a count of 50 adds only 40.
    const int32_t added = std::min(count, m_openCapacity - last.length);
    last.length += added;
    m_queuedBytes += added;
  }
  if (last.length >= m_openCapacity) {
    m_openBlock = nullptr;
  }
  return true;
}

void CCommSocketBlockManager::ReleaseBlock(uint8_t* block) {
  if (block == m_openBlock && block != nullptr) {
    if (m_reserved) {
      // The reader still holds a pointer into the block, so CommitTail or the destructor frees it
      // later.
      m_orphaned = true;
      return;
    }
    m_openBlock = nullptr;
  }
  m_cache.Free(block);
}

CCacheMemoryManager& CCommSocketBlockManager::GetCache() const { return m_cache; }
