#include "platform/ForkedChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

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

int32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return CPlatformForkedChild::kSignalExitBase + WTERMSIG(status);
  }
  return -1;
}

}  // namespace

bool CPlatformForkedChild::CReporter::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(m_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

CPlatformForkedChild::~CPlatformForkedChild() { Release(); }

CPlatformForkedChild::CPlatformForkedChild(CPlatformForkedChild&& other) noexcept
    : m_pid(std::exchange(other.m_pid, 0)),
      m_processFd(std::exchange(other.m_processFd, -1)),
      m_reportFd(std::exchange(other.m_reportFd, -1)),
      m_pending(std::move(other.m_pending)) {
  other.m_pending.clear();
}

CPlatformForkedChild& CPlatformForkedChild::operator=(CPlatformForkedChild&& other) noexcept {
  if (this != &other) {
    Release();
    m_pid = std::exchange(other.m_pid, 0);
    m_processFd = std::exchange(other.m_processFd, -1);
    m_reportFd = std::exchange(other.m_reportFd, -1);
    m_pending = std::move(other.m_pending);
    other.m_pending.clear();
  }
  return *this;
}

bool CPlatformForkedChild::Start(const Body& body, CPlatformForkedChild* out) {
  out->Release();
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  // Output still buffered would otherwise be written by both processes.
  (void)std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) {
    close(ends[0]);
    // A parent that stopped reading ends the child at its next report
    // (SIGPIPE), as it should: nobody is left to hear it.
    CReporter reporter(ends[1]);
    const int32_t result = body(reporter);
    _exit(result & 0xFF);
  }
  close(ends[1]);
  out->m_pid = static_cast<int32_t>(pid);
  // Through syscall: this C library declares pidfd_open without C linkage.
  out->m_processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  out->m_reportFd = ends[0];
  return true;
}

bool CPlatformForkedChild::ReadLine(uint32_t timeoutMs, std::string* line) {
  line->clear();
  const uint64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    const size_t end = m_pending.find('\n');
    if (end != std::string::npos) {
      line->assign(m_pending, 0, end);
      m_pending.erase(0, end + 1);
      return true;
    }
    if (m_reportFd < 0) {
      return false;
    }
    const uint64_t now = MonotonicMs();
    if (now >= deadline) {
      return false;
    }
    pollfd wait{};
    wait.fd = m_reportFd;
    wait.events = POLLIN;
    const int rc = poll(&wait, 1, static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX)));
    if (rc < 0 && errno == EINTR) {
      continue;
    }
    if (rc <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t n = read(m_reportFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      CloseFd(&m_reportFd);
      return false;
    }
    m_pending.append(buffer, static_cast<size_t>(n));
  }
}

bool CPlatformForkedChild::WaitForExit(uint32_t timeoutMs, int32_t* exitCode) {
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
  return true;
}

bool CPlatformForkedChild::Kill() {
  if (m_pid <= 0) {
    return false;
  }
  (void)kill(m_pid, SIGKILL);
  int32_t exitCode = -1;
  (void)WaitForExit(kInfinite, &exitCode);
  return true;
}

void CPlatformForkedChild::Release() {
  (void)Kill();
  CloseFd(&m_processFd);
  CloseFd(&m_reportFd);
  m_pending.clear();
}
