/*
 * Turns plain bytes into compressed, enciphered version contents and back, each direction undoing
 * the other. The CRC-32 of the plain bytes ties the two together: it is the cipher's key number
 * and also the last check after expansion. Both functions report failure by returning false with
 * their output left empty.
 */
#include "support/ClientVersionContents.h"

#include <algorithm>

#include "foundation/Checksum.h"
#include "foundation/CompressionManager.h"
#include "foundation/Encrypt.h"

bool EncodeClientContents(const std::vector<uint8_t>& plain, CClientVersionContents* out) {
  *out = CClientVersionContents();
  if (plain.empty()) {
    return false;
  }
  CCompressionManager compression;
  CEncrypt cipher;
  // Incompressible bytes grow a little; room for that and the padding.
  std::vector<uint8_t> packed(plain.size() * 2 + 64);
  auto packedSize = static_cast<int32_t>(packed.size());
  if (!compression.Compress(plain.data(), static_cast<int32_t>(plain.size()), packed.data(), &packedSize,
                            CCompressionManager::kBinaryDataKind)) {
    return false;
  }
  const uint32_t crc = UpdateCRC32(plain.data(), plain.size(), kCRC32Start, false);
  const int64_t encryptedSize = cipher.GetEncryptedSize(packedSize);
  // Cutting to the compressed length first makes the next resize append zeros. Growing straight
  // from the scratch buffer, 84 bytes for 10 plain ones, would keep whatever lay past packedSize.
  packed.resize(static_cast<size_t>(packedSize));
  packed.resize(static_cast<size_t>(encryptedSize), 0);
  if (!cipher.EncryptWithNumber(packed.data(), encryptedSize, static_cast<int32_t>(crc))) {
    return false;
  }
  out->stored = std::move(packed);
  out->contentCrc = crc;
  out->originalSize = static_cast<int32_t>(plain.size());
  return true;
}

bool DecodeClientContents(const std::vector<uint8_t>& stored, int32_t originalSize, uint32_t contentCrc,
                          std::vector<uint8_t>* plain) {
  // Cleared before stored is looked at, so plain has to be a different vector from stored.
  plain->clear();
  if (stored.empty() || originalSize < 1) {
    return false;
  }
  CCompressionManager compression;
  CEncrypt cipher;
  std::vector<uint8_t> packed(stored.size());
  if (!cipher.DecryptToBuffer(stored.data(), static_cast<int64_t>(stored.size()), packed.data(),
                              static_cast<int32_t>(contentCrc))) {
    return false;
  }
  std::vector<uint8_t> expanded(static_cast<size_t>(originalSize));
  int32_t expandedSize = originalSize;
  if (!compression.Expand(packed.data(), static_cast<int32_t>(packed.size()), expanded.data(), &expandedSize) ||
      expandedSize != originalSize ||
      UpdateCRC32(expanded.data(), expanded.size(), kCRC32Start, false) != contentCrc) {
    return false;
  }
  *plain = std::move(expanded);
  return true;
}
