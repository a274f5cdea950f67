/*
 * Converts a record's id and file number to a fixed-size byte image and back, leaving kind, size
 * and id to the shared head coding.
 */
#include "storage/CoreDBVersionDataFileRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBVersionDataFileRecord::Image CCoreDBVersionDataFileRecord::Encode() const {
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  uint8_t* p = bytes.data();
  StoreLittleInt32(p + kOffsetFileNumber, fileNumber);
  return bytes;
}

bool CCoreDBVersionDataFileRecord::Decode(std::span<const uint8_t> bytes, CCoreDBVersionDataFileRecord* out) {
  *out = CCoreDBVersionDataFileRecord();
  // Filled separately from *out, so a rejected head leaves the caller a default record.
  CCoreDBVersionDataFileRecord record;
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  const uint8_t* p = bytes.data();
  record.fileNumber = LoadLittleInt32(p + kOffsetFileNumber);
  *out = record;
  return true;
}
