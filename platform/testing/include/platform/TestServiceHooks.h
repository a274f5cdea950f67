#pragma once
// What the service tests and their test service need of the system beside
// qv_platform: a FIFO the test holds a service's start-up with, a report of
// how a service was started, and a listening socket that
// a child inherits. Test builds only.
//
// Thread safety: the functions may run on any thread; the report and the
// signal disposition belong to one thread of a process at a time.

#include <cstdint>
#include <string>

// --- In the test service --------------------------------------------------

// Opens the FIFO at path for reading (so a writer's open returns) and
// returns when its last writer has closed it.
void PlatformTestServiceHoldOnFifo(const char* path);

// Writes "uid N", then "env NAME=value" for every variable, then
// "fd N TARGET" for every open descriptor, to path.
void PlatformTestServiceWriteStartReport(const std::string& path);

// --- In the test ----------------------------------------------------------

// Makes a FIFO at path; false when it cannot be made.
[[nodiscard]] bool PlatformTestMakeFifo(const std::string& path);

// The write end of a FIFO, opened when the reader has opened it (so a held
// service has reached its hold); closing it releases the reader.
class CPlatformTestFifoWriter {
 public:
  CPlatformTestFifoWriter() = default;
  ~CPlatformTestFifoWriter() { Close(); }
  CPlatformTestFifoWriter(const CPlatformTestFifoWriter&) = delete;
  CPlatformTestFifoWriter& operator=(const CPlatformTestFifoWriter&) = delete;

  // Blocks until a reader has opened path; false when it cannot be opened.
  [[nodiscard]] bool Open(const std::string& path);
  void Close();

 private:
  int m_fd = -1;
};

// A TCP socket listening on 127.0.0.1 (port chosen by the system) that is
// inherited by exec; its port, or 0. Closed by the destructor.
class CPlatformTestInheritedListener {
 public:
  CPlatformTestInheritedListener();
  ~CPlatformTestInheritedListener();
  CPlatformTestInheritedListener(const CPlatformTestInheritedListener&) = delete;
  CPlatformTestInheritedListener& operator=(const CPlatformTestInheritedListener&) = delete;
  [[nodiscard]] uint16_t GetPort() const { return m_port; }
  // What /proc shows for the descriptor: "socket:[inode]".
  [[nodiscard]] std::string GetTarget() const;
  void Close();

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// True when a TCP socket can bind 127.0.0.1:port now.
[[nodiscard]] bool PlatformTestIsPortFree(uint16_t port);

// The effective user id of this process.
[[nodiscard]] uint32_t PlatformTestGetUserId();
