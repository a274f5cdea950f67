/*
 * Makes chosen file operations fail, stop short or end the process. The public calls arm counters
 * in one shared FaultState; the On...Armed functions, reached from the file layer, count each
 * write, flush or rename against them under its mutex. s_armed is kept in step with that state,
 * which lets the file layer skip the mutex while nothing is armed or counted.
 */
#include "platform/FileFaults.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include "FileFaultPoints.h"

// Only hints for the quick test in PlatformFileFaultPoints; relaxed order suffices because the
// counters themselves are read under the mutex.
std::atomic<bool> PlatformFileFaults::s_armed{false};
std::atomic<bool> PlatformFileFaults::s_counting{false};

namespace {

struct FaultCounter {
  uint32_t countdown = 0;  // operations until the fault; 0: none pending
  bool persistent = false;
  bool firing = false;  // a persistent fault has hit and keeps hitting

  bool Armed() const { return countdown != 0 || firing; }

  // Arm(3, false) lets two operations pass, fails the third and is then spent; with
  // persistentFault set, every later one fails too. A count of 0 disarms.
  void Arm(uint32_t n, bool persistentFault) {
    countdown = n;
    persistent = persistentFault;
    firing = false;
  }

  // Counts one operation; true when it must fail.
  bool Hit() {
    if (firing) {
      return true;
    }
    // The zero test comes first, since decrementing an idle counter would wrap around.
    if (countdown == 0 || --countdown != 0) {
      return false;
    }
    firing = persistent;
    return true;
  }
};

struct FaultState {
  std::mutex mutex;
  // Guarded by mutex.
  FaultCounter write;
  FaultCounter flush;
  FaultCounter rename;
  bool budgetArmed = false;
  uint64_t budgetBytes = 0;
  uint32_t killCountdown = 0;  // operations until the process ends; 0: none
  std::vector<std::string> countedFlushes;
};

FaultState& State() {
  static FaultState s_state;
  return s_state;
}

// REQUIRES: state.mutex held.
bool AnyArmed(const FaultState& state) {
  return state.write.Armed() || state.flush.Armed() || state.rename.Armed() || state.budgetArmed ||
         state.killCountdown != 0;
}

// Counts one write, flush or rename towards an armed crash point.
// REQUIRES: state.mutex held.
void CountTowardsKill(FaultState& state) {
  // Runs before the operation's own system call, so the operation that brings the count to zero is
  // not carried out.
  if (state.killCountdown != 0 && --state.killCountdown == 0) {
    kill(getpid(), SIGKILL);
    // Reached only if the signal has not ended the process yet; 128 + 9 gives the usual 137.
    _exit(128 + SIGKILL);
  }
}

std::string PathOfDescriptor(int fd) {
  std::array<char, 4096> path{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  // readlink does not terminate the text and cuts it silently, so a full buffer may hold a
  // truncated path and is reported as "?".
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
    return "?";
  }
  return std::string(path.data(), static_cast<size_t>(length));
}

}  // namespace

void PlatformFileFaults::FailWrite(uint32_t n, bool persistent) {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.write.Arm(n, persistent);
  s_armed.store(AnyArmed(state), std::memory_order_relaxed);
}

void PlatformFileFaults::FailFlush(uint32_t n, bool persistent) {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.flush.Arm(n, persistent);
  s_armed.store(AnyArmed(state), std::memory_order_relaxed);
}

void PlatformFileFaults::FailRename(uint32_t n, bool persistent) {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.rename.Arm(n, persistent);
  s_armed.store(AnyArmed(state), std::memory_order_relaxed);
}

void PlatformFileFaults::StopAfterBytes(uint64_t n) {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.budgetArmed = true;
  state.budgetBytes = n;
  s_armed.store(true, std::memory_order_relaxed);
}

void PlatformFileFaults::KillAtOperation(uint32_t n) {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.killCountdown = n;
  s_armed.store(AnyArmed(state), std::memory_order_relaxed);
}

void PlatformFileFaults::Clear() {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.write = FaultCounter{};
  state.flush = FaultCounter{};
  state.rename = FaultCounter{};
  state.budgetArmed = false;
  state.budgetBytes = 0;
  state.killCountdown = 0;
  s_armed.store(false, std::memory_order_relaxed);
}

void PlatformFileFaults::CountFlushes(bool on) {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Switching on starts a new list; switching off keeps it for GetCountedFlushes.
  if (on) {
    state.countedFlushes.clear();
  }
  s_counting.store(on, std::memory_order_relaxed);
}

std::vector<std::string> PlatformFileFaults::GetCountedFlushes() {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.countedFlushes;
}

bool PlatformFileFaultPoints::OnWriteArmed(size_t count, size_t* allowed) {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  CountTowardsKill(state);
  // A counted fault outranks the byte budget and uses none of it. With a budget of 10, a write of
  // 6 leaves 4; a following write of 8 gets 4 bytes and fails, and later non-empty writes get 0.
  bool fail = state.write.Hit();
  if (fail) {
    *allowed = 0;
  } else if (state.budgetArmed && count > state.budgetBytes) {
    *allowed = static_cast<size_t>(state.budgetBytes);
    fail = true;
  }
  if (state.budgetArmed) {
    state.budgetBytes -= *allowed;
  }
  PlatformFileFaults::s_armed.store(AnyArmed(state), std::memory_order_relaxed);
  return fail;
}

bool PlatformFileFaultPoints::OnFlushArmed(int fd) {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Logged before the fault check, so flushes that are made to fail are listed too.
  if (PlatformFileFaults::s_counting.load(std::memory_order_relaxed)) {
    state.countedFlushes.push_back(PathOfDescriptor(fd));
  }
  CountTowardsKill(state);
  const bool fail = state.flush.Hit();
  PlatformFileFaults::s_armed.store(AnyArmed(state), std::memory_order_relaxed);
  return fail;
}

bool PlatformFileFaultPoints::OnRenameArmed() {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  CountTowardsKill(state);
  const bool fail = state.rename.Hit();
  PlatformFileFaults::s_armed.store(AnyArmed(state), std::memory_order_relaxed);
  return fail;
}
