/*
 * Stores two 32-bit values as a fixed-size options record; Read and Write must keep the same field
 * order.
 */
#include "foundation/OptionsEntityPaneSize.h"

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

COptionsEntityPaneSize::COptionsEntityPaneSize(COptions* owner)
    : COptionsEntityBase(EOptionsEntityKind::kPaneSize, owner) {}

// 8 bytes for the base record and 4 for each value.
int64_t COptionsEntityPaneSize::GetRecordSize() const { return 16; }

bool COptionsEntityPaneSize::Read(COptionsPayloadReader& reader) {
  return ReadRecord(reader) && reader.ReadInt32(&m_first) && reader.ReadInt32(&m_second);
}

bool COptionsEntityPaneSize::Write(COptionsPayloadWriter& writer) {
  return WriteRecord(writer) && writer.WriteInt32(m_first) && writer.WriteInt32(m_second);
}
