/*
 * Saves an unbased record as a fixed-size little-endian image and loads it back. The shared head
 * is handled first in both directions, then the fields by named offset, with flags as single bytes
 * and the rest as 32-bit or 64-bit values. A new field needs a store in Encode and a matching load
 * in Decode.
 */
#include "storage/CoreDBUnbasedRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBUnbasedRecord::Image CCoreDBUnbasedRecord::Encode() const {
  // Bytes outside the head and the fields stay 0.
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt64(p + kOffsetRecordedTime, static_cast<int64_t>(recordedTime));
  StoreLittleInt64(p + kOffsetPartnerBranchRootId, partnerBranchRootId);
  StoreLittleInt64(p + kOffsetPartnerEntityId, partnerEntityId);
  StoreLittleInt64(p + kOffsetPartnerRecordId, partnerRecordId);
  StoreLittleInt32(p + kOffsetRelationKind, relationKind);
  p[kOffsetSameFirstVersionFlag] = sameFirstVersionFlag;
  p[kOffsetOpenFlag] = openFlag;
  StoreLittleInt64(p + kOffsetOpenFlagTime, static_cast<int64_t>(openFlagTime));
  return bytes;
}

bool CCoreDBUnbasedRecord::Decode(std::span<const uint8_t> bytes, CCoreDBUnbasedRecord* out) {
  *out = CCoreDBUnbasedRecord();
  // Decoding into a local record means *out changes from defaults to a full record in one step.
  CCoreDBUnbasedRecord record;
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.recordedTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetRecordedTime));
  record.partnerBranchRootId = LoadLittleInt64(p + kOffsetPartnerBranchRootId);
  record.partnerEntityId = LoadLittleInt64(p + kOffsetPartnerEntityId);
  record.partnerRecordId = LoadLittleInt64(p + kOffsetPartnerRecordId);
  record.relationKind = LoadLittleInt32(p + kOffsetRelationKind);
  record.sameFirstVersionFlag = p[kOffsetSameFirstVersionFlag];
  record.openFlag = p[kOffsetOpenFlag];
  record.openFlagTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetOpenFlagTime));
  *out = record;
  return true;
}
