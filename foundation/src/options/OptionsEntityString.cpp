/*
 * Stores one string as an options record: the base record, then the string in its stored form.
 */
#include "foundation/OptionsEntityString.h"

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"
#include "foundation/VLStringManager.h"

COptionsEntityString::COptionsEntityString(COptions* owner) : COptionsEntityBase(EOptionsEntityKind::kString, owner) {}

// The 8 is the size of the base record that WriteRecord puts before the string.
int64_t COptionsEntityString::GetRecordSize() const { return 8 + CVLStringManager::GetStoredSize(m_value); }

bool COptionsEntityString::Read(COptionsPayloadReader& reader) {
  return ReadRecord(reader) && reader.ReadString(&m_value);
}

bool COptionsEntityString::Write(COptionsPayloadWriter& writer) {
  return WriteRecord(writer) && writer.WriteString(m_value);
}
