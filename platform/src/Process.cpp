/*
 * Answers questions about processes from /proc and the user database, and holds on to processes
 * through pidfds. CPlatformProcess owns one such descriptor: Open fills it, WaitForExit and
 * SendSignal act through it, and Close or the destructor gives it back. PlatformFindProcessByPath
 * walks the running pids and leaves a match open in the caller's object. Other functions report on
 * the calling process itself: its program path, user and resident memory.
 */
#include "platform/Process.h"

#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <utility>
#include <vector>

#include "UserDatabase.h"

namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// The target of the link at path; empty when it cannot be read.
std::string ReadLink(const std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      return std::string();
    }
    // readlink does not report truncation, so a full buffer may hold a cut target. Only a shorter
    // result is taken; otherwise the buffer doubles, from 256 up to 65536 bytes.
    if (static_cast<size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(n));
    }
    if (buffer.size() >= 65536) {
      return std::string();
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExecutableOf(int32_t pid) { return ReadLink("/proc/" + std::to_string(pid) + "/exe"); }

// Ids of the running processes, lowest first.
std::vector<int32_t> ProcessIds() {
  std::vector<int32_t> ids;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) {
    return ids;
  }
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    int64_t id = 0;
    bool numeric = *name != '\0';
    for (const char* c = name; *c != '\0' && numeric; ++c) {
      numeric = *c >= '0' && *c <= '9';
      id = id * 10 + (*c - '0');
      // Checked after each digit, so the loop ends before id can overflow: 2147483648 is refused,
      // and a name like self already fails at its first letter.
      numeric = numeric && id <= INT32_MAX;
    }
    if (numeric && id > 0) {
      ids.push_back(static_cast<int32_t>(id));
    }
  }
  closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// Looks up the effective user, not the real one. Both texts are empty when it returns false.
bool PlatformLookUpEffectiveUser(std::string* name, std::string* home) {
  name->clear();
  home->clear();
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small. It doubles until it reaches 1 MiB, after which the
    // same error ends the lookup.
    if (error == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) {
      return false;
    }
    *name = entry.pw_name != nullptr ? entry.pw_name : "";
    *home = entry.pw_dir != nullptr ? entry.pw_dir : "";
    return true;
  }
}

std::string PlatformGetProgramPath() { return ReadLink("/proc/self/exe"); }

std::string PlatformGetUserName() {
  std::string name;
  std::string home;
  return PlatformLookUpEffectiveUser(&name, &home) ? name : std::string();
}

uint64_t PlatformGetResidentMemoryBytes() {
  // statm: total and resident size in pages, then more counts.
  std::ifstream statm("/proc/self/statm");
  uint64_t total = 0;
  uint64_t resident = 0;
  if (!(statm >> total >> resident)) {
    return 0;
  }
  const long page = sysconf(_SC_PAGESIZE);
  // For example, 2500 resident pages of 4096 bytes give 10240000.
  return page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

CPlatformProcess::~CPlatformProcess() { Close(); }

CPlatformProcess::CPlatformProcess(CPlatformProcess&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_pid(std::exchange(other.m_pid, 0)) {}

CPlatformProcess& CPlatformProcess::operator=(CPlatformProcess&& other) noexcept {
  // The descriptor held so far must be closed or it would leak; the self check keeps that from
  // closing the one being moved.
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_pid = std::exchange(other.m_pid, 0);
  }
  return *this;
}

// Whatever out held is closed first, even when the call then fails.
bool CPlatformProcess::Open(int32_t pid, CPlatformProcess* out) {
  out->Close();
  if (pid <= 0) {
    return false;
  }
  // Through syscall: this C library declares pidfd_open without C linkage.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    return false;
  }
  out->m_fd = fd;
  out->m_pid = pid;
  return true;
}

bool CPlatformProcess::WaitForExit(uint32_t timeoutMs) {
  if (m_fd < 0) {
    return false;
  }
  // poll takes an int, with -1 for no limit, so 3000000000 ms is cut to INT_MAX instead of turning
  // negative.
  const int timeout = timeoutMs == kInfinite ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, INT_MAX));
  pollfd wait{};
  wait.fd = m_fd;
  wait.events = POLLIN;
  int rc = 0;
  do {
    rc = poll(&wait, 1, timeout);
  } while (rc < 0 && errno == EINTR);
  // A pidfd becomes readable when its process exits; 0 means the time ran out and a negative value
  // an error.
  return rc > 0;
}

// The descriptor stands for the process itself, so a reused pid cannot receive the signal. Signal
// 0, which would merely probe, is refused.
bool CPlatformProcess::SendSignal(int signal) {
  return m_fd >= 0 && signal > 0 && syscall(SYS_pidfd_send_signal, m_fd, signal, nullptr, 0) == 0;
}

void CPlatformProcess::Close() {
  if (m_fd >= 0) {
    close(m_fd);
  }
  m_fd = -1;
  m_pid = 0;
}

// Opens the lowest pid of the effective user whose /proc exe link equals the path as text. The
// kernel gives that link resolved, so a path leading through a symbolic link finds nothing.
bool PlatformFindProcessByPath(const std::string& executablePath, CPlatformProcess* out) {
  out->Close();
  if (executablePath.empty() || executablePath[0] != '/') {
    return false;
  }
  const uid_t self = geteuid();
  for (const int32_t pid : ProcessIds()) {
    struct stat status {};
    const std::string folder = "/proc/" + std::to_string(pid);
    if (stat(folder.c_str(), &status) != 0 || status.st_uid != self || ExecutableOf(pid) != executablePath) {
      continue;
    }
    // Asked again through the handle's process: the id may have been given
    // to another program between the look and the open.
    if (CPlatformProcess::Open(pid, out) && ExecutableOf(pid) == executablePath) {
      return true;
    }
    // Drops a handle whose process no longer matches, so out is closed when nothing is found.
    out->Close();
  }
  return false;
}
