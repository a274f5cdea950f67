#pragma once
// Two different names with one 64-bit hash (CCoreString::GetHash), for the
// tests of maps that look names up by that hash and must still tell them
// apart. The hash is a CRC, so bit flips change it linearly: elimination
// over the flips of the low bits of each character finds a set of flips
// whose changes cancel out. Only the low bits change, so a base character
// picks the characters the names are made of: '0' gives '0' to '?' (which
// no case mapping changes), '@' gives '@' and 'A' to 'O'.
//
// Thread safety: a pure function.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CoreString.h"

// Texts of length copies of base, each character's low bitsPerCharacter
// bits free to change; std::nullopt when no two such texts share a hash.
// REQUIRES: length * bitsPerCharacter <= 256, bitsPerCharacter < 8.
[[nodiscard]] inline std::optional<std::pair<std::string, std::string>> FindTextsWithOneHash(
    char base, size_t length, size_t bitsPerCharacter) {
  constexpr size_t kMaxFlips = 256;
  const size_t flips = length * bitsPerCharacter;
  if (flips > kMaxFlips || bitsPerCharacter == 0 || bitsPerCharacter >= 8) return std::nullopt;
  const std::string first(length, base);
  const uint64_t firstHash = CCoreString(first.c_str()).GetHash();
  const auto flip = [bitsPerCharacter](std::string* text, size_t index) {
    char& character = (*text)[index / bitsPerCharacter];
    character = static_cast<char>(character ^ (1 << (index % bitsPerCharacter)));
  };
  struct Row {
    uint64_t change;
    std::bitset<kMaxFlips> flips;
  };
  std::vector<std::optional<Row>> basis(64);
  for (size_t index = 0; index < flips; ++index) {
    std::string flipped = first;
    flip(&flipped, index);
    Row row{CCoreString(flipped.c_str()).GetHash() ^ firstHash, {}};
    row.flips.set(index);
    for (int pivot = 63; pivot >= 0 && row.change != 0; --pivot) {
      if (((row.change >> pivot) & 1) == 0) continue;
      if (!basis[static_cast<size_t>(pivot)]) {
        basis[static_cast<size_t>(pivot)] = row;
        break;
      }
      row.change ^= basis[static_cast<size_t>(pivot)]->change;
      row.flips ^= basis[static_cast<size_t>(pivot)]->flips;
    }
    if (row.change != 0) continue;
    std::string second = first;
    for (size_t b = 0; b < flips; ++b) {
      if (row.flips.test(b)) flip(&second, b);
    }
    if (second.find('\0') == std::string::npos) return std::make_pair(first, second);
  }
  return std::nullopt;
}
