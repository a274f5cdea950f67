#pragma once
// CServiceEventReporter: writes the events a server reports, by id, to its
// event log, with the type, category and text its message table gives the
// id. The service shell owns one for the life of the run and lends it to
// the server object (CServiceShellServer::ReportEvent).
//
// Thread safety: ReportEventLogMessage may run on any thread at the same
// time (as CPlatformEventLog::Write may).

#include <cstdint>
#include <span>
#include <string>

#include "dataserver/shell/ServiceMessageTable.h"
#include "platform/EventLog.h"

class CServiceEventReporter {
 public:
  // REQUIRES: messages and log outlive this object.
  CServiceEventReporter(std::span<const ServiceMessageEntry> messages, CPlatformEventLog& log);

  CServiceEventReporter(const CServiceEventReporter&) = delete;
  CServiceEventReporter& operator=(const CServiceEventReporter&) = delete;

  // Writes one event; an id the table does not hold is written as an error
  // of the default category without text. True when the event log took it;
  // a failure changes nothing else.
  bool ReportEventLogMessage(uint32_t id);
  // The same with detail after the table's text (a blank between them); an
  // empty detail adds nothing.
  bool ReportEventLogMessage(uint32_t id, const std::string& detail);

 private:
  const std::span<const ServiceMessageEntry> m_messages;
  CPlatformEventLog& m_log;
};
