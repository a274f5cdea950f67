#include "platform/ServiceStatus.h"

const char* PlatformServiceStateName(EPlatformServiceState state) {
  switch (state) {
    case EPlatformServiceState::kStopped:
      return "STOPPED";
    case EPlatformServiceState::kStartPending:
      return "START_PENDING";
    case EPlatformServiceState::kStopPending:
      return "STOP_PENDING";
    case EPlatformServiceState::kRunning:
      return "RUNNING";
  }
  return "UNKNOWN";
}

int32_t PlatformMapExitStatus(uint32_t result, std::span<const PlatformExitStatusEntry> table) {
  for (const PlatformExitStatusEntry& entry : table) {
    if (entry.result == result) {
      return entry.exitStatus;
    }
  }
  return kPlatformExitFailure;
}
