#include "foundation/CoreLock.h"

CCoreLock::CCoreLock() = default;

CCoreLock::~CCoreLock() = default;

// The analysis cannot see that m_owner and m_count are the capability itself.
void CCoreLock::Lock() QV_NO_THREAD_SAFETY_ANALYSIS {
  const std::thread::id self = std::this_thread::get_id();
  // Relaxed is enough: only this thread ever stores its own id.
  if (m_owner.load(std::memory_order_relaxed) == self) {
    ++m_count;
    return;
  }
  m_mutex.lock();
  m_owner.store(self, std::memory_order_relaxed);
  m_count = 1;
}

bool CCoreLock::TryLock() QV_NO_THREAD_SAFETY_ANALYSIS {
  const std::thread::id self = std::this_thread::get_id();
  if (m_owner.load(std::memory_order_relaxed) == self) {
    ++m_count;
    return true;
  }
  if (!m_mutex.try_lock()) return false;
  m_owner.store(self, std::memory_order_relaxed);
  m_count = 1;
  return true;
}

void CCoreLock::Unlock() QV_NO_THREAD_SAFETY_ANALYSIS {
  if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  if (--m_count > 0) return;
  m_owner.store(std::thread::id(), std::memory_order_relaxed);
  // The next owner may destroy the lock as soon as it gets it; std::mutex
  // allows that once unlock has begun.
  m_mutex.unlock();
}
