#pragma once
// What a server running as a service tells about itself: the status record
// of the system's service control (state, controls it accepts, why it
// ended), the sink the records go to, and how the outcome of a run becomes
// the process's exit status. The service shell reports every change of
// state; the starting process of a daemon waits for the report that the
// server runs and accepts stop; tests put a sink of their own in place to
// see every report.
//
// Thread safety: the free functions may run on any thread. A sink is called
// by its owner's threads one call at a time; see the owner.

#include <cstdint>
#include <span>

// The states a service passes through; the numbers are those of the
// system's service control.
enum class EPlatformServiceState : uint32_t {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
};

// Bits of PlatformServiceStatus::controlsAccepted.
inline constexpr uint32_t kPlatformServiceAcceptStop = 0x1;
inline constexpr uint32_t kPlatformServiceAcceptShutdown = 0x4;

// PlatformServiceStatus::exitCode when serviceSpecificExitCode holds the
// reason the service ended.
inline constexpr uint32_t kPlatformServiceSpecificError = 1066;

struct PlatformServiceStatus {
  EPlatformServiceState state = EPlatformServiceState::kStopped;
  uint32_t controlsAccepted = 0;
  // 0, or kPlatformServiceSpecificError.
  uint32_t exitCode = 0;
  // The service's own reason (an event id) when exitCode says so; else 0.
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHintMs = 0;
};

// "STOPPED", "START_PENDING", "STOP_PENDING", "RUNNING"; "UNKNOWN" for any
// other value.
[[nodiscard]] const char* PlatformServiceStateName(EPlatformServiceState state);

class CPlatformServiceStatusSink {
 public:
  virtual ~CPlatformServiceStatusSink() = default;
  // Takes one report; false when it could not be passed on.
  virtual bool ReportStatus(const PlatformServiceStatus& status) = 0;
};

// --- Exit status ---------------------------------------------------------

// Exit status of a run whose outcome no entry names, and of a run that
// never got as far as its outcome (bad arguments, a second instance).
inline constexpr int32_t kPlatformExitFailure = 1;

// One outcome of a service's run (its result value) and the exit status
// the process ends with for it.
struct PlatformExitStatusEntry {
  uint32_t result;
  int32_t exitStatus;
};

// The exit status that table gives result; kPlatformExitFailure when no
// entry names it.
[[nodiscard]] int32_t PlatformMapExitStatus(uint32_t result, std::span<const PlatformExitStatusEntry> table);
