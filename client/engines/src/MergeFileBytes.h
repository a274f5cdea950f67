#pragma once
// Little-endian fields of the merge control file and the merge index: ids
// are two 32-bit halves, low half first, which is the 64-bit little-endian
// form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace merge_bytes {

inline void PutU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  out.insert(out.end(), bytes, bytes + 4);
}

inline void PutU64(std::vector<uint8_t>& out, uint64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  out.insert(out.end(), bytes, bytes + 8);
}

inline void PutI32(std::vector<uint8_t>& out, int32_t value) { PutU32(out, static_cast<uint32_t>(value)); }
inline void PutI64(std::vector<uint8_t>& out, int64_t value) { PutU64(out, static_cast<uint64_t>(value)); }

// The text's bytes, zero-padded to size. REQUIRES: text.size() < size.
inline void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), size - text.size(), 0);
}

inline void PutZeros(std::vector<uint8_t>& out, size_t count) { out.insert(out.end(), count, 0); }

inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t GetU64(const uint8_t* p) { return static_cast<uint64_t>(GetU32(p)) | static_cast<uint64_t>(GetU32(p + 4)) << 32; }
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline int64_t GetI64(const uint8_t* p) { return static_cast<int64_t>(GetU64(p)); }

}  // namespace merge_bytes
