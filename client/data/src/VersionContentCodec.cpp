/*
 * Turns plain file content into a compressed, encrypted block and back. Encode takes the CRC and
 * the kind from the plain bytes, compresses with that kind and encrypts with the CRC as key
 * number. Decode undoes the steps in reverse and compares size and CRC at the end, so it needs the
 * sizes and the CRC that Encode reported.
 */
#include "client/data/VersionContentCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/Checksum.h"

namespace {

// The plain bytes that DetectContentKind looks at.
constexpr int64_t kKindProbeLength = 100;
// The second compression attempt's least room.
constexpr int64_t kLeastRetryRoom = 50;

bool StartsWith(const uint8_t* data, int64_t length, std::initializer_list<uint8_t> mark) {
  if (length < static_cast<int64_t>(mark.size())) return false;
  return std::equal(mark.begin(), mark.end(), data);
}

}  // namespace

int32_t DetectContentKind(const uint8_t* data, int64_t length) {
  if (data == nullptr || length <= 0) return kContentKindText;
  // UTF-32 little-endian text also begins with FF FE, so the two-byte mark covers it.
  if (StartsWith(data, length, {0xEF, 0xBB, 0xBF}) || StartsWith(data, length, {0x00, 0x00, 0xFE, 0xFF}) ||
      StartsWith(data, length, {0xFF, 0xFE}) || StartsWith(data, length, {0xFE, 0xFF})) {
    return kContentKindTextWithMark;
  }
  const int64_t probe = std::min(length, kKindProbeLength);
  for (int64_t i = 0; i < probe; ++i) {
    const uint8_t c = data[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c < 0x20 || c >= 0x7F) return kContentKindBinary;
  }
  return kContentKindText;
}

bool CVersionContentCodec::Encode(const uint8_t* plain, int64_t length, SEncoded* out) {
  *out = SEncoded();
  if (length < 0 || length > std::numeric_limits<int32_t>::max() || (plain == nullptr && length > 0)) {
    return false;
  }
  if (length == 0) {
    out->crc = UpdateCRC32(nullptr, 0, kCRC32Start, false);
    return true;
  }
  const uint32_t crc = UpdateCRC32(plain, static_cast<size_t>(length), kCRC32Start, false);
  const int32_t kind = DetectContentKind(plain, length);
  const auto plainSize = static_cast<int32_t>(length);

  // Most content fits into its own size; what does not gets twice as much.
  std::vector<uint8_t> packed(static_cast<size_t>(length));
  int32_t packedSize = plainSize;
  if (!m_compression.Compress(plain, plainSize, packed.data(), &packedSize, kind)) {
    // Content of 10 bytes first gets 10 bytes of room and then 50, content of 300 bytes first 300
    // and then 600. From 2^30 bytes on, the doubled room no longer fits an int32 and the call
    // fails.
    const int64_t room = std::max<int64_t>(length * 2, kLeastRetryRoom);
    if (room > std::numeric_limits<int32_t>::max()) return false;
    packed.assign(static_cast<size_t>(room), 0);
    packedSize = static_cast<int32_t>(room);
    if (!m_compression.Compress(plain, plainSize, packed.data(), &packedSize, kind)) return false;
  }
  const int64_t storedSize = m_cipher.GetEncryptedSize(packedSize);
  if (storedSize <= 0 || storedSize > std::numeric_limits<int32_t>::max()) return false;
  // Two steps are needed: the first cuts the buffer to the stream, the second fills up with zeros.
  // A single resize could leave old buffer bytes as padding. A 20-byte stream is cut to 20 and
  // grows to 32 with 12 zeros.
  packed.resize(static_cast<size_t>(packedSize));
  packed.resize(static_cast<size_t>(storedSize), 0);
  if (!m_cipher.EncryptWithNumber(packed.data(), storedSize, static_cast<int32_t>(crc))) return false;

  // Filled only after the last step that can fail, so a failure leaves *out reset.
  out->stored = std::move(packed);
  out->crc = crc;
  out->plainSize = plainSize;
  out->contentKind = kind;
  return true;
}

CVersionContentCodec::EDecodeResult CVersionContentCodec::Decode(const uint8_t* stored, int64_t storedLength,
                                                                 int64_t storedSize, int32_t plainSize, uint32_t crc,
                                                                 std::vector<uint8_t>* plain) {
  plain->clear();
  if (plainSize == 0 && storedLength == storedSize) return EDecodeResult::kDecoded;
  if (storedLength != storedSize || storedLength <= 0 || stored == nullptr ||
      storedLength > std::numeric_limits<int32_t>::max()) {
    return EDecodeResult::kWrongStoredSize;
  }
  if (plainSize < 0) return EDecodeResult::kWrongPlainSize;
  // Deciphering works in place, so it runs on a copy and the caller's block stays as it is.
  std::vector<uint8_t> packed(stored, stored + storedLength);
  // Part by part, as Encode encrypted it.
  if (!m_cipher.DecryptWithNumber(packed.data(), storedLength, static_cast<int32_t>(crc))) {
    return EDecodeResult::kNotDecrypted;
  }
  std::vector<uint8_t> expanded(static_cast<size_t>(plainSize));
  // Goes in as the room in expanded and comes back as the number of bytes made.
  int32_t expandedSize = plainSize;
  if (!m_compression.Expand(packed.data(), static_cast<int32_t>(storedLength), expanded.data(), &expandedSize)) {
    return EDecodeResult::kNotExpanded;
  }
  if (expandedSize != plainSize) return EDecodeResult::kWrongPlainSize;
  if (UpdateCRC32(expanded.data(), expanded.size(), kCRC32Start, false) != crc) return EDecodeResult::kWrongCRC;
  *plain = std::move(expanded);
  return EDecodeResult::kDecoded;
}
