#pragma once
// The system's two CRCs. UpdateCRC32 is the standard CRC-32 of IEEE 802.3
// (zlib's and PNG's), the integrity check of everything that crosses a wire
// or lies in a file. UpdateCRC64 (polynomial 0xAD93D23594C935A9, reflected)
// is the 64-bit hash of strings, map keys and text lines; its values never
// leave the process.
//
// Both run bytes through a register. Callers start with all ones; to sum data
// in pieces they pass moreFollows for every piece but the last and feed each
// result into the next call. Without moreFollows the result is inverted.
//
// Thread safety: pure functions, safe from any thread.

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kCRC32Start = 0xFFFFFFFFu;
inline constexpr uint64_t kCRC64Start = ~uint64_t{0};

// A null pointer or a length of 0 processes nothing.
[[nodiscard]] uint32_t UpdateCRC32(const void* bytes, size_t length, uint32_t crc, bool moreFollows);
[[nodiscard]] uint64_t UpdateCRC64(const void* bytes, size_t length, uint64_t crc, bool moreFollows);
