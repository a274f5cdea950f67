/*
 * Writes a move record as a fixed-size little-endian image and restores it. Encode lays the shared
 * head and the fields into a zeroed buffer; Decode checks the head, loads the same offsets into a
 * local record and hands it over only when complete.
 */
#include "storage/CoreDBMoveRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBMoveRecord::Image CCoreDBMoveRecord::Encode() const {
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt64(p + kOffsetUserId, userId);
  StoreLittleInt64(p + kOffsetFirstTime, static_cast<int64_t>(firstTime));
  StoreLittleInt64(p + kOffsetSecondTime, static_cast<int64_t>(secondTime));
  StoreLittleInt32(p + kOffsetEntityKind, entityKind);
  StoreLittleInt32(p + kOffsetSide, side);
  StoreLittleInt64(p + kOffsetEntityId, entityId);
  StoreLittleInt64(p + kOffsetOtherEntityId, otherEntityId);
  // An id takes eight bytes, low half first: 1 is stored as 01 followed by seven zero bytes.
  StoreLittleInt64(p + kOffsetPartnerRecordId, partnerRecordId);
  return bytes;
}

bool CCoreDBMoveRecord::Decode(std::span<const uint8_t> bytes, CCoreDBMoveRecord* out) {
  *out = CCoreDBMoveRecord();
  CCoreDBMoveRecord record;
  // On rejection the caller's record holds defaults, not its former content.
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.userId = LoadLittleInt64(p + kOffsetUserId);
  record.firstTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetFirstTime));
  record.secondTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetSecondTime));
  record.entityKind = LoadLittleInt32(p + kOffsetEntityKind);
  record.side = LoadLittleInt32(p + kOffsetSide);
  record.entityId = LoadLittleInt64(p + kOffsetEntityId);
  record.otherEntityId = LoadLittleInt64(p + kOffsetOtherEntityId);
  record.partnerRecordId = LoadLittleInt64(p + kOffsetPartnerRecordId);
  *out = record;
  return true;
}
