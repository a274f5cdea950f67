#pragma once
// What the codecs share beside their base class: little-endian fields read
// and written at an offset, owned byte buffers, and the whole-file
// replacement through which every writer saves.
//
// Thread safety: pure functions, except ReplaceImageFile, which writes one
// file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "client/engines/CoreImage.h"
#include "foundation/CoreString.h"

// REQUIRES: offset + 2 (4) bytes lie in the buffer.
[[nodiscard]] inline uint16_t ReadLittle16(const uint8_t* p, size_t offset) {
  return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8));
}
[[nodiscard]] inline uint32_t ReadLittle32(const uint8_t* p, size_t offset) {
  return uint32_t{p[offset]} | (uint32_t{p[offset + 1]} << 8) | (uint32_t{p[offset + 2]} << 16) |
         (uint32_t{p[offset + 3]} << 24);
}
inline void WriteLittle16(uint8_t* p, size_t offset, uint32_t value) {
  p[offset] = static_cast<uint8_t>(value);
  p[offset + 1] = static_cast<uint8_t>(value >> 8);
}
inline void WriteLittle32(uint8_t* p, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) p[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A zero-filled buffer of size bytes; null when memory is short.
[[nodiscard]] inline std::unique_ptr<uint8_t[]> AllocateImageBytes(size_t size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]());
}

// Replaces the file at path with size bytes at data in one step, making its
// missing folders first. 0 when written; 2 when the file or its folder
// cannot be made; 3 when writing failed. The old file is untouched unless 0.
[[nodiscard]] int32_t ReplaceImageFile(const CCoreString& path, const uint8_t* data, size_t size);

// A copy of size bytes at data in a buffer of the caller's; null when
// memory is short.
[[nodiscard]] inline std::unique_ptr<uint8_t[]> CopyImageBytes(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  if (copy && size > 0) std::memcpy(copy.get(), data, size);
  return copy;
}

// The write of a codec whose utility encodes into memory: 1 without the
// utility or for an invalid image, 5 when encoding fails, otherwise
// ReplaceImageFile's result.
template <typename Utility>
[[nodiscard]] int32_t WriteEncodedImage(Utility* utility, const CCoreString& path, const CCoreImage& image) {
  if (utility == nullptr || !image.IsValid()) return 1;
  std::unique_ptr<uint8_t[]> encoded;
  size_t length = 0;
  if (!utility->EncodeToMemory(image, &encoded, &length)) return 5;
  return ReplaceImageFile(path, encoded.get(), length);
}
