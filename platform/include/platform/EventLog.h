#pragma once
// The event log of a server: every event it reports (start, stop, the
// failures in its work) becomes one line of its event-log file
// ("<data folder>/<service>.events.log") and one message to syslog. The
// service shell writes through it; each server names its own events and
// texts (its message table), so nothing here knows an event.
//
// Line of the file (fields separated by one blank; the text runs to the
// line end, with any line break in it turned into a blank):
//   2024-05-01T12:00:00.123Z QVDataServer success 1 0x40020100 The ... .
//   UTC time with milliseconds, source, type, category, id in hex, text
//
// A failed write of the file or to syslog never stops the caller: Write
// says so and nothing else happens.
//
// Thread safety: Write may run on any thread at the same time; each line is
// written by one system call on a file opened for appending, so lines never
// mix. A sink must allow the same.

#include <cstdint>
#include <mutex>
#include <string>

// The kinds of event; the numbers are those of the system's event log, so
// that the types a source supports are the bits 7 (error, warning,
// information).
enum class EPlatformEventType : uint16_t {
  kSuccess = 0,
  kError = 1,
  kWarning = 2,
  kInformation = 4,
};

// "success", "error", "warning", "information"; "unknown" for any other value.
[[nodiscard]] const char* PlatformEventTypeName(EPlatformEventType type);

// Syslog priorities the events are written with (the values of LOG_ERR,
// LOG_WARNING and LOG_INFO).
enum class EPlatformSyslogPriority : int32_t {
  kError = 3,
  kWarning = 4,
  kInformation = 6,
};

// error -> kError, warning -> kWarning, every other type -> kInformation.
[[nodiscard]] EPlatformSyslogPriority PlatformSyslogPriorityOf(EPlatformEventType type);

struct PlatformEventRecord {
  EPlatformEventType type = EPlatformEventType::kInformation;
  uint16_t category = 0;
  uint32_t id = 0;
  std::string text;
};

// The record as the file and syslog show it after the time and the source:
// "success 1 0x40020100 The ... ." (id with eight hex digits, line breaks of
// the text as blanks).
[[nodiscard]] std::string PlatformFormatEventRecord(const PlatformEventRecord& record);

// Where the syslog copy of each event goes.
class CPlatformSyslogSink {
 public:
  virtual ~CPlatformSyslogSink() = default;
  // Passes one event of source on; false when it could not be.
  virtual bool Write(const std::string& source, EPlatformSyslogPriority priority,
                     const PlatformEventRecord& record) = 0;
};

// The system's syslog (facility LOG_DAEMON, the source as its ident, the
// process id in each message, the message PlatformFormatEventRecord).
class CPlatformSystemSyslog final : public CPlatformSyslogSink {
 public:
  CPlatformSystemSyslog() = default;
  // Closes the connection to syslog when this object opened it.
  ~CPlatformSystemSyslog() override;

  CPlatformSystemSyslog(const CPlatformSystemSyslog&) = delete;
  CPlatformSystemSyslog& operator=(const CPlatformSystemSyslog&) = delete;

  // The C library keeps one syslog connection per process: the first
  // source written names it for the rest of this object's life.
  bool Write(const std::string& source, EPlatformSyslogPriority priority, const PlatformEventRecord& record) override;

 private:
  std::mutex m_mutex;
  // The ident handed to openlog, which keeps the pointer; guarded by m_mutex.
  std::string m_ident;
  bool m_open = false;
};

class CPlatformEventLog {
 public:
  // Events of source go to the file at path (made 0600 when missing) and
  // to sink. REQUIRES: sink outlives this object.
  CPlatformEventLog(std::string path, std::string source, CPlatformSyslogSink& sink);

  CPlatformEventLog(const CPlatformEventLog&) = delete;
  CPlatformEventLog& operator=(const CPlatformEventLog&) = delete;

  // Writes the event, with the time from the process clock, to the file and
  // to the sink. True when both took it.
  bool Write(const PlatformEventRecord& record);

  [[nodiscard]] const std::string& GetPath() const { return m_path; }
  [[nodiscard]] const std::string& GetSource() const { return m_source; }

 private:
  const std::string m_path;
  const std::string m_source;
  CPlatformSyslogSink& m_sink;
};
