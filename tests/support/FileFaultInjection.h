#pragma once
// Disk failures for the storage tests, on top of the process-wide fault hook
// of the platform layer (platform/FileFaults.h): a scope that arms faults and
// disarms them again, the fault loops that the storage engine's tests run
// over an operation: fail its 1st, 2nd, 3rd ... write (flush, rename) until
// a run reaches no fault, and check what is on disk after every run; and a
// scope that counts the flushes to disk an operation makes.
//
// A loop counts on the operation doing the same file work each time it runs
// from the same starting state: setup builds that state before every run.
// A run's fault counts every write, flush or rename of the process, so the
// operation runs on the calling thread and nothing else does file work then.
//
// Thread safety: one loop or scope at a time in the process; the hook it arms
// is process-wide.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class FileFaultKind {
  kWrite,   // CPlatformFile::Write, and the data of PlatformAtomicReplaceFile
  kFlush,   // CPlatformFile::Flush, and the fsync of an atomic replace
  kRename,  // PlatformRenameFile, and the rename of an atomic replace
};

enum class FileFaultPersistence {
  kOnce,        // the n-th operation fails, later ones succeed
  kFromThenOn,  // the n-th operation and every one after it fail
};

[[nodiscard]] const char* FileFaultKindName(FileFaultKind kind);

// Disarms every fault when made and when it ends, so that a failing test
// leaves no fault armed for the next one.
class CFileFaultScope {
 public:
  CFileFaultScope();
  ~CFileFaultScope();

  CFileFaultScope(const CFileFaultScope&) = delete;
  CFileFaultScope& operator=(const CFileFaultScope&) = delete;

  // Counting from the next operation of kind (1: the next one), the n-th
  // fails; n = 0 disarms that kind.
  void Fail(FileFaultKind kind, uint32_t n, FileFaultPersistence persistence = FileFaultPersistence::kOnce);
  // The disk takes n more bytes in all; the write that goes beyond writes
  // what fits and fails, and every later write fails.
  void StopAfterBytes(uint64_t n);
  // Disarms every fault.
  void Clear();
  // True while a fault is armed. A one-off fault disarms itself when it
  // hits, so after a run this tells whether it was reached.
  [[nodiscard]] bool IsArmed() const;
};

// Counts every flush to disk (CPlatformFile::Flush, failed ones included)
// from when it is made, or restarted, until it ends; faults armed meanwhile
// go on as armed.
class CFileFlushCounter {
 public:
  CFileFlushCounter();
  ~CFileFlushCounter();

  CFileFlushCounter(const CFileFlushCounter&) = delete;
  CFileFlushCounter& operator=(const CFileFlushCounter&) = delete;

  // Forgets what was counted and counts on from here.
  void Restart();
  // The names (the last part of the path) of the files flushed, in order.
  [[nodiscard]] std::vector<std::string> FileNames() const;
  [[nodiscard]] size_t Count() const;
};

// One run of a fault loop, as given to its check.
struct FileFaultRun {
  FileFaultKind kind = FileFaultKind::kWrite;
  FileFaultPersistence persistence = FileFaultPersistence::kOnce;
  uint32_t n = 0;    // the operation that was set to fail, from 1
  bool hit = false;  // the run reached it
  // "write 3 once", "rename 1 from then on", for SCOPED_TRACE.
  [[nodiscard]] std::string Describe() const;
};

struct FileFaultLoopResult {
  uint32_t runs = 0;         // runs of the operation, the fault-free last one included
  uint32_t faultedRuns = 0;  // values of n whose fault was reached
  bool finished = false;     // a run reached no fault before maxRuns ran out
};

// For n = 1, 2, 3 ...: setup(); arm the n-th operation of kind; operation();
// disarm; check(run). Ends after the first run that does not reach its
// fault (that run is checked too). With kFromThenOn every n runs twice,
// each after its own setup: first with a one-off fault, which tells whether
// the n-th operation is reached, then with the fault from then on; check
// follows each. The loop gives up after maxRuns values of n (finished is
// then false). REQUIRES: setup, operation and check are callable.
[[nodiscard]] FileFaultLoopResult RunFileFaultLoop(FileFaultKind kind, FileFaultPersistence persistence,
                                                   const std::function<void()>& setup,
                                                   const std::function<void()>& operation,
                                                   const std::function<void(const FileFaultRun&)>& check,
                                                   uint32_t maxRuns = 10000);

// For n = 0, 1, ... maxBytes: setup(); StopAfterBytes(n); operation();
// disarm; check(n). The platform hook cannot tell whether a budget was used
// up, so the caller bounds the loop: maxBytes at least the bytes a fault-free
// run writes. REQUIRES: setup, operation and check are callable.
void RunByteBudgetLoop(uint64_t maxBytes, const std::function<void()>& setup,
                       const std::function<void()>& operation, const std::function<void(uint64_t n)>& check);
