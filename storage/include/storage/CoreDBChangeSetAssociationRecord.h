#pragma once
// One half of an association of two change sets in the change-set data
// file "ChangeSetData.dat": the record below change set A (its parent in
// the association index) that names change set B. An association of A and
// B is two records, one below each. The change-set store
// (CCoreDBChangeSetDataManager) writes and reads it.
//
// Record layout, kind 13, 28 bytes; little-endian and packed:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 13, size 28, id
//   20      8     id of the associated change set, int64
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/EntityId.h"
#include "storage/CoreDBRecordHead.h"

struct CCoreDBChangeSetAssociationRecord {
  static constexpr int32_t kKind = kRecordKindChangeSetAssociation;
  static constexpr size_t kSize = 28;

  static constexpr size_t kOffsetAssociatedId = 20;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  int64_t associatedId = kNoneId;

  // The 28 bytes, head included.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 28 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of an association record
  // (CRC, kind 13, size 28). REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBChangeSetAssociationRecord* out);
};
