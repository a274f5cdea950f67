#pragma once
// One rename of a project or a file as the data repository
// "HierarchyData.dat" keeps it, with the name the entity had before, so that
// a name can be found as it was at a time. The entity file manager
// (CCoreDBFileManager) adds and reads it; the old name lives in the text
// store.
//
// Record layout, kind 8, 56 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 8, size 56, id
//   20      8     id of the user who renamed, int64
//   28      8     rename time, FILETIME
//   36      8     id of the renamed entity, int64
//   44      4     1 project, 2 file (the record kinds' numbers), int32
//   48      8     text id of the name before the rename, int64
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

struct CCoreDBRenameRecord {
  static constexpr int32_t kKind = kRecordKindRename;
  static constexpr size_t kSize = 56;

  static constexpr size_t kOffsetUserId = 20;
  static constexpr size_t kOffsetRenameTime = 28;
  static constexpr size_t kOffsetEntityId = 36;
  static constexpr size_t kOffsetEntityKind = 44;
  static constexpr size_t kOffsetOldNameTextId = 48;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  int64_t userId = kNoneId;
  QVFileTime renameTime = 0;
  int64_t entityId = kNoneId;
  int32_t entityKind = 0;
  int64_t oldNameTextId = kNoneId;

  // The 56 bytes, head included; the zero bytes are written as 0.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 56 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of this kind (CRC, kind
  // 8, size 56). Reads nothing beyond the first 56 bytes.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBRenameRecord* out);
};

static_assert(CCoreDBRenameRecord::kSize == 56);
static_assert(CCoreDBRenameRecord::kOffsetOldNameTextId + 8 == CCoreDBRenameRecord::kSize);
