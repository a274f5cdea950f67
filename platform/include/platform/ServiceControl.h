#pragma once
// The operator's controls of a server on this system: SIGTERM and SIGINT
// ask it to stop, SIGHUP asks it to report its state again (the system's
// interrogate control). The signals are blocked in every thread, so that
// none of them ever ends the process by its default action, and one thread
// of CPlatformControlSignalThread takes them in the order they come and
// hands each to the service's control handler.
// Not for other signals: the process keeps its default handling of them.
//
// Thread safety: PlatformBlockControlSignals belongs to the start of main.
// One owner thread calls Start and Stop; the handler runs on the signal
// thread only, one call at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ServiceStatus.h"
#include "platform/Thread.h"

// The controls, numbered as the system's service control numbers them.
enum class EPlatformServiceControl : uint32_t {
  kStop = 1,
  kInterrogate = 4,
  kShutdown = 5,
};

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread; threads started
// from it afterwards inherit the mask. A signal sent from now on waits until
// the signal thread takes it. True when the mask was set.
// REQUIRES: called in main before any other thread of the process starts.
[[nodiscard]] bool PlatformBlockControlSignals();

class CPlatformControlSignalThread {
 public:
  using Handler = std::function<void(EPlatformServiceControl control)>;

  CPlatformControlSignalThread() = default;
  // Stops the thread.
  ~CPlatformControlSignalThread();

  CPlatformControlSignalThread(const CPlatformControlSignalThread&) = delete;
  CPlatformControlSignalThread& operator=(const CPlatformControlSignalThread&) = delete;

  // Starts the thread that takes the control signals and calls handler for
  // each: kStop for SIGTERM and SIGINT, kInterrogate for SIGHUP. Signals
  // that came in since they were blocked are taken first. False, and no
  // thread, when the signals are not blocked in the calling thread, when
  // the thread already runs, or when the system refuses a descriptor or
  // the thread. REQUIRES: handler is not empty.
  [[nodiscard]] bool Start(Handler handler);

  // Ends the thread, after a handler call under way has returned. Signals
  // that come later wait, blocked, and are never taken. Nothing happens
  // when the thread does not run. REQUIRES: not called from the handler.
  void Stop();

 private:
  int m_signalFd = -1;
  // Written by Stop to wake the thread.
  int m_wakeFd = -1;
  CPlatformThread m_thread;
};

// --- Control of services from outside ------------------------------------
// CServiceControl: what places a server into service on a computer and
// controls it from outside (create, start, query, stop, end, remove).
// CServiceRegistry (platform/ServiceRegistry.h) is the form for this
// computer.
//
// Thread safety: see the implementation.

enum class EServiceResult {
  kOk,
  kNotInstalled,
  kExists,
  kMarkedForDelete,
  kAccessDenied,
  kAlreadyRunning,
  kNotRunning,
  kStartFailed,
  kTimedOut,
  kUnreachable,
  kInvalid,
};

enum class EServiceStartType {
  kAuto,
  kDemand,
};

struct CServiceStatus {
  bool installed = false;
  bool markedForDelete = false;
  EPlatformServiceState state = EPlatformServiceState::kStopped;
  bool acceptsStop = false;
  // 0 when not running.
  int32_t pid = 0;
  // The last reported codes; after a start that failed, exitCode holds the
  // starter's exit status.
  uint32_t exitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  // After a start that failed: why, in the server's own words (its last
  // error event, else the last line it wrote before it detached); empty
  // when it said nothing.
  std::string reason;
};

struct CServiceEntry {
  std::string name;
  std::string displayName;
  std::string description;
  // Absolute.
  std::string program;
  // Absolute.
  std::string dataFolder;
  EServiceStartType startType = EServiceStartType::kDemand;
  // A login name; empty: the creating user's.
  std::string account;
  // "NAME=value"; only names beginning with "QV_" are taken.
  std::vector<std::string> environment;
};

// 1 to 64 letters, digits, '_', '.' and '-', beginning with neither '.'
// nor '-'.
[[nodiscard]] bool IsValidServiceName(std::string_view name);

class CServiceControl {
 public:
  virtual ~CServiceControl() = default;

  // REQUIRES (every operation): out pointers are not null.
  [[nodiscard]] virtual EServiceResult Query(const std::string& name, CServiceStatus* out) = 0;
  [[nodiscard]] virtual EServiceResult Create(const CServiceEntry& entry) = 0;
  [[nodiscard]] virtual EServiceResult Delete(const std::string& name) = 0;
  // On kStartFailed, *status (when not null) holds the exit status. On
  // kTimedOut nothing of the start is left running.
  [[nodiscard]] virtual EServiceResult Start(const std::string& name, uint32_t timeoutMs,
                                             CServiceStatus* status = nullptr) = 0;
  // Sends the stop control.
  [[nodiscard]] virtual EServiceResult Stop(const std::string& name) = 0;
  [[nodiscard]] virtual EServiceResult WaitForStop(const std::string& name, uint32_t timeoutMs) = 0;
  [[nodiscard]] virtual EServiceResult Terminate(const std::string& name) = 0;
  // The names of the installed services, in the order they were created.
  [[nodiscard]] virtual EServiceResult List(std::vector<std::string>* names) = 0;
  [[nodiscard]] virtual bool CheckFullAccess() = 0;
};
