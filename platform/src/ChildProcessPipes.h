#pragma once
// The descriptor work shared by the child-process owners
// (CPlatformChildProcess and CPlatformForkedChild) and the start of a
// detached program: starting a program, reading lines from the child's pipe
// within a time-out, reaping it, and ending it.
//
// Thread safety: none; each call works on descriptors its caller owns.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t kChildWaitInfinite = 0xFFFFFFFFu;

// Starts the program at path with argv and envp (both null-ended). The
// child gets each redirection's first descriptor as its second, every
// other descriptor above 2 closed (descriptors without close-on-exec,
// sockets among them, stay with this process), an empty signal mask and
// the default signal handlers: a server blocks its control signals in
// every thread, and what it starts must still stop on SIGTERM. True with
// *pid set. With searchPath a path without '/' is looked up on PATH; with
// newSession the child leads a session and process group of its own, so
// that it has no controlling terminal and its group can be signalled.
struct CChildSpawnOptions {
  bool searchPath = false;
  bool newSession = false;
};
[[nodiscard]] bool SpawnChildProgram(const std::string& path, char* const argv[], char* const envp[],
                                     const std::vector<std::pair<int, int>>& redirections, pid_t* pid,
                                     const CChildSpawnOptions& options = {});

// The argv of a child: path, then arguments, then a null; *texts owns the
// characters *argv points into.
void BuildChildArgv(const std::string& path, const std::vector<std::string>& arguments,
                    std::vector<std::string>* texts, std::vector<char*>* argv);

// Closes *fd when open and leaves it -1.
void CloseChildFd(int* fd);

// A pidfd for pid, or -1 where the kernel has none.
[[nodiscard]] int OpenChildProcessFd(int32_t pid);

// Takes the next '\n'-ended line from *pending, reading more from *fd until
// timeoutMs has passed. At end of file *fd is closed and *pending emptied.
// A trailing '\r' is dropped when stripCarriageReturn. False with *line
// empty on time-out, end of file or error.
[[nodiscard]] bool ReadChildPipeLine(int* fd, std::string* pending, uint32_t timeoutMs, bool stripCarriageReturn,
                                     std::string* line);

// Reaps *pid, waiting at most timeoutMs (kChildWaitInfinite: until it ends).
// On success *exitCode is its exit status or signalExitBase + the signal that
// ended it, *pid is 0 and *processFd closed; otherwise *exitCode is -1.
[[nodiscard]] bool WaitForChildExit(int32_t* pid, int* processFd, uint32_t timeoutMs, int32_t signalExitBase,
                                    int32_t* exitCode);

// Sends SIGKILL to *pid and reaps it; false when there is no child.
bool KillChild(int32_t* pid, int* processFd, int32_t signalExitBase);
