#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "ChildProcessPipes.h"
#include "platform/Process.h"

extern char** environ;

namespace {

constexpr const char* kSystemdRun = "/usr/bin/systemd-run";

// A unit of systemd (INVOCATION_ID set, systemd running) that starts a
// program ends it again when the unit stops, unless the program runs as a
// transient unit of its own.
bool RunsUnderSystemd() {
  const char* invocation = std::getenv("INVOCATION_ID");
  struct stat info {};
  return invocation != nullptr && *invocation != '\0' && ::stat("/run/systemd/system", &info) == 0 &&
         S_ISDIR(info.st_mode) && ::access(kSystemdRun, X_OK) == 0;
}

}  // namespace

int32_t PlatformStartDetachedProgram(const std::string& path) {
  if (path.empty()) return 0;
  std::string name = path;
  pid_t pid = 0;
  if (RunsUnderSystemd()) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) return 0;
    std::string run = kSystemdRun;
    std::string noBlock = "--no-block";
    std::string collect = "--collect";
    std::string quiet = "--quiet";
    char* argv[] = {run.data(), noBlock.data(), collect.data(), quiet.data(), name.data(), nullptr};
    if (!SpawnChildProgram(run, argv, environ, {}, &pid)) return 0;
  } else {
    char* argv[] = {name.data(), nullptr};
    if (!SpawnChildProgram(path, argv, environ, {}, &pid)) return 0;
  }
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
