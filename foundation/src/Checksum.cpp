#include "foundation/Checksum.h"

#include <array>
#include <bit>
#include <cstring>

#include "ChecksumKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_CRC32_FOLDING 1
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

#ifdef QV_CRC32_FOLDING
// Folding keeps four 128-bit lanes and multiplies each forward by x^512 mod P
// (or x^128 when merging lanes) each round, then reduces to 32 bits with
// Barrett reduction; constants are those powers of x, bit-reflected.
#define QV_CRC32_TARGET __attribute__((target("pclmul,sse4.1")))

QV_CRC32_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i data) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), data);
}

QV_CRC32_TARGET inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// REQUIRES: n >= 64 and a multiple of 16.
QV_CRC32_TARGET uint32_t FoldBlocks(const uint8_t* p, size_t n, uint32_t crc) {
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

}  // namespace

uint32_t CRC32ByTable(const uint8_t* bytes, size_t length, uint32_t crc) {
  return UpdateByTable(kCRC32Tables, bytes, length, crc);
}

bool CanFoldCRC32() {
#ifdef QV_CRC32_FOLDING
  static const bool s_canFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return s_canFold;
#else
  return false;
#endif
}

uint32_t CRC32ByFolding(const uint8_t* bytes, size_t length, uint32_t crc) {
#ifdef QV_CRC32_FOLDING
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

uint64_t UpdateCRC64(const void* bytes, size_t length, uint64_t crc, bool moreFollows) {
  if (bytes != nullptr) crc = UpdateByTable(kCRC64Tables, static_cast<const uint8_t*>(bytes), length, crc);
  return moreFollows ? crc : ~crc;
}
