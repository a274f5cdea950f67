#include "cpserver/CPServerPayload.h"

#include <algorithm>
#include <cstring>

#include "foundation/CoreStringUtf8.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"

CCPServerPayloadReader::CCPServerPayloadReader(const uint8_t* frame, int32_t length) {
  if (frame == nullptr || length < kCommFrameHeaderSize) return;
  // A decoded frame keeps the carried length of its cipher blocks; the
  // plain length is what the peer sent.
  const int32_t plain = GetFrameInt32(frame, kFrameOffsetPlainLength);
  const int32_t sent = frame[kFrameOffsetEncrypt] != 0 && plain > 0 ? plain
                                                                    : GetFrameInt32(frame, kFrameOffsetCarriedLength);
  m_payload = frame + kCommFrameHeaderSize;
  m_size = std::max(0, std::min(sent, length - kCommFrameHeaderSize));
}

bool CCPServerPayloadReader::Seek(int32_t position) {
  if (position < 0 || position > m_size) return false;
  m_position = position;
  return true;
}

bool CCPServerPayloadReader::ReadInt32(int32_t* value) {
  if (m_size - m_position < 4) return false;
  *value = GetFrameInt32(m_payload + m_position, 0);
  m_position += 4;
  return true;
}

bool CCPServerPayloadReader::ReadInt64(int64_t* value) {
  if (m_size - m_position < 8) return false;
  *value = GetFrameInt64(m_payload + m_position, 0);
  m_position += 8;
  return true;
}

bool CCPServerPayloadReader::ReadText(std::string* text) {
  if (m_payload == nullptr || m_size - m_position < 5) return false;
  int32_t count = GetFrameInt32(m_payload + m_position, 0);
  const uint8_t width = m_payload[m_position + 4];
  if (count < 0 || width > 1) return false;
  CVLStringManager strings;
  if (!strings.SetBuffer(m_payload + m_position, m_payload + m_size)) return false;
  CCoreString read;
  if (!strings.ReadString(read) && count > 0) return false;
  *text = CoreStringToUtf8(read);
  // The span of the record; the last record of a payload may end with its
  // terminator.
  const int64_t span = 8 + static_cast<int64_t>(count) * (width == 1 ? 2 : 1);
  m_position = static_cast<int32_t>(std::min<int64_t>(m_size, m_position + span));
  return true;
}

bool CCPServerPayloadReader::PeekTextStoredSize(int32_t* size) const {
  if (m_payload == nullptr || m_size - m_position < 5) return false;
  const int32_t count = GetFrameInt32(m_payload + m_position, 0);
  const uint8_t width = m_payload[m_position + 4];
  if (count < 0 || width > 1 || count > m_size) return false;
  *size = width == 1 ? 2 * count + 10 : count + 9;
  return true;
}

bool CCPServerPayloadReader::ReadBytes(int32_t count, std::vector<uint8_t>* bytes) {
  if (count < 0 || m_size - m_position < count) return false;
  bytes->assign(m_payload + m_position, m_payload + m_position + count);
  m_position += count;
  return true;
}

int32_t CPServerTextStoredSize(const std::string& text) { return static_cast<int32_t>(text.size()) + 9; }

void CPServerWriteText(uint8_t* payload, const std::string& text) {
  SetFrameInt32(payload, 0, static_cast<int32_t>(text.size()));
  payload[4] = 0;
  std::memcpy(payload + 5, text.data(), text.size());
  payload[5 + text.size()] = 0;
}
