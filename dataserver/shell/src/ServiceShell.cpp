/*
 * Runs a server as a service process, from command line to exit status. Run prepares the folder
 * and detaches if asked, RunService takes the pid lock and opens the event log, and ServiceMain
 * works with two more threads: one delivers controls to ServiceHandler, the other starts the
 * server and waits for its stop. The worker signals its progress through the started, ready and
 * finished events, in that order. m_statusLock guards the stop flags and the status reports, and
 * m_result carries the outcome to the exit status.
 */
#include "dataserver/shell/ServiceShell.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "dataserver/shell/ServiceCommandLine.h"
#include "dataserver/shell/ServiceEventLogSource.h"
#include "foundation/CoreString.h"
#include "foundation/ProcessHelpers.h"
#include "platform/Registry.h"
#include "platform/ServiceManagerNotify.h"

namespace {

// The worker runs the server's start-up, which may go deep; the system's
// own threads get this much.
constexpr size_t kWorkerStackSize = 1024 * 1024;

}  // namespace

CServiceShell::CServiceShell(const ServiceShellDescription& description, ServerFactory factory)
    : m_description(description), m_factory(std::move(factory)) {}

// The control thread ends first, so no handler can run while the worker is joined and the members
// are destroyed.
CServiceShell::~CServiceShell() {
  m_controlThread.Stop();
  m_workerThread.Join();
}

// Set it before Run: reports read the pointer on other threads too, and this store takes no lock.
void CServiceShell::SetStatusSink(CPlatformServiceStatusSink* sink) { m_statusSink = sink; }

// Set it before Run, as RunService picks the sink once, when it builds the event log.
void CServiceShell::SetSyslogSink(CPlatformSyslogSink* sink) { m_syslogSink = sink; }

int32_t CServiceShell::Run(std::span<const std::string> arguments) {
  const char* service = m_description.serviceName;
  ServiceCommandLine commandLine;
  std::string error;
  if (!ParseServiceCommandLine(arguments, &commandLine, &error)) {
    std::fprintf(stderr, "%s: %s\nusage: %s %s\n", service, error.c_str(), m_description.executableName,
                 GetServiceCommandLineUsage());
    return kPlatformExitFailure;
  }
  const std::string folder = ChooseServiceDataFolder(commandLine.dataFolder);
  // This has to precede Detach: the daemon works from "/", where a relative folder would mean
  // another place.
  if (PrepareServiceDataFolder(folder, &m_dataFolder) != PlatformFileResult::kOk) {
    std::fprintf(stderr, "%s: %s cannot be the data folder: it must be a folder that only this user may use\n",
                 service, folder.c_str());
    return kPlatformExitFailure;
  }
  if (!commandLine.statusFile.empty()) {
    m_statusFile = std::make_unique<CPlatformServiceStatusFile>(commandLine.statusFile);
  }
  // The event source key and the server's file names are loaded by string id later on, so the
  // table goes in before both.
  PlatformRegisterStringTable(nullptr, m_description.strings);
  // Detaching comes before the pid lock is taken and before the threads start, so that both belong
  // to the process that goes on running.
  if (commandLine.daemon && !CPlatformDaemon::Detach(&m_daemon)) {
    std::fprintf(stderr, "%s: cannot run as a daemon\n", service);
    return kPlatformExitFailure;
  }
  const int32_t status = RunService();
  m_daemon.ReportExit(status);
  return status;
}

int32_t CServiceShell::RunService() {
  const char* service = m_description.serviceName;
  // Stands until the worker stores an outcome, so a run whose server never starts ends with the
  // unspecified error.
  m_result = m_description.unspecifiedErrorEventId;
  // New threads inherit the signal mask, so the signals are blocked before the control and worker
  // threads exist.
  if (!PlatformBlockControlSignals()) {
    std::fprintf(stderr, "%s: cannot take the control signals\n", service);
    return kPlatformExitFailure;
  }
  const std::string pidPath = m_dataFolder + service + ".pid";
  // Keeps a second server off the same folder; the event log and the registry in it are opened
  // only once the lock is held.
  switch (CPlatformPidLock::Acquire(pidPath, &m_pidLock)) {
    case EPlatformPidLockResult::kLocked:
      break;
    case EPlatformPidLockResult::kHeld:
      std::fprintf(stderr, "%s: another server runs on %s\n", service, m_dataFolder.c_str());
      return kPlatformExitFailure;
    case EPlatformPidLockResult::kFailed:
      std::fprintf(stderr, "%s: cannot write %s\n", service, pidPath.c_str());
      return kPlatformExitFailure;
  }
  CPlatformSyslogSink& syslog = m_syslogSink != nullptr ? *m_syslogSink : m_systemSyslog;
  m_eventLog = std::make_unique<CPlatformEventLog>(m_dataFolder + service + ".events.log", service, syslog);
  m_reporter = std::make_unique<CServiceEventReporter>(m_description.messages, *m_eventLog);
  CPlatformRegistryFile registry(m_dataFolder + "registry");
  // Without the registration the events are still written; nothing to stop for.
  RegisterEventLogSource(m_description, registry);

  ServiceMain();

  // The server object is gone by now, so the next process cannot take the folder while this one
  // still serves from it.
  m_pidLock.Release();
  return PlatformMapExitStatus(m_result, m_description.exitStatuses);
}

// Each way out reports STOPPED: no server object, no control thread, no worker, or a finished run.
void CServiceShell::ServiceMain() {
  m_server = m_factory ? m_factory() : nullptr;
  if (m_server == nullptr) {
    const CCoreLockGuard guard(m_statusLock);
    ReportServiceStatus(EPlatformServiceState::kStopped);
    return;
  }
  // An auto-reset event keeps its signal until a wait takes it, so the worker may signal before
  // this thread begins to wait.
  m_startedEvent = CreateAutoResetEvent();
  m_readyEvent = CreateAutoResetEvent();
  m_finishedEvent = CreateAutoResetEvent();
  // Set before the worker starts, so that events raised during start-up reach the log.
  m_server->SetEventReporter(m_reporter.get());
  if (!m_controlThread.Start([this](EPlatformServiceControl control) { ServiceHandler(control); })) {
    m_server->SetEventReporter(nullptr);
    m_server.reset();
    const CCoreLockGuard guard(m_statusLock);
    ReportServiceStatus(EPlatformServiceState::kStopped);
    return;
  }
  {
    const CCoreLockGuard guard(m_statusLock);
    ReportServiceStatus(EPlatformServiceState::kStartPending);
  }
  if (StartServiceThread()) {
    {
      // m_stopAccepted is still false, so this RUNNING offers no stop and does not announce
      // readiness.
      const CCoreLockGuard guard(m_statusLock);
      ReportServiceStatus(EPlatformServiceState::kRunning);
    }
    (void)WaitForEventSignal(m_readyEvent.get(), kPlatformInfinite);
    // After a failed start-up nothing is offered: the service goes
    // straight to STOPPED.
    if (m_startupSucceeded) {
      // One lock covers the flag and the check of m_stopHeld. A stop signal therefore either came
      // earlier and left m_stopHeld for this block, or comes later and finds m_stopAccepted set;
      // it cannot fall between the two.
      const CCoreLockGuard guard(m_statusLock);
      m_stopAccepted = true;
      ReportServiceStatus(EPlatformServiceState::kRunning);
      if (m_stopHeld) {
        m_stopping = true;
        ReportServiceStatus(EPlatformServiceState::kStopPending);
        m_server->RequestStop();
      }
    }
    (void)WaitForEventSignal(m_finishedEvent.get(), kPlatformInfinite);
    // The finished event is set inside ServiceThread, so only the join shows that the worker has
    // let go of the server.
    m_workerThread.Join();
  }
  // No control may reach the server object once it is gone.
  m_controlThread.Stop();
  m_server->SetEventReporter(nullptr);
  m_server.reset();
  const CCoreLockGuard guard(m_statusLock);
  ReportServiceStatus(EPlatformServiceState::kStopped);
}

bool CServiceShell::StartServiceThread() {
  m_workerThread.SetStackSize(kWorkerStackSize);
  if (!m_workerThread.Start([this] { ServiceThread(); })) {
    return false;
  }
  // Waits until the worker really runs, not merely until its thread has been created.
  return WaitForEventSignal(m_startedEvent.get(), kPlatformInfinite);
}

// Runs on the worker thread. The outcome is kept as an event id: the open failure, the listen
// failure, or the stopped event after a full run.
void CServiceShell::ServiceThread() {
  uint32_t result = m_description.unspecifiedErrorEventId;
  m_startedEvent->Set();
  CServiceShellServer& server = *m_server;
  std::vector<CCoreString> fileNames;
  fileNames.reserve(m_description.fileNameStringIds.size());
  for (const int32_t id : m_description.fileNameStringIds) {
    CCoreString name;
    name.LoadString(id);
    fileNames.push_back(std::move(name));
  }
  server.SetFileNames(CCoreString(m_dataFolder.c_str()), fileNames);
  server.Initialize();
  // A missing or unreadable user file is the server's to report.
  server.ReadUserData();
  if (!server.OpenDatabases()) {
    result = server.GetStartupFailureEventId();
    // A server that gives no id of its own, shown by 0, gets the description's general one.
    if (result == 0) result = m_description.openFailedEventId;
    m_reporter->ReportEventLogMessage(result, server.GetStartupFailureDetail());
  } else if (!server.StartListening()) {
    result = m_description.listenFailedEventId;
    m_reporter->ReportEventLogMessage(result);
  } else {
    m_reporter->ReportEventLogMessage(m_description.startedEventId);
    // The reset must come before m_readyEvent: ServiceMain may call RequestStop as soon as it
    // wakes, and a later reset would wipe out that stop and leave WaitForStop waiting for ever.
    server.ResetStopEvent();
    m_startupSucceeded = true;
    m_readyEvent->Set();
    server.WaitForStop();
    m_reporter->ReportEventLogMessage(m_description.stoppedEventId);
    result = m_description.stoppedEventId;
  }
  // After a failed start-up this is the first signal, and without it ServiceMain would wait for
  // ever. After a successful one nobody waits for the event again.
  m_readyEvent->Set();
  // Stored before the event, so the last STOPPED report and the exit status see it.
  m_result = result;
  m_finishedEvent->Set();
}

// Called on the control thread. The first accepted stop is passed to the server, and repeated ones
// only report the state again.
uint32_t CServiceShell::ServiceHandler(EPlatformServiceControl control) {
  const CCoreLockGuard guard(m_statusLock);
  if (control == EPlatformServiceControl::kStop || control == EPlatformServiceControl::kShutdown) {
    if (!m_stopAccepted) {
      // A signal cannot be refused as an unoffered control is: it waits
      // for the end of start-up.
      m_stopHeld = true;
      ReportServiceStatus(m_state);
    } else if (m_stopping) {
      ReportServiceStatus(m_state);
    } else {
      m_stopping = true;
      ReportServiceStatus(EPlatformServiceState::kStopPending);
      m_server->RequestStop();
    }
    return 0;
  }
  ReportServiceStatus(m_state);
  return kErrorCallNotImplemented;
}

// Callers hold m_statusLock, which keeps m_state and the order of the reports consistent between
// the main and control threads.
bool CServiceShell::ReportServiceStatus(EPlatformServiceState state) {
  m_state = state;
  PlatformServiceStatus status;
  status.state = state;
  status.controlsAccepted = m_stopAccepted && state != EPlatformServiceState::kStartPending
                                ? kPlatformServiceAcceptStop | kPlatformServiceAcceptShutdown
                                : 0;
  const uint32_t result = m_result;
  // Anything but the stopped event is a failure: after a failed listen, the exit code is
  // kPlatformServiceSpecificError and the listen event's id goes beside it.
  if (state == EPlatformServiceState::kStopped && result != m_description.stoppedEventId) {
    status.exitCode = kPlatformServiceSpecificError;
    status.serviceSpecificExitCode = result;
  }
  status.waitHintMs = kWaitHintMs;
  // RUNNING is first reported while the server is still starting, so readiness waits for a RUNNING
  // that accepts a stop.
  if (state == EPlatformServiceState::kRunning && (status.controlsAccepted & kPlatformServiceAcceptStop) != 0) {
    m_daemon.ReportReady();
    (void)PlatformNotifyServiceManager("READY=1");
  }
  if (state == EPlatformServiceState::kStopPending) (void)PlatformNotifyServiceManager("STOPPING=1");
  // File and sink are both tried: the file is written before the return expression, and there the
  // sink is called before filed is looked at.
  const bool filed = m_statusFile == nullptr || m_statusFile->ReportStatus(status);
  return (m_statusSink == nullptr || m_statusSink->ReportStatus(status)) && filed;
}
