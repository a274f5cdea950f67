/*
 * Maps a change-set category to and from a fixed-size image, with its id in the common head and
 * its parent, name and description held as ids. Encode and Decode mirror each other field by field
 * through shared offsets.
 */
#include "storage/CoreDBChangeSetCategoryRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBChangeSetCategoryRecord::Image CCoreDBChangeSetCategoryRecord::Encode() const {
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  StoreLittleInt64(bytes.data() + kOffsetCreationTime, static_cast<int64_t>(creationTime));
  StoreLittleInt64(bytes.data() + kOffsetUserId, userId);
  // The value is the one 32-bit field here; loading it with the 64-bit helper would take in four
  // bytes that are not part of it.
  StoreLittleInt32(bytes.data() + kOffsetValue, value);
  StoreLittleInt64(bytes.data() + kOffsetParentId, parentId);
  StoreLittleInt64(bytes.data() + kOffsetNameTextId, nameTextId);
  StoreLittleInt64(bytes.data() + kOffsetDescriptionTextId, descriptionTextId);
  return bytes;
}

// Success means only that the head matched. The parent and text ids come back unverified, and a
// failed call leaves *out at its defaults.
bool CCoreDBChangeSetCategoryRecord::Decode(std::span<const uint8_t> bytes, CCoreDBChangeSetCategoryRecord* out) {
  *out = CCoreDBChangeSetCategoryRecord();
  CCoreDBChangeSetCategoryRecord record;
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.creationTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetCreationTime));
  record.userId = LoadLittleInt64(p + kOffsetUserId);
  record.value = LoadLittleInt32(p + kOffsetValue);
  record.parentId = LoadLittleInt64(p + kOffsetParentId);
  record.nameTextId = LoadLittleInt64(p + kOffsetNameTextId);
  record.descriptionTextId = LoadLittleInt64(p + kOffsetDescriptionTextId);
  *out = record;
  return true;
}
