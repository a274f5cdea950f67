#pragma once
// The two ways UpdateCRC32 runs bytes through its register: byte tables
// everywhere, carry-less multiplication where the processor has it. They are
// named here so that tests can hold one against the other. Neither inverts
// the result, and neither accepts a null pointer.
//
// Thread safety: pure functions, safe from any thread.

#include <cstddef>
#include <cstdint>

[[nodiscard]] uint32_t CRC32ByTable(const uint8_t* bytes, size_t length, uint32_t crc);

// True when this processor can run CRC32ByFolding.
[[nodiscard]] bool CanFoldCRC32();

// REQUIRES: CanFoldCRC32().
[[nodiscard]] uint32_t CRC32ByFolding(const uint8_t* bytes, size_t length, uint32_t crc);
