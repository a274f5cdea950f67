#pragma once
// Disk failures on demand, for tests: the encrypted container's tests and
// the storage engine's fault loops arm a fault, run an operation, and check
// that what was on disk before is still whole. While armed, CPlatformFile's
// Write, WriteAt and Flush, PlatformAtomicReplaceFile and PlatformRenameFile
// fail as a failing disk would: writes with kDiskFull, flushes and renames with
// kOther. Never armed outside tests; unarmed, each write, flush or rename
// pays one relaxed atomic load.
//
// Beside the faults it counts flushes: while counting is on, every
// CPlatformFile::Flush (the fsync of an atomic replace included) is noted
// with the path of its file, whether it then fails or not, so that a test
// can tell which files an operation made durable and in which order.
//
// Thread safety: process-wide; arming, clearing and the failing operations
// may run on any thread. Counting is exact when one thread does the file
// work at a time.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class PlatformFileFaults {
 public:
  // Counting from the next write (1: the next one), the n-th write fails
  // without writing anything; persistent: every write after it fails too,
  // until Clear. n = 0 disarms the write fault. A write here is one
  // CPlatformFile::Write or WriteAt call or the data of one
  // PlatformAtomicReplaceFile.
  static void FailWrite(uint32_t n, bool persistent = false);
  // The same for the n-th CPlatformFile::Flush or the fsync of an atomic
  // replace's temporary file.
  static void FailFlush(uint32_t n, bool persistent = false);
  // The same for the n-th PlatformRenameFile or rename of an atomic replace.
  static void FailRename(uint32_t n, bool persistent = false);
  // From now on the disk takes n more bytes in all: the write that goes
  // beyond writes the part that fits and fails, later writes fail at once,
  // until Clear.
  static void StopAfterBytes(uint64_t n);
  // A crash point, for code run in a forked child: counting from the next
  // write, flush or rename of any kind (1: the next one), the n-th ends the
  // process with SIGKILL before it reaches the file. n = 0 disarms it.
  static void KillAtOperation(uint32_t n);
  // Disarms every fault; counting goes on.
  static void Clear();

  // True while any fault is armed.
  [[nodiscard]] static bool IsArmed() { return s_armed.load(std::memory_order_relaxed); }

  // Starts counting flushes afresh (on) or stops (off); what was noted stays
  // readable until counting starts again.
  static void CountFlushes(bool on);
  // The paths of the files flushed since counting started, in order; "?"
  // for a file whose path cannot be told.
  [[nodiscard]] static std::vector<std::string> GetCountedFlushes();

 private:
  static std::atomic<bool> s_armed;
  static std::atomic<bool> s_counting;
  friend class PlatformFileFaultPoints;
};
