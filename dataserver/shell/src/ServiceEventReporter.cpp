/*
 * Turns an event id into a log record, with type, category and text from the message table and an
 * optional detail after the text.
 */
#include "dataserver/shell/ServiceEventReporter.h"

#include <utility>

CServiceEventReporter::CServiceEventReporter(std::span<const ServiceMessageEntry> messages, CPlatformEventLog& log)
    : m_messages(messages), m_log(log) {}

bool CServiceEventReporter::ReportEventLogMessage(uint32_t id) { return ReportEventLogMessage(id, std::string()); }

bool CServiceEventReporter::ReportEventLogMessage(uint32_t id, const std::string& detail) {
  const ServiceMessageEntry entry = DescribeServiceEvent(id, m_messages);
  std::string text = entry.text != nullptr ? entry.text : "";
  if (!detail.empty()) {
    // Without a text, as for an id the table lacks, the detail stands alone and gets no leading
    // space.
    text += text.empty() ? detail : " " + detail;
  }
  return m_log.Write(PlatformEventRecord{entry.type, entry.category, id, std::move(text)});
}
