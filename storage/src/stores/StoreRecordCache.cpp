#include "storage/StoreRecordCache.h"

#include <algorithm>
#include <cstring>

static_assert((CStoreRecordCache::kSlotCount & (CStoreRecordCache::kSlotCount - 1)) == 0);

bool CStoreRecordCache::ReadThrough(CFileInterface& file, int64_t position, std::span<uint8_t> buffer) {
  if (Find(position, buffer)) {
    return true;
  }
  if (!file.ReadAt(position, buffer.data(), static_cast<int64_t>(buffer.size()))) {
    return false;
  }
  // A read that a read-ahead window already held belongs to a walk through
  // the file, whose records are seldom read again soon; keeping them would
  // push out those that are. Holding fewer copies never makes one stale.
  if (!file.LastReadWasReadAhead()) {
    Keep(position, buffer);
  }
  return true;
}

bool CStoreRecordCache::WriteThrough(CFileInterface& file, int64_t position, std::span<const uint8_t> bytes) {
  if (!file.WriteAt(position, bytes.data(), static_cast<int64_t>(bytes.size()))) {
    Forget(position, static_cast<int64_t>(bytes.size()));
    return false;
  }
  Keep(position, bytes);
  return true;
}

bool CStoreRecordCache::Find(int64_t position, std::span<uint8_t> buffer) const {
  if (m_slots.empty() || position < 0 || buffer.empty()) {
    return false;
  }
  const CSlot& slot = m_slots[SlotOf(position)];
  if (slot.position != position || slot.size != buffer.size()) {
    return false;
  }
  std::memcpy(buffer.data(), slot.bytes.data(), buffer.size());
  return true;
}

void CStoreRecordCache::Keep(int64_t position, std::span<const uint8_t> bytes) {
  Forget(position, static_cast<int64_t>(bytes.size()));
  if (position < 0 || bytes.empty() || bytes.size() > kMaxRecordSize) {
    return;
  }
  if (m_slots.empty()) {
    m_slots.resize(kSlotCount);
  }
  CSlot& slot = m_slots[SlotOf(position)];
  slot.position = position;
  slot.size = bytes.size();
  std::memcpy(slot.bytes.data(), bytes.data(), bytes.size());
}

void CStoreRecordCache::Forget(int64_t position, int64_t count) {
  if (m_slots.empty() || count <= 0) {
    return;
  }
  // A held record that overlaps begins less than kMaxRecordSize bytes
  // before position; its slot is one of the granules from there on.
  const int64_t first = std::max<int64_t>(position - static_cast<int64_t>(kMaxRecordSize) + 1, 0) >> kGranuleShift;
  const int64_t last = (position + count - 1) >> kGranuleShift;
  if (last < first) {
    return;
  }
  if (last - first >= static_cast<int64_t>(kSlotCount)) {
    Clear();
    return;
  }
  for (int64_t granule = first; granule <= last; ++granule) {
    CSlot& slot = m_slots[static_cast<size_t>(granule) & (kSlotCount - 1)];
    if (slot.position >= 0 && slot.position < position + count &&
        position < slot.position + static_cast<int64_t>(slot.size)) {
      slot.position = -1;
    }
  }
}

void CStoreRecordCache::Clear() {
  for (CSlot& slot : m_slots) {
    slot.position = -1;
  }
}
