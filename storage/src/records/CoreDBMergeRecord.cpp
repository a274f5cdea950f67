/*
 * Converts a merge record to a fixed-size little-endian image and back. Each field has a named
 * offset, so the order of the statements is free while the offsets are not: moving one would make
 * images already written decode wrongly. Decode works only on a span whose head has been accepted
 * for this record's kind and size.
 */
#include "storage/CoreDBMergeRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBMergeRecord::Image CCoreDBMergeRecord::Encode() const {
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt64(p + kOffsetUserId, userId);
  StoreLittleInt32(p + kOffsetMergeKind, mergeKind);
  StoreLittleInt32(p + kOffsetState, state);
  StoreLittleInt32(p + kOffsetDirection, direction);
  // Times are cast to int64_t so that they take the same eight-byte path as the ids; Decode casts
  // them back.
  StoreLittleInt64(p + kOffsetStartTime, static_cast<int64_t>(startTime));
  StoreLittleInt64(p + kOffsetSecondTime, static_cast<int64_t>(secondTime));
  StoreLittleInt64(p + kOffsetLabelTime, static_cast<int64_t>(labelTime));
  StoreLittleInt64(p + kOffsetLatestChangeTime, static_cast<int64_t>(latestChangeTime));
  StoreLittleInt64(p + kOffsetDescriptionTextId, descriptionTextId);
  StoreLittleInt64(p + kOffsetFirstLabelId, firstLabelId);
  StoreLittleInt64(p + kOffsetPartnerProjectId, partnerProjectId);
  StoreLittleInt64(p + kOffsetSecondLabelId, secondLabelId);
  StoreLittleInt64(p + kOffsetCompletionLabelId, completionLabelId);
  return bytes;
}

bool CCoreDBMergeRecord::Decode(std::span<const uint8_t> bytes, CCoreDBMergeRecord* out) {
  *out = CCoreDBMergeRecord();
  // The head routine writes into this local record, so even an id read before a rejection does not
  // reach *out.
  CCoreDBMergeRecord record;
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.userId = LoadLittleInt64(p + kOffsetUserId);
  record.mergeKind = LoadLittleInt32(p + kOffsetMergeKind);
  record.state = LoadLittleInt32(p + kOffsetState);
  record.direction = LoadLittleInt32(p + kOffsetDirection);
  record.startTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetStartTime));
  record.secondTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetSecondTime));
  record.labelTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetLabelTime));
  record.latestChangeTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetLatestChangeTime));
  record.descriptionTextId = LoadLittleInt64(p + kOffsetDescriptionTextId);
  record.firstLabelId = LoadLittleInt64(p + kOffsetFirstLabelId);
  record.partnerProjectId = LoadLittleInt64(p + kOffsetPartnerProjectId);
  record.secondLabelId = LoadLittleInt64(p + kOffsetSecondLabelId);
  record.completionLabelId = LoadLittleInt64(p + kOffsetCompletionLabelId);
  *out = record;
  return true;
}
