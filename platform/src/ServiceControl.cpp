/*
 * Turns SIGTERM, SIGINT and SIGHUP into handler calls on a separate thread.
 * PlatformBlockControlSignals has to come first, before other threads start: threads inherit the
 * mask, and a signal that one of them leaves unblocked can be delivered there instead of reaching
 * the signalfd. Start then opens a signalfd and an eventfd and runs TakeSignals on both. Stop
 * writes to the eventfd, joins the thread and closes the descriptors.
 */
#include "platform/ServiceControl.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

sigset_t ControlSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  return signals;
}

bool ControlSignalsBlocked() {
  sigset_t current;
  sigemptyset(&current);
  // With a null set this changes nothing and reports the mask of the calling thread alone.
  if (pthread_sigmask(SIG_BLOCK, nullptr, &current) != 0) {
    return false;
  }
  return sigismember(&current, SIGTERM) == 1 && sigismember(&current, SIGINT) == 1 &&
         sigismember(&current, SIGHUP) == 1;
}

void CloseFd(int* fd) {
  if (*fd >= 0) {
    close(*fd);
    *fd = -1;
  }
}

// Takes signals from signalFd until wakeFd becomes readable.
void TakeSignals(int signalFd, int wakeFd, const CPlatformControlSignalThread::Handler& handler) {
  pollfd waits[2] = {};
  waits[0].fd = wakeFd;
  waits[0].events = POLLIN;
  waits[1].fd = signalFd;
  waits[1].events = POLLIN;
  for (;;) {
    const int ready = poll(waits, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Looked at first, so a stop request wins over signals still pending.
    if ((waits[0].revents & POLLIN) != 0) {
      return;
    }
    if ((waits[1].revents & POLLIN) == 0) {
      continue;
    }
    signalfd_siginfo info{};
    const ssize_t n = read(signalFd, &info, sizeof(info));
    if (n != static_cast<ssize_t>(sizeof(info))) {
      continue;
    }
    // Runs on this thread, so the next signal is not taken until the handler returns.
    handler(info.ssi_signo == SIGHUP ? EPlatformServiceControl::kInterrogate : EPlatformServiceControl::kStop);
  }
}

}  // namespace

bool PlatformBlockControlSignals() {
  const sigset_t signals = ControlSignals();
  return pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0;
}

CPlatformControlSignalThread::~CPlatformControlSignalThread() { Stop(); }

bool CPlatformControlSignalThread::Start(Handler handler) {
  if (m_thread.IsJoinable() || !handler || !ControlSignalsBlocked()) {
    return false;
  }
  const sigset_t signals = ControlSignals();
  m_signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  m_wakeFd = eventfd(0, EFD_CLOEXEC);
  if (m_signalFd < 0 || m_wakeFd < 0) {
    // One of the two may have opened; CloseFd skips the one that is -1.
    CloseFd(&m_signalFd);
    CloseFd(&m_wakeFd);
    return false;
  }
  const int signalFd = m_signalFd;
  const int wakeFd = m_wakeFd;
  // The descriptors are captured by value, so the thread does not touch the object's members.
  if (!m_thread.Start([signalFd, wakeFd, taken = std::move(handler)] { TakeSignals(signalFd, wakeFd, taken); })) {
    CloseFd(&m_signalFd);
    CloseFd(&m_wakeFd);
    return false;
  }
  return true;
}

void CPlatformControlSignalThread::Stop() {
  if (m_thread.IsJoinable()) {
    const uint64_t one = 1;
    ssize_t n = 0;
    do {
      n = write(m_wakeFd, &one, sizeof(one));
    } while (n < 0 && errno == EINTR);
    // Must come before the closing below, or the thread could go on polling a number that already
    // belongs to another file.
    m_thread.Join();
  }
  CloseFd(&m_signalFd);
  CloseFd(&m_wakeFd);
}
