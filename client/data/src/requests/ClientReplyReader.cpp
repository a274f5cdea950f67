/*
 * Reads integers, bytes and texts from a reply payload and checks the bounds before each access.
 * ForFrame skips the frame header, the constructor turns a null or empty payload into size 0, and
 * the reads then rely on Has. The reader keeps only a pointer, so the buffer must outlive it.
 */
#include "client/data/ClientReplyReader.h"

#include <algorithm>

#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"

CClientReplyReader::CClientReplyReader(const uint8_t* payload, int64_t size)
    : m_payload(size > 0 ? payload : nullptr), m_size(payload != nullptr && size > 0 ? size : 0) {}

CClientReplyReader CClientReplyReader::ForFrame(const uint8_t* frame, int64_t length) {
  if (frame == nullptr || length < kCommFrameHeaderSize) return CClientReplyReader(nullptr, 0);
  return CClientReplyReader(frame + kCommFrameHeaderSize,
                            GetFrameSentPayloadLength(frame, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX))));
}

bool CClientReplyReader::Has(int64_t offset, int64_t count) const {
  // Comparing with m_size - offset avoids the overflow that offset + count could cause. With size
  // 12 and offset 10, a count of 4 fails because 4 > 2.
  return offset >= 0 && count >= 0 && offset <= m_size && count <= m_size - offset;
}

bool CClientReplyReader::ReadInt32(int64_t offset, int32_t* value) const {
  if (!Has(offset, 4)) return false;
  *value = GetFrameInt32(m_payload, static_cast<int32_t>(offset));
  return true;
}

bool CClientReplyReader::ReadUInt32(int64_t offset, uint32_t* value) const {
  if (!Has(offset, 4)) return false;
  *value = GetFrameUInt32(m_payload, static_cast<int32_t>(offset));
  return true;
}

bool CClientReplyReader::ReadInt64(int64_t offset, int64_t* value) const {
  if (!Has(offset, 8)) return false;
  *value = GetFrameInt64(m_payload, static_cast<int32_t>(offset));
  return true;
}

bool CClientReplyReader::ReadByte(int64_t offset, uint8_t* value) const {
  if (!Has(offset, 1)) return false;
  *value = m_payload[offset];
  return true;
}

// On failure the text is empty and both sizes are 0. For two narrow characters, stored is 8 + 3 =
// 11 and span is 8 + 2 = 10.
bool CClientReplyReader::ReadText(int64_t offset, CCoreString* text, int64_t* stored, int64_t* span) const {
  *text = CCoreString();
  if (stored != nullptr) *stored = 0;
  if (span != nullptr) *span = 0;
  int32_t count = 0;
  uint8_t wide = 0;
  if (!ReadInt32(offset, &count) || !ReadByte(offset + 4, &wide) || count < 0 || wide > 1) return false;
  const int64_t unit = wide != 0 ? 2 : 1;
  const int64_t size = 8 + (int64_t{count} + 1) * unit;
  // The record up to its terminator: count, flag, characters, terminator.
  if (!Has(offset, 5 + (int64_t{count} + 1) * unit)) return false;
  if (count > 0) {
    CVLStringManager strings;
    const uint8_t* start = m_payload + offset;
    if (!strings.SetBuffer(start, m_payload + m_size) || !strings.ReadString(*text)) {
      *text = CCoreString();
      return false;
    }
  }
  if (stored != nullptr) *stored = size;
  if (span != nullptr) *span = 8 + int64_t{count} * unit;
  return true;
}

// Each text starts at the previous one's span, while reserved sums 8 + stored per text. After a
// failure, reserved is not written and earlier texts stay filled.
bool CClientReplyReader::ReadTextRun(int64_t offset, int32_t count, CCoreString* texts, int64_t* reserved) const {
  int64_t at = offset;
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    int64_t stored = 0;
    int64_t span = 0;
    if (!ReadText(at, &texts[i], &stored, &span)) return false;
    at += span;
    total += 8 + stored;
  }
  *reserved = total;
  return true;
}
