/*
 * Encodes a rename record into a fixed-size little-endian image and decodes it again. The image
 * carries the text id of the old name, not the text itself, which keeps its size constant whatever
 * the name's length.
 */
#include "storage/CoreDBRenameRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBRenameRecord::Image CCoreDBRenameRecord::Encode() const {
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt64(p + kOffsetUserId, userId);
  StoreLittleInt64(p + kOffsetRenameTime, static_cast<int64_t>(renameTime));
  StoreLittleInt64(p + kOffsetEntityId, entityId);
  StoreLittleInt32(p + kOffsetEntityKind, entityKind);
  StoreLittleInt64(p + kOffsetOldNameTextId, oldNameTextId);
  return bytes;
}

bool CCoreDBRenameRecord::Decode(std::span<const uint8_t> bytes, CCoreDBRenameRecord* out) {
  *out = CCoreDBRenameRecord();
  CCoreDBRenameRecord record;
  // Until the head is accepted no field is loaded, and *out keeps the defaults it was just given.
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.userId = LoadLittleInt64(p + kOffsetUserId);
  record.renameTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetRenameTime));
  record.entityId = LoadLittleInt64(p + kOffsetEntityId);
  record.entityKind = LoadLittleInt32(p + kOffsetEntityKind);
  record.oldNameTextId = LoadLittleInt64(p + kOffsetOldNameTextId);
  *out = record;
  return true;
}
