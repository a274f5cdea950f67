#include "transport/CommSocketBlockManager.h"

#include <algorithm>
#include <cstring>
#include <new>

CCommSocketBlockManager::CCommSocketBlockManager(CCacheMemoryManager& cache) : m_cache(cache) {}

CCommSocketBlockManager::~CCommSocketBlockManager() { Clear(); }

bool CCommSocketBlockManager::Append(uint8_t* block, int32_t length) {
  if (block == nullptr || length < 1) {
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
  if (first.consumed == 0 && first.length == count) {
    // A frame that arrived in one read travels on in its own buffer.
    uint8_t* block = first.block;
    m_entries.pop_front();
    m_queuedBytes -= count;
    return block;
  }
  auto* frame = static_cast<uint8_t*>(m_cache.Allocate(count));
  if (frame == nullptr) {
    return nullptr;
  }
  int32_t copied = 0;
  while (copied < count) {
    Entry& entry = m_entries.front();
    const int32_t take = std::min(count - copied, entry.length - entry.consumed);
    std::memcpy(frame + copied, entry.block + entry.consumed, static_cast<size_t>(take));
    copied += take;
    entry.consumed += take;
    if (entry.consumed == entry.length) {
      m_cache.Free(entry.block);
      m_entries.pop_front();
    }
  }
  m_queuedBytes -= count;
  return frame;
}

void CCommSocketBlockManager::Clear() {
  for (const Entry& entry : m_entries) {
    m_cache.Free(entry.block);
  }
  m_entries.clear();
  m_queuedBytes = 0;
}

CCacheMemoryManager& CCommSocketBlockManager::GetCache() const { return m_cache; }
