/*
 * Wraps one platform file with a remembered last error, byte counters, read windows and a cached
 * size. Non-const methods pass their direct platform results through Store, which sets
 * m_lastError; reads, writes and seeks refused for bad arguments or a closed file return false and
 * leave it as it was. Open first closes the previous file, which also clears the counters, windows
 * and cached size. Writes drop the windows, so that ReadAt cannot return old bytes, and update or
 * forget m_knownSize.
 */
#include "foundation/FileInterface.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/Folder.h"

FileInterfaceError FileInterfaceErrorFromPlatform(PlatformFileResult result) {
  switch (result) {
    case PlatformFileResult::kOk:
      return FileInterfaceError::kNone;
    case PlatformFileResult::kNotFound:
      return FileInterfaceError::kNotFound;
    case PlatformFileResult::kSharingViolation:
      return FileInterfaceError::kSharingViolation;
    case PlatformFileResult::kAccessDenied:
      return FileInterfaceError::kAccessDenied;
    case PlatformFileResult::kDiskFull:
      return FileInterfaceError::kDiskFull;
    case PlatformFileResult::kOther:
      break;
  }
  return FileInterfaceError::kOther;
}

CFileInterface::~CFileInterface() = default;

// Success is stored too, so an earlier error is cleared by the next call that works.
bool CFileInterface::Store(PlatformFileResult result) {
  m_lastError = FileInterfaceErrorFromPlatform(result);
  return result == PlatformFileResult::kOk;
}

void CFileInterface::SetReadWindows(int64_t windowBytes, int32_t windowCount) {
  m_readWindows.Configure(windowBytes, windowCount);
}

void CFileInterface::DropReadWindows() { m_readWindows.Drop(); }

bool CFileInterface::Open(const CCoreString& path, PlatformFileMode mode, uint32_t permissions) {
  Close();
  if (path.IsEmpty()) {
    m_lastError = FileInterfaceError::kNotFound;
    return false;
  }
  m_path = path;
  if (!Store(CPlatformFile::Open(m_path.GetBuffer(), mode, &m_file, permissions))) {
    return false;
  }
  // Lets GetSize cache the size; under kSharedRead another program may change it.
  m_exclusive = mode != PlatformFileMode::kSharedRead;
  return SeekToStart();
}

bool CFileInterface::OpenForReading(const CCoreString& path) { return Open(path, PlatformFileMode::kSharedRead); }

bool CFileInterface::OpenForReadWrite(const CCoreString& path) {
  return Open(path, PlatformFileMode::kExclusiveReadWrite);
}

bool CFileInterface::Create(const CCoreString& path) {
  if (!CreateFolderOf(path)) {
    // Close resets m_lastError, so the folder error is saved across it. The previous file is
    // closed and the new path kept, as when the platform refuses to open a file.
    const FileInterfaceError folderError = m_lastError;
    Close();
    m_path = path;
    m_lastError = folderError;
    return false;
  }
  return Open(path, PlatformFileMode::kCreateExclusive);
}

bool CFileInterface::CreateFolderOf(const CCoreString& path) {
  CCoreString copy(path);
  const std::string text = copy.GetBuffer();
  const size_t slash = text.rfind('/');
  // No folder part, or the root: nothing to make.
  if (slash == std::string::npos || slash == 0) {
    return true;
  }
  return Store(PlatformCreateFolder(text.substr(0, slash)));
}

// With 40 bytes left and a count of 100, an exact read returns false and a plain one true; both
// report 40 through bytesRead. A platform read that succeeds with 0 bytes returns false with
// m_lastError at kNone, which tells it from a failed read.
bool CFileInterface::Read(void* buffer, int64_t count, int64_t* bytesRead, bool exact) {
  if (bytesRead != nullptr) {
    *bytesRead = 0;
  }
  if (buffer == nullptr || count <= 0 || !m_file.IsOpen()) {
    return false;
  }
  size_t done = 0;
  const bool ok = Store(m_file.Read(buffer, static_cast<size_t>(count), &done));
  m_bytesRead += done;
  if (bytesRead != nullptr) {
    *bytesRead = static_cast<int64_t>(done);
  }
  if (!ok) {
    return false;
  }
  return exact ? done == static_cast<size_t>(count) : done > 0;
}

// Goes past the read windows and leaves m_lastError and m_bytesRead alone, so the caller learns
// only whether the whole range was read.
bool CFileInterface::ReadExactAt(int64_t offset, void* buffer, int64_t count) const {
  if (buffer == nullptr || count <= 0 || offset < 0 || !m_file.IsOpen()) {
    return false;
  }
  size_t done = 0;
  return m_file.ReadAt(offset, buffer, static_cast<size_t>(count), &done) == PlatformFileResult::kOk &&
         done == static_cast<size_t>(count);
}

bool CFileInterface::Write(const void* buffer, int64_t count, int64_t* bytesWritten) {
  if (bytesWritten != nullptr) {
    *bytesWritten = 0;
  }
  if (buffer == nullptr || count <= 0 || !m_file.IsOpen()) {
    return false;
  }
  // Dropped before the write, as even a failed one may have changed part of the file.
  DropReadWindows();
  size_t done = 0;
  const bool ok = Store(m_file.Write(buffer, static_cast<size_t>(count), &done));
  m_bytesWritten += done;
  // Where the position stood is not kept, so neither is the size.
  m_knownSize = -1;
  if (bytesWritten != nullptr) {
    *bytesWritten = static_cast<int64_t>(done);
  }
  return ok && done == static_cast<size_t>(count);
}

bool CFileInterface::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (buffer == nullptr || count <= 0 || offset < 0 || !m_file.IsOpen()) {
    return false;
  }
  // False here is not yet a failure: the direct read below then decides both the result and
  // m_lastError.
  if (m_readWindows.ReadFrom(m_file, offset, buffer, count)) {
    m_lastError = FileInterfaceError::kNone;
    m_bytesRead += static_cast<uint64_t>(count);
    m_lastReadWasReadAhead = m_readWindows.LastReadWasHeld();
    return true;
  }
  size_t done = 0;
  const bool ok = Store(m_file.ReadAt(offset, buffer, static_cast<size_t>(count), &done));
  m_bytesRead += done;
  m_lastReadWasReadAhead = false;
  return ok && done == static_cast<size_t>(count);
}

bool CFileInterface::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (buffer == nullptr || count <= 0 || offset < 0 || !m_file.IsOpen()) {
    return false;
  }
  DropReadWindows();
  size_t done = 0;
  const bool ok = Store(m_file.WriteAt(offset, buffer, static_cast<size_t>(count), &done));
  m_bytesWritten += done;
  NoteWriteAt(offset, done, ok && done == static_cast<size_t>(count));
  return ok && done == static_cast<size_t>(count);
}

// A known size of 100 becomes 110 after 20 bytes at offset 90 and stays 100 after 10 bytes at
// offset 0. A failed or short write makes it unknown, and -1 stays until GetSize asks the platform
// again.
void CFileInterface::NoteWriteAt(int64_t offset, size_t done, bool ok) {
  if (!ok) {
    m_knownSize = -1;
  } else if (m_knownSize >= 0) {
    m_knownSize = std::max(m_knownSize, offset + static_cast<int64_t>(done));
  }
}

bool CFileInterface::Seek(int64_t offset, bool fromStart) {
  if (offset < 0 || !m_file.IsOpen()) {
    return false;
  }
  return Store(m_file.Seek(offset, fromStart ? PlatformSeekOrigin::kBegin : PlatformSeekOrigin::kEnd));
}

bool CFileInterface::SeekToStart() { return Store(m_file.Seek(0, PlatformSeekOrigin::kBegin)); }

// A result of 0 may mean an empty file, a closed one or a failed query; m_lastError is not
// touched.
uint64_t CFileInterface::GetSize() const {
  if (!m_file.IsOpen()) {
    return 0;
  }
  if (m_knownSize >= 0) {
    return static_cast<uint64_t>(m_knownSize);
  }
  uint64_t size = 0;
  if (m_file.GetSize(&size) != PlatformFileResult::kOk) {
    return 0;
  }
  // m_knownSize is signed and uses -1 for unknown, so a size above the int64_t maximum is returned
  // but not cached.
  if (m_exclusive && size <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    m_knownSize = static_cast<int64_t>(size);
  }
  return size;
}

uint64_t CFileInterface::GetPosition() {
  if (!m_file.IsOpen()) {
    return 0;
  }
  uint64_t position = 0;
  return Store(m_file.Seek(0, PlatformSeekOrigin::kCurrent, &position)) ? position : 0;
}

bool CFileInterface::SetFileTimes(QVFileTime creation, QVFileTime lastAccess, QVFileTime lastWrite) {
  if (!m_file.IsOpen()) {
    return false;
  }
  return Store(m_file.SetTimes(creation, lastAccess, lastWrite));
}

bool CFileInterface::Flush() {
  if (!m_file.IsOpen()) {
    return false;
  }
  return Store(m_file.Flush());
}

// m_path is left as it was. With nothing open the fields are still reset, and the result is false.
bool CFileInterface::Close() {
  DropReadWindows();
  const bool wasOpen = m_file.IsOpen();
  m_file.Close();
  m_exclusive = false;
  m_knownSize = -1;
  m_bytesRead = 0;
  m_bytesWritten = 0;
  m_lastError = FileInterfaceError::kNone;
  return wasOpen;
}
