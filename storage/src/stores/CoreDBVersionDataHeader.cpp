/*
 * Encodes and decodes the fixed header of a version data file and the entries of its table, as
 * little-endian integers at set offsets. Header decoding checks length, magic, major version and
 * counts in that order and reports the first failure as a result code, which can be turned into
 * text. Entries are converted without any checks.
 */
#include "storage/CoreDBVersionDataHeader.h"

#include <cstring>

#include "records/LittleEndian.h"

const char* CoreDBVersionDataHeaderResultName(CoreDBVersionDataHeaderResult result) {
  switch (result) {
    case CoreDBVersionDataHeaderResult::kOk:
      return "ok";
    case CoreDBVersionDataHeaderResult::kTooShort:
      return "too short";
    case CoreDBVersionDataHeaderResult::kBadMagic:
      return "bad magic";
    case CoreDBVersionDataHeaderResult::kNewerVersion:
      return "newer version";
    case CoreDBVersionDataHeaderResult::kDamaged:
      return "damaged";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "?";
}

void EncodeCoreDBVersionDataHeader(const CCoreDBVersionDataHeader& header, std::span<uint8_t> out) {
  // Bytes of the fixed part that no field covers are written as zero. The caller must supply at
  // least kCoreDBVersionDataFixedSize bytes.
  std::memset(out.data(), 0, kCoreDBVersionDataFixedSize);
  std::memcpy(out.data(), kCoreDBVersionDataMagic, kCoreDBVersionDataMagicSize);
  StoreLittleInt32(out.data() + kVersionDataOffsetMajor, header.major);
  StoreLittleInt32(out.data() + kVersionDataOffsetMinor, header.minor);
  StoreLittleInt32(out.data() + kVersionDataOffsetUsedCount, header.usedCount);
  StoreLittleInt32(out.data() + kVersionDataOffsetOverflowCapacity, header.overflowCapacity);
  StoreLittleInt32(out.data() + kVersionDataOffsetNextEntryId, header.nextEntryId);
}

CoreDBVersionDataHeaderResult DecodeCoreDBVersionDataHeader(std::span<const uint8_t> bytes, uint64_t fileSize,
                                                            int32_t databaseMajor, CCoreDBVersionDataHeader* out) {
  *out = CCoreDBVersionDataHeader{};
  // Two separate limits: bytes must cover the fields read here, while the whole file must reach
  // the full header size.
  if (bytes.size() < kCoreDBVersionDataFixedSize || fileSize < kCoreDBVersionDataHeaderSize) {
    return CoreDBVersionDataHeaderResult::kTooShort;
  }
  if (std::memcmp(bytes.data(), kCoreDBVersionDataMagic, kCoreDBVersionDataMagicSize) != 0) {
    return CoreDBVersionDataHeaderResult::kBadMagic;
  }
  CCoreDBVersionDataHeader header;
  header.major = LoadLittleInt32(bytes.data() + kVersionDataOffsetMajor);
  header.minor = LoadLittleInt32(bytes.data() + kVersionDataOffsetMinor);
  header.usedCount = LoadLittleInt32(bytes.data() + kVersionDataOffsetUsedCount);
  header.overflowCapacity = LoadLittleInt32(bytes.data() + kVersionDataOffsetOverflowCapacity);
  header.nextEntryId = LoadLittleInt32(bytes.data() + kVersionDataOffsetNextEntryId);
  // Tested before the counts, so a newer major is reported as such even when its counts would fail
  // below. The minor number is not compared.
  if (header.major > databaseMajor) {
    return CoreDBVersionDataHeaderResult::kNewerVersion;
  }
  // The capacity sizes the table that is read next: it must lie within the
  // file before anything is allocated for it.
  if (header.overflowCapacity < 0 || static_cast<uint64_t>(header.GetTableEnd()) > fileSize) {
    return CoreDBVersionDataHeaderResult::kDamaged;
  }
  // A full table is valid: with a table size of 100, a usedCount of 100 passes and 101 is damaged.
  if (header.usedCount < 0 || header.usedCount > header.GetTableSize()) {
    return CoreDBVersionDataHeaderResult::kDamaged;
  }
  *out = header;
  return CoreDBVersionDataHeaderResult::kOk;
}

// An entry takes 24 bytes, the last field filling 20 to 23, so out must hold at least that many.
void EncodeCoreDBVersionDataEntry(const CCoreDBVersionDataEntry& entry, std::span<uint8_t> out) {
  StoreLittleInt32(out.data(), entry.id);
  StoreLittleInt32(out.data() + 4, entry.reserved);
  StoreLittleInt64(out.data() + 8, entry.offset);
  StoreLittleInt32(out.data() + 16, entry.length);
  StoreLittleInt32(out.data() + 20, entry.removed);
}

CCoreDBVersionDataEntry DecodeCoreDBVersionDataEntry(std::span<const uint8_t> bytes) {
  CCoreDBVersionDataEntry entry;
  entry.id = LoadLittleInt32(bytes.data());
  // Kept rather than dropped, so decoding and encoding again reproduces the same bytes.
  entry.reserved = LoadLittleInt32(bytes.data() + 4);
  entry.offset = LoadLittleInt64(bytes.data() + 8);
  entry.length = LoadLittleInt32(bytes.data() + 16);
  entry.removed = LoadLittleInt32(bytes.data() + 20);
  return entry;
}
