#include "foundation/Checksum.h"

#include <array>
#include <bit>
#include <cstring>

#include "crypto/ChecksumKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_CRC_FOLDING 1
#endif
// The CRC-64 kernel moves 64-bit halves between vector and general registers.
#if defined(__x86_64__)
#define QV_CRC64_FOLDING 1
#endif

namespace {

constexpr uint32_t kCRC32Reflected = 0xEDB88320u;
constexpr uint64_t kCRC64Reflected = 0x95AC9329AC4BC9B5ull;

template <typename T, size_t Slices>
using Tables = std::array<std::array<T, 256>, Slices>;

// Table k gives the register change of a byte that k more bytes follow, so a
// block of bytes costs one independent lookup each.
template <typename T, size_t Slices>
constexpr Tables<T, Slices> MakeTables(T poly) {
  Tables<T, Slices> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    T r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ poly : r >> 1;
    t[0][i] = r;
  }
  for (size_t k = 1; k < Slices; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr auto kCRC32Tables = MakeTables<uint32_t, 16>(kCRC32Reflected);
constexpr auto kCRC64Tables = MakeTables<uint64_t, 8>(kCRC64Reflected);

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Eight bytes, read little-endian into w, that `after` more bytes follow.
template <typename T, size_t Slices>
T SliceWord(const Tables<T, Slices>& t, uint64_t w, size_t after) {
  return t[after + 7][w & 0xFF] ^ t[after + 6][(w >> 8) & 0xFF] ^ t[after + 5][(w >> 16) & 0xFF] ^
         t[after + 4][(w >> 24) & 0xFF] ^ t[after + 3][(w >> 32) & 0xFF] ^ t[after + 2][(w >> 40) & 0xFF] ^
         t[after + 1][(w >> 48) & 0xFF] ^ t[after][w >> 56];
}

template <typename T, size_t Slices>
T UpdateByTable(const Tables<T, Slices>& t, const uint8_t* p, size_t n, T crc) {
  static_assert(Slices == 8 || Slices == 16);
  for (; n >= Slices; n -= Slices, p += Slices) {
    T next = SliceWord(t, Load64(p) ^ crc, Slices - 8);
    if constexpr (Slices == 16) next ^= SliceWord(t, Load64(p + 8), 0);
    crc = next;
  }
  for (; n > 0; --n, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef QV_CRC_FOLDING
// Folding keeps four 128-bit lanes and multiplies each forward by x^512 mod P
// (or x^128 when merging lanes) each round, then reduces to 32 bits with
// Barrett reduction; constants are those powers of x, bit-reflected.
#define QV_CRC_TARGET __attribute__((target("pclmul,sse4.1")))

QV_CRC_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i data) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), data);
}

QV_CRC_TARGET inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// REQUIRES: n >= 64 and a multiple of 16.
QV_CRC_TARGET uint32_t FoldBlocks(const uint8_t* p, size_t n, uint32_t crc) {
  const __m128i k512 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
  const __m128i k128 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
  const __m128i k64 = _mm_set_epi64x(0, 0x163CD6124);
  const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);  // mu, P
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
    x0 = Fold(x0, k512, Load128(p));
    x1 = Fold(x1, k512, Load128(p + 16));
    x2 = Fold(x2, k512, Load128(p + 32));
    x3 = Fold(x3, k512, Load128(p + 48));
  }
  x0 = Fold(x0, k128, x1);
  x0 = Fold(x0, k128, x2);
  x0 = Fold(x0, k128, x3);
  for (; n >= 16; p += 16, n -= 16) x0 = Fold(x0, k128, Load128(p));

  // 128 to 64 bits, appending the 32 zero bits the register division needs.
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(k128, x0, 0x01));
  // 64 to 32 bits.
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, low32), k64, 0x00));
  // Barrett reduction: the quotient estimate from mu, then the remainder.
  __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10), low32);
  x0 = _mm_xor_si128(x0, _mm_clmulepi64_si128(q, barrett, 0x00));
  return static_cast<uint32_t>(_mm_extract_epi32(x0, 1));
}

#endif

#ifdef QV_CRC64_FOLDING
// CRC-64 folds the same way with 64-bit remainders. A register holds 128
// bits of message, the first (high) 64 in its low qword. A carry-less
// product of two reflected values comes out multiplied by x, so the factor
// that moves a half d bits on is x^(d-1) mod P, bit-reflected; a pair of
// factors holds the one of the low qword (moved 64 bits further) first.
struct FoldFactors {
  uint64_t low;
  uint64_t high;
};
constexpr FoldFactors kFold128 = {0xD9D7BE7D505DA32Cull, 0x381D0015C96F4444ull};
constexpr FoldFactors kFold256 = {0x6BA4D760AB38201Eull, 0xEF3D1D18ED889ED2ull};
constexpr FoldFactors kFold384 = {0xA062B2319D66692Full, 0x7B3211A760160DB8ull};
constexpr FoldFactors kFold512 = {0xAF86EFB16D9AB4FBull, 0xF49784A634F014E4ull};
// Barrett reduction: G = floor(x^128 / P) / x and H = P / x, each without
// its x^0 term, which the extra x of the products stands in for.
constexpr FoldFactors kBarrett = {0x3E6CFA329AEF9F77ull, 0x2B5926535897936Bull};

QV_CRC_TARGET inline __m128i Factors(const FoldFactors& f) {
  return _mm_set_epi64x(static_cast<int64_t>(f.high), static_cast<int64_t>(f.low));
}

// Both halves of x moved on by the factors, added.
QV_CRC_TARGET inline __m128i Products(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// y mod P for a 128-bit y: the quotient q = floor(y_high * floor(x^128 / P) /
// x^64), then the low half of y + q * P, where P's x^0 term adds q itself.
QV_CRC_TARGET inline uint64_t Barrett64(__m128i y) {
  const __m128i k = Factors(kBarrett);
  const __m128i q = _mm_clmulepi64_si128(y, k, 0x00);
  const __m128i qp = _mm_clmulepi64_si128(q, k, 0x10);
  return static_cast<uint64_t>(_mm_extract_epi64(_mm_xor_si128(y, qp), 1)) ^
         static_cast<uint64_t>(_mm_cvtsi128_si64(q));
}

// The CRC, from a zero register, of a 16-byte block as a whole message:
// block * x^64 mod P, its high half times x^128 mod P plus its low half
// moved 64 bits up.
QV_CRC_TARGET inline uint64_t Reduce128(__m128i block) {
  return Barrett64(_mm_xor_si128(_mm_clmulepi64_si128(block, Factors(kFold128), 0x10), _mm_srli_si128(block, 8)));
}

// 16 bytes from kShiftMasks + r make a shuffle that keeps the first r bytes
// and moves them to the top, zeros below.
alignas(16) constexpr uint8_t kShiftMasks[32] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15};

// 1 to 8 bytes, little-endian, without reading past them.
inline uint64_t LoadShort(const uint8_t* p, size_t n) {
  if (n >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return static_cast<uint64_t>(low) | static_cast<uint64_t>(high) << (8 * (n - 4));
  }
  return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[n / 2]) << (8 * (n / 2)) |
         static_cast<uint64_t>(p[n - 1]) << (8 * (n - 1));
}

// Every length goes through the registers, the short ones of text lines
// too. With the register added into the first eight bytes the message is
// summed from a zero register, where zero bytes in front change nothing;
// so a message is taken as padded in front to whole 16-byte blocks.
// REQUIRES: n >= 1.
QV_CRC_TARGET uint64_t FoldCRC64(const uint8_t* p, size_t n, uint64_t crc) {
  if (n <= 8) {
    // The bytes and the register's low n bytes at the top of one half; the
    // register's other bytes only move down.
    const uint64_t top = (LoadShort(p, n) ^ crc) << (8 * (8 - n));
    return Barrett64(_mm_cvtsi64_si128(static_cast<int64_t>(top))) ^ ((crc >> (8 * n - 1)) >> 1);
  }
  if (n < 16) {
    const uint64_t head = (Load64(p) ^ crc) << (8 * (16 - n));
    const uint64_t tail = Load64(p + n - 8) ^ (crc >> (8 * (n - 8)));
    return Reduce128(_mm_set_epi64x(static_cast<int64_t>(tail), static_cast<int64_t>(head)));
  }
  const __m128i k128 = Factors(kFold128);
  __m128i x = _mm_xor_si128(Load128(p), _mm_cvtsi64_si128(static_cast<int64_t>(crc)));
  const size_t r = n & 15;
  if (r != 0) {
    // The first r bytes make a block of their own; the register bytes past
    // them go into the next one.
    x = _mm_shuffle_epi8(x, Load128(kShiftMasks + r));
    const uint64_t rest = r < 8 ? crc >> (8 * r) : 0;
    p += r;
    n -= r;
    x = _mm_xor_si128(Products(x, k128), _mm_xor_si128(Load128(p), _mm_cvtsi64_si128(static_cast<int64_t>(rest))));
  }
  p += 16;
  n -= 16;
  if (n >= 48) {
    // Four lanes moved 512 bits a round, then each moved to the end at once.
    const __m128i k512 = Factors(kFold512);
    __m128i x1 = Load128(p);
    __m128i x2 = Load128(p + 16);
    __m128i x3 = Load128(p + 32);
    for (p += 48, n -= 48; n >= 64; p += 64, n -= 64) {
      x = _mm_xor_si128(Products(x, k512), Load128(p));
      x1 = _mm_xor_si128(Products(x1, k512), Load128(p + 16));
      x2 = _mm_xor_si128(Products(x2, k512), Load128(p + 32));
      x3 = _mm_xor_si128(Products(x3, k512), Load128(p + 48));
    }
    x = _mm_xor_si128(_mm_xor_si128(Products(x, Factors(kFold384)), Products(x1, Factors(kFold256))),
                      _mm_xor_si128(Products(x2, k128), x3));
  }
  for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(Products(x, k128), Load128(p));
  return Reduce128(x);
}
#endif

}  // namespace

uint32_t CRC32ByTable(const uint8_t* bytes, size_t length, uint32_t crc) {
  return UpdateByTable(kCRC32Tables, bytes, length, crc);
}

bool CanFoldCRC32() {
#ifdef QV_CRC_FOLDING
  static const bool s_canFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return s_canFold;
#else
  return false;
#endif
}

uint32_t CRC32ByFolding(const uint8_t* bytes, size_t length, uint32_t crc) {
#ifdef QV_CRC_FOLDING
  if (length >= 64) {
    const size_t blocks = length & ~size_t{15};
    crc = FoldBlocks(bytes, blocks, crc);
    bytes += blocks;
    length -= blocks;
  }
#endif
  return CRC32ByTable(bytes, length, crc);
}

uint32_t UpdateCRC32(const void* bytes, size_t length, uint32_t crc, bool moreFollows) {
  if (bytes != nullptr) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    crc = CanFoldCRC32() ? CRC32ByFolding(p, length, crc) : CRC32ByTable(p, length, crc);
  }
  return moreFollows ? crc : ~crc;
}

uint64_t CRC64ByTable(const uint8_t* bytes, size_t length, uint64_t crc) {
  return UpdateByTable(kCRC64Tables, bytes, length, crc);
}

bool CanFoldCRC64() {
#ifdef QV_CRC64_FOLDING
  static const bool s_canFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return s_canFold;
#else
  return false;
#endif
}

uint64_t CRC64ByFolding(const uint8_t* bytes, size_t length, uint64_t crc) {
#ifdef QV_CRC64_FOLDING
  if (length > 0) crc = FoldCRC64(bytes, length, crc);
  return crc;
#else
  return CRC64ByTable(bytes, length, crc);
#endif
}

uint64_t UpdateCRC64(const void* bytes, size_t length, uint64_t crc, bool moreFollows) {
  if (bytes != nullptr && length > 0) {
    const auto* p = static_cast<const uint8_t*>(bytes);
#ifdef QV_CRC64_FOLDING
    // Straight to the kernel: text lines make this a call per line.
    crc = CanFoldCRC64() ? FoldCRC64(p, length, crc) : CRC64ByTable(p, length, crc);
#else
    crc = CRC64ByTable(p, length, crc);
#endif
  }
  return moreFollows ? crc : ~crc;
}
