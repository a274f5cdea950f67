#include "platform/FileFaults.h"

#include <mutex>

#include "FileFaultPoints.h"

std::atomic<bool> PlatformFileFaults::s_armed{false};

namespace {

struct FaultCounter {
  uint32_t countdown = 0;  // operations until the fault; 0: none pending
  bool persistent = false;
  bool firing = false;  // a persistent fault has hit and keeps hitting

  bool Armed() const { return countdown != 0 || firing; }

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
};

FaultState& State() {
  static FaultState s_state;
  return s_state;
}

// REQUIRES: state.mutex held.
bool AnyArmed(const FaultState& state) {
  return state.write.Armed() || state.flush.Armed() || state.rename.Armed() || state.budgetArmed;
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

void PlatformFileFaults::Clear() {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.write = FaultCounter{};
  state.flush = FaultCounter{};
  state.rename = FaultCounter{};
  state.budgetArmed = false;
  state.budgetBytes = 0;
  s_armed.store(false, std::memory_order_relaxed);
}

bool PlatformFileFaultPoints::OnWriteArmed(size_t count, size_t* allowed) {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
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

bool PlatformFileFaultPoints::OnFlushArmed() {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  const bool fail = state.flush.Hit();
  PlatformFileFaults::s_armed.store(AnyArmed(state), std::memory_order_relaxed);
  return fail;
}

bool PlatformFileFaultPoints::OnRenameArmed() {
  FaultState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  const bool fail = state.rename.Hit();
  PlatformFileFaults::s_armed.store(AnyArmed(state), std::memory_order_relaxed);
  return fail;
}
