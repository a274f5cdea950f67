#include "platform/Event.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>

// One PlatformWaitAny call. Events that are set wake it through Wake; it then
// looks at every event again under the event's own lock. Lock order: an
// event's mutex before a waiter's, never the other way round.
struct PlatformEventWaiter {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;  // guarded by mutex

  void Wake() {
    std::lock_guard<std::mutex> lock(mutex);
    woken = true;
    wake.notify_one();
  }
};

CPlatformEvent::CPlatformEvent(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

CPlatformEvent::~CPlatformEvent() { assert(m_waiters.empty()); }

void CPlatformEvent::Set() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_set = true;
  ++m_setCount;
  // An automatic event needs one plain waiter at most; a waiter that wakes
  // to find the signal taken by someone else simply waits again.
  if (m_manualReset) {
    m_changed.notify_all();
  } else {
    m_changed.notify_one();
  }
  for (PlatformEventWaiter* waiter : m_waiters) {
    waiter->Wake();
  }
}

void CPlatformEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_set = false;
}

bool CPlatformEvent::TakeLocked(uint64_t seenSetCount) {
  if (m_set) {
    if (!m_manualReset) {
      m_set = false;
    }
    return true;
  }
  return m_manualReset && m_setCount != seenSetCount;
}

bool CPlatformEvent::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const uint64_t seen = m_setCount;
  const auto ready = [&] { return m_set || (m_manualReset && m_setCount != seen); };
  if (timeoutMs == kPlatformInfinite) {
    m_changed.wait(lock, ready);
  } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return false;
  }
  return TakeLocked(seen);
}

int32_t PlatformWaitAny(std::span<CPlatformEvent* const> events, uint32_t timeoutMs) {
  assert(events.size() <= kPlatformMaxWaitEvents);
  if (events.empty() || events.size() > kPlatformMaxWaitEvents) {
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::array<uint64_t, kPlatformMaxWaitEvents> seen{};
  PlatformEventWaiter waiter;
  // Once unregistered from every event, nothing can reach the waiter.
  const auto unregister = [&waiter](std::span<CPlatformEvent* const> registered) {
    for (CPlatformEvent* event : registered) {
      std::lock_guard<std::mutex> lock(event->m_mutex);
      auto& list = event->m_waiters;
      list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
    }
  };

  // Register before the wait, each event under its own lock, so that a Set
  // after an event's test always reaches this waiter.
  for (size_t i = 0; i < events.size(); ++i) {
    CPlatformEvent* event = events[i];
    bool taken = false;
    {
      std::lock_guard<std::mutex> lock(event->m_mutex);
      seen[i] = event->m_setCount;
      taken = event->TakeLocked(seen[i]);
      if (!taken && timeoutMs != 0) {
        event->m_waiters.push_back(&waiter);
      }
    }
    if (taken) {
      if (timeoutMs != 0) {
        unregister(events.first(i));
      }
      return static_cast<int32_t>(i);
    }
  }
  if (timeoutMs == 0) {
    return -1;
  }

  int32_t result = -1;
  for (;;) {
    bool timedOut = false;
    {
      std::unique_lock<std::mutex> lock(waiter.mutex);
      const auto woken = [&] { return waiter.woken; };
      if (timeoutMs == kPlatformInfinite) {
        waiter.wake.wait(lock, woken);
      } else {
        timedOut = !waiter.wake.wait_until(lock, deadline, woken);
      }
      waiter.woken = false;
    }
    for (size_t i = 0; i < events.size() && result < 0; ++i) {
      std::lock_guard<std::mutex> lock(events[i]->m_mutex);
      if (events[i]->TakeLocked(seen[i])) {
        result = static_cast<int32_t>(i);
      }
    }
    if (result >= 0 || timedOut) {
      break;
    }
  }
  unregister(events);
  return result;
}
