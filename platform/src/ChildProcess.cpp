#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

extern char** environ;

namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

uint64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void CloseFd(int* fd) {
  if (*fd >= 0) {
    close(*fd);
  }
  *fd = -1;
}

// Both ends close on exec; the child gets its copies through dup2.
bool MakePipe(int* readEnd, int* writeEnd) {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  *readEnd = ends[0];
  *writeEnd = ends[1];
  return true;
}

int32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return CPlatformChildProcess::kSignalExitBase + WTERMSIG(status);
  }
  return -1;
}

}  // namespace

CPlatformChildProcess::~CPlatformChildProcess() { (void)Kill(); }

CPlatformChildProcess::CPlatformChildProcess(CPlatformChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, 0)),
      m_processFd(std::exchange(other.m_processFd, -1)),
      m_inputFd(std::exchange(other.m_inputFd, -1)),
      m_outputFd(std::exchange(other.m_outputFd, -1)),
      m_pending(std::move(other.m_pending)) {
  other.m_pending.clear();
}

CPlatformChildProcess& CPlatformChildProcess::operator=(CPlatformChildProcess&& other) noexcept {
  if (this != &other) {
    (void)Kill();
    m_pid = std::exchange(other.m_pid, 0);
    m_processFd = std::exchange(other.m_processFd, -1);
    m_inputFd = std::exchange(other.m_inputFd, -1);
    m_outputFd = std::exchange(other.m_outputFd, -1);
    m_pending = std::move(other.m_pending);
    other.m_pending.clear();
  }
  return *this;
}

bool CPlatformChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments,
                                  CPlatformChildProcess* out) {
  (void)out->Kill();
  int inputRead = -1;
  int inputWrite = -1;
  int outputRead = -1;
  int outputWrite = -1;
  if (!MakePipe(&inputRead, &inputWrite)) {
    return false;
  }
  if (!MakePipe(&outputRead, &outputWrite)) {
    CloseFd(&inputRead);
    CloseFd(&inputWrite);
    return false;
  }

  std::vector<std::string> texts;
  texts.reserve(arguments.size() + 1);
  texts.push_back(path);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  bool ready = posix_spawn_file_actions_init(&actions) == 0;
  const bool actionsMade = ready;
  ready = ready && posix_spawn_file_actions_adddup2(&actions, inputRead, STDIN_FILENO) == 0;
  ready = ready && posix_spawn_file_actions_adddup2(&actions, outputWrite, STDOUT_FILENO) == 0;
  // Descriptors without close-on-exec (sockets among them) stay with this
  // process: a child holding a copy would keep a connection from closing.
  ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
  pid_t pid = 0;
  ready = ready && posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  if (actionsMade) {
    posix_spawn_file_actions_destroy(&actions);
  }
  CloseFd(&inputRead);
  CloseFd(&outputWrite);
  if (!ready) {
    CloseFd(&inputWrite);
    CloseFd(&outputRead);
    return false;
  }
  out->m_pid = static_cast<int32_t>(pid);
  // Through syscall: this C library declares pidfd_open without C linkage.
  out->m_processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  out->m_inputFd = inputWrite;
  out->m_outputFd = outputRead;
  return true;
}

bool CPlatformChildProcess::ReadLine(uint32_t timeoutMs, std::string* line) {
  line->clear();
  const uint64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    const size_t end = m_pending.find('\n');
    if (end != std::string::npos) {
      line->assign(m_pending, 0, end);
      if (!line->empty() && line->back() == '\r') {
        line->pop_back();
      }
      m_pending.erase(0, end + 1);
      return true;
    }
    if (m_outputFd < 0) {
      return false;
    }
    const uint64_t now = MonotonicMs();
    if (now >= deadline) {
      return false;
    }
    pollfd wait{};
    wait.fd = m_outputFd;
    wait.events = POLLIN;
    const int rc = poll(&wait, 1, static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX)));
    if (rc < 0 && errno == EINTR) {
      continue;
    }
    if (rc <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t n = read(m_outputFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      CloseFd(&m_outputFd);
      m_pending.clear();
      return false;
    }
    m_pending.append(buffer, static_cast<size_t>(n));
  }
}

void CPlatformChildProcess::CloseInput() { CloseFd(&m_inputFd); }

bool CPlatformChildProcess::WaitForExit(uint32_t timeoutMs, int32_t* exitCode) {
  *exitCode = -1;
  if (m_pid <= 0) {
    return false;
  }
  if (timeoutMs != kInfinite && m_processFd >= 0) {
    pollfd wait{};
    wait.fd = m_processFd;
    wait.events = POLLIN;
    int rc = 0;
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    do {
      const uint64_t now = MonotonicMs();
      rc = poll(&wait, 1, static_cast<int>(std::min<uint64_t>(deadline > now ? deadline - now : 0, INT_MAX)));
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) {
      return false;
    }
  }
  int status = 0;
  // Without a pidfd a bounded wait polls the child instead.
  const int options = timeoutMs != kInfinite && m_processFd < 0 ? WNOHANG : 0;
  pid_t rc = 0;
  do {
    rc = waitpid(m_pid, &status, options);
  } while (rc < 0 && errno == EINTR);
  if (rc != m_pid) {
    return false;
  }
  *exitCode = ExitCodeOf(status);
  m_pid = 0;
  CloseFd(&m_processFd);
  CloseFd(&m_inputFd);
  return true;
}

bool CPlatformChildProcess::Kill() {
  if (m_pid <= 0) {
    CloseDescriptors();
    return false;
  }
  (void)kill(m_pid, SIGKILL);
  int32_t exitCode = -1;
  (void)WaitForExit(kInfinite, &exitCode);
  return true;
}

void CPlatformChildProcess::CloseDescriptors() {
  CloseFd(&m_processFd);
  CloseFd(&m_inputFd);
  CloseFd(&m_outputFd);
  m_pending.clear();
}
