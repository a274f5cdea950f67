#pragma once
// Byte-wise file access for every file the programs read or write (options
// and list files, text files, the database's files, the client's caches),
// with the system's sharing rules: an exclusive opener keeps every other
// opener out, in this process or another, until it closes; shared readers
// only keep exclusive openers out. The foundation's file interface is built
// on CPlatformFile. Also whole-file reading, the crash-safe replacement of a
// file, and the small path operations.
// Only regular files are opened: folders, devices and pipes give
// kAccessDenied.
//
// Thread safety: one CPlatformFile is used by one thread at a time, except
// that ReadAt may run on several threads at once while nothing else runs on
// the object; separate objects and the free functions may be used from any
// thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"

// What a file operation came to; callers branch on it (a missing file is
// treated differently from one that is in use).
enum class PlatformFileResult {
  kOk,
  kNotFound,          // the file or a folder on its path does not exist
  kSharingViolation,  // another opener holds the file in a conflicting mode
  kAccessDenied,      // no permission, read-only medium, not a regular file,
                      // or writing through a read-only file
  kDiskFull,          // no space or quota left, or the file grew too large
  kOther,             // anything else, and any use of a closed file
};

enum class PlatformFileMode {
  kSharedRead,             // existing file, read only; other shared readers may open it too
  kExclusiveReadWrite,     // existing file, read and write, nobody else
  kCreateExclusive,        // read and write, nobody else; created, or emptied when it exists
  kOpenOrCreateExclusive,  // read and write, nobody else; opened when it exists, else created
  kCreateNew,              // read and write, nobody else; created only when nothing exists at the path
                           // (kOther when something does, and it is left as it is)
  kCreateNoFollow,         // as kCreateExclusive, but a symbolic link at the path is never followed and a
                           // file with another hard link is not emptied (kAccessDenied for both)
};

enum class PlatformSeekOrigin { kBegin, kCurrent, kEnd };

// Permission bits of the files this layer creates: owner only, because
// options and database files are private.
inline constexpr uint32_t kPlatformPrivateFileMode = 0600;

class CPlatformFile {
 public:
  CPlatformFile() = default;
  // Closes the file when open.
  ~CPlatformFile();

  CPlatformFile(const CPlatformFile&) = delete;
  CPlatformFile& operator=(const CPlatformFile&) = delete;
  // The moved-from object is closed; its lock goes with the descriptor.
  CPlatformFile(CPlatformFile&& other) noexcept;
  CPlatformFile& operator=(CPlatformFile&& other) noexcept;

  // Opens path in mode into *out, closing what *out held first; *out stays
  // closed on failure. The sharing lock is held before anything is changed:
  // kCreateExclusive never empties a file that someone else holds. A file
  // that this call creates gets the permission bits permissions (less the
  // umask). A conflicting opener gives kSharingViolation, never kNotFound.
  // REQUIRES: out is not null.
  [[nodiscard]] static PlatformFileResult Open(const std::string& path, PlatformFileMode mode, CPlatformFile* out,
                                               uint32_t permissions = kPlatformPrivateFileMode);

  [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }

  // Closes the file and releases its lock; nothing happens when closed.
  void Close();

  // Reads up to count bytes at the current position, as many as the file
  // holds: fewer than count only at the end of the file, with kOk. *done
  // holds the bytes read, also on failure.
  // REQUIRES: done is not null; buffer is not null when count > 0.
  [[nodiscard]] PlatformFileResult Read(void* buffer, size_t count, size_t* done);

  // Writes all count bytes at the current position. On failure the bytes
  // written before it stay written and their number goes to *done when done
  // is not null. kDiskFull when the disk is full.
  // REQUIRES: buffer is not null when count > 0.
  [[nodiscard]] PlatformFileResult Write(const void* buffer, size_t count, size_t* done = nullptr);

  // Read and Write at offset instead of the current position, in as few
  // system calls as the kernel allows; the current position does not move.
  // A negative offset gives kOther. WriteAt meets the same armed faults as
  // Write (platform/FileFaults.h). ReadAt changes nothing in the object, so
  // several threads may read parts of one open file at once with it.
  // REQUIRES: as for Read and Write.
  [[nodiscard]] PlatformFileResult ReadAt(int64_t offset, void* buffer, size_t count, size_t* done) const;
  [[nodiscard]] PlatformFileResult WriteAt(int64_t offset, const void* buffer, size_t count, size_t* done = nullptr);

  // Moves to offset from origin; the new position goes to *newPosition when
  // it is not null. A position before the start gives kOther and leaves the
  // position unchanged.
  [[nodiscard]] PlatformFileResult Seek(int64_t offset, PlatformSeekOrigin origin, uint64_t* newPosition = nullptr);

  // *size is 0 on failure. REQUIRES: size is not null.
  [[nodiscard]] PlatformFileResult GetSize(uint64_t* size) const;

  // Cuts the file to size bytes or extends it with zero bytes; the position
  // does not move.
  [[nodiscard]] PlatformFileResult SetSize(uint64_t size);

  // Makes everything written so far durable: fdatasync when the size is the
  // one this descriptor last made durable (only data changed), else fsync.
  // Each call is counted, and may be failed, by the test hook of
  // platform/FileFaults.h.
  [[nodiscard]] PlatformFileResult Flush();
  // True when Write, WriteAt or SetSize ran (whatever they came to) since
  // the file was opened or last flushed with success: Flush has work to do.
  [[nodiscard]] bool HasUnflushedWrites() const { return m_unflushed; }

  // UTC times of the file; a null pointer skips that time. Creation is the
  // birth time where the file system keeps one, else the last write time.
  // The times are 0 on failure.
  [[nodiscard]] PlatformFileResult GetTimes(QVFileTime* creation, QVFileTime* lastAccess,
                                            QVFileTime* lastWrite) const;

  // Sets the last access and last write times; a value of 0 leaves that
  // time as it is. The creation time cannot be set here and is ignored.
  [[nodiscard]] PlatformFileResult SetTimes(QVFileTime creation, QVFileTime lastAccess, QVFileTime lastWrite);

 private:
  friend PlatformFileResult PlatformAtomicReplaceFile(const std::string& path, const void* data, size_t size);

  explicit CPlatformFile(int fd) : m_fd(fd) {}

  int m_fd = -1;
  bool m_unflushed = false;
  // The size at the last successful flush; -1 before the first.
  int64_t m_flushedSize = -1;
};

// Reads the whole file at path (opened kSharedRead) into *out, which is
// emptied first and stays empty on failure. REQUIRES: out is not null.
[[nodiscard]] PlatformFileResult PlatformReadWholeFile(const std::string& path, std::vector<uint8_t>* out);

// Replaces the contents of path with size bytes at data so that a crash
// leaves either the old file or the new one: writes a temporary file in the
// same folder, flushes it, renames it over path and flushes the folder. On
// failure before the rename the temporary file is removed and the old file
// is untouched. The new file keeps the old file's permission bits; a new
// path gets kPlatformPrivateFileMode. kOther after a successful rename means
// only that the folder could not be flushed.
// REQUIRES: data is not null when size > 0.
[[nodiscard]] PlatformFileResult PlatformAtomicReplaceFile(const std::string& path, const void* data, size_t size);

// True when path names something that exists and is not a folder.
// Makes the folder's entries (a rename or a new file in it) durable. kOk
// also where the file system cannot flush folders.
[[nodiscard]] PlatformFileResult PlatformFlushFolder(const std::string& folder);

[[nodiscard]] bool PlatformFileExists(const std::string& path);

// Removes the file at path.
[[nodiscard]] PlatformFileResult PlatformRemoveFile(const std::string& path);

// Renames from to to, in one step; an existing file at to is replaced.
[[nodiscard]] PlatformFileResult PlatformRenameFile(const std::string& from, const std::string& to);

// Renames from to to, in one step, only when nothing exists at to: an
// existing file, folder or link there stays as it is and the result is
// kOther. A folder may be renamed too. Links are renamed themselves, never
// followed.
[[nodiscard]] PlatformFileResult PlatformRenameNoReplace(const std::string& from, const std::string& to);
