/*
 * Turns a service's status into a short text record and back, and ties it to one process by pid
 * and start time. ReportStatus fills the record for the calling process and puts it in place as a
 * whole file. A reader parses it and compares the start time with PlatformGetProcessStartTime to
 * learn whether that process still runs. Formatter and parser must keep the same seven keys.
 */
#include "platform/ServiceStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

#include "WriteAll.h"

#include "KeyValueLines.h"
#include "platform/File.h"

const char* PlatformServiceStateName(EPlatformServiceState state) {
  switch (state) {
    case EPlatformServiceState::kStopped:
      return "STOPPED";
    case EPlatformServiceState::kStartPending:
      return "START_PENDING";
    case EPlatformServiceState::kStopPending:
      return "STOP_PENDING";
    case EPlatformServiceState::kRunning:
      return "RUNNING";
  }
  // Reached when a number outside the enumeration was cast to it.
  return "UNKNOWN";
}

int32_t PlatformMapExitStatus(uint32_t result, std::span<const PlatformExitStatusEntry> table) {
  // The first matching row wins; a result without a row, or an empty table, gives the general
  // failure status.
  for (const PlatformExitStatusEntry& entry : table) {
    if (entry.result == result) {
      return entry.exitStatus;
    }
  }
  return kPlatformExitFailure;
}

// Returns field 22 of the process's stat file, the start time in clock ticks since boot. 0 stands
// for a process that is gone, has ended or cannot be read, so callers must not take two zeros for
// a match.
uint64_t PlatformGetProcessStartTime(int32_t pid) {
  if (pid <= 0) {
    return 0;
  }
  std::vector<uint8_t> bytes;
  if (PlatformReadWholeFile("/proc/" + std::to_string(pid) + "/stat", &bytes) != PlatformFileResult::kOk) {
    return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The name (field 2) may hold spaces and parentheses; the fields after it
  // start behind its last ')'. Field 3 is the first of them.
  size_t position = text.rfind(')');
  if (position == std::string_view::npos) {
    return 0;
  }
  position += 1;
  // Field 3, the state: a process that has ended but is not yet reaped runs no more.
  if (position + 1 >= text.size() || text[position + 1] == 'Z' || text[position + 1] == 'X') {
    return 0;
  }
  // position starts on the space before field 3, and each of the 19 rounds moves it one field on,
  // so it ends on the space before field 22.
  for (int field = 3; field < 22; ++field) {
    position = text.find(' ', position + 1);
    if (position == std::string_view::npos) {
      return 0;
    }
  }
  const size_t end = text.find_first_of(" \n", position + 1);
  uint64_t startTime = 0;
  if (end == std::string_view::npos ||
      !PlatformParseDecimal(text.substr(position + 1, end - position - 1), UINT64_MAX, &startTime)) {
    return 0;
  }
  return startTime;
}

std::string PlatformFormatServiceStatusRecord(const PlatformServiceStatusRecord& record) {
  return "state = " + std::to_string(static_cast<uint32_t>(record.status.state)) +
         "\ncontrols = " + std::to_string(record.status.controlsAccepted) +
         "\nexit = " + std::to_string(record.status.exitCode) +
         "\nspecific = " + std::to_string(record.status.serviceSpecificExitCode) +
         "\npid = " + std::to_string(record.pid) + "\nstart_time = " + std::to_string(record.startTime) +
         "\nutc = " + std::to_string(record.utcSeconds) + "\n";
}

bool PlatformParseServiceStatusRecord(std::string_view text, PlatformServiceStatusRecord* out) {
  *out = PlatformServiceStatusRecord();
  std::vector<std::pair<std::string, std::string>> lines;
  // Seven lines are required and each of the seven keys must be found, which leaves no room for a
  // duplicate or an unknown key. The order is free.
  if (!PlatformSplitKeyValueLines(text, &lines) || lines.size() != 7) {
    return false;
  }
  PlatformServiceStatusRecord record;
  uint64_t values[7] = {};
  // The limits make the casts below lossless: state 1 to 4 fits the enumeration, and a pid from 1
  // to INT32_MAX cannot turn negative.
  const struct {
    const char* key;
    uint64_t min;
    uint64_t max;
  } fields[7] = {{"state", 1, 4},         {"controls", 0, UINT32_MAX}, {"exit", 0, UINT32_MAX},
                 {"specific", 0, UINT32_MAX}, {"pid", 1, INT32_MAX},     {"start_time", 0, UINT64_MAX},
                 {"utc", 0, UINT64_MAX}};
  for (size_t i = 0; i < 7; ++i) {
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const auto& line) { return line.first == fields[i].key; });
    if (found == lines.end() || !PlatformParseDecimal(found->second, fields[i].max, &values[i]) ||
        values[i] < fields[i].min) {
      return false;
    }
  }
  record.status.state = static_cast<EPlatformServiceState>(values[0]);
  record.status.controlsAccepted = static_cast<uint32_t>(values[1]);
  record.status.exitCode = static_cast<uint32_t>(values[2]);
  record.status.serviceSpecificExitCode = static_cast<uint32_t>(values[3]);
  record.pid = static_cast<int32_t>(values[4]);
  record.startTime = values[5];
  record.utcSeconds = values[6];
  *out = record;
  return true;
}

// Has to be called in the service process itself, since the pid and start time recorded are the
// caller's.
bool CPlatformServiceStatusFile::ReportStatus(const PlatformServiceStatus& status) {
  PlatformServiceStatusRecord record;
  record.status = status;
  record.pid = static_cast<int32_t>(::getpid());
  record.startTime = PlatformGetProcessStartTime(record.pid);
  record.utcSeconds = static_cast<uint64_t>(::time(nullptr));
  const std::string text = PlatformFormatServiceStatusRecord(record);
  // Replaced by a rename, so a reader sees one whole report; not flushed to
  // disk, since a report outlives its process only until the next start.
  std::string temporary = m_path + ".XXXXXX";
  // mkostemp fills in the X's in place. The file lies beside its target because rename works only
  // within one file system.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // mkostemp creates the file for its owner alone, so the mode is widened before the rename makes
  // it visible.
  const bool complete = PlatformWriteAll(fd, text.data(), text.size()) && ::fchmod(fd, 0644) == 0;
  // The close stands on its own line so that it also happens when writing failed.
  const bool closed = ::close(fd) == 0;
  if (!complete || !closed || ::rename(temporary.c_str(), m_path.c_str()) != 0) {
    (void)::unlink(temporary.c_str());
    return false;
  }
  return true;
}
