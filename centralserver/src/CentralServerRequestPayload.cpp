/*
 * Reads the fields of a request's payload one after the other. The position moves only when a read
 * succeeds, and each read first compares what it needs with what is left, so a short payload gives
 * false instead of a read past its end.
 */
#include "centralserver/CentralServerRequestPayload.h"

#include <algorithm>

#include "centralserver/CentralServerText.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"

CCentralServerRequestReader::CCentralServerRequestReader(const uint8_t* frame, int32_t length) {
  if (frame == nullptr || length < kCommFrameHeaderSize) return;
  m_payload = frame + kCommFrameHeaderSize;
  m_size = GetFrameSentPayloadLength(frame, length);
}

bool CCentralServerRequestReader::Skip(int32_t count) {
  // The count is compared with the rest, not added to the position, so that a huge count cannot
  // overflow.
  if (count < 0 || count > m_size - m_position) return false;
  m_position += count;
  return true;
}

bool CCentralServerRequestReader::ReadInt32(int32_t* value) {
  if (m_size - m_position < 4) return false;
  *value = GetFrameInt32(m_payload + m_position, 0);
  m_position += 4;
  return true;
}

bool CCentralServerRequestReader::ReadInt64(int64_t* value) {
  if (m_size - m_position < 8) return false;
  *value = GetFrameInt64(m_payload + m_position, 0);
  m_position += 8;
  return true;
}

bool CCentralServerRequestReader::ReadText(std::string* text) {
  if (m_payload == nullptr || m_size - m_position < 5) return false;
  const int32_t count = GetFrameInt32(m_payload + m_position, 0);
  const uint8_t wide = m_payload[m_position + 4];
  if (count < 0 || wide > 1) return false;
  // The terminator must lie inside the payload, as the bounded reader wants.
  const int64_t span = 8 + int64_t{count} * (wide != 0 ? 2 : 1);
  // For 3 narrow characters needed is 5 + 4 = 9 and span is 8 + 3 = 11; for 3 wide ones they are
  // 13 and 14.
  const int64_t needed = 5 + (int64_t{count} + 1) * (wide != 0 ? 2 : 1);
  if (needed > m_size - m_position) return false;
  CVLStringManager strings;
  CCoreString read;
  if (!strings.SetBuffer(m_payload + m_position, m_payload + m_size)) return false;
  // A false from ReadString is no failure when the text has no characters.
  if (!strings.ReadString(read) && count > 0) return false;
  *text = count == 0 ? std::string() : CoreStringToUtf8(read);
  // The span is one or two bytes more than needed, so the last text of a payload may end before
  // its span does; the position then stops at m_size.
  m_position = static_cast<int32_t>(std::min<int64_t>(m_position + span, m_size));
  return true;
}
