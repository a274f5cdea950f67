/*
 * Runs a function in a forked copy of the process and carries its text lines back to the parent
 * through a pipe. Start fills the object with the child's pid, a process descriptor and the pipe's
 * read end; ReadLine, WaitForExit and Kill then hand the addresses of those fields to helpers. Pid
 * 0 and descriptor -1 mark an object that holds no child, as a move leaves its source.
 */
#include "platform/ForkedChild.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "ChildProcessPipes.h"
#include "WriteAll.h"

bool CPlatformForkedChild::CReporter::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  return PlatformWriteAll(m_fd, text.data(), text.size());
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
    // Must come before the fields are overwritten, or the child held so far could no longer be
    // reached.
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
    // _exit skips the exit handlers and stdio buffers copied from the parent. The mask keeps the
    // low eight bits, so -1 becomes 255.
    _exit(result & 0xFF);
  }
  // While the parent held a write end, its reads would never see end of file.
  close(ends[1]);
  out->m_pid = static_cast<int32_t>(pid);
  out->m_processFd = OpenChildProcessFd(out->m_pid);
  out->m_reportFd = ends[0];
  return true;
}

bool CPlatformForkedChild::ReadLine(uint32_t timeoutMs, std::string* line) {
  return ReadChildPipeLine(&m_reportFd, &m_pending, timeoutMs, false, line);
}

bool CPlatformForkedChild::WaitForExit(uint32_t timeoutMs, int32_t* exitCode) {
  return WaitForChildExit(&m_pid, &m_processFd, timeoutMs, kSignalExitBase, exitCode);
}

bool CPlatformForkedChild::Kill() { return KillChild(&m_pid, &m_processFd, kSignalExitBase); }

void CPlatformForkedChild::Release() {
  Kill();
  CloseChildFd(&m_processFd);
  CloseChildFd(&m_reportFd);
  m_pending.clear();
}
