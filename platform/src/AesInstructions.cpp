/*
 * Encrypts and decrypts whole 16-byte blocks in AES-CBC mode with the x86 AES instructions. The
 * caller passes round keys that are already expanded; both directions copy them into an
 * AesSchedule and walk the blocks, carrying the last cipher block along as the chain value.
 * PlatformHasAesInstructions must have returned true before either is called: they use the aes and
 * sse4.1 instructions without asking again, and on other architectures they abort.
 */
#include "platform/AesInstructions.h"

#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

// AES-256 has the most rounds, 14. A rounds argument must not exceed this, since LoadSchedule
// fills keys up to and including that index.
constexpr int kMaxRounds = 14;

struct AesSchedule {
  __m128i keys[kMaxRounds + 1];
};

__attribute__((target("aes,sse4.1"))) inline void LoadSchedule(const uint8_t* roundKeys, int rounds,
                                                               AesSchedule* schedule) {
  // The bound is inclusive because one key is mixed in before round 1: 10 rounds need 11 keys, 176
  // bytes.
  for (int i = 0; i <= rounds; ++i) {
    schedule->keys[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * i));
  }
}

__attribute__((target("aes,sse4.1"))) inline __m128i EncryptOne(__m128i block, const AesSchedule& s,
                                                                int rounds) {
  block = _mm_xor_si128(block, s.keys[0]);
  for (int r = 1; r < rounds; ++r) {
    block = _mm_aesenc_si128(block, s.keys[r]);
  }
  return _mm_aesenclast_si128(block, s.keys[rounds]);
}

}  // namespace

bool PlatformHasAesInstructions() {
  static const bool s_has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
  }();
  return s_has;
}

__attribute__((target("aes,sse4.1"))) void PlatformAesCbcEncrypt(const uint8_t* roundKeys, int rounds,
                                                                  const uint8_t* initialVector,
                                                                  const uint8_t* input, uint8_t* output,
                                                                  size_t blocks) {
  AesSchedule s;
  LoadSchedule(roundKeys, rounds, &s);
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(initialVector));
  for (size_t i = 0; i < blocks; ++i) {
    const __m128i plain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 16 * i));
    // Each block needs the cipher block before it, so encryption cannot interleave blocks as
    // decryption does.
    chain = EncryptOne(_mm_xor_si128(plain, chain), s, rounds);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 16 * i), chain);
  }
}

__attribute__((target("aes,sse4.1"))) void PlatformAesCbcDecrypt(const uint8_t* roundKeys, int rounds,
                                                                  const uint8_t* initialVector,
                                                                  const uint8_t* input, uint8_t* output,
                                                                  size_t blocks) {
  AesSchedule s;
  // The aesdec instruction needs the keys in decryption order: the last encryption key first, the
  // middle ones passed through InvMixColumns. An encryption schedule would give wrong plain text
  // without any error.
  LoadSchedule(roundKeys, rounds, &s);
  __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(initialVector));
  size_t i = 0;
  // Decryption of CBC blocks is independent, so eight run interleaved to
  // hide the latency of the AES unit. Every cipher block is loaded before any
  // plain block is stored, which keeps in-place work correct.
  constexpr size_t kLanes = 8;
  // With 19 blocks this loop takes 0 to 7 and 8 to 15; the loop after it takes 16 to 18 singly.
  for (; i + kLanes <= blocks; i += kLanes) {
    __m128i c[kLanes];
    __m128i b[kLanes];
    for (size_t k = 0; k < kLanes; ++k) {
      c[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 16 * (i + k)));
      b[k] = _mm_xor_si128(c[k], s.keys[0]);
    }
    for (int r = 1; r < rounds; ++r) {
      for (size_t k = 0; k < kLanes; ++k) {
        b[k] = _mm_aesdec_si128(b[k], s.keys[r]);
      }
    }
    for (size_t k = 0; k < kLanes; ++k) {
      b[k] = _mm_aesdeclast_si128(b[k], s.keys[rounds]);
    }
    // Lane 0 chains to the block before this group. The other lanes use the copies in c, because
    // in-place output has overwritten the input by then.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 16 * i), _mm_xor_si128(b[0], previous));
    for (size_t k = 1; k < kLanes; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 16 * (i + k)), _mm_xor_si128(b[k], c[k - 1]));
    }
    previous = c[kLanes - 1];
  }
  for (; i < blocks; ++i) {
    const __m128i cipher = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 16 * i));
    __m128i block = _mm_xor_si128(cipher, s.keys[0]);
    for (int r = 1; r < rounds; ++r) {
      block = _mm_aesdec_si128(block, s.keys[r]);
    }
    block = _mm_aesdeclast_si128(block, s.keys[rounds]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 16 * i), _mm_xor_si128(block, previous));
    previous = cipher;
  }
}

#else

bool PlatformHasAesInstructions() { return false; }

void PlatformAesCbcEncrypt(const uint8_t*, int, const uint8_t*, const uint8_t*, uint8_t*, size_t) {
  std::abort();
}

void PlatformAesCbcDecrypt(const uint8_t*, int, const uint8_t*, const uint8_t*, uint8_t*, size_t) {
  std::abort();
}

#endif
