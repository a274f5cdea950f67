#pragma once
// CPlatformForkedChild: a copy of this process (fork) that runs one function
// and ends, with a pipe on which it reports lines to this process. The crash
// tests run the code under test in such a child and end it with SIGKILL at a
// chosen point, then look at what it left on disk. For starting another
// program: platform/ChildProcess.h.
//
// The child holds only the thread that forked it: call Start while no other
// thread of this process runs, or a lock another thread held stays taken in
// the child. The child ends through _exit with the function's result: no
// destructor of the parent's objects, no atexit handler and no output still
// buffered in the C library runs twice.
//
// Thread safety: one thread uses the object at a time.

#include <cstdint>
#include <functional>
#include <string>

class CPlatformForkedChild {
 public:
  // Exit code reported for a child that a signal ended: this plus the
  // signal's number, as the shells report it.
  static constexpr int32_t kSignalExitBase = 128;

  // The child's end of the report pipe.
  class CReporter {
   public:
    explicit CReporter(int fd) : m_fd(fd) {}
    // Writes line and a line end, whole (a line up to the pipe's atomic size
    // reaches the parent in one piece); false when the parent's end is gone.
    bool WriteLine(const std::string& line);

   private:
    int m_fd;
  };

  // The child's work; its result becomes the exit code (0 to 255).
  using Body = std::function<int32_t(CReporter& reporter)>;

  // Holds no child.
  CPlatformForkedChild() = default;
  // A child still running is killed and waited for; the pipe is closed.
  ~CPlatformForkedChild();

  CPlatformForkedChild(const CPlatformForkedChild&) = delete;
  CPlatformForkedChild& operator=(const CPlatformForkedChild&) = delete;
  // The moved-from object holds no child.
  CPlatformForkedChild(CPlatformForkedChild&& other) noexcept;
  CPlatformForkedChild& operator=(CPlatformForkedChild&& other) noexcept;

  // Forks a child that runs body into *out, ending what *out held first.
  // False, *out holding nothing, when the pipe or the child cannot be made.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Start(const Body& body, CPlatformForkedChild* out);

  [[nodiscard]] bool IsStarted() const { return m_pid > 0; }
  // The child's process id; 0 when none.
  [[nodiscard]] int32_t GetId() const { return m_pid; }

  // One line the child reported, without its line end, into *line, waiting
  // at most timeoutMs in all. False, *line empty, on time-out, when the
  // child's end is closed before a line end, or on error.
  // REQUIRES: line is not null.
  [[nodiscard]] bool ReadLine(uint32_t timeoutMs, std::string* line);

  // Waits at most timeoutMs (0xFFFFFFFF: without limit) for the child to
  // end. True when it has ended: *exitCode holds its exit code, or
  // kSignalExitBase + the signal that ended it, and the object no longer
  // holds the child (lines it reported can still be read). False on
  // time-out or without child; *exitCode is -1. REQUIRES: exitCode is not null.
  [[nodiscard]] bool WaitForExit(uint32_t timeoutMs, int32_t* exitCode);

  // Ends the child at once (SIGKILL) and waits for it; the pipe stays
  // readable. True when there was a child.
  bool Kill();

 private:
  void Release();

  int32_t m_pid = 0;
  int m_processFd = -1;
  int m_reportFd = -1;
  std::string m_pending;
};
