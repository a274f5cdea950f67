/*
 * Starts a child program, reads '\n'-ended lines from its pipe and reaps or kills it. The state
 * stays with the caller: a pid that turns 0 once reaped, descriptors that turn -1 once closed, and
 * text read past the last line. KillChild ends in WaitForChildExit, so both clear pid and pidfd
 * the same way. Time-outs are deadlines on the monotonic clock, so an interrupted poll does not
 * lengthen them.
 */
#include "ChildProcessPipes.h"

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

bool SpawnChildProgram(const std::string& path, char* const argv[], char* const envp[],
                       const std::vector<std::pair<int, int>>& redirections, pid_t* pid,
                       const CChildSpawnOptions& options) {
  posix_spawn_file_actions_t actions;
  const bool actionsMade = posix_spawn_file_actions_init(&actions) == 0;
  // The first failing step turns ready false; each later step is then skipped, yet control still
  // reaches the cleanup below.
  bool ready = actionsMade;
  for (const auto& [from, to] : redirections) {
    ready = ready && posix_spawn_file_actions_adddup2(&actions, from, to) == 0;
  }
  // File actions run in the order they were added. The closing must come after the dup2 steps, or
  // source descriptors above 2 would be gone before they are duplicated.
  ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
  posix_spawnattr_t attributes;
  const bool attributesMade = ready && posix_spawnattr_init(&attributes) == 0;
  ready = attributesMade;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ready = ready && posix_spawnattr_setsigmask(&attributes, &none) == 0;
  ready = ready && posix_spawnattr_setsigdefault(&attributes, &all) == 0;
  // posix_spawn ignores the mask and the default set unless their flags are set.
  const short flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                        (options.newSession ? POSIX_SPAWN_SETSID : 0));
  ready = ready && posix_spawnattr_setflags(&attributes, flags) == 0;
  if (options.searchPath) {
    ready = ready && posix_spawnp(pid, path.c_str(), &actions, &attributes, argv, envp) == 0;
  } else {
    ready = ready && posix_spawn(pid, path.c_str(), &actions, &attributes, argv, envp) == 0;
  }
  if (attributesMade) {
    posix_spawnattr_destroy(&attributes);
  }
  if (actionsMade) {
    posix_spawn_file_actions_destroy(&actions);
  }
  return ready;
}

namespace {

uint64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

int32_t ExitCodeOf(int status, int32_t signalExitBase) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    // With a base of 128, a child ended by SIGKILL (9) gives 137.
    return signalExitBase + WTERMSIG(status);
  }
  return -1;
}

}  // namespace

void BuildChildArgv(const std::string& path, const std::vector<std::string>& arguments,
                    std::vector<std::string>* texts, std::vector<char*>* argv) {
  texts->clear();
  texts->reserve(arguments.size() + 1);
  texts->push_back(path);
  texts->insert(texts->end(), arguments.begin(), arguments.end());
  argv->clear();
  argv->reserve(texts->size() + 1);
  for (std::string& text : *texts) {
    // Pointers are taken only now that *texts is complete. A short string holds its characters
    // inside itself, so a reallocation of *texts would leave them dangling.
    argv->push_back(text.data());
  }
  argv->push_back(nullptr);
}

void CloseChildFd(int* fd) {
  if (*fd >= 0) {
    close(*fd);
  }
  *fd = -1;
}

int OpenChildProcessFd(int32_t pid) {
  // Through syscall: this C library declares pidfd_open without C linkage.
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool ReadChildPipeLine(int* fd, std::string* pending, uint32_t timeoutMs, bool stripCarriageReturn,
                       std::string* line) {
  line->clear();
  const uint64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    // Buffered text is looked at before the descriptor and the deadline, so a time-out of 0 still
    // returns a line that has already arrived, but reads nothing new.
    const size_t end = pending->find('\n');
    if (end != std::string::npos) {
      line->assign(*pending, 0, end);
      if (stripCarriageReturn && !line->empty() && line->back() == '\r') {
        line->pop_back();
      }
      // One read may bring several lines; the rest stays for the next call. With stripping,
      // "ab\r\ncd" gives "ab" when its '\n' is found and leaves "cd".
      pending->erase(0, end + 1);
      return true;
    }
    if (*fd < 0) {
      return false;
    }
    const uint64_t now = MonotonicMs();
    if (now >= deadline) {
      return false;
    }
    pollfd wait{};
    wait.fd = *fd;
    wait.events = POLLIN;
    // The cap keeps the cast from going negative, which poll would take as no time-out.
    const int rc = poll(&wait, 1, static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX)));
    if (rc < 0 && errno == EINTR) {
      continue;
    }
    if (rc <= 0) {
      return false;
    }
    char buffer[4096];
    // poll also returns on hang-up; read then hands over what the pipe still holds before it
    // reports the end with 0.
    const ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // What is left holds no '\n', so no line is lost with it.
      CloseChildFd(fd);
      pending->clear();
      return false;
    }
    pending->append(buffer, static_cast<size_t>(n));
  }
}

bool WaitForChildExit(int32_t* pid, int* processFd, uint32_t timeoutMs, int32_t signalExitBase,
                      int32_t* exitCode) {
  *exitCode = -1;
  if (*pid <= 0) {
    return false;
  }
  if (timeoutMs != kChildWaitInfinite && *processFd >= 0) {
    pollfd wait{};
    // A pidfd turns readable when its process ends; the child still has to be reaped below.
    wait.fd = *processFd;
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
  const int options = timeoutMs != kChildWaitInfinite && *processFd < 0 ? WNOHANG : 0;
  pid_t rc = 0;
  do {
    rc = waitpid(*pid, &status, options);
  } while (rc < 0 && errno == EINTR);
  // 0 means that WNOHANG found the child still running. *pid is kept, so the caller can try again.
  if (rc != *pid) {
    return false;
  }
  *exitCode = ExitCodeOf(status, signalExitBase);
  *pid = 0;
  CloseChildFd(processFd);
  return true;
}

bool KillChild(int32_t* pid, int* processFd, int32_t signalExitBase) {
  if (*pid <= 0) {
    return false;
  }
  (void)kill(*pid, SIGKILL);
  // SIGKILL cannot be caught or blocked, so this wait needs no time-out.
  int32_t exitCode = -1;
  (void)WaitForChildExit(pid, processFd, kChildWaitInfinite, signalExitBase, &exitCode);
  return true;
}
