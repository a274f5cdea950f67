/*
 * Stores strings as records in a caller's byte buffer and reads them back, narrow or wide. A
 * record is a 32-bit little-endian length, a flag byte (1 for wide) and the text with its
 * terminator. A SetBuffer call must come first: it sets the cursor that later writes and
 * successful reads move on to the next record. Only pointers are kept, so the buffer must outlive
 * their use.
 */
#include "foundation/VLStringManager.h"

#include <cstring>

namespace {

constexpr int64_t kHeaderSize = 5;
constexpr int64_t kTextOffset = 5;
constexpr int64_t kSpanExtra = 8;

void PutInt32(uint8_t* p, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

bool CVLStringManager::SetBuffer(uint8_t* cursor) {
  if (cursor == nullptr) return false;
  m_cursor = cursor;
  // No end is known in this mode, so the caller must reserve enough room before writing.
  m_end = nullptr;
  m_writable = true;
  return true;
}

bool CVLStringManager::SetBuffer(const uint8_t* cursor, const uint8_t* end) {
  if (cursor == nullptr || end == nullptr || end < cursor) return false;
  m_cursor = cursor;
  m_end = end;
  m_writable = false;
  return true;
}

bool CVLStringManager::WriteString(CCoreString s) {
  if (m_cursor == nullptr || !m_writable) return false;
  // The writable SetBuffer took this pointer as non-const.
  auto* record = const_cast<uint8_t*>(m_cursor);
  const int32_t length = s.GetLength();
  const bool wide = s.IsWide();
  const int64_t width = wide ? 2 : 1;
  PutInt32(record, length);
  // An empty string, narrow or wide, still gets this one zero byte; longer text overwrites it
  // below.
  record[kTextOffset] = 0;
  record[4] = wide ? 1 : 0;
  if (length > 0) {
    const void* text = wide ? static_cast<const void*>(s.GetWideBuffer()) : static_cast<const void*>(s.GetBuffer());
    std::memcpy(record + kTextOffset, text, static_cast<size_t>((length + int64_t{1}) * width));
  }
  // A narrow string of 3 characters fills 5 + 4 = 9 bytes, but the cursor moves by 8 + 3 = 11.
  m_cursor += kSpanExtra + length * width;
  return true;
}

bool CVLStringManager::ReadString(CCoreString& out) {
  out = "";
  if (m_cursor == nullptr) return false;
  const int64_t available = m_end != nullptr ? m_end - m_cursor : INT64_MAX;
  if (available < kHeaderSize) return false;
  const int32_t length = GetInt32(m_cursor);
  const uint8_t flag = m_cursor[4];
  if (length < 0 || flag > 1) return false;
  const bool wide = flag == 1;
  const int64_t width = wide ? 2 : 1;
  // Checked before anything is allocated: L must fit what the buffer holds.
  const int64_t recordEnd = length == 0 ? kTextOffset + 1 : kTextOffset + (length + int64_t{1}) * width;
  if (recordEnd > available) return false;

  const uint8_t* text = m_cursor + kTextOffset;
  if (wide) {
    QVWString units;
    for (int32_t i = 0; i < length; ++i) {
      const QVWChar unit =
          static_cast<QVWChar>(text[2 * static_cast<size_t>(i)] | (text[2 * static_cast<size_t>(i) + 1] << 8));
      // A zero unit ends the text early, yet the cursor still moves by the stored length.
      if (unit == 0) break;
      units.push_back(unit);
    }
    out = units.c_str();
  } else {
    out = std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text),
                                                                    static_cast<size_t>(length)))
              .c_str();
  }

  const int64_t span = kSpanExtra + length * width;
  // The last record may lack the spare bytes after its text, so the cursor stops at the end of the
  // buffer.
  m_cursor = (m_end != nullptr && span > available) ? m_end : m_cursor + span;
  // An empty record gives false like a refused one, but the cursor has moved past it.
  return length > 0;
}

// Counts one character more than the cursor moves: 12 for a narrow string of 3, not 11.
int64_t CVLStringManager::GetStoredSize(CCoreString s) {
  const int64_t width = s.IsWide() ? 2 : 1;
  return kSpanExtra + (s.GetLength() + int64_t{1}) * width;
}
