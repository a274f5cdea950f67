/*
 * Writes and checks the head of a storage record: kind, size, id and a CRC. The CRC covers kind
 * and size but not the id, so a head can be initialised first and given its id later. Spans
 * shorter than the head are refused before a byte of them is touched.
 */
#include "storage/CoreDBRecordHead.h"

#include <array>

#include "records/LittleEndian.h"
#include "foundation/Checksum.h"

// Kind and size are laid out little-endian in eight bytes first, so the CRC does not depend on the
// host.
uint32_t ComputeCoreDBRecordHeadCrc(int32_t kind, int32_t size) {
  std::array<uint8_t, 8> bytes{};
  StoreLittleInt32(bytes.data(), kind);
  StoreLittleInt32(bytes.data() + 4, size);
  return UpdateCRC32(bytes.data(), bytes.size(), kCRC32Start, false);
}

bool InitCoreDBRecordHead(std::span<uint8_t> record, int32_t kind, int32_t size) {
  if (record.size() < kCoreDBRecordHeadSize) {
    return false;
  }
  StoreLittleInt32(record.data() + kRecordHeadOffsetKind, kind);
  StoreLittleInt32(record.data() + kRecordHeadOffsetSize, size);
  // Holds -1 until SetCoreDBRecordId stores an id.
  StoreLittleInt64(record.data() + kRecordHeadOffsetId, -1);
  StoreLittleUInt32(record.data() + kRecordHeadOffsetCrc, ComputeCoreDBRecordHeadCrc(kind, size));
  return true;
}

bool SetCoreDBRecordId(std::span<uint8_t> record, int64_t id) {
  if (record.size() < kCoreDBRecordHeadSize) {
    return false;
  }
  StoreLittleInt64(record.data() + kRecordHeadOffsetId, id);
  return true;
}

bool DecodeCoreDBRecordHead(std::span<const uint8_t> record, CCoreDBRecordHead* out) {
  *out = CCoreDBRecordHead();
  if (record.size() < kCoreDBRecordHeadSize) {
    return false;
  }
  out->kind = LoadLittleInt32(record.data() + kRecordHeadOffsetKind);
  out->size = LoadLittleInt32(record.data() + kRecordHeadOffsetSize);
  out->id = LoadLittleInt64(record.data() + kRecordHeadOffsetId);
  out->crc = LoadLittleUInt32(record.data() + kRecordHeadOffsetCrc);
  return true;
}

bool CheckCoreDBRecordHead(std::span<const uint8_t> record, int32_t kind) {
  CCoreDBRecordHead head;
  // The CRC is recomputed from the decoded values before the kind is compared.
  return DecodeCoreDBRecordHead(record, &head) && head.crc == ComputeCoreDBRecordHeadCrc(head.kind, head.size) &&
         head.kind == kind;
}
