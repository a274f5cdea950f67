/*
 * Stores a 64-bit integer option directly after the 8-byte record head, which makes the record 16
 * bytes; reading and writing both stop if the head fails.
 */
#include "foundation/OptionsEntityLargeInteger.h"

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

COptionsEntityLargeInteger::COptionsEntityLargeInteger(COptions* owner)
    : COptionsEntityBase(EOptionsEntityKind::kLargeInteger, owner) {}

int64_t COptionsEntityLargeInteger::GetRecordSize() const { return 16; }

bool COptionsEntityLargeInteger::Read(COptionsPayloadReader& reader) {
  return ReadRecord(reader) && reader.ReadInt64(&m_value);
}

bool COptionsEntityLargeInteger::Write(COptionsPayloadWriter& writer) {
  return WriteRecord(writer) && writer.WriteInt64(m_value);
}
