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
#include <string>
#include <string_view>
#include <utility>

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

// --- The status file -----------------------------------------------------
// A service started by the service registry writes each report into a file
// of its state folder, which whoever controls the service reads: the report
// with the process that wrote it, named by its id and start time so that a
// reader never takes a later process with the same id for the service.

struct PlatformServiceStatusRecord {
  PlatformServiceStatus status;
  int32_t pid = 0;
  // Field 22 of /proc/<pid>/stat: clock ticks after boot.
  uint64_t startTime = 0;
  // Seconds since 1970, UTC.
  uint64_t utcSeconds = 0;
};

// The start time of the running process pid (field 22 of its
// /proc/<pid>/stat); 0 when there is no such process or it has ended and
// waits to be reaped.
[[nodiscard]] uint64_t PlatformGetProcessStartTime(int32_t pid);

// "key = value" lines of record.
[[nodiscard]] std::string PlatformFormatServiceStatusRecord(const PlatformServiceStatusRecord& record);

// Reads a text written by PlatformFormatServiceStatusRecord. False for any
// other text (a missing, unknown or repeated key, a value out of range, a
// pid that is not 1 to 2^31-1); *out is then the default record.
// REQUIRES: out is not null.
[[nodiscard]] bool PlatformParseServiceStatusRecord(std::string_view text, PlatformServiceStatusRecord* out);

// Writes each report, with this process's id and start time, into one
// file, replacing it atomically (a rename; not flushed to disk); the file
// is its owner's alone (0600).
class CPlatformServiceStatusFile final : public CPlatformServiceStatusSink {
 public:
  // REQUIRES: path is absolute.
  explicit CPlatformServiceStatusFile(std::string path) : m_path(std::move(path)) {}
  bool ReportStatus(const PlatformServiceStatus& status) override;

 private:
  const std::string m_path;
};
