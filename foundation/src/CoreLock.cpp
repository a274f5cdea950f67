#include "foundation/CoreLock.h"

CCoreLock::CCoreLock() = default;

CCoreLock::~CCoreLock() = default;

// The analysis cannot see that m_owner and m_count are the capability itself.
void CCoreLock::Lock() QV_NO_THREAD_SAFETY_ANALYSIS {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(m_guard);
  if (m_count > 0 && m_owner == self) {
    ++m_count;
    return;
  }
  m_released.wait(guard, [this] { return m_count == 0; });
  m_owner = self;
  m_count = 1;
}

void CCoreLock::Unlock() QV_NO_THREAD_SAFETY_ANALYSIS {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(m_guard);
  if (m_count == 0 || m_owner != self) return;
  if (--m_count > 0) return;
  m_owner = std::thread::id();
  // Notified under the guard: the next owner may destroy the lock as soon as
  // it gets it. Only one waiter can take it, so one is woken.
  m_released.notify_one();
}
