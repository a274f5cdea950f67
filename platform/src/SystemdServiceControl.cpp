/*
 * Runs services as systemd units, with a registry that keeps an entry for each one made here. Most
 * operations first look for a unit file of the given name; without one the registry alone does the
 * work. With one, systemctl runs as a child process, and its exit status and printed properties
 * are turned into service results. Creating goes from the registry to the unit file to systemd,
 * and deleting takes them away with the registry entry last.
 */
#include "platform/SystemdServiceControl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Thread.h"

namespace {

constexpr uint32_t kSystemctlBoundMs = 30000;
constexpr uint32_t kPollMs = 100;

// Lets paths be built by plain concatenation. An empty folder becomes "/", so it means the root
// and not the working directory.
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

// A word of a unit file in double quotes: systemd's escapes for '\' and
// '"', and "%%" so that no specifier is expanded.
std::string Quoted(std::string_view text) {
  // For example, a"50% becomes "a\"50%%", which systemd reads back as the original text.
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// A whole line's value (Description=): no line end may reach the file.
std::string LineValue(std::string_view text) {
  std::string value;
  for (const char c : text) {
    // Dropping the line end keeps the rest of the text in the same setting: a description of "A",
    // a line feed and "User=x" gives "AUser=x", not a second setting.
    if (c == '\n' || c == '\r') continue;
    if (c == '%') value.push_back('%');
    value.push_back(c);
  }
  return value;
}

}  // namespace

// The directory exists only while systemd is the running init system. Root is required as well,
// because units are written and controlled for the whole system.
bool PlatformIsSystemdUsable() {
  struct stat info {};
  return ::stat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode) && ::geteuid() == 0;
}

std::string FormatSystemdUnit(const CServiceEntry& entry, const std::string& statusFile) {
  std::string text = "[Unit]\nDescription=" + LineValue(entry.description) + "\n\n[Service]\n";
  // With Type=notify a start job lasts until the service reports that it is ready, and
  // NotifyAccess=main accepts that report from the main process only. Start relies on this to know
  // when the service is up.
  text += "Type=notify\nNotifyAccess=main\n";
  text += "ExecStart=" + Quoted(entry.program) + " --data-dir " + Quoted(entry.dataFolder) + " --status-file " +
          Quoted(statusFile) + "\n";
  // Without a User= line the system manager runs the service as root.
  if (!entry.account.empty()) text += "User=" + LineValue(entry.account) + "\n";
  for (const std::string& variable : entry.environment) text += "Environment=" + Quoted(variable) + "\n";
  // KillMode=mixed sends SIGTERM to the main process alone and SIGKILL later to whatever remains
  // of the unit. The stop limit of 120 seconds must stay below the bound that Delete and Start
  // give their blocking stop.
  text += "TimeoutStartSec=120\nTimeoutStopSec=120\nKillMode=mixed\nRestart=no\n\n";
  text += "[Install]\nWantedBy=multi-user.target\n";
  return text;
}

// The registry is built from m_root, and members are initialised in the order of their
// declaration, so m_root has to be declared before m_registry.
CSystemdServiceControl::CSystemdServiceControl(std::string registryRoot, CSystemdSettings settings)
    : m_root(WithSlash(std::move(registryRoot))), m_settings(std::move(settings)), m_registry(m_root) {
  m_settings.unitFolder = WithSlash(m_settings.unitFolder);
}

std::string CSystemdServiceControl::UnitName(const std::string& name) const {
  return m_settings.unitPrefix + name + ".service";
}

std::string CSystemdServiceControl::UnitPath(const std::string& name) const {
  return m_settings.unitFolder + UnitName(name);
}

// The name is checked before it becomes part of a path. The unit file alone decides, without
// asking systemd, so an invalid name also ends up with the registry.
bool CSystemdServiceControl::IsUnit(const std::string& name) const {
  return IsValidServiceName(name) && PlatformFileExists(UnitPath(name));
}

// Returns systemctl's exit status, or -1 when it could not be started or did not end in time.
// Callers take 0 as success.
int32_t CSystemdServiceControl::RunSystemctl(const std::vector<std::string>& arguments, uint32_t timeoutMs,
                                             std::vector<std::string>* lines) {
  CPlatformChildProcess child;
  if (!CPlatformChildProcess::Start(m_settings.systemctl, arguments, &child)) return -1;
  const uint64_t start = PlatformTickMs();
  std::string line;
  while (PlatformTickMs() - start < timeoutMs) {
    const auto left = static_cast<uint32_t>(timeoutMs - (PlatformTickMs() - start));
    // False ends the reading, whether the output has ended or no line came in time; the wait below
    // then decides the outcome.
    if (!child.ReadLine(left, &line)) break;
    // Lines are read even when the caller wants none, so that a full pipe cannot block the child.
    if (lines != nullptr) lines->push_back(line);
  }
  const uint64_t spent = PlatformTickMs() - start;
  int32_t status = -1;
  // The wait gets what reading left of the bound: 12000 ms spent of 30000 leave 18000, and a bound
  // already used up leaves 0.
  if (!child.WaitForExit(spent < timeoutMs ? static_cast<uint32_t>(timeoutMs - spent) : 0, &status)) {
    // This ends only the systemctl client. A job it has already handed to systemd goes on, which
    // is why Start follows a timeout with a stop.
    child.Kill();
    return -1;
  }
  return status;
}

EServiceResult CSystemdServiceControl::QueryUnit(const std::string& name, CServiceStatus* out) {
  std::vector<std::string> lines;
  // The "--" ends the options, so a unit name that begins with a dash is not read as one.
  if (RunSystemctl({"show", "--property=LoadState,ActiveState,MainPID", "--", UnitName(name)}, kSystemctlBoundMs,
                   &lines) != 0) {
    return EServiceResult::kUnreachable;
  }
  CServiceStatus status;
  std::string load;
  std::string active;
  for (const std::string& line : lines) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "LoadState") load = value;
    if (key == "ActiveState") active = value;
    if (key == "MainPID") status.pid = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
  }
  // systemctl show can succeed for a unit that systemd does not know, so the load state has to
  // tell. The result is then kOk with a default status, and callers must look at installed as
  // well.
  if (load.empty() || load == "not-found") {
    *out = CServiceStatus{};
    return EServiceResult::kOk;
  }
  status.installed = true;
  if (active == "activating") {
    status.state = EPlatformServiceState::kStartPending;
  } else if (active == "active") {
    status.state = EPlatformServiceState::kRunning;
    status.acceptsStop = true;
  } else if (active == "deactivating") {
    status.state = EPlatformServiceState::kStopPending;
  } else {
    // Whatever is none of the three states above, such as "inactive" or "failed", counts as
    // stopped and has no process id.
    status.state = EPlatformServiceState::kStopped;
    status.pid = 0;
  }
  *out = status;
  return EServiceResult::kOk;
}

EServiceResult CSystemdServiceControl::Query(const std::string& name, CServiceStatus* out) {
  if (!IsUnit(name)) return m_registry.Query(name, out);
  return QueryUnit(name, out);
}

EServiceResult CSystemdServiceControl::Create(const CServiceEntry& entry) {
  if (!PlatformIsSystemdUsable()) return EServiceResult::kAccessDenied;
  if (!IsValidServiceName(entry.name)) return EServiceResult::kInvalid;
  // Checked before the registry is touched, so an existing unit file is neither overwritten nor
  // removed by the rollback below.
  if (PlatformFileExists(UnitPath(entry.name))) return EServiceResult::kExists;
  const EServiceResult created = m_registry.Create(entry);
  if (created != EServiceResult::kOk) return created;
  // The registry's form of the entry: its canonical program and account.
  CServiceEntry stored;
  if (m_registry.ReadEntry(entry.name, &stored) != EServiceResult::kOk) {
    m_registry.Delete(entry.name);
    return EServiceResult::kInvalid;
  }
  // With the root "/srv/r/" and the name "db" the status file is "/srv/r/db.state/status".
  const std::string text = FormatSystemdUnit(stored, m_root + entry.name + ".state/status");
  const std::string path = UnitPath(entry.name);
  // The order matters: systemd sees the new file only after daemon-reload, and the unit can be
  // enabled only then. The first step that fails skips the rest.
  bool made = PlatformAtomicReplaceFile(path, text.data(), text.size()) == PlatformFileResult::kOk &&
              ::chmod(path.c_str(), 0644) == 0 && RunSystemctl({"daemon-reload"}, kSystemctlBoundMs) == 0;
  if (made && stored.startType == EServiceStartType::kAuto) {
    made = RunSystemctl({"enable", "--quiet", "--", UnitName(entry.name)}, kSystemctlBoundMs) == 0;
  }
  // Undoes the steps in reverse, so that a failed Create leaves neither a unit file nor a registry
  // entry to block the next attempt.
  if (!made) {
    (void)::unlink(path.c_str());
    RunSystemctl({"daemon-reload"}, kSystemctlBoundMs);
    m_registry.Delete(entry.name);
    return EServiceResult::kAccessDenied;
  }
  return EServiceResult::kOk;
}

EServiceResult CSystemdServiceControl::Delete(const std::string& name) {
  if (!IsUnit(name)) return m_registry.Delete(name);
  // Five bounds make 150 seconds, longer than the unit's own 120-second stop limit, so systemd can
  // finish a slow stop. The results of stop and disable are ignored; removing the file decides.
  RunSystemctl({"stop", "--", UnitName(name)}, kSystemctlBoundMs * 5);
  RunSystemctl({"disable", "--quiet", "--", UnitName(name)}, kSystemctlBoundMs);
  if (::unlink(UnitPath(name).c_str()) != 0) return EServiceResult::kAccessDenied;
  RunSystemctl({"daemon-reload"}, kSystemctlBoundMs);
  // The entry goes last. If the unlink fails it is still there for another try, and if this call
  // fails the next Delete goes straight to the registry, as the unit file is gone.
  return m_registry.Delete(name);
}

EServiceResult CSystemdServiceControl::Start(const std::string& name, uint32_t timeoutMs, CServiceStatus* status) {
  if (!IsUnit(name)) return m_registry.Start(name, timeoutMs, status);
  CServiceStatus current;
  if (QueryUnit(name, &current) != EServiceResult::kOk) return EServiceResult::kUnreachable;
  if (!current.installed) return EServiceResult::kNotInstalled;
  if (current.state == EPlatformServiceState::kRunning) return EServiceResult::kAlreadyRunning;
  // A unit of type notify is started once the server sent READY=1.
  const int32_t started = RunSystemctl({"start", "--", UnitName(name)}, timeoutMs);
  if (started == 0) return EServiceResult::kOk;
  // The start job may still be pending in systemd, so it is stopped; otherwise the service could
  // come up after the caller was told of a timeout.
  if (started < 0) {
    RunSystemctl({"stop", "--", UnitName(name)}, kSystemctlBoundMs * 5);
    return EServiceResult::kTimedOut;
  }
  if (status != nullptr) {
    *status = current;
    // This is the exit status of systemctl, not of the service; the other fields show the unit as
    // it was before the start.
    status->exitCode = static_cast<uint32_t>(started);
  }
  return EServiceResult::kStartFailed;
}

EServiceResult CSystemdServiceControl::Stop(const std::string& name) {
  if (!IsUnit(name)) return m_registry.Stop(name);
  CServiceStatus current;
  if (QueryUnit(name, &current) != EServiceResult::kOk) return EServiceResult::kUnreachable;
  if (!current.installed) return EServiceResult::kNotInstalled;
  if (current.state != EPlatformServiceState::kRunning && current.state != EPlatformServiceState::kStartPending) {
    return EServiceResult::kNotRunning;
  }
  // With --no-block systemctl returns once the stop is queued. kOk therefore means accepted, and
  // WaitForStop is what waits for the end.
  return RunSystemctl({"stop", "--no-block", "--", UnitName(name)}, kSystemctlBoundMs) == 0
             ? EServiceResult::kOk
             : EServiceResult::kAccessDenied;
}

EServiceResult CSystemdServiceControl::WaitForStop(const std::string& name, uint32_t timeoutMs) {
  if (!IsUnit(name)) return m_registry.WaitForStop(name, timeoutMs);
  const uint64_t start = PlatformTickMs();
  while (true) {
    CServiceStatus current;
    if (QueryUnit(name, &current) != EServiceResult::kOk) return EServiceResult::kUnreachable;
    if (!current.installed || current.state == EPlatformServiceState::kStopped) return EServiceResult::kOk;
    // Tested after the state, so even a timeout of 0 queries once and can return kOk.
    if (PlatformTickMs() - start >= timeoutMs) return EServiceResult::kTimedOut;
    PlatformSleepMs(kPollMs);
  }
}

EServiceResult CSystemdServiceControl::Terminate(const std::string& name) {
  if (!IsUnit(name)) return m_registry.Terminate(name);
  CServiceStatus current;
  if (QueryUnit(name, &current) != EServiceResult::kOk) return EServiceResult::kUnreachable;
  if (current.state == EPlatformServiceState::kStopped) return EServiceResult::kNotRunning;
  // Without a further option systemctl kill signals all processes of the unit, not just the main
  // one.
  if (RunSystemctl({"kill", "--signal=SIGKILL", "--", UnitName(name)}, kSystemctlBoundMs) != 0) {
    return EServiceResult::kAccessDenied;
  }
  return WaitForStop(name, kSystemctlBoundMs);
}

// Create registers a service before it writes the unit, so the registry's list includes the units
// made here.
EServiceResult CSystemdServiceControl::List(std::vector<std::string>* names) { return m_registry.List(names); }

bool CSystemdServiceControl::CheckFullAccess() { return PlatformIsSystemdUsable() && m_registry.CheckFullAccess(); }
