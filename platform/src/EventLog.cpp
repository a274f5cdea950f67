/*
 * Records each event twice: as a line with UTC time and source appended to a file, and through a
 * syslog sink. PlatformFormatEventRecord makes the text for the file and for
 * CPlatformSystemSyslog, so both read alike. The time comes from PlatformGetClock, so an installed
 * clock also governs the stamps.
 */
#include "platform/EventLog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/Clock.h"
#include "platform/File.h"

namespace {

std::string FormatUtcTime(QVFileTime time) {
  PlatformSystemTime parts;
  if (!PlatformFileTimeToSystemTime(time, &parts)) {
    // A time that has no calendar form is printed from default fields, so that the event is still
    // logged.
    parts = PlatformSystemTime();
  }
  char text[64];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", parts.year, parts.month, parts.day,
                parts.hour, parts.minute, parts.second, parts.milliseconds);
  return text;
}

bool AppendLine(const std::string& path, const std::string& line) {
  int fd = -1;
  do {
    // O_APPEND puts each write at the file's current end, even when others append too. The mode
    // counts only when the file is created.
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY,
              static_cast<mode_t>(kPlatformPrivateFileMode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return false;
  }
  ssize_t n = 0;
  do {
    n = write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  close(fd);
  // A partial write counts as failure; the rest is not sent after it, where another writer's line
  // could come between.
  return n == static_cast<ssize_t>(line.size());
}

}  // namespace

const char* PlatformEventTypeName(EPlatformEventType type) {
  switch (type) {
    case EPlatformEventType::kSuccess:
      return "success";
    case EPlatformEventType::kError:
      return "error";
    case EPlatformEventType::kWarning:
      return "warning";
    case EPlatformEventType::kInformation:
      return "information";
  }
  return "unknown";
}

EPlatformSyslogPriority PlatformSyslogPriorityOf(EPlatformEventType type) {
  switch (type) {
    case EPlatformEventType::kError:
      return EPlatformSyslogPriority::kError;
    case EPlatformEventType::kWarning:
      return EPlatformSyslogPriority::kWarning;
    default:
      return EPlatformSyslogPriority::kInformation;
  }
}

std::string PlatformFormatEventRecord(const PlatformEventRecord& record) {
  char head[64];
  std::snprintf(head, sizeof(head), "%s %u 0x%08X ", PlatformEventTypeName(record.type),
                static_cast<unsigned>(record.category), static_cast<unsigned>(record.id));
  std::string line = head;
  for (const char c : record.text) {
    // Keeps a record on one line; "\r\n" becomes two spaces.
    line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  }
  return line;
}

CPlatformSystemSyslog::~CPlatformSystemSyslog() {
  if (m_open) {
    closelog();
  }
}

bool CPlatformSystemSyslog::Write(const std::string& source, EPlatformSyslogPriority priority,
                                  const PlatformEventRecord& record) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_open) {
    // openlog may keep the pointer it is given, so the name lives in a member. The first source
    // names this connection; later ones are ignored.
    m_ident = source;
    openlog(m_ident.c_str(), LOG_PID, LOG_DAEMON);
    m_open = true;
  }
  // The "%s" keeps percent signs in the event text from being read as a format.
  syslog(LOG_DAEMON | static_cast<int>(priority), "%s", PlatformFormatEventRecord(record).c_str());
  return true;
}

CPlatformEventLog::CPlatformEventLog(std::string path, std::string source, CPlatformSyslogSink& sink)
    : m_path(std::move(path)), m_source(std::move(source)), m_sink(sink) {}

bool CPlatformEventLog::Write(const PlatformEventRecord& record) {
  const std::string line =
      FormatUtcTime(PlatformGetClock().GetSystemFileTime()) + " " + m_source + " " + PlatformFormatEventRecord(record) + "\n";
  const bool written = AppendLine(m_path, line);
  // Called even when the file write failed, so one broken target does not silence the other.
  const bool passed = m_sink.Write(m_source, PlatformSyslogPriorityOf(record.type), record);
  return written && passed;
}
