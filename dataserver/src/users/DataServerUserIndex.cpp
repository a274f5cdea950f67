#include "dataserver/DataServerUserIndex.h"

#include <memory>
#include <new>

#include "foundation/CoreReadSection.h"

struct CDataServerUserIndex::STable {
  uint64_t mask = 0;
  int32_t shift = 64;
  std::unique_ptr<SSlot[]> slots;
};

namespace {

constexpr uint64_t kFirstSlotCount = 16;

// Fibonacci hashing: the high bits of the product pick the slot, so ids
// that differ only in their high half spread as well as any others.
uint64_t FirstSlot(int64_t userId, int32_t shift) {
  return (static_cast<uint64_t>(userId) * 0x9E3779B97F4A7C15ULL) >> shift;
}

int32_t ShiftFor(uint64_t slotCount) {
  int32_t shift = 64;
  for (uint64_t n = slotCount; n > 1; n >>= 1) --shift;
  return shift;
}

}  // namespace

CDataServerUserIndex::CDataServerUserIndex() : m_table(NewTable(kFirstSlotCount)) {}

CDataServerUserIndex::~CDataServerUserIndex() { delete m_table.load(); }

CDataServerUserIndex::STable* CDataServerUserIndex::NewTable(uint64_t slotCount) {
  std::unique_ptr<STable> table(new (std::nothrow) STable);
  if (table == nullptr) return nullptr;
  table->slots.reset(new (std::nothrow) SSlot[slotCount]);
  if (table->slots == nullptr) return nullptr;
  table->mask = slotCount - 1;
  table->shift = ShiftFor(slotCount);
  return table.release();
}

// The user is stored before the id, so a reader that meets the id finds the
// user beside it.
void CDataServerUserIndex::Put(STable* table, int64_t userId, CDataServerUser* user) {
  for (uint64_t i = FirstSlot(userId, table->shift);; i = (i + 1) & table->mask) {
    SSlot& slot = table->slots[i];
    if (slot.userId.load(std::memory_order_relaxed) == -1) {
      slot.user.store(user, std::memory_order_relaxed);
      slot.userId.store(userId, std::memory_order_release);
      return;
    }
  }
}

CDataServerUser* CDataServerUserIndex::Lookup(const STable* table, int64_t userId) {
  if (table == nullptr || userId == -1) return nullptr;
  for (uint64_t i = FirstSlot(userId, table->shift);; i = (i + 1) & table->mask) {
    const SSlot& slot = table->slots[i];
    const int64_t id = slot.userId.load(std::memory_order_acquire);
    if (id == userId) return slot.user.load(std::memory_order_relaxed);
    if (id == -1) return nullptr;
  }
}

CDataServerUser* CDataServerUserIndex::Find(int64_t userId) const {
  return Lookup(m_table.load(std::memory_order_seq_cst), userId);
}

// Only this writer replaces tables, so it reads the present one without a
// read section.
bool CDataServerUserIndex::Add(int64_t userId, CDataServerUser* user) {
  if (userId == -1 || user == nullptr) return false;
  STable* table = m_table.load(std::memory_order_relaxed);
  if (Lookup(table, userId) != nullptr) return false;
  const uint64_t slotCount = table != nullptr ? table->mask + 1 : 0;
  // At most half full, so that every probe meets an empty slot soon.
  if (2 * static_cast<uint64_t>(m_count + 1) > slotCount) {
    STable* grown = NewTable(slotCount == 0 ? kFirstSlotCount : 2 * slotCount);
    if (grown == nullptr) return false;
    for (uint64_t i = 0; i < slotCount; ++i) {
      const int64_t id = table->slots[i].userId.load(std::memory_order_relaxed);
      if (id != -1) Put(grown, id, table->slots[i].user.load(std::memory_order_relaxed));
    }
    Put(grown, userId, user);
    Replace(grown);
  } else {
    Put(table, userId, user);
  }
  ++m_count;
  return true;
}

void CDataServerUserIndex::Clear() {
  if (m_count == 0) return;
  // With no memory for an empty table, none at all: Find then answers null.
  Replace(NewTable(kFirstSlotCount));
  m_count = 0;
}

void CDataServerUserIndex::Replace(STable* table) {
  const std::unique_ptr<STable> old(m_table.exchange(table, std::memory_order_seq_cst));
  CCoreReadSection::WaitForReaders();
}
