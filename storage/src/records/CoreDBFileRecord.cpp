/*
 * Translates a file record between its fields and a fixed-size little-endian byte image. Encode
 * writes the shared head first and then each field at its own offset; Decode has the head accepted
 * before it loads the same fields back. The two lists must stay in step, because a field missing
 * from one side is lost without any error.
 */
#include "storage/CoreDBFileRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBFileRecord::Image CCoreDBFileRecord::Encode() const {
  // The image starts zeroed, so bytes that neither the head nor a field covers are stored as 0.
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt64(p + kOffsetOwnerUserId, ownerUserId);
  StoreLittleInt64(p + kOffsetDeletedByUserId, deletedByUserId);
  StoreLittleInt64(p + kOffsetCheckedOutByUserId, checkedOutByUserId);
  p[kOffsetCheckedOutFlag] = checkedOutFlag;
  p[kOffsetDeletedFlag] = deletedFlag;
  StoreLittleInt64(p + kOffsetCheckOutTime, static_cast<int64_t>(checkOutTime));
  StoreLittleInt64(p + kOffsetCreationTime, static_cast<int64_t>(creationTime));
  StoreLittleInt64(p + kOffsetDeletionTime, static_cast<int64_t>(deletionTime));
  StoreLittleInt64(p + kOffsetModificationTime, static_cast<int64_t>(modificationTime));
  StoreLittleInt64(p + kOffsetNameTextId, nameTextId);
  StoreLittleInt64(p + kOffsetDescriptionTextId, descriptionTextId);
  // Goes out lowest byte first: 0x01020304 becomes 04 03 02 01, and LoadLittleUInt32 puts it
  // together again.
  StoreLittleUInt32(p + kOffsetNameChecksum, nameChecksum);
  StoreLittleInt64(p + kOffsetOriginFileId, originFileId);
  return bytes;
}

bool CCoreDBFileRecord::Decode(std::span<const uint8_t> bytes, CCoreDBFileRecord* out) {
  *out = CCoreDBFileRecord();
  // Filled apart from *out, so a rejected head leaves the caller with the default record and
  // nothing half read.
  CCoreDBFileRecord record;
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.ownerUserId = LoadLittleInt64(p + kOffsetOwnerUserId);
  record.deletedByUserId = LoadLittleInt64(p + kOffsetDeletedByUserId);
  record.checkedOutByUserId = LoadLittleInt64(p + kOffsetCheckedOutByUserId);
  record.checkedOutFlag = p[kOffsetCheckedOutFlag];
  record.deletedFlag = p[kOffsetDeletedFlag];
  record.checkOutTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetCheckOutTime));
  record.creationTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetCreationTime));
  record.deletionTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetDeletionTime));
  record.modificationTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetModificationTime));
  record.nameTextId = LoadLittleInt64(p + kOffsetNameTextId);
  record.descriptionTextId = LoadLittleInt64(p + kOffsetDescriptionTextId);
  record.nameChecksum = LoadLittleUInt32(p + kOffsetNameChecksum);
  record.originFileId = LoadLittleInt64(p + kOffsetOriginFileId);
  *out = record;
  return true;
}
