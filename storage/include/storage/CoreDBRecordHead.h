#pragma once
// The head of every typed record of the data repository file and of the
// change-set data file: the record's kind, its size and the id of its
// entity, with a CRC over kind and size. The repository base
// (CCoreDBMultipleEntityFileManager) writes it when a record is built and
// checks it on every read; compaction copies only records whose head
// passes.
//
// Head layout; little-endian and packed, read and written field by field:
//   offset  size  field
//   0       4     record kind, int32 (CoreDBRecordKind)
//   4       4     record size in bytes, int32, the head included
//   8       8     entity id, int64; none (-1) while the record is being built
//   16      4     CRC-32 (UpdateCRC32, standard) of bytes 0 to 7, uint32
// The CRC covers kind and size only: a changed id or payload byte passes
// the check; a changed kind, size or CRC byte fails it.
//
// Thread safety: pure functions over the caller's buffers.

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kCoreDBRecordHeadSize = 20;

inline constexpr size_t kRecordHeadOffsetKind = 0;
inline constexpr size_t kRecordHeadOffsetSize = 4;
inline constexpr size_t kRecordHeadOffsetId = 8;
inline constexpr size_t kRecordHeadOffsetCrc = 16;

// Record kinds and their fixed sizes (head included).
enum CoreDBRecordKind : int32_t {
  kRecordKindProject = 1,                // 118 bytes, "HierarchyData.dat"
  kRecordKindFile = 2,                   // 106
  kRecordKindFileVersion = 3,            // 92
  kRecordKindLabel = 4,                  // 58
  kRecordKindVersionDataFile = 5,        // 24
  kRecordKindBranch = 6,                 // 84
  kRecordKindMerge = 7,                  // 112
  kRecordKindRename = 8,                 // 56
  kRecordKindUnbased = 9,                // 66
  kRecordKindChangeSetCategory = 10,     // 64, "ChangeSetData.dat"
  kRecordKindChangeSet = 11,             // 52
  kRecordKindChangeSetActivity = 12,     // 132
  kRecordKindChangeSetAssociation = 13,  // 28
  kRecordKindMove = 14,                  // 76, "HierarchyData.dat"
};

// The head as values.
struct CCoreDBRecordHead {
  int32_t kind = 0;
  int32_t size = 0;
  int64_t id = -1;
  uint32_t crc = 0;
};

// The CRC of a head's kind and size.
[[nodiscard]] uint32_t ComputeCoreDBRecordHeadCrc(int32_t kind, int32_t size);

// Writes kind, size, id none and the CRC into the first 20 bytes of
// record. False, record untouched, when it is shorter than a head.
[[nodiscard]] bool InitCoreDBRecordHead(std::span<uint8_t> record, int32_t kind, int32_t size);

// Stores id into the head of record. False when record is shorter than a
// head.
[[nodiscard]] bool SetCoreDBRecordId(std::span<uint8_t> record, int64_t id);

// The head of record; false, *out default, when record is shorter than a
// head. REQUIRES: out is not null.
[[nodiscard]] bool DecodeCoreDBRecordHead(std::span<const uint8_t> record, CCoreDBRecordHead* out);

// True when record holds a whole head whose CRC matches its kind and size
// and whose kind is kind.
[[nodiscard]] bool CheckCoreDBRecordHead(std::span<const uint8_t> record, int32_t kind);
