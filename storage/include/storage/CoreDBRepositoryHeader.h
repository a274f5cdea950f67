#pragma once
// The database header at the start of the data repository file
// "HierarchyData.dat" (and of the change-set data file): the database's
// identity, name and description, its counters and size totals. The
// repository base (CCoreDBMultipleEntityFileManager) writes it at create,
// close and compaction, rewrites the counters at each id allocation, and
// reads it at open.
//
// Header layout; little-endian and packed, read and written field by field:
//   offset  size  field
//   0       32    magic "Quindralvestone Data Repository" and one zero byte
//   32      8     zero
//   40      4     major format version, int32: 1
//   44      4     minor format version, int32: 6
//   48      8     database id, int64
//   56      128   database name, narrow, zero-terminated, at most 127 characters
//   184     512   database description, narrow, zero-terminated, at most 511
//   696     4     next version data file number, int32
//   700     8     next entity id, int64: the id the next entity gets
//   708     8     creation time of the database, FILETIME (UTC)
//   716     8     first size total, uint64: sizes of the file versions as checked in
//   724     8     second size total, uint64: their stored sizes
// Versions 1.0 to 1.3 end at 716, without the totals; records follow the
// header (from 732, or from 716 in those versions).
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

inline constexpr size_t kCoreDBRepositoryHeaderSize = 732;
// The header of versions 1.0 to 1.3, which lack the two totals.
inline constexpr size_t kCoreDBRepositoryOldHeaderSize = 716;
inline constexpr char kCoreDBRepositoryMagic[] = "Quindralvestone Data Repository";
// The magic with its zero byte.
inline constexpr size_t kCoreDBRepositoryMagicSize = sizeof(kCoreDBRepositoryMagic);

inline constexpr size_t kRepositoryOffsetMajor = 40;
inline constexpr size_t kRepositoryOffsetMinor = 44;
inline constexpr size_t kRepositoryOffsetDatabaseId = 48;
inline constexpr size_t kRepositoryOffsetName = 56;
inline constexpr size_t kRepositoryNameFieldSize = 128;
inline constexpr size_t kRepositoryOffsetDescription = 184;
inline constexpr size_t kRepositoryDescriptionFieldSize = 512;
// The two counters that each id allocation rewrites, 12 bytes in all.
inline constexpr size_t kRepositoryOffsetCounters = 696;
inline constexpr size_t kRepositoryCountersSize = 12;
inline constexpr size_t kRepositoryOffsetNextVersionDataFile = 696;
inline constexpr size_t kRepositoryOffsetNextEntityId = 700;
inline constexpr size_t kRepositoryOffsetCreationTime = 708;
inline constexpr size_t kRepositoryOffsetFirstSizeTotal = 716;
inline constexpr size_t kRepositoryOffsetSecondSizeTotal = 724;

// The largest next entity id a header may hold: ids are taken in runs of
// at most an int32's worth, which must not run past the int64 range.
inline constexpr int64_t kCoreDBMaxNextEntityId =
    std::numeric_limits<int64_t>::max() - std::numeric_limits<int32_t>::max();

using CoreDBRepositoryHeaderImage = std::array<uint8_t, kCoreDBRepositoryHeaderSize>;

// What reading a repository header came to.
enum class CoreDBRepositoryHeaderResult {
  kOk,
  kTooShort,      // fewer bytes than the header of the version they name
  kBadMagic,      // the first 32 bytes are not the magic
  kBadVersion,    // a negative major or minor version
  kNewerVersion,  // major above 1 or minor above 6: written by a later program
  kBadCounter,    // a next entity id or next version data file number out of range
  kReadFailed,    // the file could not be read (the reader's, never the decode's)
};

[[nodiscard]] const char* CoreDBRepositoryHeaderResultName(CoreDBRepositoryHeaderResult result);

struct CCoreDBRepositoryHeader {
  int32_t major = 1;
  int32_t minor = 6;
  int64_t databaseId = -1;
  CCoreString name;
  CCoreString description;
  int32_t nextVersionDataFileNumber = 0;
  int64_t nextEntityId = 0;
  QVFileTime creationTime = 0;
  uint64_t firstSizeTotal = 0;
  uint64_t secondSizeTotal = 0;

  // True when the version is not exactly 1.6, so the database needs converting.
  [[nodiscard]] bool IsOlderVersion() const { return major != 1 || minor != 6; }
  // True for the versions whose header is 716 bytes long (up to 1.3).
  [[nodiscard]] bool HasOldHeaderSize() const { return !(major == 1 && minor > 3); }

  // The 732 bytes of the header, with the version given (not the members').
  // The name and the description are narrowed and cut to their fields
  // (127 and 511 characters).
  [[nodiscard]] CoreDBRepositoryHeaderImage Encode(int32_t formatMajor, int32_t formatMinor) const;

  // Reads the header from bytes: 716 bytes suffice for versions up to 1.3,
  // whose totals become 0; later versions need 732. On failure the members
  // are as before. A name or description without its zero byte ends at the
  // end of its field. kBadCounter for a next entity id outside 0 ..
  // kCoreDBMaxNextEntityId or a negative next version data file number:
  // counters that passed hand out ids and file numbers without overflow.
  [[nodiscard]] CoreDBRepositoryHeaderResult Decode(std::span<const uint8_t> bytes);

  // The 12 counter bytes at offset 696: next version data file number and
  // next entity id.
  [[nodiscard]] std::array<uint8_t, kRepositoryCountersSize> EncodeCounters() const;
};

// Copies text into a zero-terminated narrow field of fieldSize bytes. True
// when it fitted whole; false when it was cut to fieldSize - 1 characters.
// The rest of the field is zero. REQUIRES: field holds fieldSize > 0 bytes.
bool CopyTextToCoreDBField(std::span<uint8_t> field, const CCoreString& text);
