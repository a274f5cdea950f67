#pragma once
// CPlatformPidLock: keeps one server process per data folder. The server
// locks its pid file ("<data folder>/<service>.pid") for its whole life and
// writes its process id into it; a second server on the same folder finds
// the file locked and gives up without touching it. The lock belongs to the
// open file (never inherited by programs the server starts) and ends with
// the process, however it ends, so a file left by a crash is no obstacle.
// Not for locking data files: the platform's file sharing does that.
//
// Thread safety: one thread uses an object at a time.

#include <string>

#include "platform/File.h"

enum class EPlatformPidLockResult {
  kLocked,  // this process holds the lock and its id is in the file
  kHeld,    // another process holds the lock; the file is left as it is
  kFailed,  // the file cannot be opened, locked or written
};

// True when a process holds the pid lock of path, or when path exists but
// cannot be opened to tell; false when there is no such file or nobody
// holds it. The file is only opened for reading: never created, changed or
// locked.
[[nodiscard]] bool PlatformIsPidLockHeld(const std::string& path);

class CPlatformPidLock {
 public:
  CPlatformPidLock() = default;
  // Releases the lock.
  ~CPlatformPidLock();

  CPlatformPidLock(const CPlatformPidLock&) = delete;
  CPlatformPidLock& operator=(const CPlatformPidLock&) = delete;

  // Locks path (created 0600 when missing) into *out, releasing what *out
  // held first, and replaces its contents with this process's id and a line
  // end. On kHeld and kFailed *out holds nothing; a file this call only
  // opened stays as it was. REQUIRES: out is not null.
  [[nodiscard]] static EPlatformPidLockResult Acquire(const std::string& path, CPlatformPidLock* out);

  [[nodiscard]] bool IsLocked() const { return m_file.IsOpen(); }

  // Empties the file, so that it names no process, and releases the lock.
  // The file stays: removing it could let two servers lock two different
  // files of the same name. Nothing happens when nothing is held.
  void Release();

 private:
  CPlatformFile m_file;
};
