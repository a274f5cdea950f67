/*
 * Holds a window rectangle as left, top, width and height and stores it in that order after the
 * base record. Neither SetPosition nor Read checks the numbers, so zero or negative sizes pass
 * through unchanged.
 */
#include "foundation/OptionsEntityWindowPosition.h"

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

COptionsEntityWindowPosition::COptionsEntityWindowPosition(COptions* owner)
    : COptionsEntityBase(EOptionsEntityKind::kWindowPosition, owner) {}

void COptionsEntityWindowPosition::GetPosition(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const {
  left = m_left;
  top = m_top;
  width = m_width;
  height = m_height;
}

void COptionsEntityWindowPosition::SetPosition(int32_t left, int32_t top, int32_t width, int32_t height) {
  m_left = left;
  m_top = top;
  m_width = width;
  m_height = height;
}

// 8 bytes of base record and four 4-byte numbers; it must change with any field that Write adds.
int64_t COptionsEntityWindowPosition::GetRecordSize() const { return 24; }

bool COptionsEntityWindowPosition::Read(COptionsPayloadReader& reader) {
  return ReadRecord(reader) && reader.ReadInt32(&m_left) && reader.ReadInt32(&m_top) && reader.ReadInt32(&m_width) &&
         reader.ReadInt32(&m_height);
}

bool COptionsEntityWindowPosition::Write(COptionsPayloadWriter& writer) {
  return WriteRecord(writer) && writer.WriteInt32(m_left) && writer.WriteInt32(m_top) &&
         writer.WriteInt32(m_width) && writer.WriteInt32(m_height);
}
