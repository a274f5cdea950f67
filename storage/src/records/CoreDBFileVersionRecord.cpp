/*
 * Stores one file version as a fixed-size little-endian image and reads it back. Both directions
 * pass the same kind and size to the shared head routines, then handle the fields by named offset,
 * mixing 32-bit and 64-bit widths. The width used to load a field must match the one used to store
 * it, or neighbouring bytes get mixed in.
 */
#include "storage/CoreDBFileVersionRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBFileVersionRecord::Image CCoreDBFileVersionRecord::Encode() const {
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt64(p + kOffsetUserId, userId);
  // A signed 32-bit value keeps its sign through the image: -1 is stored as FF FF FF FF and loaded
  // as -1.
  StoreLittleInt32(p + kOffsetContentEntryIndex, contentEntryIndex);
  StoreLittleInt32(p + kOffsetContentKind, contentKind);
  StoreLittleInt64(p + kOffsetVersionTime, static_cast<int64_t>(versionTime));
  StoreLittleInt64(p + kOffsetFileCreationTime, static_cast<int64_t>(fileCreationTime));
  StoreLittleInt64(p + kOffsetFileLastAccessTime, static_cast<int64_t>(fileLastAccessTime));
  StoreLittleInt64(p + kOffsetFileLastWriteTime, static_cast<int64_t>(fileLastWriteTime));
  StoreLittleUInt32(p + kOffsetContentCrc, contentCrc);
  // Sizes are held in 32 unsigned bits, so 4294967295 is the largest that fits.
  StoreLittleUInt32(p + kOffsetOriginalSize, originalSize);
  StoreLittleUInt32(p + kOffsetStoredSize, storedSize);
  StoreLittleInt64(p + kOffsetCommentTextId, commentTextId);
  StoreLittleInt32(p + kOffsetVersionNumber, versionNumber);
  return bytes;
}

bool CCoreDBFileVersionRecord::Decode(std::span<const uint8_t> bytes, CCoreDBFileVersionRecord* out) {
  *out = CCoreDBFileVersionRecord();
  CCoreDBFileVersionRecord record;
  // A failure returns with *out already reset, so the caller does not see fields of an earlier
  // record.
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.userId = LoadLittleInt64(p + kOffsetUserId);
  record.contentEntryIndex = LoadLittleInt32(p + kOffsetContentEntryIndex);
  record.contentKind = LoadLittleInt32(p + kOffsetContentKind);
  record.versionTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetVersionTime));
  record.fileCreationTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetFileCreationTime));
  record.fileLastAccessTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetFileLastAccessTime));
  record.fileLastWriteTime = static_cast<QVFileTime>(LoadLittleInt64(p + kOffsetFileLastWriteTime));
  record.contentCrc = LoadLittleUInt32(p + kOffsetContentCrc);
  record.originalSize = LoadLittleUInt32(p + kOffsetOriginalSize);
  record.storedSize = LoadLittleUInt32(p + kOffsetStoredSize);
  record.commentTextId = LoadLittleInt64(p + kOffsetCommentTextId);
  record.versionNumber = LoadLittleInt32(p + kOffsetVersionNumber);
  *out = record;
  return true;
}
