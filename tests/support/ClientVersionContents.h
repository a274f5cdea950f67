#pragma once
// File version contents in the form a client sends them at check-in and
// the storage engine keeps: compressed (CCompressionManager, binary
// literals), zero-filled to the cipher's block size and enciphered
// (CEncrypt) under the CRC-32 of the plain bytes as key number. Tests,
// the standard fixture database and benchmarks make their versions with it
// so that the integrity check can verify them.
//
// Thread safety: each call uses its own coder and cipher.

#include <cstdint>
#include <vector>

struct CClientVersionContents {
  std::vector<uint8_t> stored;  // what the version data file keeps
  uint32_t contentCrc = 0;      // CRC-32 of the plain bytes
  int32_t originalSize = 0;     // length of the plain bytes
};

// False for empty contents, or when compression or the cipher fails.
// REQUIRES: out is not null.
[[nodiscard]] bool EncodeClientContents(const std::vector<uint8_t>& plain, CClientVersionContents* out);

// Deciphers and expands stored; true when the plain bytes come out at
// originalSize with contentCrc. REQUIRES: plain is not null.
[[nodiscard]] bool DecodeClientContents(const std::vector<uint8_t>& stored, int32_t originalSize, uint32_t contentCrc,
                                        std::vector<uint8_t>* plain);
