#pragma once
// CServiceShell: runs one server as a service of this system; the data
// server, the central server and the connection point server each hand it
// their description (ServiceDescription.h) and a factory of their server
// object, and their main does nothing else.
//
// A run, in order:
//  1. the command line and the data folder (ServiceCommandLine.h); a fault
//     ends the run with exit status 1 before anything is written;
//  2. with --daemon, the detach (platform/Daemon.h): the starting process
//     ends with 0 once the service runs and accepts stop, or with the
//     status the daemon ends with;
//  3. the control signals blocked, the pid lock "<service>.pid" taken (a
//     second server on the folder ends here with 1, touching nothing), the
//     event log "<service>.events.log" opened, the event-log source written
//     to the folder's registry file;
//  4. the service itself: the server object is made, the control thread
//     started, START_PENDING reported, the worker thread started and
//     RUNNING reported without controls; when start-up has succeeded,
//     RUNNING accepting stop and shutdown; on stop STOP_PENDING; when the
//     worker has ended and the server object is gone, STOPPED;
//  5. the exit status the description gives the run's result.
// With --status-file every status report is also written into that file
// (platform/ServiceStatus.h), for the service registry.
// The worker thread passes the file names, runs Initialize, ReadUserData,
// OpenDatabases and StartListening, reports the started event, waits for
// stop and reports the stopped event, which is then the result. When
// OpenDatabases or StartListening fails, it reports the description's
// event for it, which is the result, and the service goes from RUNNING
// straight to STOPPED with that id as its service-specific exit code.
// Controls: a stop that comes before start-up has succeeded is held (the
// current state is reported again) and carried out as soon as start-up has
// succeeded; any other control, and a stop while stopping, reports the
// current state again.
// Every status report carries a wait hint of kWaitHintMs.
//
// Thread safety: Run belongs to the program's main thread and must be
// called before any other thread of the process starts (the daemon forks,
// and the control signals must be blocked in every thread). One run per
// object.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "dataserver/shell/ServiceDescription.h"
#include "dataserver/shell/ServiceEventReporter.h"
#include "dataserver/shell/ServiceShellServer.h"
#include "foundation/CoreLock.h"
#include "platform/Daemon.h"
#include "platform/Event.h"
#include "platform/EventLog.h"
#include "platform/PidLock.h"
#include "platform/ServiceControl.h"
#include "platform/ServiceStatus.h"
#include "platform/Thread.h"

class CServiceShell {
 public:
  // Makes the server object on the service's main thread; null when it
  // cannot be made (the service then stops at once).
  using ServerFactory = std::function<std::unique_ptr<CServiceShellServer>()>;

  static constexpr uint32_t kWaitHintMs = 5000;
  // What the control handler answers a control it does not carry out.
  static constexpr uint32_t kErrorCallNotImplemented = 120;

  // REQUIRES: description outlives this object.
  CServiceShell(const ServiceShellDescription& description, ServerFactory factory);
  ~CServiceShell();

  CServiceShell(const CServiceShell&) = delete;
  CServiceShell& operator=(const CServiceShell&) = delete;

  // Every status report also goes to sink (null: to no sink of its own).
  // REQUIRES: called before Run; sink outlives the run.
  void SetStatusSink(CPlatformServiceStatusSink* sink);

  // The syslog copy of every event goes to sink instead of the system's
  // syslog (null: the system's again). REQUIRES: as SetStatusSink.
  void SetSyslogSink(CPlatformSyslogSink* sink);

  // Runs the service with the program's arguments (its name not among
  // them) and returns the exit status the process ends with. In the
  // starting process of a daemon it does not return.
  [[nodiscard]] int32_t Run(std::span<const std::string> arguments);

 private:
  // Steps 3 to 5 of a run; the exit status.
  [[nodiscard]] int32_t RunService();
  void ServiceMain();
  // True when the worker thread runs and has signalled its start.
  [[nodiscard]] bool StartServiceThread();
  void ServiceThread();
  uint32_t ServiceHandler(EPlatformServiceControl control);
  bool ReportServiceStatus(EPlatformServiceState state) QV_REQUIRES(m_statusLock);

  const ServiceShellDescription& m_description;
  const ServerFactory m_factory;
  CPlatformServiceStatusSink* m_statusSink = nullptr;
  // With --status-file: every report also goes there.
  std::unique_ptr<CPlatformServiceStatusFile> m_statusFile;
  CPlatformSyslogSink* m_syslogSink = nullptr;
  CPlatformSystemSyslog m_systemSyslog;

  // Absolute, ending in '/'.
  std::string m_dataFolder;
  CPlatformDaemon m_daemon;
  CPlatformPidLock m_pidLock;
  std::unique_ptr<CPlatformEventLog> m_eventLog;
  // Outlives the server object, which borrows it.
  std::unique_ptr<CServiceEventReporter> m_reporter;
  std::unique_ptr<CServiceShellServer> m_server;

  // The worker thread and its three events (started, start-up ended,
  // finished), all automatic-reset.
  std::unique_ptr<CPlatformEvent> m_startedEvent;
  std::unique_ptr<CPlatformEvent> m_readyEvent;
  std::unique_ptr<CPlatformEvent> m_finishedEvent;
  CPlatformThread m_workerThread;
  CPlatformControlSignalThread m_controlThread;
  // The run's result: the event id of the worker's last outcome.
  std::atomic<uint32_t> m_result{0};
  // Set by the worker before it signals the ready event after start-up
  // succeeded.
  std::atomic<bool> m_startupSucceeded{false};

  // Orders the status reports of the service's main thread and the
  // control thread.
  CCoreLock m_statusLock;
  EPlatformServiceState m_state QV_GUARDED_BY(m_statusLock) = EPlatformServiceState::kStopped;
  bool m_stopAccepted QV_GUARDED_BY(m_statusLock) = false;
  bool m_stopHeld QV_GUARDED_BY(m_statusLock) = false;
  bool m_stopping QV_GUARDED_BY(m_statusLock) = false;
};
