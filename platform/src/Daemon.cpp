#include "platform/Daemon.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

void CloseFd(int fd) {
  if (fd >= 0) {
    close(fd);
  }
}

// A socket rather than a pipe carries the word, so that a starter that is
// gone costs the daemon no SIGPIPE.
bool WriteByte(int fd, uint8_t byte) {
  ssize_t n = 0;
  do {
    n = send(fd, &byte, 1, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

// The starter: waits for the word (or the end of the channel) and ends.
[[noreturn]] void WaitForWordAndExit(pid_t firstChild, int readFd) {
  int status = 0;
  while (waitpid(firstChild, &status, 0) < 0 && errno == EINTR) {
  }
  uint8_t word = 1;
  ssize_t n = 0;
  do {
    n = read(readFd, &word, 1);
  } while (n < 0 && errno == EINTR);
  _exit(n == 1 ? word : 1);
}

// The daemon's standard streams all read and write /dev/null.
bool RedirectStandardStreams() {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) {
    return false;
  }
  bool done = true;
  for (int fd = 0; fd <= 2; ++fd) {
    done = dup2(null, fd) == fd && done;
  }
  close(null);
  return done;
}

}  // namespace

CPlatformDaemon::~CPlatformDaemon() {
  CloseFd(m_channelFd);
  m_channelFd = -1;
}

bool CPlatformDaemon::Detach(CPlatformDaemon* out) {
  // The word is the starter's exit status as one byte.
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return false;
  }
  (void)std::fflush(nullptr);
  const pid_t first = fork();
  if (first < 0) {
    CloseFd(ends[0]);
    CloseFd(ends[1]);
    return false;
  }
  if (first > 0) {
    close(ends[1]);
    WaitForWordAndExit(first, ends[0]);
  }
  close(ends[0]);
  // The first child leads a new session and leaves at once, so the daemon
  // is no session leader and never gets a controlling terminal again.
  if (setsid() < 0) {
    (void)WriteByte(ends[1], 1);
    _exit(1);
  }
  const pid_t second = fork();
  if (second < 0) {
    (void)WriteByte(ends[1], 1);
    _exit(1);
  }
  if (second > 0) {
    _exit(0);
  }
  if (chdir("/") != 0 || !RedirectStandardStreams()) {
    (void)WriteByte(ends[1], 1);
    _exit(1);
  }
  out->m_channelFd = ends[1];
  return true;
}

void CPlatformDaemon::ReportReady() { SendWord(0); }

void CPlatformDaemon::ReportExit(int32_t exitStatus) { SendWord(exitStatus); }

void CPlatformDaemon::SendWord(int32_t exitStatus) {
  if (m_channelFd < 0) {
    return;
  }
  (void)WriteByte(m_channelFd, static_cast<uint8_t>(exitStatus & 0xFF));
  close(m_channelFd);
  m_channelFd = -1;
}
