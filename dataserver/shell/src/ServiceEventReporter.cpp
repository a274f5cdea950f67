#include "dataserver/shell/ServiceEventReporter.h"

CServiceEventReporter::CServiceEventReporter(std::span<const ServiceMessageEntry> messages, CPlatformEventLog& log)
    : m_messages(messages), m_log(log) {}

bool CServiceEventReporter::ReportEventLogMessage(uint32_t id) {
  const ServiceMessageEntry entry = DescribeServiceEvent(id, m_messages);
  return m_log.Write(PlatformEventRecord{entry.type, entry.category, id, entry.text});
}
