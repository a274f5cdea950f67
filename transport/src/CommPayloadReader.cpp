/*
 * Reads numbers, texts and raw bytes in order from the payload of a frame. The reader keeps a
 * pointer into the frame, which must therefore outlive it. Each read first checks what is left
 * between m_position and m_size; a failed read leaves the position unchanged.
 */
#include "transport/CommPayloadReader.h"

#include <algorithm>

#include "foundation/CoreStringUtf8.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"

CCommPayloadReader::CCommPayloadReader(const uint8_t* frame, int32_t length) {
  if (frame == nullptr || length < kCommFrameHeaderSize) return;
  m_payload = frame + kCommFrameHeaderSize;
  m_size = GetFrameSentPayloadLength(frame, length);
}

bool CCommPayloadReader::Seek(int32_t position) {
  // The end itself is a valid position, from which a read of any value fails.
  if (position < 0 || position > m_size) return false;
  m_position = position;
  return true;
}

bool CCommPayloadReader::Skip(int32_t count) {
  // Compares with what is left instead of adding to the position, so a huge count cannot overflow.
  if (count < 0 || count > m_size - m_position) return false;
  m_position += count;
  return true;
}

bool CCommPayloadReader::ReadInt32(int32_t* value) {
  if (m_size - m_position < 4) return false;
  *value = GetFrameInt32(m_payload + m_position, 0);
  m_position += 4;
  return true;
}

bool CCommPayloadReader::ReadInt64(int64_t* value) {
  if (m_size - m_position < 8) return false;
  *value = GetFrameInt64(m_payload + m_position, 0);
  m_position += 8;
  return true;
}

bool CCommPayloadReader::ReadText(std::string* text) {
  if (m_payload == nullptr || m_size - m_position < 5) return false;
  const int32_t count = GetFrameInt32(m_payload + m_position, 0);
  const uint8_t wide = m_payload[m_position + 4];
  if (count < 0 || wide > 1) return false;
  // A narrow text of 3 characters needs 5 + 4 = 9 bytes including its terminator, a wide one 5 + 4
  // * 2 = 13.
  const int64_t unit = wide != 0 ? 2 : 1;
  // The terminator must lie inside the payload, as the bounded reader wants.
  if (5 + (int64_t{count} + 1) * unit > m_size - m_position) return false;
  CVLStringManager strings;
  CCoreString read;
  if (!strings.SetBuffer(m_payload + m_position, m_payload + m_size)) return false;
  if (!strings.ReadString(read) && count > 0) return false;
  *text = count == 0 ? std::string() : CoreStringToUtf8(read);
  m_position = static_cast<int32_t>(std::min<int64_t>(m_position + 8 + int64_t{count} * unit, m_size));
  return true;
}

// Reports the stored size without moving: a count of 3 gives 12 bytes for narrow text and 16 for
// wide. Whether that many bytes are left is for the caller to check.
bool CCommPayloadReader::PeekTextStoredSize(int32_t* size) const {
  if (m_payload == nullptr || m_size - m_position < 5) return false;
  const int32_t count = GetFrameInt32(m_payload + m_position, 0);
  const uint8_t width = m_payload[m_position + 4];
  if (count < 0 || width > 1 || count > m_size) return false;
  *size = width == 1 ? 2 * count + 10 : count + 9;
  return true;
}

bool CCommPayloadReader::ReadBytes(int32_t count, std::vector<uint8_t>* bytes) {
  if (count < 0 || m_size - m_position < count) return false;
  bytes->assign(m_payload + m_position, m_payload + m_position + count);
  m_position += count;
  return true;
}
