#pragma once
// One record of an index file: an entity's id, its parent's id and the
// reference to its own record in the store's data file (what the reference
// holds for each index kind is told in CoreDBIndexKinds.h). The index store
// keeps every record of its file in memory as a CCoreDBIndexRecord and
// writes it through at once; the stores read records through it.
//
// Record layout; little-endian and packed, read and written field by field;
// record n lies at offset 64 + 36 n of the index file:
//   offset  size  field
//   0       8     id, int64: never -1 in a stored record
//   8       8     parent id, int64: -1 (none) for an entity without parent
//   16      8     data reference, int64: never negative
//   24      8     record number, int64: the record's own position n
//   32      4     deleted flag, int32: 0 live, 1 deleted (other values are
//                 neither live nor deleted)
//
// Thread safety: pure functions over the caller's buffers.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "foundation/EntityId.h"
#include "storage/CoreDBIndexHeader.h"

inline constexpr size_t kCoreDBIndexRecordSize = 36;
static_assert(kCoreDBIndexMaxRecordCount ==
                  (std::numeric_limits<int64_t>::max() - static_cast<int64_t>(kCoreDBIndexHeaderSize)) /
                      static_cast<int64_t>(kCoreDBIndexRecordSize),
              "the header's count limit assumes this record size");

inline constexpr size_t kIndexRecordOffsetId = 0;
inline constexpr size_t kIndexRecordOffsetParentId = 8;
inline constexpr size_t kIndexRecordOffsetDataReference = 16;
inline constexpr size_t kIndexRecordOffsetRecordNumber = 24;
inline constexpr size_t kIndexRecordOffsetDeletedFlag = 32;

inline constexpr int32_t kIndexRecordLive = 0;
inline constexpr int32_t kIndexRecordDeleted = 1;

struct CCoreDBIndexRecord {
  int64_t id = kNoneId;
  int64_t parentId = kNoneId;
  int64_t dataReference = 0;
  int64_t recordNumber = 0;
  int32_t deletedFlag = kIndexRecordLive;
};

// Offset of record n in the index file.
[[nodiscard]] constexpr int64_t CoreDBIndexRecordOffset(int64_t n) {
  return static_cast<int64_t>(kCoreDBIndexHeaderSize) + static_cast<int64_t>(kCoreDBIndexRecordSize) * n;
}

void EncodeCoreDBIndexRecord(const CCoreDBIndexRecord& record, std::span<uint8_t, kCoreDBIndexRecordSize> out);
[[nodiscard]] CCoreDBIndexRecord DecodeCoreDBIndexRecord(std::span<const uint8_t, kCoreDBIndexRecordSize> bytes);
