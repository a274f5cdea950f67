/*
 * Gives bounds-checked access to the payload behind a reply frame's header. Every read goes
 * through Has, so a bad offset or count yields false or null, and a failed ReadText leaves its
 * cursor where it was.
 */
#include "administration/library/AdminReplyReader.h"

#include <algorithm>

#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"

CAdminReplyReader::CAdminReplyReader(const uint8_t* frame, int64_t length) {
  if (frame == nullptr || length < kCommFrameHeaderSize) return;
  m_size = GetFrameSentPayloadLength(frame, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)));
  m_payload = frame + kCommFrameHeaderSize;
}

bool CAdminReplyReader::Has(int64_t offset, int64_t count) const {
  // Subtracting, rather than adding offset and count, avoids overflow. With a size of 10, (8, 2)
  // and (10, 0) pass and (8, 3) fails.
  return offset >= 0 && count >= 0 && offset <= m_size && count <= m_size - offset;
}

const uint8_t* CAdminReplyReader::GetBytes(int64_t offset, int64_t count) const {
  return Has(offset, count) ? m_payload + offset : nullptr;
}

bool CAdminReplyReader::ReadByte(int64_t offset, uint8_t* value) const {
  if (!Has(offset, 1)) return false;
  *value = m_payload[offset];
  return true;
}

bool CAdminReplyReader::ReadInt32(int64_t offset, int32_t* value) const {
  if (!Has(offset, 4)) return false;
  *value = GetFrameInt32(m_payload, static_cast<int32_t>(offset));
  return true;
}

bool CAdminReplyReader::ReadInt64(int64_t offset, int64_t* value) const {
  if (!Has(offset, 8)) return false;
  *value = GetFrameInt64(m_payload, static_cast<int32_t>(offset));
  return true;
}

bool CAdminReplyReader::ReadText(int64_t* cursor, CCoreString* text) const {
  *text = CCoreString();
  const int64_t at = *cursor;
  int32_t count = 0;
  uint8_t wide = 0;
  if (!ReadInt32(at, &count) || !ReadByte(at + 4, &wide) || count < 0 || wide > 1) return false;
  const int64_t unit = wide != 0 ? 2 : 1;
  // The check covers the count, the width byte, the characters and one unit more, yet the cursor
  // moves by 8 + count * unit. Three narrow characters need 9 bytes and move it by 11.
  if (!Has(at, 5 + (int64_t{count} + 1) * unit)) return false;
  if (count > 0) {
    CVLStringManager strings;
    if (!strings.SetBuffer(m_payload + at, m_payload + m_size) || !strings.ReadString(*text)) {
      *text = CCoreString();
      return false;
    }
  }
  *cursor = at + 8 + int64_t{count} * unit;
  return true;
}
