/*
 * Stores a boolean option as one byte after the record head, followed by three bytes of padding
 * that bring the record to 12.
 */
#include "foundation/OptionsEntityBoolean.h"

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

COptionsEntityBoolean::COptionsEntityBoolean(COptions* owner) : COptionsEntityBase(EOptionsEntityKind::kBoolean, owner) {}

int64_t COptionsEntityBoolean::GetRecordSize() const { return 12; }

bool COptionsEntityBoolean::Read(COptionsPayloadReader& reader) {
  uint8_t value = 0;
  if (!ReadRecord(reader) || !reader.ReadByte(&value) || !reader.Skip(3)) return false;
  // Any nonzero byte becomes 1, so a stored 5 is written back as 1.
  m_value = value != 0 ? 1 : 0;
  return true;
}

bool COptionsEntityBoolean::Write(COptionsPayloadWriter& writer) {
  return WriteRecord(writer) && writer.WriteByte(m_value) && writer.Skip(3);
}
