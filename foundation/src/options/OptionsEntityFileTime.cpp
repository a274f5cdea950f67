/*
 * Stores a file time option as a 64-bit integer after the 8-byte record head, 16 bytes in all. A
 * new entity starts with the current UTC time, which a successful Read replaces and a failed one
 * leaves alone.
 */
#include "foundation/OptionsEntityFileTime.h"

#include "foundation/CoreTime.h"
#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

COptionsEntityFileTime::COptionsEntityFileTime(COptions* owner)
    : COptionsEntityBase(EOptionsEntityKind::kFileTime, owner), m_value(GetCurrentUtcFileTime()) {}

int64_t COptionsEntityFileTime::GetRecordSize() const { return 16; }

bool COptionsEntityFileTime::Read(COptionsPayloadReader& reader) {
  int64_t value = 0;
  if (!ReadRecord(reader) || !reader.ReadInt64(&value)) return false;
  m_value = static_cast<QVFileTime>(value);
  return true;
}

bool COptionsEntityFileTime::Write(COptionsPayloadWriter& writer) {
  return WriteRecord(writer) && writer.WriteInt64(static_cast<int64_t>(m_value));
}
