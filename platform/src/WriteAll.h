#pragma once
// Writing a whole buffer to a descriptor that may take it in pieces (a
// pipe, a socket, a file), for the layer's reports and small files.
//
// Thread safety: any thread; one writer of a descriptor at a time.

#include <cstddef>

// Writes all size bytes of data to fd, again after an interrupted call or
// a short write. False on an error or a write that takes nothing; what was
// written before stays written. REQUIRES: data is not null when size > 0.
[[nodiscard]] bool PlatformWriteAll(int fd, const void* data, size_t size);
