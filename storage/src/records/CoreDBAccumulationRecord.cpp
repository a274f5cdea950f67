/*
 * Turns an accumulation record into a fixed-size little-endian image and back. Encode and Decode
 * share one set of offsets, so a field added or moved in one must change in the other. Unlike the
 * change-set records, the image carries no head, id or CRC, so Decode has nothing to verify and
 * cannot report failure.
 */
#include "storage/CoreDBAccumulationRecord.h"

#include "records/LittleEndian.h"

CoreDBAccumulationRecordImage CCoreDBAccumulationRecord::Encode() const {
  // Zero-filled first, so any byte that no field covers is written as 0 and equal records give
  // equal images.
  CoreDBAccumulationRecordImage bytes{};
  StoreLittleInt64(bytes.data() + kAccumulationOffsetParentId, parentId);
  StoreLittleInt32(bytes.data() + kAccumulationOffsetProjectCount, projectCount);
  StoreLittleInt32(bytes.data() + kAccumulationOffsetFileCount, fileCount);
  StoreLittleInt32(bytes.data() + kAccumulationOffsetCheckedOutCount, checkedOutCount);
  StoreLittleInt32(bytes.data() + kAccumulationOffsetMergeCounter, mergeCounter);
  StoreLittleInt64(bytes.data() + kAccumulationOffsetLatestChange, static_cast<int64_t>(latestChangeTime));
  return bytes;
}

// The span's fixed extent makes the length part of the type, which is why no size check precedes
// the loads.
CCoreDBAccumulationRecord CCoreDBAccumulationRecord::Decode(
    std::span<const uint8_t, kCoreDBAccumulationRecordSize> bytes) {
  CCoreDBAccumulationRecord record;
  record.parentId = LoadLittleInt64(bytes.data() + kAccumulationOffsetParentId);
  record.projectCount = LoadLittleInt32(bytes.data() + kAccumulationOffsetProjectCount);
  record.fileCount = LoadLittleInt32(bytes.data() + kAccumulationOffsetFileCount);
  record.checkedOutCount = LoadLittleInt32(bytes.data() + kAccumulationOffsetCheckedOutCount);
  record.mergeCounter = LoadLittleInt32(bytes.data() + kAccumulationOffsetMergeCounter);
  record.latestChangeTime = static_cast<QVFileTime>(LoadLittleInt64(bytes.data() + kAccumulationOffsetLatestChange));
  return record;
}
