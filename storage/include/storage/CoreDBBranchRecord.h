#pragma once
// One side of a branch as the data repository "HierarchyData.dat" keeps
// it: a branch is recorded twice, under the project that was branched (the
// base side) and under the new branch project (the branch side). The entity
// file manager (CCoreDBFileManager) adds, reads and rewrites it.
//
// Record layout, kind 6, 84 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 6, size 84, id
//   20      8     id of the user who created the branch, int64
//   28      8     the other project: the branch (base side), the base, int64
//   36      8     creation time of the record, FILETIME
//   44      8     branch time, FILETIME
//   52      8     start time: on the branch side, of its start label, FILETIME
//   60      8     id of the branch's own start label (branch side), int64
//   68      8     label marking the branch point; none for a time, int64
//   76      4     0 this project is the base, 1 it is the branch, int32
//   80      4     the branch project's type, the same in both records, int32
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

struct CCoreDBBranchRecord {
  static constexpr int32_t kKind = kRecordKindBranch;
  static constexpr size_t kSize = 84;

  static constexpr size_t kOffsetUserId = 20;
  static constexpr size_t kOffsetOtherProjectId = 28;
  static constexpr size_t kOffsetCreationTime = 36;
  static constexpr size_t kOffsetBranchTime = 44;
  static constexpr size_t kOffsetStartTime = 52;
  static constexpr size_t kOffsetStartLabelId = 60;
  static constexpr size_t kOffsetBranchPointLabelId = 68;
  static constexpr size_t kOffsetSide = 76;
  static constexpr size_t kOffsetBranchKind = 80;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  int64_t userId = kNoneId;
  int64_t otherProjectId = kNoneId;
  QVFileTime creationTime = 0;
  QVFileTime branchTime = 0;
  QVFileTime startTime = 0;
  int64_t startLabelId = kNoneId;
  int64_t branchPointLabelId = kNoneId;
  int32_t side = 0;
  int32_t branchKind = 0;

  // The 84 bytes, head included; the zero bytes are written as 0.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 84 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of this kind (CRC, kind
  // 6, size 84). Reads nothing beyond the first 84 bytes.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBBranchRecord* out);
};

static_assert(CCoreDBBranchRecord::kSize == 84);
static_assert(CCoreDBBranchRecord::kOffsetBranchKind + 4 == CCoreDBBranchRecord::kSize);
