#pragma once
// CServiceShellServer: the server object as the service shell sees it. The
// shell's worker thread calls its steps in this order: SetFileNames,
// Initialize, ReadUserData, OpenDatabases, StartListening, ResetStopEvent,
// WaitForStop (which ends with the server's shutdown); the control thread
// calls RequestStop. The stop event is this base's own: a server gives
// only its shutdown (ShutDownAfterStop). Each server (the data server's
// service interface among them) derives it; the shell's tests use a server
// object of their own.
// Events reported through ReportEvent reach the shell's event log while the
// shell has lent its reporter, from just before the steps start until just
// before the object is destroyed.
//
// Thread safety: the steps run on the worker thread, one after another;
// RequestStop runs on the control thread at any time after
// StartListening succeeded and must only set the stop event; ReportEvent
// may run on any thread.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/CoreString.h"
#include "platform/Event.h"

class CServiceEventReporter;

class CServiceShellServer {
 public:
  CServiceShellServer() = default;
  // REQUIRES: the worker thread has ended.
  virtual ~CServiceShellServer() = default;

  CServiceShellServer(const CServiceShellServer&) = delete;
  CServiceShellServer& operator=(const CServiceShellServer&) = delete;

  // The server's files: every one of them lies in dataFolder (absolute,
  // ending in '/'); fileNames are the names the service's string table
  // gives them, in the order of its description (an empty name where the
  // table has none).
  virtual void SetFileNames(const CCoreString& dataFolder, std::span<const CCoreString> fileNames) = 0;

  // Connects the server's parts to one another.
  virtual void Initialize() = 0;

  // Reads the users; the shell goes on whatever the result.
  [[nodiscard]] virtual bool ReadUserData() = 0;

  // False stops the start-up: the shell reports the service's open failure.
  [[nodiscard]] virtual bool OpenDatabases() = 0;

  // After OpenDatabases failed: the event that says why, which the shell
  // reports and takes as the result; 0 leaves it to the service's
  // description.
  [[nodiscard]] virtual uint32_t GetStartupFailureEventId() const { return 0; }

  // False stops the start-up: the shell reports the service's listen failure.
  [[nodiscard]] virtual bool StartListening() = 0;

  // Clears a stop request made before start-up ended; true.
  virtual bool ResetStopEvent();

  // Waits without limit for the stop event, then shuts the server down
  // (ShutDownAfterStop); the result is the server's own.
  virtual bool WaitForStop();

  // Sets the stop event; true.
  virtual bool RequestStop();

  // Writes event id to the event log; does nothing while the shell lends
  // no reporter.
  void ReportEvent(uint32_t id);
  // The same with detail after the event's text (why it happened).
  void ReportEvent(uint32_t id, const std::string& detail);

  // The shell lends its reporter (null takes it back). A report running
  // while the reporter is taken back may still use it. REQUIRES: reporter
  // outlives this object.
  void SetEventReporter(CServiceEventReporter* reporter);

 protected:
  // The server's shutdown once a stop was asked for: closes its listeners
  // and connections. The result is WaitForStop's; true unless overridden.
  virtual bool ShutDownAfterStop() { return true; }

 private:
  CPlatformEvent m_stopEvent{false, false};
  std::atomic<CServiceEventReporter*> m_eventReporter{nullptr};
};
