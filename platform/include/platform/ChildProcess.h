#pragma once
// CPlatformChildProcess: a program that this process starts and owns, with
// its standard input and output as pipes to this process (standard error
// is shared; the environment too, with the entries the starter adds for
// that child alone). The integration tests start servers and
// clients with it: they read what the child prints (a server's port) and
// end it by closing its input, which the child takes as the sign to stop,
// or by a signal, as an operator stops a server.
// Not for running programs that the user names: the path is taken as it is.
//
// Thread safety: one thread uses the object at a time.

#include <cstdint>
#include <string>
#include <vector>

class CPlatformChildProcess {
 public:
  // Exit code reported for a child that a signal ended: this plus the
  // signal's number, as the shells report it.
  static constexpr int32_t kSignalExitBase = 128;

  // Holds no child.
  CPlatformChildProcess() = default;
  // A child still running is killed and waited for; the pipes are closed.
  ~CPlatformChildProcess();

  CPlatformChildProcess(const CPlatformChildProcess&) = delete;
  CPlatformChildProcess& operator=(const CPlatformChildProcess&) = delete;
  // The moved-from object holds no child.
  CPlatformChildProcess(CPlatformChildProcess&& other) noexcept;
  CPlatformChildProcess& operator=(CPlatformChildProcess&& other) noexcept;

  // Starts the program at path with arguments (after its own name, which
  // is path) into *out, ending what *out held first. False, *out holding
  // nothing, when the pipes cannot be made or the program cannot be run.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Start(const std::string& path, const std::vector<std::string>& arguments,
                                  CPlatformChildProcess* out);
  // The same, the child's environment being this process's with the
  // "NAME=value" entries of environment added, each replacing a variable of
  // that name; this process's own environment does not change. False, *out
  // holding nothing, also for an entry without '=' or with an empty name.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Start(const std::string& path, const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment, CPlatformChildProcess* out);

  // A child was started and not yet waited for to its end.
  [[nodiscard]] bool IsStarted() const { return m_pid > 0; }
  // The child's process id; 0 when none.
  [[nodiscard]] int32_t GetId() const { return m_pid; }

  // One line of the child's output, without its line end, into *line,
  // waiting at most timeoutMs in all. False, *line empty, on time-out, when
  // the output ends before a line end (what came before it is then lost),
  // or on error. REQUIRES: line is not null.
  [[nodiscard]] bool ReadLine(uint32_t timeoutMs, std::string* line);

  // Closes the child's standard input: it reads the end of its input.
  void CloseInput();

  // Waits at most timeoutMs (0xFFFFFFFF: without limit) for the child to
  // end. True when it has ended: *exitCode holds its exit status, or
  // kSignalExitBase + the signal that ended it, and the object no longer
  // holds the child (what it printed can still be read). False on time-out
  // or without child; *exitCode is -1.
  // REQUIRES: exitCode is not null.
  [[nodiscard]] bool WaitForExit(uint32_t timeoutMs, int32_t* exitCode);

  // Sends the signal with number signal (SIGTERM, SIGINT, SIGHUP, ...) to
  // the child; the object still holds it, so WaitForExit sees how it ends.
  // True when the signal was sent; false without child or for a number
  // that is no signal.
  [[nodiscard]] bool SendSignal(int signal);

  // Ends the child at once (SIGKILL), waits for it and closes the pipes.
  // True when there was a child.
  bool Kill();

 private:
  void CloseDescriptors();

  int32_t m_pid = 0;
  // pidfd of the child, readable when it has ended.
  int m_processFd = -1;
  int m_inputFd = -1;
  int m_outputFd = -1;
  std::string m_pending;
};
