#pragma once
// CVersionContentCodec: the stored form of a file version's content, as the
// client makes it before a check-in and checks it after a fetch. The data
// server stores the block unchanged and never decodes it.
//
// Stored form of plain bytes P (n = |P|):
//   crc     CRC-32 (IEEE, start 0xFFFFFFFF, final inversion) of P
//   packed  the implode stream of P (4096-byte dictionary; ASCII literals
//           for content kinds 0 and 1, binary literals for kind 2)
//   stored  packed, zero-filled to a multiple of 16 and encrypted with
//           CEncrypt under key number crc; blocks above 200,000,000 bytes
//           are encrypted part by part, each part its own chain
// An empty file has no stored block.
//
// Used by the request layer (CheckInFile sends what Encode made) and by the
// version entity when it reads content back. The codec keeps no state
// between calls beyond its work areas.
//
// Thread safety: one object per thread; the compression and cipher work
// areas are the object's own.

#include <cstdint>
#include <vector>

#include "foundation/CompressionManager.h"
#include "foundation/Encrypt.h"

// Content kinds of a file version.
inline constexpr int32_t kContentKindText = 0;
inline constexpr int32_t kContentKindTextWithMark = 1;
inline constexpr int32_t kContentKindBinary = 2;

// The kind of data (ClassifyBufferText): 0 for no data; 1 when it begins
// with a byte-order mark; 2 when one of its first 100 bytes is a control
// character other than tab, line feed or carriage return, or begins no
// valid UTF-8 character; 0 otherwise.
[[nodiscard]] int32_t DetectContentKind(const uint8_t* data, int64_t length);

class CVersionContentCodec {
 public:
  // What Decode found wrong, in the order of the checks.
  enum class EDecodeResult : int32_t {
    kDecoded = 0,
    kWrongStoredSize = 1,  // the block's length is not the stored size
    kNotDecrypted = 2,     // not a whole number of cipher blocks, or no key
    kNotExpanded = 3,      // not one implode stream, or it expands past the plain size
    kWrongPlainSize = 4,   // the stream expands to fewer bytes than the plain size
    kWrongCRC = 5,         // the plain bytes do not have the CRC
  };

  // The parts of an encoded content.
  struct SEncoded {
    std::vector<uint8_t> stored;
    uint32_t crc = 0xFFFFFFFFu;
    int32_t plainSize = 0;
    int32_t contentKind = kContentKindText;
  };

  CVersionContentCodec() = default;
  CVersionContentCodec(const CVersionContentCodec&) = delete;
  CVersionContentCodec& operator=(const CVersionContentCodec&) = delete;

  // Encodes length bytes of plain into *out: its CRC, its kind
  // (DetectContentKind) and the stored block. Length 0 succeeds with no
  // stored block. False, *out reset, for a negative length or one of 2^31
  // bytes or more, a null plain with a length, or when the coder or the
  // cipher fails. REQUIRES: out is not null.
  [[nodiscard]] bool Encode(const uint8_t* plain, int64_t length, SEncoded* out);

  // Checks and decodes a stored block of storedLength bytes that should be
  // storedSize bytes long and give plainSize bytes with crc. On kDecoded
  // *plain holds the plain bytes; on any other result it is empty. A plain
  // size of 0 decodes to nothing without looking at the block.
  // REQUIRES: plain is not null.
  [[nodiscard]] EDecodeResult Decode(const uint8_t* stored, int64_t storedLength, int64_t storedSize,
                                     int32_t plainSize, uint32_t crc, std::vector<uint8_t>* plain);
  // Decode for callers that hold their own buffers: deciphers stored in
  // place (it is garbage afterwards, whatever the result) and expands into
  // plain, which holds plainSize bytes. The same checks and results.
  // REQUIRES: plain holds plainSize bytes when plainSize > 0.
  [[nodiscard]] EDecodeResult DecodeInPlace(uint8_t* stored, int64_t storedLength, int64_t storedSize,
                                            int32_t plainSize, uint32_t crc, uint8_t* plain);

 private:
  CCompressionManager m_compression;
  CEncrypt m_cipher;
};
