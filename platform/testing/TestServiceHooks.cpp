/*
 * Gives service tests control over a service's start and a view of what it inherited. The test
 * opens the write end of a FIFO while the service blocks on the read end, and closing the writer
 * lets the service go on. The start report and the inherited listener work as a pair too: the
 * target read from /proc in the test can be looked for among the descriptors that the service
 * lists.
 */
#include "platform/TestServiceHooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

void PlatformTestServiceHoldOnFifo(const char* path) {
  // Without O_NONBLOCK this open waits until a writer has opened the FIFO.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  char buffer[64];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    // A read of 0 means that the last writer has closed. Bytes that arrive are discarded, and an
    // interrupted read is repeated.
    if (got == 0 || (got < 0 && errno != EINTR)) {
      break;
    }
  }
  ::close(fd);
}

void PlatformTestServiceWriteStartReport(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "we");
  if (file == nullptr) {
    return;
  }
  std::fprintf(file, "uid %u\n", static_cast<unsigned>(::geteuid()));
  for (char** variable = environ; *variable != nullptr; ++variable) {
    std::fprintf(file, "env %s\n", *variable);
  }
  const int reportFd = ::fileno(file);
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    const int folderFd = ::dirfd(folder);
    while (const dirent* item = ::readdir(folder)) {
      const int fd = std::atoi(item->d_name);
      // Skips the two descriptors that this function opened itself. The dot entries are told by
      // name, since atoi would turn them into descriptor 0.
      if (item->d_name[0] == '.' || fd == folderFd || fd == reportFd) {
        continue;
      }
      char target[512] = {};
      // readlinkat adds no terminator; the zeroed buffer and the size less one provide it.
      const ssize_t length = ::readlinkat(folderFd, item->d_name, target, sizeof(target) - 1);
      std::fprintf(file, "fd %d %s\n", fd, length > 0 ? target : "?");
    }
    ::closedir(folder);
  }
  std::fclose(file);
}

bool PlatformTestMakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool CPlatformTestFifoWriter::Open(const std::string& path) {
  // Releases a FIFO that is still open, so a second Open does not leak its descriptor.
  Close();
  m_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  return m_fd >= 0;
}

void CPlatformTestFifoWriter::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

namespace {

bool BindLoopback(int fd, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

}  // namespace

CPlatformTestInheritedListener::CPlatformTestInheritedListener() {
  // SOCK_CLOEXEC is left out on purpose, since the descriptor has to survive exec.
  m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose. After a failure the port stays 0, and the destructor closes a
  // socket that was opened.
  if (m_fd < 0 || !BindLoopback(m_fd, 0) || ::listen(m_fd, 4) != 0) {
    return;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
    m_port = ntohs(bound.sin_port);
  }
}

CPlatformTestInheritedListener::~CPlatformTestInheritedListener() { Close(); }

void CPlatformTestInheritedListener::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

std::string CPlatformTestInheritedListener::GetTarget() const {
  char target[256] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(m_fd);
  // Once the listener is closed the link names descriptor -1, so the read fails and the result is
  // empty.
  const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

bool PlatformTestIsPortFree(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  // Binding is enough to learn the answer, and it holds for this moment only, as the socket is
  // closed at once. False can also mean that no socket could be made.
  const bool free = BindLoopback(fd, port);
  ::close(fd);
  return free;
}

uint32_t PlatformTestGetUserId() { return static_cast<uint32_t>(::geteuid()); }
