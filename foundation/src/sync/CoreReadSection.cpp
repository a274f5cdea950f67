#include "foundation/CoreReadSection.h"

#include <atomic>
#include <cassert>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"

namespace {

// One per reading thread, on a line of its own so that readers on different
// cores never share one.
struct alignas(64) SReaderSlot {
  // 0 while the owner is outside every section, else the epoch in which its
  // outermost section began.
  std::atomic<uint64_t> epoch{0};
  // The owner's nesting; touched by the owner only.
  int32_t depth = 0;
  bool taken = false;
};

// Counted up by every WaitForReaders; a section that began in the new epoch
// began after the writer published, so the writer need not wait for it.
std::atomic<uint64_t> s_epoch{1};
// Sections of threads that could get no slot (no memory left).
std::atomic<int64_t> s_slotlessReaders{0};

class CReaderRegistry {
 public:
  // A free slot for the calling thread; null when none can be made.
  SReaderSlot* TakeSlot() {
    CCoreLockGuard guard(m_lock);
    for (const std::unique_ptr<SReaderSlot>& slot : m_slots) {
      if (!slot->taken) {
        slot->taken = true;
        return slot.get();
      }
    }
    std::unique_ptr<SReaderSlot> slot(new (std::nothrow) SReaderSlot);
    if (slot == nullptr) return nullptr;
    try {
      m_slots.push_back(std::move(slot));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    m_slots.back()->taken = true;
    return m_slots.back().get();
  }

  void GiveBack(SReaderSlot* slot) {
    CCoreLockGuard guard(m_lock);
    slot->depth = 0;
    slot->epoch.store(0, std::memory_order_release);
    slot->taken = false;
  }

  // Holding the lock keeps the list still; a thread that registers meanwhile
  // waits, and it is in no section while it does.
  void WaitForSectionsBefore(uint64_t epoch) {
    CCoreLockGuard guard(m_lock);
    for (const std::unique_ptr<SReaderSlot>& slot : m_slots) {
      for (;;) {
        const uint64_t began = slot->epoch.load(std::memory_order_seq_cst);
        if (began == 0 || began >= epoch) break;
        std::this_thread::yield();
      }
    }
  }

 private:
  CCoreLock m_lock;
  // Slots are never freed, so a pointer to one stays good for the process.
  std::vector<std::unique_ptr<SReaderSlot>> m_slots QV_GUARDED_BY(m_lock);
};

// Never destroyed: threads that end after main returned still give their
// slots back.
CReaderRegistry& Registry() {
  static CReaderRegistry* const s_registry = new CReaderRegistry;
  return *s_registry;
}

thread_local SReaderSlot* t_slot = nullptr;
thread_local int32_t t_slotlessDepth = 0;

// Gives the thread's slot back when the thread ends.
class CSlotOwner {
 public:
  CSlotOwner() = default;
  ~CSlotOwner() {
    if (t_slot != nullptr) Registry().GiveBack(t_slot);
    t_slot = nullptr;
  }
  CSlotOwner(const CSlotOwner&) = delete;
  CSlotOwner& operator=(const CSlotOwner&) = delete;

  void Own(SReaderSlot* slot) { t_slot = slot; }
};

thread_local CSlotOwner t_slotOwner;

SReaderSlot* GetThreadSlot() {
  if (t_slot != nullptr) return t_slot;
  // Inside a slotless section a writer may hold the registry while it waits
  // for that very section: stay slotless until it ends.
  if (t_slotlessDepth > 0) return nullptr;
  SReaderSlot* slot = Registry().TakeSlot();
  if (slot != nullptr) t_slotOwner.Own(slot);
  return slot;
}

}  // namespace

CCoreReadSection::CCoreReadSection() {
  SReaderSlot* slot = GetThreadSlot();
  m_slot = slot;
  if (slot == nullptr) {
    ++t_slotlessDepth;
    s_slotlessReaders.fetch_add(1, std::memory_order_seq_cst);
    return;
  }
  if (slot->depth++ > 0) return;
  // Sequentially consistent, like the loads of what the section reads and
  // the writer's epoch step: a writer that does not see this section's
  // epoch has published before the section loads anything.
  slot->epoch.store(s_epoch.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
}

CCoreReadSection::~CCoreReadSection() {
  auto* slot = static_cast<SReaderSlot*>(m_slot);
  if (slot == nullptr) {
    --t_slotlessDepth;
    s_slotlessReaders.fetch_sub(1, std::memory_order_release);
    return;
  }
  if (--slot->depth > 0) return;
  // Release: what the section read is read before a writer that sees 0
  // frees it.
  slot->epoch.store(0, std::memory_order_release);
}

void CCoreReadSection::WaitForReaders() {
  assert(!IsInside());
  const uint64_t epoch = s_epoch.fetch_add(1, std::memory_order_seq_cst) + 1;
  Registry().WaitForSectionsBefore(epoch);
  while (s_slotlessReaders.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

bool CCoreReadSection::IsInside() { return (t_slot != nullptr && t_slot->depth > 0) || t_slotlessDepth > 0; }
