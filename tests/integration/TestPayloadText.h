#pragma once
// Reads a text record (int32 count n, byte wide flag, the characters, a
// terminator) out of a received payload, within its bounds: narrow texts
// as they are, wide ones turned into UTF-8. The next field starts n + 8
// (narrow) or 2n + 8 (wide) bytes after the record's start.
//
// Thread safety: a pure function.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Text.h"

// True with *text and *offset moved past the record; false, both
// unchanged, when the record does not lie whole within payload.
[[nodiscard]] inline bool ReadPayloadText(const std::vector<uint8_t>& payload, size_t* offset, std::string* text) {
  const size_t start = *offset;
  if (start > payload.size() || payload.size() - start < 5) return false;
  const uint32_t count = uint32_t{payload[start]} | (uint32_t{payload[start + 1]} << 8) |
                         (uint32_t{payload[start + 2]} << 16) | (uint32_t{payload[start + 3]} << 24);
  const bool wide = payload[start + 4] != 0;
  const size_t bytes = static_cast<size_t>(count) * (wide ? 2 : 1);
  if (count > payload.size() || bytes > payload.size() - start - 5) return false;
  const uint8_t* characters = payload.data() + start + 5;
  if (wide) {
    std::vector<QVWChar> units(count);
    for (size_t i = 0; i < count; ++i) {
      units[i] = static_cast<QVWChar>(characters[2 * i] | (characters[2 * i + 1] << 8));
    }
    *text = PlatformUtf16ToUtf8(units.data(), units.size());
  } else {
    text->assign(reinterpret_cast<const char*>(characters), bytes);
  }
  *offset = start + 8 + bytes;
  return true;
}
