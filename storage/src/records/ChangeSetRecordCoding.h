#pragma once
// The record head as the four change-set record kinds write and check it.
//
// Thread safety: pure functions over the caller's buffers.

#include <cstddef>
#include <cstdint>
#include <span>

#include "storage/CoreDBRecordHead.h"

// Writes the head of a record of kind and size with id into record.
// REQUIRES: record holds at least a head.
inline void EncodeChangeSetRecordHead(std::span<uint8_t> record, int32_t kind, size_t size, int64_t id) {
  (void)InitCoreDBRecordHead(record, kind, static_cast<int32_t>(size));
  (void)SetCoreDBRecordId(record, id);
}

// True when bytes holds size bytes whose head passes its CRC and names kind
// and size; *id gets the head's id. REQUIRES: id is not null.
[[nodiscard]] inline bool DecodeChangeSetRecordHead(std::span<const uint8_t> bytes, int32_t kind, size_t size,
                                                    int64_t* id) {
  CCoreDBRecordHead head;
  if (bytes.size() < size || !CheckCoreDBRecordHead(bytes, kind) || !DecodeCoreDBRecordHead(bytes, &head) ||
      head.size != static_cast<int32_t>(size)) {
    return false;
  }
  *id = head.id;
  return true;
}
