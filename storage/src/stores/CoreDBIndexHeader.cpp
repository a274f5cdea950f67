/*
 * Converts the index file's header between its struct and its bytes, and gives load results
 * readable names. Numbers are stored in little-endian order at fixed offsets behind the magic
 * bytes, whatever the machine. Decoding checks length, magic, version and record count in that
 * order and stops at the first fault, so the result names the earliest one.
 */
#include "storage/CoreDBIndexHeader.h"

#include <cstring>

#include "records/LittleEndian.h"

const char* CoreDBIndexFileResultName(CoreDBIndexFileResult result) {
  switch (result) {
    case CoreDBIndexFileResult::kOk:
      return "ok";
    case CoreDBIndexFileResult::kNoPath:
      return "no path";
    case CoreDBIndexFileResult::kCannotOpen:
      return "cannot open";
    case CoreDBIndexFileResult::kHeaderTooShort:
      return "header too short";
    case CoreDBIndexFileResult::kBadMagic:
      return "bad magic";
    case CoreDBIndexFileResult::kBadVersion:
      return "bad version";
    case CoreDBIndexFileResult::kNewerVersion:
      return "newer version";
    case CoreDBIndexFileResult::kBadRecordCount:
      return "bad record count";
    case CoreDBIndexFileResult::kRecordsMissing:
      return "records missing";
    case CoreDBIndexFileResult::kReadFailed:
      return "read failed";
    case CoreDBIndexFileResult::kWriteFailed:
      return "write failed";
    case CoreDBIndexFileResult::kNoMemory:
      return "no memory";
  }
  return "?";
}

CoreDBIndexHeaderImage EncodeCoreDBIndexHeader(const CCoreDBIndexHeader& header) {
  // Starts zeroed, so bytes that no field covers have a fixed value in the file.
  CoreDBIndexHeaderImage image{};
  std::memcpy(image.data(), kCoreDBIndexMagic, kCoreDBIndexMagicSize);
  StoreLittleInt32(image.data() + kIndexHeaderOffsetMajor, header.major);
  StoreLittleInt32(image.data() + kIndexHeaderOffsetMinor, header.minor);
  StoreLittleInt64(image.data() + kIndexHeaderOffsetRecordCount, header.recordCount);
  StoreLittleInt64(image.data() + kIndexHeaderOffsetHighestId, header.highestId);
  return image;
}

CoreDBIndexFileResult DecodeCoreDBIndexHeader(std::span<const uint8_t> bytes, CCoreDBIndexHeader* out) {
  *out = CCoreDBIndexHeader{};
  if (bytes.size() < kCoreDBIndexHeaderSize) {
    return CoreDBIndexFileResult::kHeaderTooShort;
  }
  if (std::memcmp(bytes.data(), kCoreDBIndexMagic, kCoreDBIndexMagicSize) != 0) {
    return CoreDBIndexFileResult::kBadMagic;
  }
  // Filled apart from the output, which keeps its default values unless every check passes.
  CCoreDBIndexHeader header;
  header.major = LoadLittleInt32(bytes.data() + kIndexHeaderOffsetMajor);
  header.minor = LoadLittleInt32(bytes.data() + kIndexHeaderOffsetMinor);
  header.recordCount = LoadLittleInt64(bytes.data() + kIndexHeaderOffsetRecordCount);
  header.highestId = LoadLittleInt64(bytes.data() + kIndexHeaderOffsetHighestId);
  // No program ever wrote a negative version: such a header is damaged,
  // not old.
  if (header.major < 0 || header.minor < 0) {
    return CoreDBIndexFileResult::kBadVersion;
  }
  // Major and minor are compared separately: if this program's format were 3.2, a header saying
  // 2.5 would count as newer too.
  if (header.major > kCoreDBFormatMajor || header.minor > kCoreDBFormatMinor) {
    return CoreDBIndexFileResult::kNewerVersion;
  }
  // A count in range may still exceed what the file holds; ReadAllRecords checks that against the
  // size.
  if (header.recordCount < 0 || header.recordCount > kCoreDBIndexMaxRecordCount) {
    return CoreDBIndexFileResult::kBadRecordCount;
  }
  *out = header;
  return CoreDBIndexFileResult::kOk;
}
