#pragma once
// CCoreLock: the system's one lock, a re-entrant mutual-exclusion lock. It is
// a member of every object that several threads share (options stores, block
// caches, the transport's registries, timers, the servers' managers) and
// guards their lists and maps, which have no locks of their own. The owning
// thread may take it again and must release it as often; waiting has no
// time-out, so a thread that never releases the lock blocks every other user.
// Take it through CCoreLockGuard; call Lock and Unlock directly only where a
// lock must outlive one scope.
//
// Clang's -Wthread-safety sees it as a plain capability: it checks guarded
// members and REQUIRES, but reports a second guard of the same lock within
// one function, so re-entry belongs in called functions.
//
// Unlock is forgiving: an Unlock of a free lock, or by a thread that does not
// own it, is ignored instead of corrupting the lock.
//
// Thread safety: safe from any number of threads. Not copyable or movable;
// it lives exactly as long as its owner object.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/ThreadAnnotations.h"

class QV_CAPABILITY("mutex") CCoreLock {
 public:
  CCoreLock();
  // REQUIRES: no thread holds or waits for the lock.
  ~CCoreLock();

  CCoreLock(const CCoreLock&) = delete;
  CCoreLock& operator=(const CCoreLock&) = delete;

  // Takes the lock, waiting without time-out while another thread holds it;
  // the owner taking it again only counts up.
  void Lock() QV_ACQUIRE();

  // Takes the lock when it is free or the calling thread already owns it
  // (counting up as Lock does) and returns true; returns false at once,
  // holding nothing, while another thread owns it.
  [[nodiscard]] bool TryLock() QV_TRY_ACQUIRE(true);

  // Releases one level; at the last one the lock is free and one waiting
  // thread takes it. Ignored when the lock is free or the calling thread is
  // not the owner.
  void Unlock() QV_RELEASE();

 private:
  // Held from the first Lock to the last Unlock of the owner.
  std::mutex m_mutex;
  // Set by the owner after it takes m_mutex and cleared before it releases
  // it, so a thread sees its own id here only while it owns the lock.
  std::atomic<std::thread::id> m_owner;
  // The owner's levels; touched only by the owner.
  int32_t m_count = 0;
};

// Tag of the guard that takes over a level already taken by TryLock.
struct CCoreLockAdopt {};

// Holds a CCoreLock for the lifetime of the guard.
class QV_SCOPED_CAPABILITY CCoreLockGuard {
 public:
  explicit CCoreLockGuard(CCoreLock& lock) QV_ACQUIRE(lock) : m_lock(lock) { m_lock.Lock(); }
  // Releases at its end the level that a successful TryLock took:
  //   if (!lock.TryLock()) return;
  //   CCoreLockGuard guard(lock, CCoreLockAdopt{});
  // REQUIRES: the calling thread holds the lock.
  CCoreLockGuard(CCoreLock& lock, CCoreLockAdopt) QV_REQUIRES(lock) : m_lock(lock) {}
  ~CCoreLockGuard() QV_RELEASE() { m_lock.Unlock(); }

  CCoreLockGuard(const CCoreLockGuard&) = delete;
  CCoreLockGuard& operator=(const CCoreLockGuard&) = delete;

 private:
  CCoreLock& m_lock;
};
