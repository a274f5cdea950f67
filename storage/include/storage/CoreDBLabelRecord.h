#pragma once
// A label set on a project or a file, as the data repository
// "HierarchyData.dat" keeps it. The entity file manager (CCoreDBFileManager)
// adds, reads and rewrites it; its name and description live in the text
// store.
//
// Record layout, kind 4, 58 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 4, size 58, id
//   20      8     id of the user who set the label, int64
//   28      8     label time, FILETIME
//   36      1     1 an ordinary label users may delete, 0 one the system keeps, uint8
//   37      1     zero
//   38      4     0 ordinary, 1 or 2 a merge's completion label, 3 a branch's, int32
//   42      8     text id of the name, int64
//   50      8     text id of the description, int64
// Ids are int64 with none = -1; times are UTC FILETIME values, the null
// time being the epoch time of the storage engine; a text id names a text
// of the text store, none for no text.
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBRecordHead.h"

struct CCoreDBLabelRecord {
  static constexpr int32_t kKind = kRecordKindLabel;
  static constexpr size_t kSize = 58;

  static constexpr size_t kOffsetUserId = 20;
  static constexpr size_t kOffsetLabelTime = 28;
  static constexpr size_t kOffsetLabelFlag = 36;
  static constexpr size_t kOffsetLabelKind = 38;
  static constexpr size_t kOffsetNameTextId = 42;
  static constexpr size_t kOffsetDescriptionTextId = 50;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  int64_t userId = kNoneId;
  QVFileTime labelTime = 0;
  uint8_t labelFlag = 0;
  int32_t labelKind = 0;
  int64_t nameTextId = kNoneId;
  int64_t descriptionTextId = kNoneId;

  // The 58 bytes, head included; the zero bytes are written as 0.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 58 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of this kind (CRC, kind
  // 4, size 58). Reads nothing beyond the first 58 bytes.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBLabelRecord* out);
};

static_assert(CCoreDBLabelRecord::kSize == 58);
static_assert(CCoreDBLabelRecord::kOffsetDescriptionTextId + 8 == CCoreDBLabelRecord::kSize);
