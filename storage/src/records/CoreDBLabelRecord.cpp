/*
 * Packs a label record into a fixed-size little-endian image and unpacks it again, handling the
 * shared head before the fields. Both directions use the same named offsets, so the image depends
 * neither on struct layout nor on the host's byte order.
 */
#include "storage/CoreDBLabelRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBLabelRecord::Image CCoreDBLabelRecord::Encode() const {
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt64(p + kOffsetUserId, userId);
  StoreLittleInt64(p + kOffsetLabelTime, static_cast<int64_t>(labelTime));
  // A single byte has no byte order, so the flag is copied directly.
  p[kOffsetLabelFlag] = labelFlag;
  StoreLittleInt32(p + kOffsetLabelKind, labelKind);
  StoreLittleInt64(p + kOffsetNameTextId, nameTextId);
  StoreLittleInt64(p + kOffsetDescriptionTextId, descriptionTextId);
  return bytes;
}

bool CCoreDBLabelRecord::Decode(std::span<const uint8_t> bytes, CCoreDBLabelRecord* out) {
  *out = CCoreDBLabelRecord();
  CCoreDBLabelRecord record;
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.userId = LoadLittleInt64(p + kOffsetUserId);
  record.labelTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetLabelTime));
  record.labelFlag = p[kOffsetLabelFlag];
  record.labelKind = LoadLittleInt32(p + kOffsetLabelKind);
  record.nameTextId = LoadLittleInt64(p + kOffsetNameTextId);
  record.descriptionTextId = LoadLittleInt64(p + kOffsetDescriptionTextId);
  *out = record;
  return true;
}
