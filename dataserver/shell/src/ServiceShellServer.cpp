/*
 * Links a server to the shell: events go out through a reporter that the shell sets and clears,
 * and stop requests come in through an event. Reports made while no reporter is set are dropped.
 * RequestStop only signals; the shutdown itself runs on the thread that is in WaitForStop.
 */
#include "dataserver/shell/ServiceShellServer.h"

#include "dataserver/shell/ServiceEventReporter.h"

void CServiceShellServer::ReportEvent(uint32_t id) {
  if (CServiceEventReporter* reporter = m_eventReporter.load(std::memory_order_acquire); reporter != nullptr) {
    reporter->ReportEventLogMessage(id);
  }
}

void CServiceShellServer::ReportEvent(uint32_t id, const std::string& detail) {
  if (CServiceEventReporter* reporter = m_eventReporter.load(std::memory_order_acquire); reporter != nullptr) {
    reporter->ReportEventLogMessage(id, detail);
  }
}

void CServiceShellServer::SetEventReporter(CServiceEventReporter* reporter) {
  // Pairs with the acquire loads in ReportEvent, so a thread that sees the pointer also sees the
  // finished reporter behind it.
  m_eventReporter.store(reporter, std::memory_order_release);
}

bool CServiceShellServer::ResetStopEvent() {
  m_stopEvent.Reset();
  return true;
}

bool CServiceShellServer::WaitForStop() {
  (void)m_stopEvent.Wait(kPlatformInfinite);
  return ShutDownAfterStop();
}

bool CServiceShellServer::RequestStop() {
  m_stopEvent.Set();
  return true;
}
