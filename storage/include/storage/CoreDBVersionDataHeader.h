#pragma once
// The layout of a version data file, which holds the stored contents of
// every version of every file of one project: a header with the first 250
// entries, an overflow table with the entries beyond them, then the contents
// records the entries point at. CCoreDBVersionDataFile reads and writes it
// through these functions; nothing else touches the bytes.
//
// File layout; little-endian and packed, read and written field by field:
//   offset  size        field
//   0       29          magic "Quindralvestone Version Data" and one zero byte
//   29      11          zero
//   40      4           major format version, int32: the database's when created (1)
//   44      4           minor format version, int32: the database's when created (6)
//   48      4           used count, int32: entries ever filled, removed ones included
//   52      4           overflow capacity, int32: entries of the overflow table
//                       (0 for a new file, then 250, 1000, 4000 ... as it grows)
//   56      4           next entry id, int32: the id of the next append without an id
//   60      4           zero
//   64      250 x 24    the first 250 entries
//   6064    capacity x 24   the overflow table: entries 251 and onward
//   then the contents records, each where its entry says
// Entry n (from 0) is thus at 64 + 24 x n, in the header or beyond it.
//
// Entry, 24 bytes:
//   offset  size  field
//   0       4     entry id, int32; -1 for a free entry
//   4       4     reserved, 0
//   8       8     offset of the contents record in the file, int64
//   16      4     contents length in bytes, int32
//   20      4     removed flag, int32: 1 removed, 0 live
//
// Contents record, at the entry's offset: int32 length (equal to the
// entry's), then that many bytes.
//
// Entries are filled in table order and ids are not reused within a file: a
// removed entry keeps its id and place.
//
// Thread safety: pure functions over the caller's buffers.

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr char kCoreDBVersionDataMagic[] = "Quindralvestone Version Data";
// The magic with its zero byte.
inline constexpr size_t kCoreDBVersionDataMagicSize = sizeof(kCoreDBVersionDataMagic);
// The fields before the first entry.
inline constexpr size_t kCoreDBVersionDataFixedSize = 64;
inline constexpr size_t kCoreDBVersionDataEntrySize = 24;
inline constexpr int32_t kCoreDBVersionDataHeaderEntries = 250;
inline constexpr size_t kCoreDBVersionDataHeaderSize =
    kCoreDBVersionDataFixedSize + kCoreDBVersionDataHeaderEntries * kCoreDBVersionDataEntrySize;
// The first growth gives the overflow table this many entries; each later
// one makes it four times as long, so that the rewrites growing costs stay
// few. Readers take the capacity from the header, whatever it is.
inline constexpr int32_t kCoreDBVersionDataTableGrowth = 250;
inline constexpr int32_t kCoreDBVersionDataFreeId = -1;
// The length field in front of each entry's contents.
inline constexpr size_t kCoreDBVersionDataRecordPrefixSize = 4;

inline constexpr size_t kVersionDataOffsetMajor = 40;
inline constexpr size_t kVersionDataOffsetMinor = 44;
inline constexpr size_t kVersionDataOffsetUsedCount = 48;
inline constexpr size_t kVersionDataOffsetOverflowCapacity = 52;
inline constexpr size_t kVersionDataOffsetNextEntryId = 56;

struct CCoreDBVersionDataEntry {
  int32_t id = kCoreDBVersionDataFreeId;
  int32_t reserved = 0;
  int64_t offset = 0;
  int32_t length = 0;
  int32_t removed = 0;

  [[nodiscard]] bool IsFree() const { return id == kCoreDBVersionDataFreeId; }
  [[nodiscard]] bool IsRemoved() const { return removed == 1; }
  // Filled and not removed.
  [[nodiscard]] bool IsLive() const { return !IsFree() && !IsRemoved(); }
};

// The fields of the first 64 bytes.
struct CCoreDBVersionDataHeader {
  int32_t major = 1;
  int32_t minor = 6;
  int32_t usedCount = 0;
  int32_t overflowCapacity = 0;
  int32_t nextEntryId = 0;

  // Entries in the header and the overflow table together.
  [[nodiscard]] int64_t GetTableSize() const { return int64_t{kCoreDBVersionDataHeaderEntries} + overflowCapacity; }
  // Where the contents begin: after the header and the overflow table.
  [[nodiscard]] int64_t GetTableEnd() const {
    return static_cast<int64_t>(kCoreDBVersionDataFixedSize) +
           GetTableSize() * static_cast<int64_t>(kCoreDBVersionDataEntrySize);
  }
};

// What checking the first 64 bytes of a version data file came to.
enum class CoreDBVersionDataHeaderResult {
  kOk,
  kTooShort,      // the file is shorter than the 6064-byte header
  kBadMagic,      // the first 29 bytes are not the magic
  kNewerVersion,  // a major version above the database's
  kDamaged,       // an overflow table beyond the end of the file, or a used
                  // count outside 0 .. 250 + overflow capacity
};

[[nodiscard]] const char* CoreDBVersionDataHeaderResultName(CoreDBVersionDataHeaderResult result);

// The file offset of entry n (from 0). REQUIRES: n >= 0.
[[nodiscard]] inline int64_t CoreDBVersionDataEntryOffset(int64_t n) {
  return static_cast<int64_t>(kCoreDBVersionDataFixedSize) + n * static_cast<int64_t>(kCoreDBVersionDataEntrySize);
}

// Writes the first 64 bytes: magic, zeros, the fields.
// REQUIRES: out holds kCoreDBVersionDataFixedSize bytes.
void EncodeCoreDBVersionDataHeader(const CCoreDBVersionDataHeader& header, std::span<uint8_t> out);

// Checks the first 64 bytes of a file of fileSize bytes for a database of
// major version databaseMajor and gives the fields in *out (default values
// on failure). The minor version is not compared: a file of the same major
// version opens whatever its minor. REQUIRES: out is not null.
[[nodiscard]] CoreDBVersionDataHeaderResult DecodeCoreDBVersionDataHeader(std::span<const uint8_t> bytes,
                                                                          uint64_t fileSize, int32_t databaseMajor,
                                                                          CCoreDBVersionDataHeader* out);

// REQUIRES: out holds kCoreDBVersionDataEntrySize bytes.
void EncodeCoreDBVersionDataEntry(const CCoreDBVersionDataEntry& entry, std::span<uint8_t> out);
// REQUIRES: bytes holds kCoreDBVersionDataEntrySize bytes.
[[nodiscard]] CCoreDBVersionDataEntry DecodeCoreDBVersionDataEntry(std::span<const uint8_t> bytes);
