#pragma once
// One side of an unbased relation as the data repository
// "HierarchyData.dat" keeps it: two projects or files added separately in
// two branches, joined without a common base. The relation is recorded
// twice, once under each entity. The entity file manager
// (CCoreDBFileManager) adds, reads and rewrites it.
//
// Record layout, kind 9, 66 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 9, size 66, id
//   20      8     time the relation was recorded, FILETIME
//   28      8     id of the partner's branch root, int64
//   36      8     id of the partner entity, int64
//   44      8     id of the partner's unbased record, int64
//   52      4     1 projects, 2 files, int32
//   56      1     files: 1 when both first versions carry the same CRC, uint8
//   57      1     1 while open, 0 once a merge has used it, uint8
//   58      8     last change of the open flag (the recording time first), FILETIME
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

struct CCoreDBUnbasedRecord {
  static constexpr int32_t kKind = kRecordKindUnbased;
  static constexpr size_t kSize = 66;

  static constexpr size_t kOffsetRecordedTime = 20;
  static constexpr size_t kOffsetPartnerBranchRootId = 28;
  static constexpr size_t kOffsetPartnerEntityId = 36;
  static constexpr size_t kOffsetPartnerRecordId = 44;
  static constexpr size_t kOffsetRelationKind = 52;
  static constexpr size_t kOffsetSameFirstVersionFlag = 56;
  static constexpr size_t kOffsetOpenFlag = 57;
  static constexpr size_t kOffsetOpenFlagTime = 58;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  QVFileTime recordedTime = 0;
  int64_t partnerBranchRootId = kNoneId;
  int64_t partnerEntityId = kNoneId;
  int64_t partnerRecordId = kNoneId;
  int32_t relationKind = 0;
  uint8_t sameFirstVersionFlag = 0;
  uint8_t openFlag = 0;
  QVFileTime openFlagTime = 0;

  // The 66 bytes, head included; the zero bytes are written as 0.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 66 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of this kind (CRC, kind
  // 9, size 66). Reads nothing beyond the first 66 bytes.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBUnbasedRecord* out);
};

static_assert(CCoreDBUnbasedRecord::kSize == 66);
static_assert(CCoreDBUnbasedRecord::kOffsetOpenFlagTime + 8 == CCoreDBUnbasedRecord::kSize);
