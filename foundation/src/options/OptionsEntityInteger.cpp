/*
 * Stores a 32-bit integer option directly after the 8-byte record head, giving a 12-byte record;
 * the value is read only once the head has been accepted.
 */
#include "foundation/OptionsEntityInteger.h"

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

COptionsEntityInteger::COptionsEntityInteger(COptions* owner) : COptionsEntityBase(EOptionsEntityKind::kInteger, owner) {}

int64_t COptionsEntityInteger::GetRecordSize() const { return 12; }

bool COptionsEntityInteger::Read(COptionsPayloadReader& reader) {
  return ReadRecord(reader) && reader.ReadInt32(&m_value);
}

bool COptionsEntityInteger::Write(COptionsPayloadWriter& writer) {
  return WriteRecord(writer) && writer.WriteInt32(m_value);
}
