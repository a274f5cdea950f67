#pragma once
// A change set as the change-set data file "ChangeSetData.dat" keeps it:
// a named group of the changes users make, below one category. The
// change-set store (CCoreDBChangeSetDataManager) writes and reads it; its
// name and description live in the text store.
//
// Record layout, kind 11, 52 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 11, size 52, id
//   20      8     creation time, FILETIME (UTC)
//   28      8     id of the user who created the change set, int64
//   36      8     text id of the name, int64; none when there is no name
//   44      8     text id of the description, int64
// The category is the record's parent in the change-set index only; the
// record does not hold it.
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBRecordHead.h"

struct CCoreDBChangeSetRecord {
  static constexpr int32_t kKind = kRecordKindChangeSet;
  static constexpr size_t kSize = 52;

  static constexpr size_t kOffsetCreationTime = 20;
  static constexpr size_t kOffsetUserId = 28;
  static constexpr size_t kOffsetNameTextId = 36;
  static constexpr size_t kOffsetDescriptionTextId = 44;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  QVFileTime creationTime = 0;
  int64_t userId = kNoneId;
  int64_t nameTextId = kNoneId;
  int64_t descriptionTextId = kNoneId;

  // The 52 bytes, head included.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 52 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of a change-set record
  // (CRC, kind 11, size 52). REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBChangeSetRecord* out);
};
