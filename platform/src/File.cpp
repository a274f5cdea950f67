/*
 * Wraps regular files on Linux in descriptors that carry a whole-file lock, and builds whole-file
 * reads, atomic replacement and renames on top. Open settles the order the rest relies on: open,
 * check the kind, lock, and only then empty. Reads and writes, positioned or not, go through one
 * loop each, while m_unflushed and m_flushedSize carry state from the writing calls to Flush. The
 * write loop, Flush and the renames first ask PlatformFileFaultPoints whether to fail, so a fault
 * shows up as an ordinary result. Failed system calls mostly become results in LastError, which
 * must run before another call changes errno.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "FileErrno.h"
#include "FileFaultPoints.h"

namespace {

// Largest transfer asked of one system call.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// As a return value this is built before local objects are destroyed, so a destructor that closes
// a descriptor cannot spoil the errno it reads.
PlatformFileResult LastError() { return PlatformFileResultFromErrno(errno); }

// Whole-file lock of the open file description: held by this descriptor
// (and its duplicates) only, so it conflicts with any other open of the
// file, in this process as in others.
PlatformFileResult LockWholeFile(int fd, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // Length 0 reaches to the end of the file however far it grows, so later appends are covered
  // too.
  lock.l_len = 0;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
    return PlatformFileResult::kOk;
  }
  const int error = errno;
  if (error == EAGAIN || error == EACCES) {
    return PlatformFileResult::kSharingViolation;
  }
  return PlatformFileResultFromErrno(error);
}

QVFileTime FromTimespec(int64_t seconds, int64_t nanoseconds) {
  if (nanoseconds < 0 || nanoseconds >= 1000000000) {
    nanoseconds = 0;
  }
  return PlatformUnixToFileTime(seconds, static_cast<uint32_t>(nanoseconds));
}

// Time 0 means "leave as it is": UTIME_OMIT makes futimens skip that timestamp, and tv_sec is then
// ignored.
timespec ToTimespec(QVFileTime time) {
  timespec result{};
  if (time == 0) {
    result.tv_nsec = UTIME_OMIT;
    return result;
  }
  uint32_t nanoseconds = 0;
  result.tv_sec = static_cast<time_t>(PlatformFileTimeToUnix(time, &nanoseconds));
  result.tv_nsec = static_cast<long>(nanoseconds);
  return result;
}

// "/a" gives "/" and "a", "b" gives "." and "b", and "a/" gives "a" and an empty name, which the
// caller has to refuse.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

}  // namespace

// Syncs the folder's own entries, which is what makes a rename inside it survive a crash; syncing
// the file alone does not cover its name.
PlatformFileResult PlatformFlushFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return LastError();
  }
  PlatformFileResult result = PlatformFileResult::kOk;
  // Some file systems cannot flush a folder; nothing more can be done there.
  if (fsync(fd) != 0 && errno != EINVAL) {
    result = PlatformFileResult::kOther;
  }
  close(fd);
  return result;
}

CPlatformFile::~CPlatformFile() { Close(); }

// The source is left with -1, so its destructor closes nothing and the descriptor, with its lock,
// has exactly one owner.
CPlatformFile::CPlatformFile(CPlatformFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_unflushed(std::exchange(other.m_unflushed, false)),
      m_flushedSize(std::exchange(other.m_flushedSize, -1)) {}

CPlatformFile& CPlatformFile::operator=(CPlatformFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_unflushed = std::exchange(other.m_unflushed, false);
    m_flushedSize = std::exchange(other.m_flushedSize, -1);
  }
  return *this;
}

PlatformFileResult CPlatformFile::Open(const std::string& path, PlatformFileMode mode, CPlatformFile* out,
                                       uint32_t permissions) {
  // Done first, so a failed open leaves out closed, and so a lock that out still holds on the same
  // file cannot conflict with the new one.
  out->Close();
  // O_NONBLOCK keeps the open of a pipe from hanging; such files are
  // refused below anyway.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  bool exclusive = true;
  switch (mode) {
    case PlatformFileMode::kSharedRead:
      flags |= O_RDONLY;
      exclusive = false;
      break;
    case PlatformFileMode::kExclusiveReadWrite:
      flags |= O_RDWR;
      break;
    // These two open alike; they part after the lock, where only kCreateExclusive empties the
    // file.
    case PlatformFileMode::kCreateExclusive:
    case PlatformFileMode::kOpenOrCreateExclusive:
      // No O_TRUNC: emptying waits until the lock is ours.
      flags |= O_RDWR | O_CREAT;
      break;
    case PlatformFileMode::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case PlatformFileMode::kCreateNoFollow:
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
      break;
  }
  int fd = -1;
  do {
    fd = open(path.c_str(), flags, static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // With O_NOFOLLOW a link in the last place fails with ELOOP, which the general mapping would
    // report as kOther.
    return mode == PlatformFileMode::kCreateNoFollow && errno == ELOOP ? PlatformFileResult::kAccessDenied
                                                                       : LastError();
  }
  // From here file owns the descriptor, so each early return below closes it and out stays closed.
  CPlatformFile file(fd);

  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return LastError();
  }
  // A second hard link could name a file outside the folder the caller
  // chose; emptying it would reach there.
  if (!S_ISREG(status.st_mode) || (mode == PlatformFileMode::kCreateNoFollow && status.st_nlink != 1)) {
    return PlatformFileResult::kAccessDenied;
  }
  const int statusFlags = fcntl(fd, F_GETFL);
  if (statusFlags < 0 || fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    return LastError();
  }
  if (const PlatformFileResult locked = LockWholeFile(fd, exclusive); locked != PlatformFileResult::kOk) {
    return locked;
  }
  if (mode == PlatformFileMode::kCreateExclusive || mode == PlatformFileMode::kCreateNoFollow) {
    // A file that is empty already is left alone: on some file systems
    // (ext4) emptying one, even a new one, makes its first close write all
    // its data back at once.
    struct stat locked {};
    // The size is read again because the first fstat ran before the lock, and another holder may
    // have written in between.
    if (fstat(fd, &locked) != 0 || (locked.st_size != 0 && ftruncate(fd, 0) != 0)) {
      return LastError();
    }
  }
  *out = std::move(file);
  return PlatformFileResult::kOk;
}

// Can be called again without effect. Unflushed data is not synced here; the caller must use Flush
// first when the data has to survive a crash.
void CPlatformFile::Close() {
  if (m_fd >= 0) {
    // Retrying close after EINTR could close a descriptor reused by
    // another thread; on Linux the descriptor is gone either way.
    close(m_fd);
    m_fd = -1;
  }
  m_unflushed = false;
  m_flushedSize = -1;
}

namespace {

// One read or write loop for both the current position (offset < 0) and a
// given offset: retries interrupted calls and short transfers.
PlatformFileResult ReadLoop(int fd, int64_t offset, void* buffer, size_t count, size_t* done) {
  *done = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (*done < count) {
    // A request of 2.5 GiB runs as chunks of 1, 1 and 0.5 GiB at best; each chunk starts where
    // *done says the last one really ended.
    const size_t chunk = std::min(count - *done, kMaxTransfer);
    const ssize_t n = offset < 0 ? read(fd, bytes + *done, chunk)
                                 : pread(fd, bytes + *done, chunk, static_cast<off_t>(offset + static_cast<int64_t>(*done)));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LastError();
    }
    // End of file still returns kOk, so a caller learns of a short read only by comparing *done
    // with count.
    if (n == 0) {
      break;
    }
    *done += static_cast<size_t>(n);
  }
  return PlatformFileResult::kOk;
}

PlatformFileResult WriteLoop(int fd, int64_t offset, const void* buffer, size_t count, size_t* written) {
  *written = 0;
  size_t allowed = count;
  // Asked once per call, not per chunk. For 8 bytes with a fault that allows 4, the loop writes 4
  // and the return below reports kDiskFull with *written at 4.
  const bool fault = PlatformFileFaultPoints::OnWrite(count, &allowed);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (*written < allowed) {
    const size_t chunk = std::min(allowed - *written, kMaxTransfer);
    const ssize_t n = offset < 0 ? write(fd, bytes + *written, chunk)
                                 : pwrite(fd, bytes + *written, chunk,
                                          static_cast<off_t>(offset + static_cast<int64_t>(*written)));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LastError();
    }
    // A regular file takes at least one byte unless something is wrong;
    // treat a zero write as a full disk rather than spin.
    if (n == 0) {
      return PlatformFileResult::kDiskFull;
    }
    *written += static_cast<size_t>(n);
  }
  return fault ? PlatformFileResult::kDiskFull : PlatformFileResult::kOk;
}

}  // namespace

PlatformFileResult CPlatformFile::Read(void* buffer, size_t count, size_t* done) {
  *done = 0;
  if (m_fd < 0) {
    return PlatformFileResult::kOther;
  }
  return ReadLoop(m_fd, -1, buffer, count, done);
}

PlatformFileResult CPlatformFile::Write(const void* buffer, size_t count, size_t* done) {
  // Raised before the attempt, since a write that fails midway may already have stored bytes. A
  // closed file leaves the flag as it was.
  m_unflushed = m_unflushed || m_fd >= 0;
  size_t written = 0;
  const PlatformFileResult result =
      m_fd < 0 ? PlatformFileResult::kOther : WriteLoop(m_fd, -1, buffer, count, &written);
  if (done != nullptr) {
    *done = written;
  }
  return result;
}

PlatformFileResult CPlatformFile::ReadAt(int64_t offset, void* buffer, size_t count, size_t* done) const {
  *done = 0;
  // A negative offset must be stopped here: ReadLoop would take it as a request for the current
  // position.
  if (m_fd < 0 || offset < 0) {
    return PlatformFileResult::kOther;
  }
  return ReadLoop(m_fd, offset, buffer, count, done);
}

PlatformFileResult CPlatformFile::WriteAt(int64_t offset, const void* buffer, size_t count, size_t* done) {
  m_unflushed = m_unflushed || m_fd >= 0;
  size_t written = 0;
  const PlatformFileResult result =
      m_fd < 0 || offset < 0 ? PlatformFileResult::kOther : WriteLoop(m_fd, offset, buffer, count, &written);
  if (done != nullptr) {
    *done = written;
  }
  return result;
}

PlatformFileResult CPlatformFile::Seek(int64_t offset, PlatformSeekOrigin origin, uint64_t* newPosition) {
  if (newPosition != nullptr) {
    *newPosition = 0;
  }
  if (m_fd < 0) {
    return PlatformFileResult::kOther;
  }
  int whence = SEEK_SET;
  if (origin == PlatformSeekOrigin::kCurrent) {
    whence = SEEK_CUR;
  } else if (origin == PlatformSeekOrigin::kEnd) {
    whence = SEEK_END;
  }
  const off_t position = lseek(m_fd, static_cast<off_t>(offset), whence);
  if (position < 0) {
    return LastError();
  }
  if (newPosition != nullptr) {
    *newPosition = static_cast<uint64_t>(position);
  }
  return PlatformFileResult::kOk;
}

PlatformFileResult CPlatformFile::GetSize(uint64_t* size) const {
  *size = 0;
  if (m_fd < 0) {
    return PlatformFileResult::kOther;
  }
  struct stat status {};
  if (fstat(m_fd, &status) != 0) {
    return LastError();
  }
  *size = static_cast<uint64_t>(status.st_size);
  return PlatformFileResult::kOk;
}

PlatformFileResult CPlatformFile::SetSize(uint64_t size) {
  if (m_fd < 0 || size > static_cast<uint64_t>(INT64_MAX)) {
    return PlatformFileResult::kOther;
  }
  m_unflushed = true;
  int rc = 0;
  do {
    rc = ftruncate(m_fd, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  // ftruncate reports a descriptor without write access as EINVAL.
  if (rc != 0) {
    return errno == EINVAL ? PlatformFileResult::kAccessDenied : LastError();
  }
  return PlatformFileResult::kOk;
}

PlatformFileResult CPlatformFile::Flush() {
  if (m_fd < 0) {
    return PlatformFileResult::kOther;
  }
  if (PlatformFileFaultPoints::OnFlush(m_fd)) {
    return PlatformFileResult::kOther;
  }
  // A file whose size did not change needs no metadata but its data's.
  struct stat status {};
  // Taken before the sync, so growth during it shows up as a difference next time. If fstat fails,
  // -1 matches nothing and the full fsync is used.
  const int64_t size = fstat(m_fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
  // After a flush at 100 bytes, overwriting in place takes fdatasync; appending to 120 takes
  // fsync, which also writes back the rest of the inode.
  const bool sameSize = size >= 0 && size == m_flushedSize;
  if ((sameSize ? fdatasync(m_fd) : fsync(m_fd)) != 0) {
    const int error = errno;
    // m_unflushed and m_flushedSize keep their values on failure, so the file still counts as
    // unflushed.
    return error == ENOSPC || error == EDQUOT ? PlatformFileResult::kDiskFull : PlatformFileResult::kOther;
  }
  m_unflushed = false;
  m_flushedSize = size;
  return PlatformFileResult::kOk;
}

PlatformFileResult CPlatformFile::GetTimes(QVFileTime* creation, QVFileTime* lastAccess, QVFileTime* lastWrite) const {
  QVFileTime times[3] = {0, 0, 0};
  PlatformFileResult result = PlatformFileResult::kOther;
  if (m_fd >= 0) {
    struct statx extended {};
    struct stat status {};
    if (statx(m_fd, "", AT_EMPTY_PATH, STATX_ATIME | STATX_MTIME | STATX_BTIME, &extended) == 0) {
      times[1] = FromTimespec(extended.stx_atime.tv_sec, extended.stx_atime.tv_nsec);
      times[2] = FromTimespec(extended.stx_mtime.tv_sec, extended.stx_mtime.tv_nsec);
      // stx_mask tells whether the file system supplied a creation time; without one the last
      // write time stands in.
      times[0] = (extended.stx_mask & STATX_BTIME) != 0
                     ? FromTimespec(extended.stx_btime.tv_sec, extended.stx_btime.tv_nsec)
                     : times[2];
      result = PlatformFileResult::kOk;
    } else if (fstat(m_fd, &status) == 0) {
      times[1] = FromTimespec(status.st_atim.tv_sec, status.st_atim.tv_nsec);
      times[2] = FromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
      times[0] = times[2];
      result = PlatformFileResult::kOk;
    } else {
      result = LastError();
    }
  }
  if (creation != nullptr) {
    *creation = times[0];
  }
  if (lastAccess != nullptr) {
    *lastAccess = times[1];
  }
  if (lastWrite != nullptr) {
    *lastWrite = times[2];
  }
  return result;
}

// The creation time is ignored: futimens sets only the access and modification times, in that
// order.
PlatformFileResult CPlatformFile::SetTimes(QVFileTime /*creation*/, QVFileTime lastAccess, QVFileTime lastWrite) {
  if (m_fd < 0) {
    return PlatformFileResult::kOther;
  }
  const timespec times[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
  if (futimens(m_fd, times) != 0) {
    return LastError();
  }
  return PlatformFileResult::kOk;
}

PlatformFileResult PlatformReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  CPlatformFile file;
  if (const PlatformFileResult opened = CPlatformFile::Open(path, PlatformFileMode::kSharedRead, &file);
      opened != PlatformFileResult::kOk) {
    return opened;
  }
  uint64_t size = 0;
  if (const PlatformFileResult sized = file.GetSize(&size); sized != PlatformFileResult::kOk) {
    return sized;
  }
  // The size is a first guess only: read until the end, wherever it is.
  std::vector<uint8_t> contents(static_cast<size_t>(std::min<uint64_t>(size, kMaxTransfer)) + 1);
  // The extra byte above lets an unchanged file finish in one Read: 100 bytes into a buffer of 101
  // comes back short, which proves the end.
  size_t used = 0;
  for (;;) {
    if (used == contents.size()) {
      contents.resize(contents.size() * 2);
    }
    size_t done = 0;
    if (const PlatformFileResult read = file.Read(contents.data() + used, contents.size() - used, &done);
        read != PlatformFileResult::kOk) {
      return read;
    }
    used += done;
    // Read stops short without an error only at the end of the file; a full buffer proves nothing,
    // so it is doubled above and read on.
    if (used < contents.size()) {
      break;
    }
  }
  contents.resize(used);
  *out = std::move(contents);
  return PlatformFileResult::kOk;
}

// Writes a temporary file, syncs it and renames it over path, so a reader or a crash meets either
// the old contents or the new, not a mixture. On failure up to and including the rename, the
// temporary is removed and path is untouched.
PlatformFileResult PlatformAtomicReplaceFile(const std::string& path, const void* data, size_t size) {
  std::string folder;
  std::string name;
  SplitPath(path, &folder, &name);
  if (name.empty()) {
    return PlatformFileResult::kNotFound;
  }
  mode_t permissions = kPlatformPrivateFileMode;
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) {
      return PlatformFileResult::kAccessDenied;
    }
    permissions = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    return LastError();
  }

  // In the same folder, because rename cannot cross file systems. For "/a/b.txt" the pattern is
  // "/a/.b.txt.XXXXXX"; mkostemp overwrites the six X in place, hence data().
  std::string temporary = folder + "/." + name + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return LastError();
  }
  CPlatformFile file(fd);
  PlatformFileResult result = file.Write(data, size);
  // fchmod ignores the umask, and running it before Flush lets the sync cover the mode as well.
  if (result == PlatformFileResult::kOk && fchmod(fd, permissions) != 0) {
    result = LastError();
  }
  if (result == PlatformFileResult::kOk) {
    // Must precede the rename: otherwise a crash could leave path naming a file whose data never
    // reached the disk.
    result = file.Flush();
  }
  file.Close();
  if (result == PlatformFileResult::kOk) {
    if (PlatformFileFaultPoints::OnRename()) {
      result = PlatformFileResult::kOther;
    } else if (rename(temporary.c_str(), path.c_str()) != 0) {
      result = LastError();
    }
  }
  if (result != PlatformFileResult::kOk) {
    unlink(temporary.c_str());
    return result;
  }
  // A failure here comes after the rename, so path already holds the new data even though the
  // result is not kOk.
  return PlatformFlushFolder(folder);
}

// Links are followed, so a dangling one counts as missing, while pipes and devices count as
// existing.
bool PlatformFileExists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

PlatformFileResult PlatformRemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 ? PlatformFileResult::kOk : LastError();
}

PlatformFileResult PlatformRenameFile(const std::string& from, const std::string& to) {
  if (PlatformFileFaultPoints::OnRename()) {
    return PlatformFileResult::kOther;
  }
  return rename(from.c_str(), to.c_str()) == 0 ? PlatformFileResult::kOk : LastError();
}

PlatformFileResult PlatformRenameNoReplace(const std::string& from, const std::string& to) {
  if (PlatformFileFaultPoints::OnRename()) {
    return PlatformFileResult::kOther;
  }
  // The kernel checks for the target and renames in one step, so a file made in between cannot be
  // overwritten.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return PlatformFileResult::kOk;
  return errno == EEXIST ? PlatformFileResult::kOther : LastError();
}
