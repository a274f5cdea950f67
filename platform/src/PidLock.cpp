/*
 * Marks a running process by a locked file that holds its pid as text. Acquire opens the file
 * exclusively, writes the pid and hands the open file to the caller's object; Release, also run by
 * the destructor, empties and closes it. PlatformIsPidLockHeld asks from outside by testing for a
 * lock, without reading the pid.
 */
#include "platform/PidLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

CPlatformPidLock::~CPlatformPidLock() { Release(); }

EPlatformPidLockResult CPlatformPidLock::Acquire(const std::string& path, CPlatformPidLock* out) {
  out->Release();
  CPlatformFile file;
  const PlatformFileResult opened = CPlatformFile::Open(path, PlatformFileMode::kOpenOrCreateExclusive, &file);
  if (opened == PlatformFileResult::kSharingViolation) {
    return EPlatformPidLockResult::kHeld;
  }
  if (opened != PlatformFileResult::kOk) {
    return EPlatformPidLockResult::kFailed;
  }
  const std::string text = std::to_string(static_cast<long long>(getpid())) + "\n";
  // Emptied first, so that a shorter pid leaves no digits of a longer one behind.
  if (file.SetSize(0) != PlatformFileResult::kOk || file.Seek(0, PlatformSeekOrigin::kBegin) != PlatformFileResult::kOk ||
      file.Write(text.data(), text.size()) != PlatformFileResult::kOk) {
    return EPlatformPidLockResult::kFailed;
  }
  out->m_file = std::move(file);
  return EPlatformPidLockResult::kLocked;
}

void CPlatformPidLock::Release() {
  if (m_file.IsOpen()) {
    (void)m_file.SetSize(0);
    m_file.Close();
  }
}

bool PlatformIsPidLockHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // A missing file means no holder; other open errors count as held.
  if (fd < 0) return errno != ENOENT;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_GETLK takes no lock: it sets l_type to F_UNLCK when nothing conflicts. A failed query
  // counts as held.
  const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}
