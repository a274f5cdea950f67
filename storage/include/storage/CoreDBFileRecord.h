#pragma once
// A file of a project as the data repository "HierarchyData.dat" keeps it.
// The entity file manager (CCoreDBFileManager) reads, adds and rewrites it;
// its name and description live in the text store, referred to by text id,
// and the name checksum lets a file be found by name without reading texts.
//
// Record layout, kind 2, 106 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 2, size 106, id
//   20      8     owner: id of the user who added the file, int64
//   28      8     id of the user who deleted the file; none for a new file, int64
//   36      8     id of the user who has it checked out; none when not, int64
//   44      1     checked-out flag, uint8
//   45      1     deleted flag, uint8
//   46      8     check-out time, FILETIME
//   54      8     creation time, FILETIME
//   62      8     deletion time, FILETIME
//   70      8     check-in time of the latest version; null until then, FILETIME
//   78      8     text id of the name, int64
//   86      8     text id of the description, int64
//   94      4     CRC-32 of the lower-cased name, its NUL included, uint32
//   98      8     origin: the file it was copied from; none when not copied, int64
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

struct CCoreDBFileRecord {
  static constexpr int32_t kKind = kRecordKindFile;
  static constexpr size_t kSize = 106;

  static constexpr size_t kOffsetOwnerUserId = 20;
  static constexpr size_t kOffsetDeletedByUserId = 28;
  static constexpr size_t kOffsetCheckedOutByUserId = 36;
  static constexpr size_t kOffsetCheckedOutFlag = 44;
  static constexpr size_t kOffsetDeletedFlag = 45;
  static constexpr size_t kOffsetCheckOutTime = 46;
  static constexpr size_t kOffsetCreationTime = 54;
  static constexpr size_t kOffsetDeletionTime = 62;
  static constexpr size_t kOffsetModificationTime = 70;
  static constexpr size_t kOffsetNameTextId = 78;
  static constexpr size_t kOffsetDescriptionTextId = 86;
  static constexpr size_t kOffsetNameChecksum = 94;
  static constexpr size_t kOffsetOriginFileId = 98;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  int64_t ownerUserId = kNoneId;
  int64_t deletedByUserId = kNoneId;
  int64_t checkedOutByUserId = kNoneId;
  uint8_t checkedOutFlag = 0;
  uint8_t deletedFlag = 0;
  QVFileTime checkOutTime = 0;
  QVFileTime creationTime = 0;
  QVFileTime deletionTime = 0;
  QVFileTime modificationTime = 0;
  int64_t nameTextId = kNoneId;
  int64_t descriptionTextId = kNoneId;
  uint32_t nameChecksum = 0;
  int64_t originFileId = kNoneId;

  // The 106 bytes, head included; the zero bytes are written as 0.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 106 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of this kind (CRC, kind
  // 2, size 106). Reads nothing beyond the first 106 bytes.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBFileRecord* out);
};

static_assert(CCoreDBFileRecord::kSize == 106);
static_assert(CCoreDBFileRecord::kOffsetOriginFileId + 8 == CCoreDBFileRecord::kSize);
