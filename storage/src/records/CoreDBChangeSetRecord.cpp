/*
 * Turns a change-set record into a fixed-size byte image and back, each value little-endian at a
 * named offset. Encode and Decode mirror each other, so a field added to one must be added to the
 * other or it comes back as its default.
 */
#include "storage/CoreDBChangeSetRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBChangeSetRecord::Image CCoreDBChangeSetRecord::Encode() const {
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  StoreLittleInt64(bytes.data() + kOffsetCreationTime, static_cast<int64_t>(creationTime));
  StoreLittleInt64(bytes.data() + kOffsetUserId, userId);
  StoreLittleInt64(bytes.data() + kOffsetNameTextId, nameTextId);
  StoreLittleInt64(bytes.data() + kOffsetDescriptionTextId, descriptionTextId);
  return bytes;
}

bool CCoreDBChangeSetRecord::Decode(std::span<const uint8_t> bytes, CCoreDBChangeSetRecord* out) {
  *out = CCoreDBChangeSetRecord();
  CCoreDBChangeSetRecord record;
  // The loads below check no bounds, so they wait until the head is accepted.
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.creationTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetCreationTime));
  record.userId = LoadLittleInt64(p + kOffsetUserId);
  record.nameTextId = LoadLittleInt64(p + kOffsetNameTextId);
  record.descriptionTextId = LoadLittleInt64(p + kOffsetDescriptionTextId);
  *out = record;
  return true;
}
