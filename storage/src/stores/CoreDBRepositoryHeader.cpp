/*
 * Turns the repository header into its bytes and back. Encode() builds a full-size image for a
 * given version, and EncodeCounters() produces the counter part by itself, so that it can also be
 * written alone. Decode() checks length, magic, version and counters before it assigns a member,
 * so a refused header leaves the object as it was.
 */
#include "storage/CoreDBRepositoryHeader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "records/LittleEndian.h"

namespace {

// The narrow text of a field: up to its first zero byte, or all of it.
CCoreString TextOfField(std::span<const uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  // The copy supplies the terminating zero that a completely filled field lacks.
  const std::string text(field.begin(), end);
  return CCoreString(text.c_str());
}

}  // namespace

const char* CoreDBRepositoryHeaderResultName(CoreDBRepositoryHeaderResult result) {
  switch (result) {
    case CoreDBRepositoryHeaderResult::kOk:
      return "ok";
    case CoreDBRepositoryHeaderResult::kTooShort:
      return "too short";
    case CoreDBRepositoryHeaderResult::kBadMagic:
      return "bad magic";
    case CoreDBRepositoryHeaderResult::kBadVersion:
      return "bad version";
    case CoreDBRepositoryHeaderResult::kNewerVersion:
      return "newer version";
    case CoreDBRepositoryHeaderResult::kBadCounter:
      return "bad counter";
    case CoreDBRepositoryHeaderResult::kReadFailed:
      return "read failed";
  }
  // Reached for a value outside the enumeration; without a default case a compiler can warn about
  // an unhandled enumerator.
  return "?";
}

// Cuts the text to the field size minus one, so a zero byte remains at the end, and returns false
// if it had to cut. A field of 8 bytes takes 7 of 10 characters. The field must not be empty, or
// the subtraction wraps around.
bool CopyTextToCoreDBField(std::span<uint8_t> field, const CCoreString& text) {
  // Clearing the rest gives equal texts equal bytes, on which the comparison of images in
  // FlushDataFileToDisk() relies.
  std::fill(field.begin(), field.end(), uint8_t{0});
  CCoreString narrow(text);
  const char* characters = narrow.GetBuffer();
  const size_t length = std::strlen(characters);
  const size_t copied = std::min(length, field.size() - 1);
  std::memcpy(field.data(), characters, copied);
  return copied == length;
}

// The version comes from the parameters, not from major and minor. The image has its full size for
// older versions too; WriteRepositoryHeader() shortens it.
CoreDBRepositoryHeaderImage CCoreDBRepositoryHeader::Encode(int32_t formatMajor, int32_t formatMinor) const {
  CoreDBRepositoryHeaderImage image{};
  std::memcpy(image.data(), kCoreDBRepositoryMagic, kCoreDBRepositoryMagicSize);
  StoreLittleInt32(image.data() + kRepositoryOffsetMajor, formatMajor);
  StoreLittleInt32(image.data() + kRepositoryOffsetMinor, formatMinor);
  StoreLittleInt64(image.data() + kRepositoryOffsetDatabaseId, databaseId);
  // The result is ignored: a name or description that is too long is stored cut off.
  CopyTextToCoreDBField(std::span<uint8_t>(image.data() + kRepositoryOffsetName, kRepositoryNameFieldSize), name);
  CopyTextToCoreDBField(
      std::span<uint8_t>(image.data() + kRepositoryOffsetDescription, kRepositoryDescriptionFieldSize), description);
  const auto counters = EncodeCounters();
  std::memcpy(image.data() + kRepositoryOffsetCounters, counters.data(), counters.size());
  StoreLittleInt64(image.data() + kRepositoryOffsetCreationTime, static_cast<int64_t>(creationTime));
  StoreLittleInt64(image.data() + kRepositoryOffsetFirstSizeTotal, static_cast<int64_t>(firstSizeTotal));
  StoreLittleInt64(image.data() + kRepositoryOffsetSecondSizeTotal, static_cast<int64_t>(secondSizeTotal));
  return image;
}

std::array<uint8_t, kRepositoryCountersSize> CCoreDBRepositoryHeader::EncodeCounters() const {
  std::array<uint8_t, kRepositoryCountersSize> bytes{};
  StoreLittleInt32(bytes.data(), nextVersionDataFileNumber);
  // The id follows the 4-byte file number directly, without padding; Encode() and
  // SaveHeaderCounters() both write this block as it is.
  StoreLittleInt64(bytes.data() + 4, nextEntityId);
  return bytes;
}

CoreDBRepositoryHeaderResult CCoreDBRepositoryHeader::Decode(std::span<const uint8_t> bytes) {
  // The shorter header is the least that the fixed offsets read below need, whatever the version
  // turns out to be.
  if (bytes.size() < kCoreDBRepositoryOldHeaderSize) {
    return CoreDBRepositoryHeaderResult::kTooShort;
  }
  if (std::memcmp(bytes.data(), kCoreDBRepositoryMagic, kCoreDBRepositoryMagicSize) != 0) {
    return CoreDBRepositoryHeaderResult::kBadMagic;
  }
  const int32_t storedMajor = LoadLittleInt32(bytes.data() + kRepositoryOffsetMajor);
  const int32_t storedMinor = LoadLittleInt32(bytes.data() + kRepositoryOffsetMinor);
  if (storedMajor < 0 || storedMinor < 0) {
    return CoreDBRepositoryHeaderResult::kBadVersion;
  }
  // Each number on its own: 0.9 is refused although it is older than 1.6.
  if (storedMajor > 1 || storedMinor > 6) {
    return CoreDBRepositoryHeaderResult::kNewerVersion;
  }
  // The size totals exist from 1.4 on: 1.3 has none, and neither has a version with major 0. A
  // header with totals must have the full length.
  const bool hasTotals = storedMajor == 1 && storedMinor > 3;
  if (hasTotals && bytes.size() < kCoreDBRepositoryHeaderSize) {
    return CoreDBRepositoryHeaderResult::kTooShort;
  }
  const int32_t storedFileNumber = LoadLittleInt32(bytes.data() + kRepositoryOffsetNextVersionDataFile);
  const int64_t storedNextId = LoadLittleInt64(bytes.data() + kRepositoryOffsetNextEntityId);
  // The same upper limit as in TakeNextEntityIds(), which therefore hands out no id whose counter
  // would be refused here.
  if (storedFileNumber < 0 || storedNextId < 0 || storedNextId > kCoreDBMaxNextEntityId) {
    return CoreDBRepositoryHeaderResult::kBadCounter;
  }
  major = storedMajor;
  minor = storedMinor;
  databaseId = LoadLittleInt64(bytes.data() + kRepositoryOffsetDatabaseId);
  name = TextOfField(bytes.subspan(kRepositoryOffsetName, kRepositoryNameFieldSize));
  description = TextOfField(bytes.subspan(kRepositoryOffsetDescription, kRepositoryDescriptionFieldSize));
  nextVersionDataFileNumber = storedFileNumber;
  nextEntityId = storedNextId;
  creationTime = static_cast<QVFileTime>(LoadLittleInt64(bytes.data() + kRepositoryOffsetCreationTime));
  // Older versions hold no totals; the bytes at these offsets are not header data there, so zero
  // is used.
  firstSizeTotal =
      hasTotals ? static_cast<uint64_t>(LoadLittleInt64(bytes.data() + kRepositoryOffsetFirstSizeTotal)) : 0;
  secondSizeTotal =
      hasTotals ? static_cast<uint64_t>(LoadLittleInt64(bytes.data() + kRepositoryOffsetSecondSizeTotal)) : 0;
  return CoreDBRepositoryHeaderResult::kOk;
}
