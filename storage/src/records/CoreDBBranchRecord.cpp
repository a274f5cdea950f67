/*
 * Converts a branch record between its fields and a fixed-size image made of a common record head
 * followed by little-endian fields. Encode writes the head through the shared change-set helper,
 * and Decode accepts an image only if that helper finds the expected kind and size. Both sides use
 * the same offsets and must change together.
 */
#include "storage/CoreDBBranchRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBBranchRecord::Image CCoreDBBranchRecord::Encode() const {
  Image bytes{};
  // The head is complete after this call and is not redone, so the field offsets below must stay
  // clear of it.
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt64(p + kOffsetUserId, userId);
  StoreLittleInt64(p + kOffsetOtherProjectId, otherProjectId);
  StoreLittleInt64(p + kOffsetCreationTime, static_cast<int64_t>(creationTime));
  StoreLittleInt64(p + kOffsetBranchTime, static_cast<int64_t>(branchTime));
  StoreLittleInt64(p + kOffsetStartTime, static_cast<int64_t>(startTime));
  StoreLittleInt64(p + kOffsetStartLabelId, startLabelId);
  StoreLittleInt64(p + kOffsetBranchPointLabelId, branchPointLabelId);
  StoreLittleInt32(p + kOffsetSide, side);
  StoreLittleInt32(p + kOffsetBranchKind, branchKind);
  return bytes;
}

// On failure *out is left as a default record, never half filled, because the fields are gathered
// in a local and copied at the end.
bool CCoreDBBranchRecord::Decode(std::span<const uint8_t> bytes, CCoreDBBranchRecord* out) {
  *out = CCoreDBBranchRecord();
  CCoreDBBranchRecord record;
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.userId = LoadLittleInt64(p + kOffsetUserId);
  record.otherProjectId = LoadLittleInt64(p + kOffsetOtherProjectId);
  record.creationTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetCreationTime));
  record.branchTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetBranchTime));
  record.startTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetStartTime));
  record.startLabelId = LoadLittleInt64(p + kOffsetStartLabelId);
  record.branchPointLabelId = LoadLittleInt64(p + kOffsetBranchPointLabelId);
  // Side and kind are taken as stored; a caller that needs them in a certain range has to test
  // them itself.
  record.side = LoadLittleInt32(p + kOffsetSide);
  record.branchKind = LoadLittleInt32(p + kOffsetBranchKind);
  *out = record;
  return true;
}
