#pragma once
// CFileInterface: the system's file handle. Every file the programs read or
// write byte-wise (the encrypted options and list files, text files, the
// database's index, repository and data files, the client's caches) goes
// through it. It opens a file in one of three fixed modes, reads and writes
// whole buffers, seeks with 64-bit offsets, counts the bytes moved, and keeps
// the kind of the last failure so that callers can tell a missing file from
// one that is in use.
//
// Sharing: OpenForReading lets other readers in; OpenForReadWrite and Create
// keep every other opener out, in this process or another, until Close.
// A file kept from other openers changes size only through this object, so
// its size is taken from the system once and then followed from the writes.
//
// Thread safety: one thread at a time; an object shared between threads is
// guarded by its owner's lock. ReadExactAt alone may run on several threads
// at once while nothing else runs on the object.

#include <cstdint>

#include "foundation/CoreString.h"
#include "foundation/FileReadWindows.h"
#include "platform/Clock.h"
#include "platform/File.h"

// What the last operation of a CFileInterface came to.
enum class FileInterfaceError : int32_t {
  kNone = 0,
  kNotFound,          // the file or a folder on its path does not exist
  kSharingViolation,  // another opener holds the file
  kAccessDenied,      // no permission, read-only medium, not a regular file
  kDiskFull,          // no space left, or the file grew too large
  kOther,             // anything else
};

// The file interface's kind of a platform file result (kOk gives kNone).
[[nodiscard]] FileInterfaceError FileInterfaceErrorFromPlatform(PlatformFileResult result);

class CFileInterface {
 public:
  // Closed, counters and last error cleared, empty path.
  CFileInterface() = default;
  // Closes the file when open.
  virtual ~CFileInterface();

  CFileInterface(const CFileInterface&) = delete;
  CFileInterface& operator=(const CFileInterface&) = delete;

  // Closes what is open, clears the counters and the last error, remembers
  // path and opens it in mode; on success the position is the start of the
  // file. False for an empty path (last error kNotFound) and on failure
  // (the file stays closed; the last error tells why). A file this call
  // creates gets permissions less the umask.
  [[nodiscard]] bool Open(const CCoreString& path, PlatformFileMode mode,
                          uint32_t permissions = kPlatformPrivateFileMode);
  // An existing file, read only; other readers may open it too.
  [[nodiscard]] bool OpenForReading(const CCoreString& path);
  // An existing file, read and write; nobody else may open it.
  [[nodiscard]] bool OpenForReadWrite(const CCoreString& path);
  // Makes the file's missing folders, then creates the file for read and
  // write, emptying it when it exists; nobody else may open it. False with
  // the folder's error when its folder cannot be made.
  [[nodiscard]] bool Create(const CCoreString& path);

  // Makes the folder part of path and every missing folder above it; true
  // when it exists afterwards, and for a path without a folder part or an
  // empty path (nothing to do). Sets the last error.
  [[nodiscard]] bool CreateFolderOf(const CCoreString& path);

  // Reads up to count bytes at the current position. *bytesRead (when not
  // null) is set to 0 on entry and then holds the bytes read, which are also
  // added to the read counter, whatever the result. With exact, true only
  // when all count bytes came; without, true when at least one came. False
  // for a null buffer, count <= 0, a closed file or a failed read.
  [[nodiscard]] bool Read(void* buffer, int64_t count, int64_t* bytesRead, bool exact);

  // Reads exactly count bytes at offset; the position does not move. True
  // when all came. Unlike Read it touches neither the counters nor the last
  // error, so that several threads can read parts of one file at once.
  // False for a null buffer, count <= 0, a negative offset or a closed file.
  [[nodiscard]] bool ReadExactAt(int64_t offset, void* buffer, int64_t count) const;

  // Writes count bytes at the current position; true when all were written.
  // *bytesWritten (when not null) is set to 0 on entry and then holds the
  // bytes written, which are also added to the write counter. False for a
  // null buffer, count <= 0, a closed file or a failed write.
  [[nodiscard]] bool Write(const void* buffer, int64_t count, int64_t* bytesWritten);

  // Read with exact and Write at offset, in one system call each where the
  // kernel allows; the position does not move. Counters and the last error
  // as for Read and Write. False also for a negative offset.
  [[nodiscard]] bool ReadAt(int64_t offset, void* buffer, int64_t count);
  [[nodiscard]] bool WriteAt(int64_t offset, const void* buffer, int64_t count);

  // Moves to offset bytes from the start (fromStart) or beyond the end of
  // the file. False for a negative offset or a closed file.
  [[nodiscard]] bool Seek(int64_t offset, bool fromStart);
  [[nodiscard]] bool SeekToStart();

  // 0 when closed or on failure. For a file opened for writing the size is
  // asked of the system only when the writes since the last time do not
  // tell it (after Open, a Write at the current position or a failed write).
  [[nodiscard]] uint64_t GetSize() const;
  [[nodiscard]] uint64_t GetPosition();

  // Makes everything written so far durable (CPlatformFile::Flush). False
  // when closed or when the flush fails (the writes then still count as
  // unflushed).
  [[nodiscard]] bool Flush();
  // True when something was written since the open or the last Flush that
  // succeeded.
  [[nodiscard]] bool HasUnflushedWrites() const { return m_file.HasUnflushedWrites(); }

  // Sets the file's UTC times; a value of 0 leaves that time unchanged. The
  // creation time cannot be set on this platform and is ignored. False when
  // closed or on failure.
  [[nodiscard]] bool SetFileTimes(QVFileTime creation, QVFileTime lastAccess, QVFileTime lastWrite);

  // With windowBytes and windowCount above 0, ReadAt serves reads of at
  // most windowBytes from up to windowCount windows of the file that it
  // reads ahead (CFileReadWindows); every write, open and close forgets
  // them. For an owner about to read many small records of a file that it
  // alone writes. 0 turns this off.
  void SetReadWindows(int64_t windowBytes, int32_t windowCount);
  // True when the last ReadAt that succeeded was served by a read window
  // that an earlier ReadAt had loaded: one of a run of reads through the
  // same stretch of the file.
  [[nodiscard]] bool LastReadWasReadAhead() const { return m_lastReadWasReadAhead; }
  [[nodiscard]] bool IsOpen() const { return m_file.IsOpen(); }

  // Closes the file (true) or does nothing (false, when closed); clears the
  // counters and the last error either way.
  bool Close();

  [[nodiscard]] uint64_t GetBytesRead() const { return m_bytesRead; }
  [[nodiscard]] uint64_t GetBytesWritten() const { return m_bytesWritten; }
  // The path given to the last open.
  [[nodiscard]] const CCoreString& GetPath() const { return m_path; }
  [[nodiscard]] FileInterfaceError GetLastError() const { return m_lastError; }

 private:
  bool Store(PlatformFileResult result);
  // Follows a write of done bytes at offset that came to ok.
  void NoteWriteAt(int64_t offset, size_t done, bool ok);

  // Forgets what the read windows hold.
  void DropReadWindows();

  CPlatformFile m_file;
  CFileReadWindows m_readWindows;
  bool m_lastReadWasReadAhead = false;
  // Whether nobody else can change the file while it is open.
  bool m_exclusive = false;
  // The file's size as last learnt, or -1 when it is not known.
  mutable int64_t m_knownSize = -1;
  uint64_t m_bytesRead = 0;
  uint64_t m_bytesWritten = 0;
  CCoreString m_path;
  FileInterfaceError m_lastError = FileInterfaceError::kNone;
};
