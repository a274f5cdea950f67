/*
 * Reads a whole file if its mode gives group and others no read or write right. Both public
 * functions go through ReadPrivateFile and differ in whether the file must also belong to the
 * effective user. The checks run on the opened descriptor, so they concern the very file that is
 * then read. The caller's text is cleared first and filled only on kRead.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// Closes the descriptor on each return path. Copying is off, since two owners would close the same
// number twice.
class CDescriptor {
 public:
  explicit CDescriptor(int fd) : m_fd(fd) {}
  ~CDescriptor() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;
  [[nodiscard]] int Get() const { return m_fd; }

 private:
  int m_fd;
};

EPlatformPrivateFileResult ReadPrivateFile(const char* path, size_t maxSize, bool ownOnly, std::string* contents) {
  contents->clear();
  int fd = -1;
  do {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, as the file type is
    // checked only afterwards.
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? EPlatformPrivateFileResult::kMissing
                                                 : EPlatformPrivateFileResult::kUnreadable;
  }
  const CDescriptor file(fd);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    return EPlatformPrivateFileResult::kUnreadable;
  }
  if (!S_ISREG(info.st_mode)) {
    return EPlatformPrivateFileResult::kNotRegular;
  }
  // Mode 0640 is refused for its group read bit, while 0600 passes; execute bits are not looked
  // at.
  if ((info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0 || (ownOnly && info.st_uid != ::geteuid())) {
    return EPlatformPrivateFileResult::kExposed;
  }
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxSize) {
    return EPlatformPrivateFileResult::kTooLarge;
  }
  std::string data;
  data.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = ::read(file.Get(), data.data() + done, data.size() - done);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return EPlatformPrivateFileResult::kUnreadable;
    }
    if (got == 0) {
      break;  // shortened while being read: take what is there
    }
    done += static_cast<size_t>(got);
  }
  data.resize(done);
  // A file that grew after fstat is read only up to its checked size.
  *contents = std::move(data);
  return EPlatformPrivateFileResult::kRead;
}

}  // namespace

EPlatformPrivateFileResult PlatformReadPrivateFile(const char* path, size_t maxSize, std::string* contents) {
  return ReadPrivateFile(path, maxSize, false, contents);
}

EPlatformPrivateFileResult PlatformReadOwnPrivateFile(const char* path, size_t maxSize, std::string* contents) {
  return ReadPrivateFile(path, maxSize, true, contents);
}
