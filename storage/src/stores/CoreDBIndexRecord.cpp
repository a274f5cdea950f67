/*
 * Converts an index record between its struct and its fixed-size little-endian bytes; both
 * directions share the same offset constants, so a change of layout must reach both.
 */
#include "storage/CoreDBIndexRecord.h"

#include "records/LittleEndian.h"

// Bytes of out that belong to no field keep what the caller left there.
void EncodeCoreDBIndexRecord(const CCoreDBIndexRecord& record, std::span<uint8_t, kCoreDBIndexRecordSize> out) {
  StoreLittleInt64(out.data() + kIndexRecordOffsetId, record.id);
  StoreLittleInt64(out.data() + kIndexRecordOffsetParentId, record.parentId);
  StoreLittleInt64(out.data() + kIndexRecordOffsetDataReference, record.dataReference);
  StoreLittleInt64(out.data() + kIndexRecordOffsetRecordNumber, record.recordNumber);
  StoreLittleInt32(out.data() + kIndexRecordOffsetDeletedFlag, record.deletedFlag);
}

// Nothing is validated here: whoever uses dataReference must first check it against the data file,
// as CopyRecords() does.
CCoreDBIndexRecord DecodeCoreDBIndexRecord(std::span<const uint8_t, kCoreDBIndexRecordSize> bytes) {
  CCoreDBIndexRecord record;
  record.id = LoadLittleInt64(bytes.data() + kIndexRecordOffsetId);
  record.parentId = LoadLittleInt64(bytes.data() + kIndexRecordOffsetParentId);
  record.dataReference = LoadLittleInt64(bytes.data() + kIndexRecordOffsetDataReference);
  record.recordNumber = LoadLittleInt64(bytes.data() + kIndexRecordOffsetRecordNumber);
  record.deletedFlag = LoadLittleInt32(bytes.data() + kIndexRecordOffsetDeletedFlag);
  return record;
}
