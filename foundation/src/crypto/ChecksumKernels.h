#pragma once
// The two ways UpdateCRC32 and UpdateCRC64 run bytes through their
// registers: byte tables everywhere, carry-less multiplication where the
// processor has it. They are named here so that tests can hold one against
// the other. None inverts the result, and none accepts a null pointer.
//
// Thread safety: pure functions, safe from any thread.

#include <cstddef>
#include <cstdint>

[[nodiscard]] uint32_t CRC32ByTable(const uint8_t* bytes, size_t length, uint32_t crc);

// True when this processor can run CRC32ByFolding.
[[nodiscard]] bool CanFoldCRC32();

// REQUIRES: CanFoldCRC32().
[[nodiscard]] uint32_t CRC32ByFolding(const uint8_t* bytes, size_t length, uint32_t crc);

[[nodiscard]] uint64_t CRC64ByTable(const uint8_t* bytes, size_t length, uint64_t crc);

// True when this processor can run CRC64ByFolding.
[[nodiscard]] bool CanFoldCRC64();

// Folds every length, the short ones too. REQUIRES: CanFoldCRC64().
[[nodiscard]] uint64_t CRC64ByFolding(const uint8_t* bytes, size_t length, uint64_t crc);
