#pragma once
// MD5 exactly as RFC 1321 defines it: the digest the encrypted file
// container keeps of its payload, the connection handshake's digests and the
// client's digests of short values. MD5 is not a defence against anyone who
// chooses the input; use it only where the formats above ask for it.
//
// CMD5Checksum is the RFC context with a plain streaming interface for any
// amount of data. CMD5ChecksumCalculator adds the system's convention: one
// AddData per piece with a more-follows flag, and the finished digest as 16
// bytes and as 32 lower-case hexadecimal characters. One calculator computes
// one digest; build a new one (usually on the stack) for each.
//
// Thread safety: an object belongs to one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/CoreString.h"

inline constexpr size_t kMD5DigestSize = 16;

class CMD5Checksum {
 public:
  CMD5Checksum();
  virtual ~CMD5Checksum();

  // Feeds length bytes. REQUIRES: bytes is not null when length > 0.
  void Update(const void* bytes, size_t length);
  // Pads, writes the digest (A first, each word little-endian) to out and
  // returns the context to its initial state for a new message.
  void Final(uint8_t out[kMD5DigestSize]);

 private:
  void Reset();
  void Transform(const uint8_t* blocks, size_t count);

  uint8_t m_block[64] = {};
  // Bits fed so far, modulo 2^64: the count the padding appends.
  uint64_t m_bitCount = 0;
  uint32_t m_state[4] = {};
};

class CMD5ChecksumCalculator : public CMD5Checksum {
 public:
  // Empty text and an all-zero digest until AddData finishes.
  CMD5ChecksumCalculator();
  ~CMD5ChecksumCalculator() override;

  // Feeds length bytes; without moreFollows, also finishes the digest.
  // False, changing nothing, for a null buffer, a length of 0 or less, or a
  // digest already finished (the message has no empty digest this way). On
  // finishing, true when the text holds its 32 characters.
  [[nodiscard]] bool AddData(const void* buffer, int32_t length, bool moreFollows);

  // Both valid until the object is destroyed.
  [[nodiscard]] const CCoreString& GetDigestText() const { return m_digestText; }
  [[nodiscard]] const std::array<uint8_t, kMD5DigestSize>& GetDigest() const { return m_digest; }

 private:
  CCoreString m_digestText;
  std::array<uint8_t, kMD5DigestSize> m_digest{};
  bool m_finished = false;
};
