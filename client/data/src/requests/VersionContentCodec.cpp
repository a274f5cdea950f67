#include "client/data/VersionContentCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/Checksum.h"
#include "foundation/TextHelpers.h"

namespace {

// The second compression attempt's least room.
constexpr int64_t kLeastRetryRoom = 50;

// The most bytes a literal-only stream of length bytes takes: the header,
// 9 bits a literal in binary mode (flag and byte) and up to 14 in ASCII mode
// (flag and its longest code), the 16-bit end code and the last byte's
// padding.
int64_t LiteralStreamRoom(int64_t length, int32_t kind) {
  const int64_t bitsEach = kind == kContentKindBinary ? 9 : 14;
  return 2 + (length * bitsEach + 16 + 7) / 8;
}

}  // namespace

int32_t DetectContentKind(const uint8_t* data, int64_t length) {
  return static_cast<int32_t>(ClassifyBufferText(data, length));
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

  std::vector<uint8_t> packed;
  int32_t packedSize = 0;
  if (length > CCompressionManager::kSampleSize && !m_compression.SampleShrinks(plain, plainSize, kind)) {
    // Content that does not shrink (compressed or enciphered already) is
    // stored as literals only: the same stream format at copying speed,
    // instead of one search that overflows and a second that ends about as
    // large.
    const int64_t room = LiteralStreamRoom(length, kind);
    if (room > std::numeric_limits<int32_t>::max()) return false;
    packed.resize(static_cast<size_t>(room));
    packedSize = static_cast<int32_t>(room);
    if (!m_compression.CompressLiterals(plain, plainSize, packed.data(), &packedSize, kind)) return false;
  } else {
    // Most content fits into its own size; what does not gets twice as much.
    packed.resize(static_cast<size_t>(length));
    packedSize = plainSize;
    if (!m_compression.Compress(plain, plainSize, packed.data(), &packedSize, kind)) {
      const int64_t room = std::max<int64_t>(length * 2, kLeastRetryRoom);
      if (room > std::numeric_limits<int32_t>::max()) return false;
      packed.assign(static_cast<size_t>(room), 0);
      packedSize = static_cast<int32_t>(room);
      if (!m_compression.Compress(plain, plainSize, packed.data(), &packedSize, kind)) return false;
    }
  }
  const int64_t storedSize = m_cipher.GetEncryptedSize(packedSize);
  if (storedSize <= 0 || storedSize > std::numeric_limits<int32_t>::max()) return false;
  packed.resize(static_cast<size_t>(packedSize));
  packed.resize(static_cast<size_t>(storedSize), 0);
  if (!m_cipher.EncryptWithNumber(packed.data(), storedSize, static_cast<int32_t>(crc))) return false;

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
  std::vector<uint8_t> packed(stored, stored + storedLength);
  std::vector<uint8_t> expanded(static_cast<size_t>(plainSize));
  const EDecodeResult result = DecodeInPlace(packed.data(), storedLength, storedSize, plainSize, crc, expanded.data());
  if (result == EDecodeResult::kDecoded) *plain = std::move(expanded);
  return result;
}

CVersionContentCodec::EDecodeResult CVersionContentCodec::DecodeInPlace(uint8_t* stored, int64_t storedLength,
                                                                        int64_t storedSize, int32_t plainSize,
                                                                        uint32_t crc, uint8_t* plain) {
  if (plainSize == 0 && storedLength == storedSize) return EDecodeResult::kDecoded;
  if (storedLength != storedSize || storedLength <= 0 || stored == nullptr ||
      storedLength > std::numeric_limits<int32_t>::max()) {
    return EDecodeResult::kWrongStoredSize;
  }
  if (plainSize < 0 || plain == nullptr) return EDecodeResult::kWrongPlainSize;
  // Part by part, as Encode encrypted it.
  if (!m_cipher.DecryptWithNumber(stored, storedLength, static_cast<int32_t>(crc))) {
    return EDecodeResult::kNotDecrypted;
  }
  int32_t expandedSize = plainSize;
  if (!m_compression.Expand(stored, static_cast<int32_t>(storedLength), plain, &expandedSize)) {
    return EDecodeResult::kNotExpanded;
  }
  if (expandedSize != plainSize) return EDecodeResult::kWrongPlainSize;
  if (UpdateCRC32(plain, static_cast<size_t>(plainSize), kCRC32Start, false) != crc) return EDecodeResult::kWrongCRC;
  return EDecodeResult::kDecoded;
}
