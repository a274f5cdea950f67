/*
 * Packs an association as the common record head plus one associated id. The record's own id
 * travels in the head, so only the other end of the link needs a field.
 */
#include "storage/CoreDBChangeSetAssociationRecord.h"

#include "records/ChangeSetRecordCoding.h"
#include "records/LittleEndian.h"

CCoreDBChangeSetAssociationRecord::Image CCoreDBChangeSetAssociationRecord::Encode() const {
  Image bytes{};
  EncodeChangeSetRecordHead(bytes, kKind, kSize, id);
  StoreLittleInt64(bytes.data() + kOffsetAssociatedId, associatedId);
  return bytes;
}

bool CCoreDBChangeSetAssociationRecord::Decode(std::span<const uint8_t> bytes,
                                               CCoreDBChangeSetAssociationRecord* out) {
  *out = CCoreDBChangeSetAssociationRecord();
  CCoreDBChangeSetAssociationRecord record;
  // Fills record.id from the head and guards the load below against a short buffer.
  if (!DecodeChangeSetRecordHead(bytes, kKind, kSize, &record.id)) {
    return false;
  }
  record.associatedId = LoadLittleInt64(bytes.data() + kOffsetAssociatedId);
  *out = record;
  return true;
}
