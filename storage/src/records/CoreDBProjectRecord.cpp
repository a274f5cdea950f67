/*
 * Moves a project record between its fields and a fixed-size little-endian byte image. The image
 * mixes 64-bit ids and times, 32-bit numbers and single-byte flags, each reached by a named offset
 * and not by struct layout. Encode and Decode must name the same offset with the same width for a
 * field, since nothing else ties the two lists together.
 */
#include "storage/CoreDBProjectRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBProjectRecord::Image CCoreDBProjectRecord::Encode() const {
  // Zeroed first, so two records with equal fields give equal images, with no leftover memory in
  // bytes that no field covers.
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt64(p + kOffsetOwnerUserId, ownerUserId);
  StoreLittleInt64(p + kOffsetDeletedByUserId, deletedByUserId);
  StoreLittleInt64(p + kOffsetBranchedByUserId, branchedByUserId);
  StoreLittleInt32(p + kOffsetProjectType, projectType);
  StoreLittleInt32(p + kOffsetStatus, status);
  StoreLittleInt64(p + kOffsetCreationTime, static_cast<int64_t>(creationTime));
  StoreLittleInt64(p + kOffsetDeletionTime, static_cast<int64_t>(deletionTime));
  StoreLittleInt64(p + kOffsetFurtherTime, static_cast<int64_t>(furtherTime));
  StoreLittleInt64(p + kOffsetModificationTime, static_cast<int64_t>(modificationTime));
  // Each flag takes one byte and needs no byte-order conversion, but its offset must not fall
  // inside a wider field, or the later store would overwrite part of the earlier one.
  p[kOffsetDeletedFlag] = deletedFlag;
  p[kOffsetHiddenFlag] = hiddenFlag;
  p[kOffsetMovedFlag] = movedFlag;
  StoreLittleInt32(p + kOffsetVersionDataFileNumber, versionDataFileNumber);
  p[kOffsetVersionDataFileFlag] = versionDataFileFlag;
  StoreLittleInt64(p + kOffsetNameTextId, nameTextId);
  StoreLittleInt64(p + kOffsetDescriptionTextId, descriptionTextId);
  StoreLittleInt64(p + kOffsetOriginProjectId, originProjectId);
  return bytes;
}

bool CCoreDBProjectRecord::Decode(std::span<const uint8_t> bytes, CCoreDBProjectRecord* out) {
  *out = CCoreDBProjectRecord();
  CCoreDBProjectRecord record;
  // The head goes first because the loads that follow read at fixed offsets without looking at the
  // span's length.
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.ownerUserId = LoadLittleInt64(p + kOffsetOwnerUserId);
  record.deletedByUserId = LoadLittleInt64(p + kOffsetDeletedByUserId);
  record.branchedByUserId = LoadLittleInt64(p + kOffsetBranchedByUserId);
  record.projectType = LoadLittleInt32(p + kOffsetProjectType);
  record.status = LoadLittleInt32(p + kOffsetStatus);
  record.creationTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetCreationTime));
  record.deletionTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetDeletionTime));
  record.furtherTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetFurtherTime));
  record.modificationTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetModificationTime));
  record.deletedFlag = p[kOffsetDeletedFlag];
  record.hiddenFlag = p[kOffsetHiddenFlag];
  record.movedFlag = p[kOffsetMovedFlag];
  record.versionDataFileNumber = LoadLittleInt32(p + kOffsetVersionDataFileNumber);
  record.versionDataFileFlag = p[kOffsetVersionDataFileFlag];
  record.nameTextId = LoadLittleInt64(p + kOffsetNameTextId);
  record.descriptionTextId = LoadLittleInt64(p + kOffsetDescriptionTextId);
  record.originProjectId = LoadLittleInt64(p + kOffsetOriginProjectId);
  *out = record;
  return true;
}
