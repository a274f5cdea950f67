#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "platform/Process.h"

extern char** environ;

int32_t PlatformStartDetachedProgram(const std::string& path) {
  if (path.empty()) return 0;
  std::string name = path;
  char* argv[] = {name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  const bool actionsMade = posix_spawn_file_actions_init(&actions) == 0;
  // Descriptors without close-on-exec (sockets among them) stay with this
  // process.
  bool ready = actionsMade && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
  // A server blocks its control signals in every thread; the program must
  // not inherit that.
  posix_spawnattr_t attributes;
  const bool attributesMade = ready && posix_spawnattr_init(&attributes) == 0;
  ready = attributesMade;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ready = ready && posix_spawnattr_setsigmask(&attributes, &none) == 0;
  ready = ready && posix_spawnattr_setsigdefault(&attributes, &all) == 0;
  ready = ready && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = 0;
  ready = ready && posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ) == 0;
  if (attributesMade) posix_spawnattr_destroy(&attributes);
  if (actionsMade) posix_spawn_file_actions_destroy(&actions);
  if (!ready) return 0;
  // Nobody waits for the program; this thread reaps it when it ends.
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread it stays a zombie until this process ends; it runs.
  }
  return static_cast<int32_t>(pid);
}
