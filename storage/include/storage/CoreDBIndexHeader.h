#pragma once
// The header of every index file of a version database: the 64 bytes at
// offset 0 that name the format, its version and how many records follow.
// The index store (CCoreDBIndexFileManager) writes it at create, flush,
// close and compaction and checks it at open; the conversion of older
// databases reads the stored version from it.
//
// Header layout; little-endian and packed, read and written field by field:
//   offset  size  field
//   0       22    magic "Quindralvestone Index" and one zero byte
//   22      18    zero
//   40      4     major format version, int32: 1
//   44      4     minor format version, int32: 6
//   48      8     record count, int64: records in the file, deleted ones included
//   56      8     highest id, int64: the largest id ever appended (after a
//                 compaction, the largest id kept)
// The records (CoreDBIndexRecord.h) follow from byte 64.
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

inline constexpr size_t kCoreDBIndexHeaderSize = 64;
inline constexpr char kCoreDBIndexMagic[] = "Quindralvestone Index";
// The magic with its zero byte.
inline constexpr size_t kCoreDBIndexMagicSize = sizeof(kCoreDBIndexMagic);
inline constexpr int32_t kCoreDBFormatMajor = 1;
inline constexpr int32_t kCoreDBFormatMinor = 6;

inline constexpr size_t kIndexHeaderOffsetMajor = 40;
inline constexpr size_t kIndexHeaderOffsetMinor = 44;
inline constexpr size_t kIndexHeaderOffsetRecordCount = 48;
inline constexpr size_t kIndexHeaderOffsetHighestId = 56;
// The largest record count whose records' offsets all fit in an int64
// (records of 36 bytes; CoreDBIndexRecord.h holds the size to it).
inline constexpr int64_t kCoreDBIndexMaxRecordCount =
    (std::numeric_limits<int64_t>::max() - static_cast<int64_t>(kCoreDBIndexHeaderSize)) / 36;

using CoreDBIndexHeaderImage = std::array<uint8_t, kCoreDBIndexHeaderSize>;

// What opening, creating or rewriting an index file came to; every failure
// leaves the index closed.
enum class CoreDBIndexFileResult {
  kOk,
  kNoPath,          // no owner, or the kind has no file name
  kCannotOpen,      // the file (or its folder) could not be opened or created
  kHeaderTooShort,  // the file ends inside its 64-byte header
  kBadMagic,        // the first 22 bytes are not the magic
  kBadVersion,      // a negative major or minor version
  kNewerVersion,    // major above 1 or minor above 6: written by a later program
  kBadRecordCount,  // a negative record count, or one whose records could lie in no file
  kRecordsMissing,  // the header counts more records than the file holds
  kReadFailed,
  kWriteFailed,
  kNoMemory,
};

[[nodiscard]] const char* CoreDBIndexFileResultName(CoreDBIndexFileResult result);

// The header as values.
struct CCoreDBIndexHeader {
  int32_t major = kCoreDBFormatMajor;
  int32_t minor = kCoreDBFormatMinor;
  int64_t recordCount = 0;
  int64_t highestId = 0;

  // True when the version is not exactly 1.6, so the database needs converting.
  [[nodiscard]] bool IsOlderVersion() const {
    return major != kCoreDBFormatMajor || minor != kCoreDBFormatMinor;
  }
};

// The 64 bytes of header: magic, zeros, the fields.
[[nodiscard]] CoreDBIndexHeaderImage EncodeCoreDBIndexHeader(const CCoreDBIndexHeader& header);

// Checks the header in bytes and gives its fields in *out (default values
// on failure). kHeaderTooShort for fewer than 64 bytes; kBadMagic;
// kBadVersion for a negative major or minor; kNewerVersion for a major
// above 1 or a minor above 6, each compared on its own, so 0.5 passes and
// 0.9 does not. Older versions pass (IsOlderVersion tells).
// kBadRecordCount for a count below 0 or above kCoreDBIndexMaxRecordCount,
// so that a count that passes offsets its records without overflow; whether
// the file holds that many records is the loader's to check.
// REQUIRES: out is not null.
[[nodiscard]] CoreDBIndexFileResult DecodeCoreDBIndexHeader(std::span<const uint8_t> bytes, CCoreDBIndexHeader* out);
