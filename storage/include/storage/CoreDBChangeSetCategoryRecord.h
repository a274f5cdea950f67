#pragma once
// A change-set category as the change-set data file "ChangeSetData.dat"
// keeps it: categories form a tree through their parent ids, and change
// sets hang below them. The change-set store (CCoreDBChangeSetDataManager)
// writes and reads it; its name and description live in the text store.
//
// Record layout, kind 10, 64 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 10, size 64, id
//   20      8     creation time, FILETIME (UTC)
//   28      8     id of the user who created the category, int64
//   36      4     category value, int32: what the adding request gave
//   40      8     parent category id, int64; none (-1) for a root category
//   48      8     text id of the name, int64; none when there is no name
//   56      8     text id of the description, int64
// The parent id is also the record's parent in the category index.
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBRecordHead.h"

struct CCoreDBChangeSetCategoryRecord {
  static constexpr int32_t kKind = kRecordKindChangeSetCategory;
  static constexpr size_t kSize = 64;

  static constexpr size_t kOffsetCreationTime = 20;
  static constexpr size_t kOffsetUserId = 28;
  static constexpr size_t kOffsetValue = 36;
  static constexpr size_t kOffsetParentId = 40;
  static constexpr size_t kOffsetNameTextId = 48;
  static constexpr size_t kOffsetDescriptionTextId = 56;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  QVFileTime creationTime = 0;
  int64_t userId = kNoneId;
  int32_t value = 0;
  int64_t parentId = kNoneId;
  int64_t nameTextId = kNoneId;
  int64_t descriptionTextId = kNoneId;

  // The 64 bytes, head included.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 64 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of a category record (CRC,
  // kind 10, size 64). REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBChangeSetCategoryRecord* out);
};
