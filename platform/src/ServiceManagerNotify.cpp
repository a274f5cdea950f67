/*
 * Sends one message as a single datagram to the Unix socket named by an environment variable, and
 * returns true only when the whole message was handed over.
 */
#include "platform/ServiceManagerNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

bool PlatformNotifyServiceManager(std::string_view message) {
  const char* name = std::getenv(kServiceManagerNotifyVariable);
  if (name == nullptr || (name[0] != '/' && name[0] != '@')) return false;
  const size_t length = std::strlen(name);
  sockaddr_un address {};
  if (length >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name, length);
  // An abstract name has no terminator: its length is the address's.
  if (name[0] == '@') address.sun_path[0] = '\0';
  // The name "/run/x" has 6 characters and counts 7 bytes, the last being a zero from the cleared
  // address; "@x" counts just its 2.
  const auto addressLength =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '@' ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), addressLength);
  ::close(fd);
  return sent == static_cast<ssize_t>(message.size());
}
