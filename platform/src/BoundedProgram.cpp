/*
 * Runs one program with a time limit, an empty standard input and its output and error streams
 * captured up to a limit each. A single poll loop drains both pipes and watches for the child's
 * end; after it, a child that is still running gets SIGTERM, a grace period and SIGKILL. Signals
 * go to the whole process group, and the child is reaped only after the last of them, so that its
 * id cannot pass to another process in between.
 */
#include "platform/BoundedProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "ChildProcessPipes.h"
#include "platform/Clock.h"

extern char** environ;

namespace {

constexpr int32_t kSignalExitBase = 128;
// Without a pidfd the end of the child is looked for this often.
constexpr int kNoPidFdPollMs = 20;

// Zero means the deadline has passed. The cap at INT_MAX keeps a long wait from turning negative,
// which poll would take as no limit.
int RemainingMs(uint64_t deadline) {
  const uint64_t now = PlatformTickMs();
  return now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX));
}

// True once pid has ended; it stays a zombie, so its group id stays its own
// until it is reaped.
bool HasEnded(pid_t pid) {
  // With WNOHANG, waitid also returns 0 while the child still runs; si_pid then stays 0, which
  // tells the two cases apart.
  siginfo_t info{};
  int rc = 0;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  return rc == 0 && info.si_pid == pid;
}

// Blocks until the child has ended. An exit with status 3 gives 3, a death by SIGKILL (9) gives
// 137, and a failed waitpid gives -1.
int32_t Reap(pid_t pid) {
  int status = 0;
  pid_t rc = 0;
  do {
    rc = waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc != pid) {
    return -1;
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return kSignalExitBase + WTERMSIG(status);
  }
  return -1;
}

// Reads what is there into *kept up to limit; false at end of file.
bool Drain(int fd, size_t limit, std::string* kept, bool* cut) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0) {
    return errno == EINTR || errno == EAGAIN;
  }
  if (n == 0) {
    return false;
  }
  // Bytes over the limit are still read and dropped, so the child does not block on a full pipe.
  // With limit 100, 90 kept and 30 read, 10 are appended and *cut is set.
  const size_t room = limit > kept->size() ? limit - kept->size() : 0;
  const size_t take = std::min(room, static_cast<size_t>(n));
  kept->append(buffer, take);
  if (take < static_cast<size_t>(n)) {
    *cut = true;
  }
  return true;
}

// Waits until pid has ended or deadline has passed; true when it ended.
bool WaitForEnd(pid_t pid, int processFd, uint64_t deadline) {
  while (!HasEnded(pid)) {
    const int remaining = RemainingMs(deadline);
    if (remaining == 0) {
      return false;
    }
    pollfd wait{};
    wait.fd = processFd;
    wait.events = POLLIN;
    (void)poll(&wait, processFd >= 0 ? 1 : 0, processFd >= 0 ? remaining : std::min(remaining, kNoPidFdPollMs));
  }
  return true;
}

}  // namespace

void PlatformRunBoundedProgram(const CPlatformBoundedRun& run, CPlatformBoundedResult* result) {
  *result = CPlatformBoundedResult{};
  int outputEnds[2] = {-1, -1};
  int errorEnds[2] = {-1, -1};
  int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const bool piped = input >= 0 && pipe2(outputEnds, O_CLOEXEC) == 0 && pipe2(errorEnds, O_CLOEXEC) == 0;
  std::vector<std::string> texts;
  std::vector<char*> argv;
  BuildChildArgv(run.program, run.arguments, &texts, &argv);
  pid_t pid = 0;
  CChildSpawnOptions options;
  options.searchPath = run.program.find('/') == std::string::npos;
  // The kill calls on -pid below need the child to lead a process group of its own.
  options.newSession = true;
  const bool started =
      piped && SpawnChildProgram(run.program, argv.data(), environ,
                                 {{input, STDIN_FILENO}, {outputEnds[1], STDOUT_FILENO}, {errorEnds[1], STDERR_FILENO}},
                                 &pid, options);
  // The write ends must be closed here, or the pipes would never report end of file.
  CloseChildFd(&input);
  CloseChildFd(&outputEnds[1]);
  CloseChildFd(&errorEnds[1]);
  if (!started) {
    CloseChildFd(&outputEnds[0]);
    CloseChildFd(&errorEnds[0]);
    return;
  }
  int processFd = OpenChildProcessFd(static_cast<int32_t>(pid));
  const uint64_t deadline = PlatformTickMs() + run.timeoutMs;
  bool ended = false;
  for (;;) {
    if (!ended && HasEnded(pid)) {
      ended = true;
      // What it left in its group would hold the pipes open.
      (void)kill(-pid, SIGKILL);
    }
    // The child's end alone is not enough: output may still wait in the pipes, so both must reach
    // end of file too, or the deadline pass.
    if (ended && outputEnds[0] < 0 && errorEnds[0] < 0) {
      break;
    }
    const int remaining = RemainingMs(deadline);
    if (remaining == 0) {
      break;
    }
    pollfd waits[3] = {};
    nfds_t count = 0;
    int* streams[2] = {&outputEnds[0], &errorEnds[0]};
    for (int* stream : streams) {
      if (*stream >= 0) {
        waits[count].fd = *stream;
        waits[count].events = POLLIN;
        ++count;
      }
    }
    int waitMs = remaining;
    if (!ended) {
      if (processFd >= 0) {
        waits[count].fd = processFd;
        waits[count].events = POLLIN;
        ++count;
      } else {
        waitMs = std::min(waitMs, kNoPidFdPollMs);
      }
    }
    const int rc = poll(waits, count, waitMs);
    if (rc < 0 && errno != EINTR) {
      break;
    }
    for (nfds_t i = 0; rc > 0 && i < count; ++i) {
      // POLLHUP counts as well: a pipe whose writers are gone and which holds no data reports only
      // that, and Drain must then see the end of file.
      if ((waits[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      if (waits[i].fd == outputEnds[0] && !Drain(outputEnds[0], run.outputLimit, &result->output, &result->outputCut)) {
        CloseChildFd(&outputEnds[0]);
      } else if (waits[i].fd == errorEnds[0] &&
                 !Drain(errorEnds[0], run.errorLimit, &result->error, &result->errorCut)) {
        CloseChildFd(&errorEnds[0]);
      }
    }
  }
  CloseChildFd(&outputEnds[0]);
  CloseChildFd(&errorEnds[0]);
  if (!ended) {
    (void)kill(-pid, SIGTERM);
    WaitForEnd(pid, processFd, PlatformTickMs() + run.graceMs);
    // Also what the leader left behind when it took the SIGTERM.
    (void)kill(-pid, SIGKILL);
  }
  const int32_t exitCode = Reap(pid);
  CloseChildFd(&processFd);
  // A child that ends only during the grace period still counts as timed out, and its exit code is
  // dropped.
  if (ended) {
    result->end = EPlatformBoundedEnd::kExited;
    result->exitCode = exitCode;
  } else {
    result->end = EPlatformBoundedEnd::kTimedOut;
  }
}
