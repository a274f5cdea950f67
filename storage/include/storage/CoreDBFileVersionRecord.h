#pragma once
// One checked-in version of a file as the data repository
// "HierarchyData.dat" keeps it; the contents themselves lie in the project's
// version data file at the content entry index. The entity file manager
// (CCoreDBFileManager) adds and reads it; the comment lives in the text
// store.
//
// Record layout, kind 3, 92 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 3, size 92, id
//   20      8     id of the user who checked the version in, int64
//   28      4     index of the contents in the version data file; -1 none, int32
//   32      4     content kind; below 2 is text, int32
//   36      8     version time: the check-in time, FILETIME
//   44      8     the file's creation time given with the check-in, FILETIME
//   52      8     the file's last access time given with the check-in, FILETIME
//   60      8     the file's last write time given with the check-in, FILETIME
//   68      4     CRC-32 of the contents given with the check-in, uint32
//   72      4     original size in bytes; summed into the first total, uint32
//   76      4     stored size in the version data file; 0 when none, uint32
//   80      8     text id of the comment, int64
//   88      4     version number; 1 for the first, int32
// Ids are int64 with none = -1; times are UTC FILETIME values, the null
// time being the epoch time of the storage engine; a text id names a text
// of the text store, none for no text.
// A version stored without contents has -1 as its content entry index and 0
// as its stored size.
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBRecordHead.h"

struct CCoreDBFileVersionRecord {
  static constexpr int32_t kKind = kRecordKindFileVersion;
  static constexpr size_t kSize = 92;

  static constexpr size_t kOffsetUserId = 20;
  static constexpr size_t kOffsetContentEntryIndex = 28;
  static constexpr size_t kOffsetContentKind = 32;
  static constexpr size_t kOffsetVersionTime = 36;
  static constexpr size_t kOffsetFileCreationTime = 44;
  static constexpr size_t kOffsetFileLastAccessTime = 52;
  static constexpr size_t kOffsetFileLastWriteTime = 60;
  static constexpr size_t kOffsetContentCrc = 68;
  static constexpr size_t kOffsetOriginalSize = 72;
  static constexpr size_t kOffsetStoredSize = 76;
  static constexpr size_t kOffsetCommentTextId = 80;
  static constexpr size_t kOffsetVersionNumber = 88;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  int64_t userId = kNoneId;
  int32_t contentEntryIndex = -1;
  int32_t contentKind = 0;
  QVFileTime versionTime = 0;
  QVFileTime fileCreationTime = 0;
  QVFileTime fileLastAccessTime = 0;
  QVFileTime fileLastWriteTime = 0;
  uint32_t contentCrc = 0;
  uint32_t originalSize = 0;
  uint32_t storedSize = 0;
  int64_t commentTextId = kNoneId;
  int32_t versionNumber = 0;

  // The 92 bytes, head included; the zero bytes are written as 0.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 92 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of this kind (CRC, kind
  // 3, size 92). Reads nothing beyond the first 92 bytes.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBFileVersionRecord* out);
};

static_assert(CCoreDBFileVersionRecord::kSize == 92);
static_assert(CCoreDBFileVersionRecord::kOffsetVersionNumber + 4 == CCoreDBFileVersionRecord::kSize);
