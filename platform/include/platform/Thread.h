#pragma once
// An operating-system thread whose start is separate from its construction:
// the owner (the transport's executors, servers' workers) builds itself
// completely and only then calls Start, so the thread never runs code of a
// half-built object. Also the current thread's id and a plain sleep.
// Not for short jobs: each thread has its own stack, small by default
// because every connection owns several threads.
//
// Thread safety: the owner calls the members one at a time. IsRunning may also
// be read from other threads while the owner is not inside Start, Join or an
// assignment.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Stack size of a thread whose owner sets none.
inline constexpr size_t kPlatformDefaultStackSize = 256 * 1024;

struct PlatformThreadState;

class CPlatformThread {
 public:
  CPlatformThread();
  // Joins the thread when it was started and not joined yet, so the owner
  // must first make its body return (stop flag, stop event). Called on the
  // thread itself, it detaches instead of waiting for itself.
  ~CPlatformThread();

  CPlatformThread(const CPlatformThread&) = delete;
  CPlatformThread& operator=(const CPlatformThread&) = delete;
  // The moved-from object holds no thread. Assigning onto a thread that is
  // still joinable joins it first.
  CPlatformThread(CPlatformThread&& other) noexcept;
  CPlatformThread& operator=(CPlatformThread&& other) noexcept;

  // Stack size for the next Start, rounded up to whole pages and to the
  // system's minimum. REQUIRES: not joinable.
  void SetStackSize(size_t bytes);

  // Runs body on a new thread. False when a thread was started and not yet
  // joined, when body is empty, or when the system refuses the thread; the
  // body then never runs. A joined object may be started again.
  [[nodiscard]] bool Start(std::function<void()> body);

  // Waits for the body to return and releases the thread. False when there
  // is nothing to join or when called on the thread itself.
  bool Join();

  // True from Start until the body has returned.
  [[nodiscard]] bool IsRunning() const;

  // True from Start until Join (or the destructor) has released the thread.
  [[nodiscard]] bool IsJoinable() const;

 private:
  void JoinOrDetach();

  size_t m_stackSize = kPlatformDefaultStackSize;
  // Shared with the running thread, which may outlive a detaching owner.
  std::shared_ptr<PlatformThreadState> m_state;
  bool m_joinable = false;
};

// Id of the calling thread: never 0, the same for the whole life of the
// thread, never given to another thread of the process (ids are not reused).
[[nodiscard]] uint64_t PlatformCurrentThreadId();

// Sleeps at least ms milliseconds (never as synchronisation in tests).
void PlatformSleepMs(uint32_t ms);
