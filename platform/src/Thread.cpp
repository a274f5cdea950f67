/*
 * Wraps a POSIX thread in a movable owner. Owner and thread share one state block through a shared
 * pointer, so either may go first. Start fills the block and hands a second reference to the new
 * thread, which runs the body, drops it and clears the running flag. An owner that is destroyed or
 * assigned to joins its thread, or detaches it when it is itself running on that thread.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <utility>

struct PlatformThreadState {
  pthread_t handle{};
  std::function<void()> body;
  std::atomic<bool> running{false};
  // PlatformCurrentThreadId of the thread, stored by the thread itself before
  // the body runs, so that an owner acting on its own thread can tell.
  std::atomic<uint64_t> threadId{0};
};

namespace {

std::atomic<uint64_t> s_lastThreadId{0};

// An exception that leaves the body ends the process here, because of noexcept, instead of
// unwinding into the thread library.
void RunBody(const std::function<void()>& body) noexcept { body(); }

void* ThreadMain(void* argument) {
  // The argument is a heap copy of the owner's shared pointer, handed over
  // to this thread; keeping our own reference lets a detached thread finish
  // after its owner is gone.
  std::shared_ptr<PlatformThreadState> state;
  {
    std::unique_ptr<std::shared_ptr<PlatformThreadState>> handed(
        static_cast<std::shared_ptr<PlatformThreadState>*>(argument));
    state = std::move(*handed);
  }
  state->threadId.store(PlatformCurrentThreadId(), std::memory_order_relaxed);
  RunBody(state->body);
  // The captures are destroyed on this thread before the running flag falls. With the release
  // store, whoever sees IsRunning return false also sees the body's effects.
  state->body = nullptr;
  state->running.store(false, std::memory_order_release);
  return nullptr;
}

// Relaxed order is enough: a thread always sees its own store, and any other thread reads 0 or a
// foreign id, neither of which equals its own.
bool IsOwnThread(const PlatformThreadState& state) {
  return state.threadId.load(std::memory_order_relaxed) == PlatformCurrentThreadId();
}

size_t RoundStackSize(size_t bytes) {
  const long page = sysconf(_SC_PAGESIZE);
  const size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
  const long minimum = sysconf(_SC_THREAD_STACK_MIN);
  size_t size = bytes;
  if (minimum > 0 && size < static_cast<size_t>(minimum)) {
    size = static_cast<size_t>(minimum);
  }
  // Rounding up would overflow here, so the largest multiple of the page size is returned instead.
  // Otherwise 100000 bytes with 4096-byte pages become 102400.
  if (size > SIZE_MAX - pageSize) {
    return SIZE_MAX / pageSize * pageSize;
  }
  return (size + pageSize - 1) / pageSize * pageSize;
}

}  // namespace

CPlatformThread::CPlatformThread() = default;

CPlatformThread::~CPlatformThread() { JoinOrDetach(); }

CPlatformThread::CPlatformThread(CPlatformThread&& other) noexcept
    : m_stackSize(other.m_stackSize), m_state(std::move(other.m_state)), m_joinable(std::exchange(other.m_joinable, false)) {}

CPlatformThread& CPlatformThread::operator=(CPlatformThread&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined before its state is replaced, so this assignment can block
    // until that body ends.
    JoinOrDetach();
    m_stackSize = other.m_stackSize;
    m_state = std::move(other.m_state);
    m_joinable = std::exchange(other.m_joinable, false);
  }
  return *this;
}

void CPlatformThread::SetStackSize(size_t bytes) { m_stackSize = RoundStackSize(bytes); }

bool CPlatformThread::Start(std::function<void()> body) {
  // A thread whose body has ended stays joinable, so the object can be started again only after
  // Join.
  if (m_joinable || !body) {
    return false;
  }
  auto state = std::make_shared<PlatformThreadState>();
  state->body = std::move(body);
  // Set before the thread exists, so IsRunning is already true when Start returns, unless the body
  // has finished by then.
  state->running.store(true, std::memory_order_relaxed);

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  bool started = false;
  if (pthread_attr_setstacksize(&attributes, RoundStackSize(m_stackSize)) == 0) {
    auto handed = std::make_unique<std::shared_ptr<PlatformThreadState>>(state);
    // On failure the unique pointer still owns the copy and frees it; on success ThreadMain does.
    if (pthread_create(&state->handle, &attributes, ThreadMain, handed.get()) == 0) {
      handed.release();  // now owned by ThreadMain
      started = true;
    }
  }
  pthread_attr_destroy(&attributes);
  if (!started) {
    return false;
  }
  m_state = std::move(state);
  m_joinable = true;
  return true;
}

bool CPlatformThread::Join() {
  // A thread that joined itself would wait for its own end.
  if (!m_joinable || IsOwnThread(*m_state)) {
    return false;
  }
  pthread_join(m_state->handle, nullptr);
  m_joinable = false;
  return true;
}

bool CPlatformThread::IsRunning() const { return m_state && m_state->running.load(std::memory_order_acquire); }

bool CPlatformThread::IsJoinable() const { return m_joinable; }

void CPlatformThread::JoinOrDetach() {
  if (!m_joinable) {
    return;
  }
  if (IsOwnThread(*m_state)) {
    // Uses pthread_self because pthread_create may not have stored the handle yet when the new
    // thread already runs.
    pthread_detach(pthread_self());
  } else {
    pthread_join(m_state->handle, nullptr);
  }
  m_joinable = false;
}

uint64_t PlatformCurrentThreadId() {
  // A counter rather than the kernel's id: it is never 0, never reused, and
  // stays valid in a forked child.
  thread_local const uint64_t s_id = s_lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
  return s_id;
}

void PlatformSleepMs(uint32_t ms) {
  // 1500 ms become 1 s and 500000000 ns. An interrupted nanosleep writes back what is left, so the
  // loop sleeps on for the rest and does not start over.
  timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
