/*
 * Walks through a request's payload from front to back and checks each read against the bytes that
 * are left. A failed read returns false, or kBad for a text, and leaves the position where it was,
 * so handlers can chain reads and stop at the first failure. Nothing is copied up front: the
 * reader and the pointers from ReadBytes refer to the request frame and are valid no longer than
 * it is.
 */
#include "dataserver/DataServerRequestReader.h"

#include <algorithm>

#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"

// A null payload or a size below 1 becomes an empty reader, so the reads fail on length and do not
// touch the pointer.
CDataServerRequestReader::CDataServerRequestReader(const uint8_t* payload, int64_t size)
    : m_payload(payload), m_size(payload != nullptr && size > 0 ? size : 0) {}

CDataServerRequestReader CDataServerRequestReader::ForRequest(const uint8_t* frame, int32_t length) {
  if (frame == nullptr || length < kCommFrameHeaderSize) {
    return CDataServerRequestReader(nullptr, 0);
  }
  return CDataServerRequestReader(frame + kCommFrameHeaderSize, GetFrameSentPayloadLength(frame, length));
}

bool CDataServerRequestReader::ReadInt32(int32_t* value) {
  if (!Has(4)) return false;
  *value = GetFrameInt32(m_payload + m_position, 0);
  m_position += 4;
  return true;
}

bool CDataServerRequestReader::ReadInt64(int64_t* value) {
  if (!Has(8)) return false;
  *value = GetFrameInt64(m_payload + m_position, 0);
  m_position += 8;
  return true;
}

bool CDataServerRequestReader::ReadByte(uint8_t* value) {
  if (!Has(1)) return false;
  *value = m_payload[m_position];
  m_position += 1;
  return true;
}

bool CDataServerRequestReader::ReadBytes(int64_t count, const uint8_t** bytes) {
  *bytes = nullptr;
  if (!Has(count)) return false;
  *bytes = m_payload + m_position;
  m_position += count;
  return true;
}

bool CDataServerRequestReader::Skip(int64_t count) {
  if (!Has(count)) return false;
  m_position += count;
  return true;
}

bool CDataServerRequestReader::Seek(int64_t position) {
  if (position < 0 || position > m_size) return false;
  m_position = position;
  return true;
}

// Tells three cases apart: a text, a record without text, which still moves the position, and a
// bad record, which does not. The output is emptied first, so no old text survives a failure.
CDataServerRequestReader::ETextResult CDataServerRequestReader::ReadText(CCoreString* out) {
  *out = "";
  CVLStringManager strings;
  if (m_size == 0 || !strings.SetBuffer(m_payload + m_position, m_payload + m_size)) {
    return ETextResult::kBad;
  }
  const bool hasText = strings.ReadString(*out);
  const int64_t moved = strings.GetCursor() - (m_payload + m_position);
  // The string manager leaves its cursor where it was for a bad record and
  // only there.
  if (moved == 0) {
    return ETextResult::kBad;
  }
  m_position += moved;
  return hasText ? ETextResult::kText : ETextResult::kEmpty;
}

bool CDataServerRequestReader::ReadString(CCoreString* out) { return ReadText(out) != ETextResult::kBad; }

// Accepts a count only if that many entries fit behind it. With 28 bytes left and entries of 8,
// (28 - 4) / 8 = 3, so 3 passes and 4 fails.
bool CDataServerRequestReader::ReadCount(int64_t entrySize, int32_t* count) {
  if (entrySize <= 0 || !Has(4)) return false;
  const int32_t n = GetFrameInt32(m_payload + m_position, 0);
  // Divides rather than multiplies, so that no count can overflow.
  if (n < 0 || n > (GetRemaining() - 4) / entrySize) return false;
  *count = n;
  m_position += 4;
  return true;
}

bool CDataServerRequestReader::ReadInt64Array(std::vector<int64_t>* values) {
  values->clear();
  int32_t count = 0;
  if (!ReadCount(8, &count)) return false;
  // ReadCount has bounded the count by the payload, so neither the reservation nor the unchecked
  // reads below can go past what was sent.
  values->reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    values->push_back(GetFrameInt64(m_payload + m_position, 0));
    m_position += 8;
  }
  return true;
}
