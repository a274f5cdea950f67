#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "ChildProcessPipes.h"
#include "platform/Process.h"

extern char** environ;

int32_t PlatformStartDetachedProgram(const std::string& path) {
  if (path.empty()) return 0;
  std::string name = path;
  char* argv[] = {name.data(), nullptr};
  pid_t pid = 0;
  if (!SpawnChildProgram(path, argv, environ, {}, &pid)) return 0;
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
