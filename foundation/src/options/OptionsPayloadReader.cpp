/*
 * Reads little-endian numbers, raw bytes and strings from a caller's byte buffer, which it does
 * not copy, so the buffer must outlive the reader. A cursor runs from start to end, and a read
 * first asks Has whether its bytes are there; a failed read returns false and leaves the cursor in
 * place. PeekInt32 and ReadStringAt do not move the cursor even on success, so stepping is left to
 * their caller.
 */
#include "foundation/OptionsPayloadReader.h"

#include <cstring>

#include "foundation/VLStringManager.h"

namespace {

constexpr int64_t kStringHeaderSize = 5;
constexpr int64_t kStringSpanExtra = 8;

int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                              (uint32_t{p[3]} << 24));
}

}  // namespace

// Null data or a negative size counts as an empty buffer.
COptionsPayloadReader::COptionsPayloadReader(const uint8_t* data, int64_t size)
    : m_data(data), m_size(data == nullptr || size < 0 ? 0 : size) {}

bool COptionsPayloadReader::Has(int64_t offset, int64_t count) const {
  if (offset < 0 || count < 0) return false;
  const int64_t remaining = m_size - m_position;
  // Subtracting instead of adding offset and count avoids overflow: with 8 bytes remaining, offset
  // 3 and count 5 fit, count 6 does not.
  return offset <= remaining && count <= remaining - offset;
}

bool COptionsPayloadReader::ReadInt32(int32_t* value) {
  if (!Has(0, 4)) return false;
  *value = GetInt32(m_data + m_position);
  m_position += 4;
  return true;
}

bool COptionsPayloadReader::ReadInt64(int64_t* value) {
  if (!Has(0, 8)) return false;
  const uint8_t* p = m_data + m_position;
  // Taken as unsigned, or a low half with its top bit set would sign-extend over the high half.
  const auto low = static_cast<uint32_t>(GetInt32(p));
  const auto high = static_cast<uint32_t>(GetInt32(p + 4));
  *value = static_cast<int64_t>(uint64_t{low} | (uint64_t{high} << 32));
  m_position += 8;
  return true;
}

bool COptionsPayloadReader::ReadByte(uint8_t* value) {
  if (!Has(0, 1)) return false;
  *value = m_data[m_position];
  m_position += 1;
  return true;
}

bool COptionsPayloadReader::ReadBytes(uint8_t* destination, int64_t count) {
  if (!Has(0, count)) return false;
  // memcpy must not get a null pointer even for zero bytes.
  if (count > 0) std::memcpy(destination, m_data + m_position, static_cast<size_t>(count));
  m_position += count;
  return true;
}

bool COptionsPayloadReader::Skip(int64_t count) {
  if (!Has(0, count)) return false;
  m_position += count;
  return true;
}

bool COptionsPayloadReader::PeekInt32(int64_t offset, int32_t* value) const {
  if (!Has(offset, 4)) return false;
  *value = GetInt32(m_data + m_position + offset);
  return true;
}

bool COptionsPayloadReader::ReadStringAt(int64_t offset, CCoreString* out, int64_t* span, int64_t* stored) const {
  *out = "";
  *span = 0;
  *stored = 0;
  if (!Has(offset, kStringHeaderSize)) return false;
  const uint8_t* record = m_data + m_position + offset;
  const int32_t length = GetInt32(record);
  const uint8_t flag = record[4];
  if (length < 0 || flag > 1) return false;
  const int64_t width = flag == 1 ? 2 : 1;
  // The span leaves out one final character that the stored size includes: 3 two-byte characters
  // span 8 + 6 = 14 bytes and are stored in 16.
  const int64_t recordSpan = kStringSpanExtra + length * width;
  const int64_t storedSize = recordSpan + width;
  // The whole stored size must be there, not only the characters: the
  // field's owner steps by it.
  if (!Has(offset, storedSize)) return false;
  CVLStringManager strings;
  if (!strings.SetBuffer(record, m_data + m_size)) return false;
  // An empty record reads as false but still moves the cursor; a bad one
  // leaves it where it was.
  (void)strings.ReadString(*out);
  if (strings.GetCursor() != record + recordSpan) {
    *out = "";
    return false;
  }
  *span = recordSpan;
  *stored = storedSize;
  return true;
}

bool COptionsPayloadReader::ReadString(CCoreString* out) {
  int64_t span = 0;
  int64_t stored = 0;
  if (!ReadStringAt(0, out, &span, &stored)) return false;
  m_position += stored;
  return true;
}
