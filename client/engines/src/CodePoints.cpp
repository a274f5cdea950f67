#include "client/engines/CodePoints.h"

#include <cstddef>

namespace {

// Length of the UTF-8 sequence starting at bytes[i] and its code point, or
// 0 when it is not a valid, shortest-form sequence of a scalar value.
size_t DecodeUtf8(const uint8_t* bytes, size_t length, size_t i, uint32_t* codePoint) {
  const uint8_t lead = bytes[i];
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t size = 0;
  uint32_t value = 0;
  uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (length - i < size) return 0;
  for (size_t k = 1; k < size; ++k) {
    const uint8_t next = bytes[i + k];
    if ((next & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return size;
}

}  // namespace

void DecodeCodePoints(const CCoreString& text, std::vector<uint32_t>* out) {
  out->clear();
  // The buffer accessors may convert or lengthen the string, so they work on
  // a copy.
  CCoreString copy(text);
  const auto length = static_cast<size_t>(copy.GetLength());
  out->reserve(length);
  if (copy.IsWide()) {
    const QVWChar* units = copy.GetWideBuffer();
    for (size_t i = 0; i < length; ++i) {
      const uint32_t unit = units[i];
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        out->push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
        ++i;
      } else {
        out->push_back(unit);
      }
    }
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(copy.GetBuffer());
  for (size_t i = 0; i < length;) {
    uint32_t codePoint = 0;
    const size_t size = DecodeUtf8(bytes, length, i, &codePoint);
    if (size == 0) {
      out->push_back(kInvalidByteBase + bytes[i]);
      ++i;
    } else {
      out->push_back(codePoint);
      i += size;
    }
  }
}
