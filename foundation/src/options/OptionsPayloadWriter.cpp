/*
 * Writes numbers, raw bytes and strings into a caller's fixed buffer, in the little-endian layout
 * that COptionsPayloadReader reads back. The buffer never grows: a write that does not fit returns
 * false and leaves the cursor in place. The GetRecordSize methods of the entities tell how many
 * bytes their Write needs.
 */
#include "foundation/OptionsPayloadWriter.h"

#include <cstring>

#include "foundation/VLStringManager.h"

namespace {

void PutInt32(uint8_t* p, int32_t value) {
  // Unsigned, so that the shifts work on the plain bit pattern of a negative value; 258 becomes
  // the bytes 2, 1, 0, 0.
  const auto v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

COptionsPayloadWriter::COptionsPayloadWriter(uint8_t* data, int64_t size)
    : m_data(data), m_size(data == nullptr || size < 0 ? 0 : size) {
  // Cleared up front so that bytes passed over by Skip come out as zero and not as old memory.
  if (m_size > 0) std::memset(m_data, 0, static_cast<size_t>(m_size));
}

bool COptionsPayloadWriter::Has(int64_t offset, int64_t count) const {
  if (offset < 0 || count < 0) return false;
  const int64_t remaining = m_size - m_position;
  return offset <= remaining && count <= remaining - offset;
}

bool COptionsPayloadWriter::WriteInt32(int32_t value) {
  if (!Has(0, 4)) return false;
  PutInt32(m_data + m_position, value);
  m_position += 4;
  return true;
}

bool COptionsPayloadWriter::WriteInt64(int64_t value) {
  if (!Has(0, 8)) return false;
  const auto v = static_cast<uint64_t>(value);
  PutInt32(m_data + m_position, static_cast<int32_t>(static_cast<uint32_t>(v)));
  PutInt32(m_data + m_position + 4, static_cast<int32_t>(static_cast<uint32_t>(v >> 32)));
  m_position += 8;
  return true;
}

bool COptionsPayloadWriter::WriteByte(uint8_t value) {
  if (!Has(0, 1)) return false;
  m_data[m_position] = value;
  m_position += 1;
  return true;
}

bool COptionsPayloadWriter::WriteBytes(const uint8_t* source, int64_t count) {
  if (!Has(0, count)) return false;
  if (count > 0) std::memcpy(m_data + m_position, source, static_cast<size_t>(count));
  m_position += count;
  return true;
}

bool COptionsPayloadWriter::Skip(int64_t count) {
  if (!Has(0, count)) return false;
  m_position += count;
  return true;
}

// Writes at an offset from the cursor without moving it.
bool COptionsPayloadWriter::PutInt32At(int64_t offset, int32_t value) {
  if (!Has(offset, 4)) return false;
  PutInt32(m_data + m_position + offset, value);
  return true;
}

bool COptionsPayloadWriter::WriteStringAt(int64_t offset, const CCoreString& s, int64_t* span) {
  *span = 0;
  const int64_t stored = CVLStringManager::GetStoredSize(s);
  // SetBuffer gets no end here, so the whole stored size must fit before anything is written.
  if (!Has(offset, stored)) return false;
  CVLStringManager strings;
  uint8_t* record = m_data + m_position + offset;
  if (!strings.SetBuffer(record) || !strings.WriteString(s)) return false;
  *span = strings.GetCursor() - record;
  return true;
}

bool COptionsPayloadWriter::WriteString(const CCoreString& s) {
  int64_t span = 0;
  if (!WriteStringAt(0, s, &span)) return false;
  // Steps by the stored size, not the span, to match ReadString and the record sizes.
  m_position += CVLStringManager::GetStoredSize(s);
  return true;
}
