/*
 * Controls the services of another computer by running a remote program through ssh, one bounded
 * process run per request. Run builds the argument list, waits for the process and sorts the way
 * it ended into an outcome; ResultOf then maps the exit status to a result, while Query parses the
 * one line of text that a query prints. Stop leaves a record in m_stopped that a later WaitForStop
 * for the same name reads, so the two belong in that order. Creating, deleting, terminating and
 * listing are refused without a run.
 */
#include "administration/library/RemoteServiceControl.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "administration/library/AdminServerPrograms.h"
#include "foundation/CoreString.h"
#include "platform/BoundedProgram.h"
#include "transport/CommNetHelpers.h"

namespace {

// QVServiceControl's exit statuses.
constexpr int32_t kExitDone = 0;
constexpr int32_t kExitFailed = 1;
constexpr int32_t kExitStopped = 3;
constexpr int32_t kExitNotInstalled = 4;
constexpr int32_t kExitAccessDenied = 5;
constexpr int32_t kExitTimedOut = 6;
// ssh's own failures: connection, host key, authentication.
constexpr int32_t kSshFailed = 255;
constexpr size_t kErrorLimit = 4096;
constexpr size_t kMaxHostLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool IsAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The whole text must be one number: from_chars stops at the first foreign character, so "12x"
// fails on the end test although *out already holds 12. Callers must drop *out after a false.
template <typename T>
bool ParseNumber(std::string_view text, T* out) {
  if (text.empty()) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size();
}

// The value of "key=value" when token has that key.
bool TakeField(std::string_view token, std::string_view key, std::string_view* value) {
  // The length test comes first and keeps token[key.size()] in range. "pid=" passes with an empty
  // value, which ParseNumber refuses later.
  if (token.size() <= key.size() || token.substr(0, key.size()) != key || token[key.size()] != '=') {
    return false;
  }
  *value = token.substr(key.size() + 1);
  return true;
}

bool ParseFlag(std::string_view text, bool* out) {
  if (text != "0" && text != "1") {
    return false;
  }
  *out = text == "1";
  return true;
}

}  // namespace

bool IsValidRemoteHostText(std::string_view host) {
  const std::string text(host);
  // c_str() ends at the first NUL, so without the find a host with an embedded NUL would be judged
  // by its front part alone.
  if (host.find('\0') == std::string_view::npos && IsDottedAddress(CCoreString(text.c_str()))) {
    return true;
  }
  // ssh would read a leading '-' as the start of an option.
  if (host.empty() || host.size() > kMaxHostLength || host.front() == '-') {
    return false;
  }
  // Counts the characters since the last dot. "a..b" fails at its second dot and "a." at the final
  // test, both because the count is 0 there.
  size_t label = 0;
  for (const char c : host) {
    if (c == '.') {
      if (label == 0) {
        return false;
      }
      label = 0;
    } else if (IsAsciiLetterOrDigit(c) || c == '-') {
      if (++label > kMaxLabelLength) {
        return false;
      }
    } else {
      return false;
    }
  }
  return label > 0;
}

// ssh hands the command to a shell on the other side, so spaces, quotes and other shell characters
// must not get into the program's path.
bool IsValidRemoteProgram(std::string_view program) {
  return !program.empty() && std::all_of(program.begin(), program.end(), [](char c) {
    return IsAsciiLetterOrDigit(c) || c == '/' || c == '_' || c == '.' || c == '-';
  });
}

bool IsRemoteServerServiceName(std::string_view name) {
  return std::any_of(std::begin(kAdminServerPrograms), std::end(kAdminServerPrograms),
                     [name](const CAdminServerProgram& program) { return name == program.name; });
}

// Clears argv before any test, so a false leaves it empty. A service name is required for query,
// start and stop and must be absent for check-access.
bool BuildRemoteServiceArgv(const CRemoteServiceSettings& settings, std::string_view host, std::string_view command,
                            std::string_view serviceName, bool withWait, uint32_t waitMs,
                            std::vector<std::string>* argv) {
  argv->clear();
  const bool knownCommand = command == "query" || command == "start" || command == "stop" || command == "check-access";
  const bool nameFits = command == "check-access" ? serviceName.empty() : IsRemoteServerServiceName(serviceName);
  if (!knownCommand || !nameFits || !IsValidRemoteHostText(host) || !IsValidRemoteProgram(settings.remoteProgram) ||
      settings.port < 1 || settings.port > 65535) {
    return false;
  }
  // ConnectTimeout counts whole seconds, so the milliseconds are rounded up: 1500 gives 1 + 1 = 2,
  // and 0 is raised to 1. Dividing before adding keeps large values from wrapping.
  const uint32_t connectSeconds = std::max<uint32_t>(1, settings.connectTimeoutMs / 1000 +
                                                            (settings.connectTimeoutMs % 1000 != 0 ? 1 : 0));
  *argv = {"-o", "BatchMode=yes", "-o", "ConnectTimeout=" + std::to_string(connectSeconds),
           "-o", "StrictHostKeyChecking=yes", "-p", std::to_string(settings.port)};
  if (!settings.identityFile.empty()) {
    argv->insert(argv->end(), {"-i", settings.identityFile});
  }
  if (!settings.knownHostsFile.empty()) {
    argv->insert(argv->end(), {"-o", "UserKnownHostsFile=" + settings.knownHostsFile});
  }
  // "--" ends ssh's own options; the word after it is the host, and the rest is the remote
  // command.
  argv->insert(argv->end(), {"--", std::string(host), settings.remoteProgram, std::string(command)});
  if (!serviceName.empty()) {
    argv->emplace_back(serviceName);
  }
  if (withWait) {
    argv->insert(argv->end(), {"--wait", std::to_string(waitMs)});
  }
  return true;
}

bool ParseRemoteQueryAnswer(std::string_view output, int32_t exitCode, std::string_view serviceName,
                            CServiceStatus* status) {
  *status = CServiceStatus{};
  // The first newline must also be the last character, so exactly one complete line passes.
  if (output.size() > kRemoteAnswerLimit || output.empty() || output.back() != '\n' ||
      output.find('\n') != output.size() - 1 || (exitCode != kExitDone && exitCode != kExitStopped)) {
    return false;
  }
  std::string_view line = output.substr(0, output.size() - 1);
  static constexpr std::string_view kKeys[] = {"name", "installed", "state", "accepts_stop",
                                               "pid",  "exit",      "specific", "marked"};
  std::string_view values[std::size(kKeys)];
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    const size_t space = line.find(' ');
    const std::string_view token = line.substr(0, space);
    // The keys must come in this order, and a space must follow each token except the last. A
    // missing, extra or swapped field, or a trailing space, therefore fails.
    if (!TakeField(token, kKeys[i], &values[i]) || (space == std::string_view::npos) != (i + 1 == std::size(kKeys))) {
      return false;
    }
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  }
  // Fields are gathered in a local, so a failure halfway leaves *status at its default.
  CServiceStatus read;
  uint32_t state = 0;
  // The state is checked against 1 to 7 before it is cast to the enum. installed=0 is refused,
  // since a missing service is reported through the exit status.
  if (values[0] != serviceName || !ParseFlag(values[1], &read.installed) || !ParseNumber(values[2], &state) ||
      state < 1 || state > 7 || !ParseFlag(values[3], &read.acceptsStop) || !ParseNumber(values[4], &read.pid) ||
      read.pid < 0 || !ParseNumber(values[5], &read.exitCode) || !ParseNumber(values[6], &read.serviceSpecificExitCode) ||
      !ParseFlag(values[7], &read.markedForDelete) || !read.installed) {
    return false;
  }
  read.state = static_cast<EPlatformServiceState>(state);
  // Text and exit status must agree: status 0 goes with a running service, status 3 with any other
  // state.
  const bool running = read.state == EPlatformServiceState::kRunning;
  if (running != (exitCode == kExitDone)) {
    return false;
  }
  *status = read;
  return true;
}

CRemoteServiceControl::CRemoteServiceControl(std::string host, CRemoteServiceSettings settings,
                                             CRemoteServiceTimings timings)
    : m_host(std::move(host)), m_settings(std::move(settings)), m_timings(timings) {}

CRemoteServiceControl::CAnswer CRemoteServiceControl::Run(std::string_view command, const std::string& name,
                                                          bool withWait, uint32_t waitMs) {
  CAnswer answer;
  CPlatformBoundedRun run;
  if (!BuildRemoteServiceArgv(m_settings, m_host, command, name, withWait, waitMs, &run.arguments)) {
    return answer;
  }
  run.program = m_settings.sshProgram;
  run.outputLimit = kRemoteAnswerLimit;
  run.errorLimit = kErrorLimit;
  // The process bound covers connecting, the remote wait and some slack. It is summed in 64 bits
  // and then capped, so a very long wait cannot wrap into a short one.
  const uint64_t bound = uint64_t{m_settings.connectTimeoutMs} + waitMs + m_timings.slackMs;
  run.timeoutMs = static_cast<uint32_t>(std::min<uint64_t>(bound, UINT32_MAX - 1));
  run.graceMs = m_timings.graceMs;
  CPlatformBoundedResult result;
  PlatformRunBoundedProgram(run, &result);
  // The order matters: exit status and output are passed on only after a run that started, ended
  // in time, was not cut and did not fail in ssh itself.
  if (result.end == EPlatformBoundedEnd::kNotStarted) {
    answer.outcome = EServiceResult::kUnreachable;
  } else if (result.end == EPlatformBoundedEnd::kTimedOut) {
    answer.outcome = EServiceResult::kTimedOut;
  } else if (result.outputCut) {
    answer.outcome = EServiceResult::kInvalid;
  } else if (result.exitCode == kSshFailed) {
    answer.outcome = EServiceResult::kUnreachable;
  } else {
    answer.outcome = EServiceResult::kOk;
    answer.exitCode = result.exitCode;
    answer.output = std::move(result.output);
  }
  return answer;
}

// Commands judged here are expected to print nothing, so any output makes the answer invalid
// whatever its status. Status 1 becomes kStartFailed, which Start and Stop each interpret further.
EServiceResult CRemoteServiceControl::ResultOf(const CAnswer& answer) {
  if (answer.outcome != EServiceResult::kOk) {
    return answer.outcome;
  }
  if (!answer.output.empty()) {
    return EServiceResult::kInvalid;
  }
  switch (answer.exitCode) {
    case kExitDone:
      return EServiceResult::kOk;
    case kExitStopped:
      return EServiceResult::kNotRunning;
    case kExitNotInstalled:
      return EServiceResult::kNotInstalled;
    case kExitAccessDenied:
      return EServiceResult::kAccessDenied;
    case kExitTimedOut:
      return EServiceResult::kTimedOut;
    case kExitFailed:
      return EServiceResult::kStartFailed;
    default:
      return EServiceResult::kInvalid;
  }
}

EServiceResult CRemoteServiceControl::Query(const std::string& name, CServiceStatus* out) {
  *out = CServiceStatus{};
  const CAnswer answer = Run("query", name, false, 0);
  if (answer.outcome != EServiceResult::kOk) {
    return answer.outcome;
  }
  // A missing service or refused access comes without a line to parse. Other statuses with empty
  // output fail in the parser and become kInvalid.
  if (answer.output.empty() && (answer.exitCode == kExitNotInstalled || answer.exitCode == kExitAccessDenied)) {
    return ResultOf(answer);
  }
  return ParseRemoteQueryAnswer(answer.output, answer.exitCode, name, out) ? EServiceResult::kOk
                                                                           : EServiceResult::kInvalid;
}

EServiceResult CRemoteServiceControl::Start(const std::string& name, uint32_t timeoutMs, CServiceStatus* status) {
  if (status != nullptr) {
    *status = CServiceStatus{};
  }
  const EServiceResult result = ResultOf(Run("start", name, true, timeoutMs));
  if (result != EServiceResult::kStartFailed) {
    return result;
  }
  // The remote program answers 1 both for a start that failed and for a
  // service that runs already.
  CServiceStatus now;
  // A second run tells the two cases apart. If that query fails too, the start counts as failed.
  if (Query(name, &now) == EServiceResult::kOk && now.state == EPlatformServiceState::kRunning) {
    return EServiceResult::kAlreadyRunning;
  }
  return EServiceResult::kStartFailed;
}

EServiceResult CRemoteServiceControl::Stop(const std::string& name) {
  // Drops the record of an earlier stop first, so a stop that fails now cannot leave WaitForStop
  // answering from the old one.
  m_stopped.erase(name);
  EServiceResult result = ResultOf(Run("stop", name, true, m_timings.stopWindowMs));
  // Status 1 has a meaning for starts alone; for a stop it is an unexpected answer.
  if (result == EServiceResult::kStartFailed) {
    result = EServiceResult::kInvalid;
  }
  if (result == EServiceResult::kOk) {
    m_stopped[name] = true;
  }
  return result;
}

// Stop already passes its wait to the remote program, so a recorded name is answered without a
// run. Otherwise one query decides, without polling, which is why the timeout is unused.
EServiceResult CRemoteServiceControl::WaitForStop(const std::string& name, uint32_t /*timeoutMs*/) {
  if (m_stopped.count(name) != 0) {
    return EServiceResult::kOk;
  }
  CServiceStatus status;
  const EServiceResult queried = Query(name, &status);
  if (queried != EServiceResult::kOk) {
    return queried;
  }
  return status.state == EPlatformServiceState::kRunning ? EServiceResult::kTimedOut : EServiceResult::kOk;
}

// The name must be empty here or the argument builder refuses the command. An unreachable host
// also reads as false.
bool CRemoteServiceControl::CheckFullAccess() {
  return ResultOf(Run("check-access", std::string(), false, 0)) == EServiceResult::kOk;
}

// This and the next three have no counterpart among the commands BuildRemoteServiceArgv accepts.
EServiceResult CRemoteServiceControl::Create(const CServiceEntry& /*entry*/) { return EServiceResult::kInvalid; }

EServiceResult CRemoteServiceControl::Delete(const std::string& /*name*/) { return EServiceResult::kInvalid; }

EServiceResult CRemoteServiceControl::Terminate(const std::string& /*name*/) { return EServiceResult::kInvalid; }

EServiceResult CRemoteServiceControl::List(std::vector<std::string>* names) {
  names->clear();
  return EServiceResult::kInvalid;
}
