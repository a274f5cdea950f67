#pragma once
// Unpredictable bytes from the operating system's cryptographic generator.
// Everything an outsider must not guess (key material, nonces, session and
// user ids, temporary names that must not collide on purpose) takes its
// bytes from here. CRandomNumberGenerator is a fast statistical generator
// seeded from the clock and is never a substitute.
//
// Thread safety: safe to call from any thread.

#include <cstddef>

// Fills size bytes at buffer. True when every byte was filled; on false the
// buffer's contents are unspecified and must not be used. A size of 0 is true.
// REQUIRES: buffer is not null when size > 0.
[[nodiscard]] bool PlatformGetRandomBytes(void* buffer, size_t size);
