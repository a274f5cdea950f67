#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

bool PlatformGetRandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t filled = 0;
  // getrandom may return fewer bytes than asked for large requests or when a
  // signal arrives; it blocks only until the kernel pool is first initialised.
  while (filled < size) {
    const ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}
