#pragma once
// The processor's AES instructions (AES-NI) for the cipher of the foundation
// library, which keeps the key schedule and a table-driven fallback of its
// own. These functions only run CBC chains over a schedule they are given.
//
// Round keys are laid out as FIPS-197 gives them: rounds + 1 keys of 16
// bytes each, in the order they are applied. For decryption that is the
// equivalent inverse cipher's schedule (the encryption keys in reverse order,
// InvMixColumns applied to all but the first and the last).
//
// Thread safety: pure functions, safe from any thread.

#include <cstddef>
#include <cstdint>

// True when this processor has the AES instructions; false on processors
// (and architectures) without them, where the functions below must not run.
[[nodiscard]] bool PlatformHasAesInstructions();

// Cipher-block chaining over blocks whole 16-byte blocks, starting from the
// 16-byte initialVector. output may equal input; other overlaps are not
// allowed. REQUIRES: PlatformHasAesInstructions(), rounds 10, 12 or 14.
void PlatformAesCbcEncrypt(const uint8_t* roundKeys, int rounds, const uint8_t* initialVector,
                           const uint8_t* input, uint8_t* output, size_t blocks);
void PlatformAesCbcDecrypt(const uint8_t* roundKeys, int rounds, const uint8_t* initialVector,
                           const uint8_t* input, uint8_t* output, size_t blocks);
