#include "platform/Daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

// Reads exactly size bytes; false at the end of the channel or on an error.
bool ReadExactly(int fd, void* data, size_t size) {
  auto* at = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The signals by which whoever waits on the starter gives the start up.
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// The starter: waits for the word (or the end of the channel) and ends
// with it. Ended by one of EndingSignals before the word, it ends the
// daemon first: nobody else knows the daemon's pid before its first
// status report, so a start given up on would leave it running.
// daemonIsChild: the starter reaps orphans, so the daemon is its child
// once the first child has ended and its pid cannot pass to another
// process before the starter waits for it.
[[noreturn]] void WaitForWordAndExit(pid_t firstChild, int readFd, bool daemonIsChild) {
  int status = 0;
  while (waitpid(firstChild, &status, 0) < 0 && errno == EINTR) {
  }
  pid_t daemonPid = -1;
  // The first child ends with 0 only once the daemon exists; the daemon's
  // pid is the first thing it sends.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    int32_t sent = 0;
    if (!ReadExactly(readFd, &sent, sizeof(sent))) {
      _exit(1);
    }
    daemonPid = daemonIsChild ? static_cast<pid_t>(sent) : -1;
  }
  const sigset_t ending = EndingSignals();
  const int signals = signalfd(-1, &ending, SFD_CLOEXEC);
  if (signals < 0) {
    // Without the descriptor the signals at least end the starter.
    (void)sigprocmask(SIG_UNBLOCK, &ending, nullptr);
  }
  while (true) {
    pollfd waiting[2] = {{readFd, POLLIN, 0}, {signals, POLLIN, 0}};
    const int ready = poll(waiting, signals >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    signalfd_siginfo info{};
    if (ready > 0 && signals >= 0 && (waiting[1].revents & POLLIN) != 0 &&
        ReadExactly(signals, &info, sizeof(info))) {
      if (daemonPid > 0) {
        (void)kill(daemonPid, SIGKILL);
        while (waitpid(daemonPid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      const int number = static_cast<int>(info.ssi_signo);
      (void)signal(number, SIG_DFL);
      (void)sigprocmask(SIG_UNBLOCK, &ending, nullptr);
      (void)raise(number);
      _exit(1);
    }
    if (ready < 0 || waiting[0].revents != 0) {
      uint8_t word = 1;
      _exit(ReadExactly(readFd, &word, 1) ? word : 1);
    }
  }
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
  // The word is the starter's exit status as one byte; before it the
  // daemon sends its pid.
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return false;
  }
  // Held from before the fork, so that an ending signal sent at any time
  // after it reaches the starter's wait and not its default action.
  const sigset_t ending = EndingSignals();
  sigset_t before;
  if (sigprocmask(SIG_BLOCK, &ending, &before) != 0) {
    CloseFd(ends[0]);
    CloseFd(ends[1]);
    return false;
  }
  const bool reaper = prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)std::fflush(nullptr);
  const pid_t first = fork();
  if (first < 0) {
    if (reaper) {
      (void)prctl(PR_SET_CHILD_SUBREAPER, 0UL, 0UL, 0UL, 0UL);
    }
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    CloseFd(ends[0]);
    CloseFd(ends[1]);
    return false;
  }
  if (first > 0) {
    close(ends[1]);
    WaitForWordAndExit(first, ends[0], reaper);
  }
  close(ends[0]);
  // The first child leads a new session and leaves at once, so the daemon
  // is no session leader and never gets a controlling terminal again.
  if (setsid() < 0) {
    WriteByte(ends[1], 1);
    _exit(1);
  }
  const pid_t second = fork();
  if (second < 0) {
    WriteByte(ends[1], 1);
    _exit(1);
  }
  if (second > 0) {
    _exit(0);
  }
  const int32_t self = getpid();
  if (send(ends[1], &self, sizeof(self), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(self))) {
    _exit(1);
  }
  (void)sigprocmask(SIG_SETMASK, &before, nullptr);
  if (chdir("/") != 0 || !RedirectStandardStreams()) {
    WriteByte(ends[1], 1);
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
  WriteByte(m_channelFd, static_cast<uint8_t>(exitStatus & 0xFF));
  close(m_channelFd);
  m_channelFd = -1;
}
