#pragma once
// The running program and the processes around it: the program's own file,
// the login name of the user it runs as, its resident memory, and an owned
// handle on another process found by its executable, which the
// administration tools use to wait for a server to end. Programs that this
// process starts itself: platform/ChildProcess.h.
//
// Thread safety: the free functions may run on any thread. One
// CPlatformProcess is used by one thread at a time.

#include <cstdint>
#include <string>

// Full path of the running program's file, read from /proc/self/exe; empty
// when it cannot be read. Never taken from the command line.
[[nodiscard]] std::string PlatformGetProgramPath();

// Login name of the effective user (the user database's entry); empty when
// the user has no entry.
[[nodiscard]] std::string PlatformGetUserName();

// Bytes of this process's memory that are resident in RAM (from
// /proc/self/statm); 0 when they cannot be read. Benchmarks weigh what
// their objects cost with it.
[[nodiscard]] uint64_t PlatformGetResidentMemoryBytes();

// An open handle on one process (a pidfd), which stays bound to that process
// even after its id is given to another.
class CPlatformProcess {
 public:
  CPlatformProcess() = default;
  ~CPlatformProcess();

  CPlatformProcess(const CPlatformProcess&) = delete;
  CPlatformProcess& operator=(const CPlatformProcess&) = delete;
  // The moved-from object holds no process.
  CPlatformProcess(CPlatformProcess&& other) noexcept;
  CPlatformProcess& operator=(CPlatformProcess&& other) noexcept;

  // Opens the process with id pid into *out, closing what *out held first;
  // false (and *out closed) when there is no such process.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Open(int32_t pid, CPlatformProcess* out);

  [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
  // The process id; 0 when closed.
  [[nodiscard]] int32_t GetId() const { return m_pid; }

  // Waits at most timeoutMs milliseconds (0xFFFFFFFF: without limit) for the
  // process to end. True when it has ended; false on time-out and when closed.
  [[nodiscard]] bool WaitForExit(uint32_t timeoutMs);

  // Sends the signal with number signal to the process, through the handle,
  // so never to another process that took its id. True when it was sent;
  // false when closed, when the process has ended or may not be signalled.
  [[nodiscard]] bool SendSignal(int signal);

  void Close();

 private:
  int m_fd = -1;
  int32_t m_pid = 0;
};

// Opens, into *out, the running process with the lowest id whose executable
// is exactly executablePath (as /proc shows it) and that runs as the
// effective user of this process. False (and *out closed) when there is
// none; a relative path never matches. REQUIRES: out is not null.
[[nodiscard]] bool PlatformFindProcessByPath(const std::string& executablePath, CPlatformProcess* out);

// Starts the program at path with no argument but its own name (the path),
// this process's environment and working folder, an empty signal mask and
// the default signal handlers, and every descriptor above 2 closed; does
// not wait for it. It is reaped when it ends, so that no zombie stays. The
// new process's id, or 0 when it could not be started. Under systemd
// (INVOCATION_ID set and systemd running) the program is started as a
// transient unit of its own through systemd-run, whose id is returned, so
// that stopping the caller's unit does not end it.
[[nodiscard]] int32_t PlatformStartDetachedProgram(const std::string& path);
