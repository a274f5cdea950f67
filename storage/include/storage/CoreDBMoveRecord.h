#pragma once
// One side of a move of a project or a file as the data repository
// "HierarchyData.dat" keeps it: a move is a pair of records that point to
// each other. The entity file manager (CCoreDBFileManager) adds, reads and
// rewrites it.
//
// Record layout, kind 14, 76 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 14, size 76, id
//   20      8     id of the user who moved, int64
//   28      8     first time stamp of the move, FILETIME
//   36      8     second time stamp of the move, FILETIME
//   44      4     0 project, 1 file, int32
//   48      4     1 under the entity named first when recorded, 0 the other, int32
//   52      8     id of the entity this record is kept under, int64
//   60      8     id of the other entity of the pair, int64
//   68      8     id of the partner move record, int64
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

struct CCoreDBMoveRecord {
  static constexpr int32_t kKind = kRecordKindMove;
  static constexpr size_t kSize = 76;

  static constexpr size_t kOffsetUserId = 20;
  static constexpr size_t kOffsetFirstTime = 28;
  static constexpr size_t kOffsetSecondTime = 36;
  static constexpr size_t kOffsetEntityKind = 44;
  static constexpr size_t kOffsetSide = 48;
  static constexpr size_t kOffsetEntityId = 52;
  static constexpr size_t kOffsetOtherEntityId = 60;
  static constexpr size_t kOffsetPartnerRecordId = 68;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  int64_t userId = kNoneId;
  QVFileTime firstTime = 0;
  QVFileTime secondTime = 0;
  int32_t entityKind = 0;
  int32_t side = 0;
  int64_t entityId = kNoneId;
  int64_t otherEntityId = kNoneId;
  int64_t partnerRecordId = kNoneId;

  // The 76 bytes, head included; the zero bytes are written as 0.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 76 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of this kind (CRC, kind
  // 14, size 76). Reads nothing beyond the first 76 bytes.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBMoveRecord* out);
};

static_assert(CCoreDBMoveRecord::kSize == 76);
static_assert(CCoreDBMoveRecord::kOffsetPartnerRecordId + 8 == CCoreDBMoveRecord::kSize);
