#pragma once
// Runs another program to its end, as a tool runs ssh or systemctl: an
// argv array (never a shell), no standard input, standard output and
// standard error each kept up to a limit, and a time limit after which the
// program's whole process group is asked to end (SIGTERM) and then ended
// (SIGKILL). The program leads a session of its own, so it has no
// controlling terminal to prompt on. Not for programs that run on after
// the call: CPlatformChildProcess (platform/ChildProcess.h) is for those.
//
// Thread safety: any thread; each call owns its child.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CPlatformBoundedRun {
  // A path, or a name without '/' looked up on PATH.
  std::string program;
  // After the program's own name, which is program.
  std::vector<std::string> arguments;
  // Bytes of each stream kept; what comes beyond is read and dropped.
  size_t outputLimit = 4096;
  size_t errorLimit = 4096;
  // From the start to the SIGTERM of the process group.
  uint32_t timeoutMs = 5000;
  // From the SIGTERM to the SIGKILL.
  uint32_t graceMs = 2000;
};

enum class EPlatformBoundedEnd {
  // Ended by itself (exitCode holds its status, or 128 + the signal).
  kExited,
  // Ended at the time limit.
  kTimedOut,
  // Could not be started (no such program, no pipes).
  kNotStarted,
};

struct CPlatformBoundedResult {
  EPlatformBoundedEnd end = EPlatformBoundedEnd::kNotStarted;
  // -1 unless kExited.
  int32_t exitCode = -1;
  // What the program wrote, up to the limits; the flags tell that more came.
  std::string output;
  bool outputCut = false;
  std::string error;
  bool errorCut = false;
};

// Runs run.program and waits for its end or the time limit. Members of its
// process group still running when it has ended are ended too, so that
// nothing it started keeps its pipes. *result is reset on entry.
// REQUIRES: result is not null; run.program is not empty.
void PlatformRunBoundedProgram(const CPlatformBoundedRun& run, CPlatformBoundedResult* result);
