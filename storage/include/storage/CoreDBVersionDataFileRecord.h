#pragma once
// The record of one project's version data file in the data repository
// "HierarchyData.dat": only the file's number, from which its name
// "Version_<number, nine digits>.dat" is made. The entity file manager writes one per file
// and builds the version controller's entries from them at open.
//
// Record layout, kind 5, 24 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 5, size 24, id
//   20      4     number of the version data file; -1 none, int32
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/EntityId.h"
#include "storage/CoreDBRecordHead.h"

struct CCoreDBVersionDataFileRecord {
  static constexpr int32_t kKind = kRecordKindVersionDataFile;
  static constexpr size_t kSize = 24;

  static constexpr size_t kOffsetFileNumber = 20;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  int32_t fileNumber = -1;

  // The 24 bytes, head included; the zero bytes are written as 0.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 24 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of this kind (CRC, kind
  // 5, size 24). Reads nothing beyond the first 24 bytes.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBVersionDataFileRecord* out);
};

static_assert(CCoreDBVersionDataFileRecord::kSize == 24);
static_assert(CCoreDBVersionDataFileRecord::kOffsetFileNumber + 4 == CCoreDBVersionDataFileRecord::kSize);
