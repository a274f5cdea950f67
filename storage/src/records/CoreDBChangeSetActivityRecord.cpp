/*
 * Stores one change-set activity as a fixed-size image: the common record head, then times, ids,
 * flags and kinds at fixed offsets. Texts and entities appear only as ids, so the image size does
 * not depend on the length of a path or label. Encode writes every field whatever the activity
 * kind, and Decode reads them all back without interpreting the kind.
 */
#include "storage/CoreDBChangeSetActivityRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBChangeSetActivityRecord::Image CCoreDBChangeSetActivityRecord::Encode() const {
  // Starts as zeros so that gaps between fields hold no leftover memory.
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt64(p + kOffsetCreationTime, static_cast<int64_t>(creationTime));
  StoreLittleInt64(p + kOffsetUserId, userId);
  // The flag takes a full 32-bit slot, and its number is written unchanged rather than reduced to
  // 0 or 1.
  StoreLittleInt32(p + kOffsetNestedFlag, nestedFlag);
  StoreLittleInt32(p + kOffsetActivityKind, activityKind);
  StoreLittleInt64(p + kOffsetEntityId, entityId);
  StoreLittleInt64(p + kOffsetTextId, textId);
  StoreLittleInt64(p + kOffsetSecondEntityId, secondEntityId);
  StoreLittleInt64(p + kOffsetMergeProjectId, mergeProjectId);
  StoreLittleInt64(p + kOffsetPartnerPathTextId, partnerPathTextId);
  StoreLittleInt64(p + kOffsetFirstLabelTextId, firstLabelTextId);
  StoreLittleInt64(p + kOffsetSecondLabelTextId, secondLabelTextId);
  StoreLittleInt32(p + kOffsetPartnerType, partnerType);
  StoreLittleInt32(p + kOffsetMergeKind, mergeKind);
  StoreLittleInt64(p + kOffsetSecondUserId, secondUserId);
  StoreLittleInt64(p + kOffsetStartTime, static_cast<int64_t>(startTime));
  StoreLittleInt64(p + kOffsetSecondTime, static_cast<int64_t>(secondTime));
  return bytes;
}

// Returns false for a short buffer or a head that does not match, with *out reset to defaults.
// Bytes beyond kSize are ignored, but the size named in the head must equal kSize exactly.
bool CCoreDBChangeSetActivityRecord::Decode(std::span<const uint8_t> bytes, CCoreDBChangeSetActivityRecord* out) {
  *out = CCoreDBChangeSetActivityRecord();
  CCoreDBChangeSetActivityRecord record;
  // This has to come before the loads, since it proves that bytes holds at least kSize bytes; a
  // span of kSize - 1 is refused here before any field is read.
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.creationTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetCreationTime));
  record.userId = LoadLittleInt64(p + kOffsetUserId);
  record.nestedFlag = LoadLittleInt32(p + kOffsetNestedFlag);
  record.activityKind = LoadLittleInt32(p + kOffsetActivityKind);
  record.entityId = LoadLittleInt64(p + kOffsetEntityId);
  // Only the id is restored; whether it names an existing text is not tested here.
  record.textId = LoadLittleInt64(p + kOffsetTextId);
  record.secondEntityId = LoadLittleInt64(p + kOffsetSecondEntityId);
  record.mergeProjectId = LoadLittleInt64(p + kOffsetMergeProjectId);
  record.partnerPathTextId = LoadLittleInt64(p + kOffsetPartnerPathTextId);
  record.firstLabelTextId = LoadLittleInt64(p + kOffsetFirstLabelTextId);
  record.secondLabelTextId = LoadLittleInt64(p + kOffsetSecondLabelTextId);
  record.partnerType = LoadLittleInt32(p + kOffsetPartnerType);
  record.mergeKind = LoadLittleInt32(p + kOffsetMergeKind);
  record.secondUserId = LoadLittleInt64(p + kOffsetSecondUserId);
  record.startTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetStartTime));
  record.secondTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetSecondTime));
  *out = record;
  return true;
}
