/*
 * Runs a server program as a child process and turns its output into lines, ports and addresses
 * that a test can ask for. Start goes through StartWithArguments, which clears what an earlier
 * child left, and output is read in ReadOneLine alone, so the kept lines and the parsed ports stay
 * in step. Stop and Kill end in WaitForExit, which drains the output before it waits. The process
 * ids also sit in a table shared by the whole process, from which an abort or a sanitizer's death
 * kills the children still running.
 */
#include "support/TestServerProcess.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/ServiceRegistry.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The servers this process runs. A test that dies on a sanitizer's report
// kills them on its way out: left running they would hold its output pipe
// open, and the test runner would wait on it until its timeout.
std::array<std::atomic<pid_t>, 256> s_runningChildren{};

void KillRunningChildren() {
  for (std::atomic<pid_t>& child : s_runningChildren) {
    // Taking the id out while reading it means that a second run finds 0 and does not signal the
    // same id again.
    const pid_t pid = child.exchange(0);
    // An empty slot must be skipped: kill with 0 would signal the test's own process group.
    if (pid > 0) {
      (void)::kill(pid, SIGKILL);
    }
  }
}

// A failed assertion aborts the test without the sanitizer's callback.
void KillRunningChildrenOnAbort(int signal) {
  // The children go first, since raising the signal again under its default action ends this
  // process.
  KillRunningChildren();
  (void)std::signal(signal, SIG_DFL);
  (void)std::raise(signal);
}

void RememberChild(pid_t pid) {
  // The initialiser of a static local runs once, so the hooks come with the first child, and a
  // process that starts no server keeps its SIGABRT handling.
  static const bool installed = [] {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(KillRunningChildren);
#endif
    (void)std::signal(SIGABRT, KillRunningChildrenOnAbort);
    return true;
  }();
  (void)installed;
  // Claims the first slot that holds 0. When all 256 are taken the id is not recorded, and only
  // the owning object can end that child.
  for (std::atomic<pid_t>& child : s_runningChildren) {
    // Set afresh for each slot, because a failed exchange writes the slot's value into it and the
    // next comparison would look for that id.
    pid_t empty = 0;
    if (child.compare_exchange_strong(empty, pid)) {
      return;
    }
  }
}

// Frees the slot for a later child and keeps an abort from signalling an id that the system may
// have given to another process since.
void ForgetChild(pid_t pid) {
  for (std::atomic<pid_t>& child : s_runningChildren) {
    pid_t expected = pid;
    if (child.compare_exchange_strong(expected, 0)) {
      return;
    }
  }
}

constexpr const char* kListeningMarker = " listening on ";

// The address and port of a listening line; false for any other line.
bool ParseListeningLine(const std::string& line, std::string* address, uint16_t* port) {
  const size_t marker = line.find(kListeningMarker);
  if (marker == std::string::npos) {
    return false;
  }
  const size_t start = marker + std::char_traits<char>::length(kListeningMarker);
  // Without a following blank, find gives npos, and npos less start still exceeds what is left, so
  // substr runs to the line's end.
  const std::string endpoint = line.substr(start, line.find(' ', start) - start);
  // The last colon divides the two, so an address with colons stays whole: "[::1]:8080" gives
  // "[::1]" and 8080.
  const size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    return false;
  }
  size_t digits = colon + 1;
  uint32_t value = 0;
  // The test of value before each digit stops a long number early: it can reach 655359 at most,
  // which cannot overflow, and anything above 65535 is refused below.
  while (digits < endpoint.size() && endpoint[digits] >= '0' && endpoint[digits] <= '9' && value <= 65535) {
    value = value * 10 + static_cast<uint32_t>(endpoint[digits] - '0');
    ++digits;
  }
  // Characters after the digits are ignored, but at least one digit is needed and port 0 is
  // refused.
  if (digits == colon + 1 || value == 0 || value > 65535) {
    return false;
  }
  *address = endpoint.substr(0, colon);
  *port = static_cast<uint16_t>(value);
  return true;
}

// Takes the next blank-separated field off the front of rest.
std::string TakeField(std::string* rest) {
  // Without a blank the whole rest is the field and rest becomes empty, so further calls give
  // empty fields. Two blanks in a row give an empty field too.
  const size_t blank = rest->find(' ');
  std::string field = rest->substr(0, blank);
  rest->erase(0, blank == std::string::npos ? rest->size() : blank + 1);
  return field;
}

}  // namespace

CTestServerProcess::CTestServerProcess(std::string eventSource) : m_eventSource(std::move(eventSource)) {}

CTestServerProcess::~CTestServerProcess() {
  if (m_process.IsStarted()) {
    Kill();
  }
}

bool CTestServerProcess::Start(const std::string& programPath, const std::string& dataFolder,
                               const std::vector<std::string>& extraArgs, size_t listeningLines) {
  std::vector<std::string> arguments = {"--data-dir", dataFolder};
  arguments.insert(arguments.end(), extraArgs.begin(), extraArgs.end());
  return StartWithArguments(programPath, arguments, dataFolder) && ReadUntilListening(listeningLines);
}

bool CTestServerProcess::StartWithArguments(const std::string& programPath, const std::vector<std::string>& arguments,
                                            const std::string& dataFolder) {
  m_dataFolder = dataFolder;
  // Later paths are made by plain joining, so "/tmp/a" must become "/tmp/a/". An empty folder
  // stays empty and does not turn into the root.
  if (!m_dataFolder.empty() && m_dataFolder.back() != '/') {
    m_dataFolder.push_back('/');
  }
  m_lines.clear();
  m_ports.clear();
  m_addresses.clear();
  // Every child gets an empty service registry of its own, so that an
  // uninstaller it starts can touch nothing outside its test.
  std::vector<std::string> environment = m_environment;
  // The "=" belongs to the compared prefix, so a longer name that begins alike does not match. An
  // entry the test set itself is kept.
  const std::string variable = std::string(kServiceRegistryVariable) + "=";
  const bool named = std::any_of(environment.begin(), environment.end(),
                                 [&](const std::string& entry) { return entry.rfind(variable, 0) == 0; });
  if (!named && !m_dataFolder.empty()) {
    const std::string registry = m_dataFolder + ".test-services/";
    if (::mkdir(registry.c_str(), 0755) == 0 || errno == EEXIST) environment.push_back(variable + registry);
  }
  if (!CPlatformChildProcess::Start(programPath, arguments, environment, &m_process)) {
    return false;
  }
  RememberChild(m_process.GetId());
  return true;
}

// A listening line adds to both lists at once, so index i names the same line in m_addresses and
// m_ports.
bool CTestServerProcess::ReadOneLine() {
  std::string line;
  if (!m_process.ReadLine(kBoundMs, &line)) {
    return false;
  }
  std::string address;
  uint16_t port = 0;
  if (ParseListeningLine(line, &address, &port)) {
    m_addresses.push_back(std::move(address));
    m_ports.push_back(port);
  }
  m_lines.push_back(std::move(line));
  return true;
}

bool CTestServerProcess::ReadUntilLine(const std::string& line, size_t occurrences) {
  // Counts over all lines of this child, not from the last call: after a wait for one "ready",
  // waiting for the next takes occurrences 2, as 1 returns at once.
  while (static_cast<size_t>(std::count(m_lines.begin(), m_lines.end(), line)) < occurrences) {
    if (!ReadOneLine()) {
      return false;
    }
  }
  return true;
}

bool CTestServerProcess::ReadUntilListening(size_t count) {
  while (m_ports.size() < count) {
    if (!ReadOneLine()) {
      return false;
    }
  }
  return true;
}

std::vector<CTestServerEvent> CTestServerProcess::ReadEventLog(const std::string& path) {
  std::vector<CTestServerEvent> events;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    CTestServerEvent event;
    std::string rest = line;
    event.time = TakeField(&rest);
    // Copied after the time is taken off and before the source is. A line "T S error 3 0x10 disk
    // full" gives category 3, id 16 and text "disk full".
    event.rest = rest;
    event.source = TakeField(&rest);
    event.type = TakeField(&rest);
    event.category = static_cast<uint32_t>(std::strtoul(TakeField(&rest).c_str(), nullptr, 10));
    const std::string id = TakeField(&rest);
    if (id.rfind("0x", 0) == 0) {
      event.id = static_cast<uint32_t>(std::strtoul(id.c_str() + 2, nullptr, 16));
    }
    event.text = rest;
    events.push_back(std::move(event));
  }
  return events;
}

std::vector<CTestServerEvent> CTestServerProcess::GetEventRecords() const {
  // The file is read anew at each call, so events written later show up in a later call.
  return ReadEventLog(m_dataFolder + m_eventSource + ".events.log");
}

std::vector<uint32_t> CTestServerProcess::GetEvents() const {
  std::vector<uint32_t> ids;
  for (const CTestServerEvent& event : GetEventRecords()) {
    ids.push_back(event.id);
  }
  return ids;
}

int32_t CTestServerProcess::Stop() {
  if (!m_process.SendSignal(SIGTERM)) {
    return -1;
  }
  return WaitForExit();
}

int32_t CTestServerProcess::Kill() {
  if (!m_process.SendSignal(SIGKILL)) {
    return -1;
  }
  return WaitForExit();
}

int32_t CTestServerProcess::WaitForExit() {
  if (!m_process.IsStarted()) {
    return -1;
  }
  // Read to the end first: a child blocked on a full pipe would never end.
  while (ReadOneLine()) {
  }
  // Taken before the wait, as the id is 0 once no child runs and the slot could not be found. The
  // slot is cleared only after the wait, so an abort meanwhile still kills the child.
  const pid_t pid = m_process.GetId();
  int32_t exitCode = -1;
  const bool ended = m_process.WaitForExit(kBoundMs, &exitCode);
  if (!ended) {
    m_process.Kill();
  }
  ForgetChild(pid);
  return ended ? exitCode : -1;
}
