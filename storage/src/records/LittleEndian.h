#pragma once
// Little-endian fields of the storage engine's file formats, read and
// written byte by byte so that no format depends on the host's byte order
// or on struct padding.
//
// Thread safety: pure functions over the caller's buffers.

#include <cstddef>
#include <cstdint>

// REQUIRES: the 4 or 8 bytes at p lie within the caller's buffer.
inline uint32_t LoadLittleUInt32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline int32_t LoadLittleInt32(const uint8_t* p) { return static_cast<int32_t>(LoadLittleUInt32(p)); }

inline int64_t LoadLittleInt64(const uint8_t* p) {
  return static_cast<int64_t>(uint64_t{LoadLittleUInt32(p)} | (uint64_t{LoadLittleUInt32(p + 4)} << 32));
}

inline void StoreLittleUInt32(uint8_t* p, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

inline void StoreLittleInt32(uint8_t* p, int32_t value) { StoreLittleUInt32(p, static_cast<uint32_t>(value)); }

inline void StoreLittleInt64(uint8_t* p, int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  StoreLittleUInt32(p, static_cast<uint32_t>(bits));
  StoreLittleUInt32(p + 4, static_cast<uint32_t>(bits >> 32));
}
