#pragma once
// Two different narrow texts of one length whose 64-bit hashes
// (CCoreString::GetHash) are equal, for the tests of what keys texts by
// that hash. The hash is a CRC, so flipping bits changes it linearly: any
// set of flips whose changes cancel out leaves it as it was. Elimination
// over the low bitsPerCharacter bits of each character of a text of base
// characters finds such sets; the first that keeps every character
// non-zero gives the pair. With base '@' and 4 bits every character lies in
// '@' to 'O', which upper-casing leaves as it is.
//
// Thread safety: a pure function.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CoreString.h"

[[nodiscard]] inline std::optional<std::pair<std::string, std::string>> FindTextsOfOneHash(size_t length, char base,
                                                                                          int bitsPerCharacter) {
  const size_t bits = length * static_cast<size_t>(bitsPerCharacter);
  const std::string start(length, base);
  const uint64_t startHash = CCoreString(start.c_str()).GetHash();
  const auto flip = [bitsPerCharacter](std::string* text, size_t bit) {
    const size_t at = bit / static_cast<size_t>(bitsPerCharacter);
    (*text)[at] = static_cast<char>((*text)[at] ^ (1 << (bit % static_cast<size_t>(bitsPerCharacter))));
  };
  struct Row {
    uint64_t change;
    std::vector<bool> flips;
  };
  std::vector<std::optional<Row>> basis(64);
  for (size_t bit = 0; bit < bits; ++bit) {
    std::string flipped = start;
    flip(&flipped, bit);
    Row row{CCoreString(flipped.c_str()).GetHash() ^ startHash, std::vector<bool>(bits)};
    row.flips[bit] = true;
    for (int pivot = 63; pivot >= 0 && row.change != 0; --pivot) {
      if (((row.change >> pivot) & 1) == 0) continue;
      if (!basis[static_cast<size_t>(pivot)]) {
        basis[static_cast<size_t>(pivot)] = row;
        break;
      }
      row.change ^= basis[static_cast<size_t>(pivot)]->change;
      for (size_t b = 0; b < bits; ++b) {
        row.flips[b] = row.flips[b] != basis[static_cast<size_t>(pivot)]->flips[b];
      }
    }
    if (row.change != 0) continue;
    std::string other = start;
    for (size_t b = 0; b < bits; ++b) {
      if (row.flips[b]) flip(&other, b);
    }
    if (other.find('\0') == std::string::npos) return std::make_pair(start, other);
  }
  return std::nullopt;
}
