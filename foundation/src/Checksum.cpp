#include "foundation/Checksum.h"

#include <array>
#include <bit>
#include <cstring>

#include "ChecksumKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_CRC_FOLDING 1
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

// CRC-64 folds the same way with 64-bit remainders. A carry-less product of
// two reflected values comes out multiplied by x, so the constant that moves
// a value d bits forward is x^(d-1) mod P, bit-reflected. Each pair holds
// the factor of the high half (d = distance + 64) in its low qword.
QV_CRC_TARGET inline __m128i Products(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

QV_CRC_TARGET inline __m128i K128() { return _mm_set_epi64x(0x381D0015C96F4444, static_cast<int64_t>(0xD9D7BE7D505DA32Cull)); }

// The remainder of y (128 bits, the high half in the low qword) by P, by
// Barrett reduction: q = floor(y_high * mu / x^64) with mu = floor(x^128 / P),
// then y + q * P. Both factors lose their x^0 term to the extra x of the
// products: G = mu / x, H = P / x (P's x^0 term is added back as q).
QV_CRC_TARGET inline uint64_t Barrett64(__m128i y) {
  const __m128i k = _mm_set_epi64x(0x2B5926535897936B, 0x3E6CFA329AEF9F77);  // H, G
  const __m128i q = _mm_clmulepi64_si128(y, k, 0x00);
  const __m128i qp = _mm_clmulepi64_si128(q, k, 0x10);
  return static_cast<uint64_t>(_mm_extract_epi64(_mm_xor_si128(y, qp), 1)) ^
         static_cast<uint64_t>(_mm_cvtsi128_si64(q));
}

// The CRC of a 128-bit block taken as a whole message with a zero register:
// x * x^64 mod P, its high half multiplied by x^128 mod P, its low half
// placed 64 bits up.
QV_CRC_TARGET inline uint64_t Reduce128(__m128i x) {
  return Barrett64(_mm_xor_si128(_mm_clmulepi64_si128(x, K128(), 0x10), _mm_srli_si128(x, 8)));
}

// Shuffle masks: 16 bytes from kShiftMasks + r keep the first r bytes and
// move them to the top of the register, zeros below.
alignas(16) constexpr uint8_t kShiftMasks[32] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15};

// Up to 8 bytes, little-endian, without reading past them. REQUIRES: n >= 1.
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

// Factors that move a block j blocks before the last one to the end of the
// message and 64 bits on, as the remainder needs: x^(128j + 64), low half
// first. Block 0's high half only moves (by 1, x^0 reflected).
struct FoldFactors {
  uint64_t low;
  uint64_t high;
};
constexpr size_t kMaxSlots = 8;
constexpr FoldFactors kToEnd[kMaxSlots] = {
    {0x381D0015C96F4444ull, 0x0000000000000001ull}, {0xEF3D1D18ED889ED2ull, 0xD9D7BE7D505DA32Cull},
    {0x7B3211A760160DB8ull, 0x6BA4D760AB38201Eull}, {0xF49784A634F014E4ull, 0xA062B2319D66692Full},
    {0xE4DD0D81CBFCE585ull, 0xAF86EFB16D9AB4FBull}, {0x3885FD59E440D95Aull, 0xB715E37B96ED8633ull},
    {0x5BC94BA8E2087636ull, 0xBCCBA3936411FB7Eull}, {0x768361524D29ED0Bull, 0x6CF09C8F37710B75ull},
};
// Row b (a message of b blocks): the factors of the b - 1 whole blocks that
// slots 0, 1, ... hold, zero for the slots beyond them, and in the last
// entry the factor of block b - 2's low half (zero for b = 1).
constexpr auto kSlotFactors = [] {
  std::array<std::array<FoldFactors, kMaxSlots + 1>, kMaxSlots + 1> t{};
  for (size_t b = 1; b <= kMaxSlots; ++b) {
    for (size_t j = 0; j + 1 < b; ++j) t[b][j] = kToEnd[j];
    if (b >= 2) t[b][kMaxSlots].low = kToEnd[b - 2].low;
  }
  return t;
}();

QV_CRC_TARGET inline __m128i Factors(const FoldFactors& f) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&f));
}

// 16 <= n <= 16 * Slots without a branch on the length: the message padded
// in front to b whole blocks, the first one (first bytes long) shifted into
// place, every block multiplied straight to the end, then one reduction.
// Slots beyond the message load its start again and multiply it by zero.
template <size_t Slots>
QV_CRC_TARGET uint64_t FoldShortCRC64(const uint8_t* p, size_t n, uint64_t crc) {
  static_assert(Slots <= kMaxSlots);
  const size_t blocks = (n + 15) / 16;
  const size_t first = n - 16 * (blocks - 1);
  const __m128i head =
      _mm_shuffle_epi8(_mm_xor_si128(Load128(p), _mm_cvtsi64_si128(static_cast<int64_t>(crc))), Load128(kShiftMasks + first));
  __m128i y = Products(head, Factors(kToEnd[blocks - 1]));
  // Register bytes past a first block shorter than 8 bytes: the start of
  // block blocks - 2.
  const uint64_t rest = (crc >> (8 * std::min<size_t>(first, 8) - 1)) >> 1;
  const auto& factors = kSlotFactors[blocks];
  y = _mm_xor_si128(y, _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(rest)), Factors(factors[kMaxSlots]),
                                            0x00));
  for (size_t j = 0; j < Slots; ++j) {
    // Slot j's block ends 16 (j + 1) bytes before the end; clamped to the start.
    auto at = static_cast<ptrdiff_t>(n) - static_cast<ptrdiff_t>(16 * (j + 1));
    at &= ~(at >> (8 * sizeof(at) - 1));
    y = _mm_xor_si128(y, Products(Load128(p + at), Factors(factors[j])));
  }
  return Barrett64(y);
}

// Every length goes through the registers: zero bytes in front of a message
// do not change its CRC once the register is folded into the first eight
// bytes, so a message is padded in front to whole 16-byte blocks.
QV_CRC_TARGET uint64_t FoldCRC64(const uint8_t* p, size_t n, uint64_t crc) {
  if (n <= 8) {
    // All n bytes and the low n bytes of the register in the top of 64 bits;
    // the register's other bytes only move down.
    const uint64_t top = (LoadShort(p, n) ^ crc) << (8 * (8 - n));
    return Barrett64(_mm_cvtsi64_si128(static_cast<int64_t>(top))) ^ ((crc >> (8 * n - 1)) >> 1);
  }
  if (n < 16) {
    const uint64_t head = (Load64(p) ^ crc) << (8 * (16 - n));
    const uint64_t tail = Load64(p + n - 8) ^ (crc >> (8 * (n - 8)));
    return Reduce128(_mm_set_epi64x(static_cast<int64_t>(tail), static_cast<int64_t>(head)));
  }
  if (n <= 64) return FoldShortCRC64<4>(p, n, crc);
  if (n <= 128) return FoldShortCRC64<8>(p, n, crc);
  const __m128i k128 = K128();
  __m128i x = _mm_xor_si128(Load128(p), _mm_cvtsi64_si128(static_cast<int64_t>(crc)));
  const size_t r = n & 15;
  if (r != 0) {
    // The first r bytes make a block of their own; the register bytes past
    // them belong to the next block.
    x = _mm_shuffle_epi8(x, Load128(kShiftMasks + r));
    const uint64_t rest = r < 8 ? crc >> (8 * r) : 0;
    p += r;
    n -= r;
    x = _mm_xor_si128(Products(x, k128), _mm_xor_si128(Load128(p), _mm_cvtsi64_si128(static_cast<int64_t>(rest))));
  }
  p += 16;
  n -= 16;
  if (n >= 48) {
    // Four lanes, each moved 512 bits a round, merged by moving each to the end.
    const __m128i k512 = _mm_set_epi64x(static_cast<int64_t>(0xF49784A634F014E4ull), static_cast<int64_t>(0xAF86EFB16D9AB4FBull));
    __m128i x1 = Load128(p);
    __m128i x2 = Load128(p + 16);
    __m128i x3 = Load128(p + 32);
    for (p += 48, n -= 48; n >= 64; p += 64, n -= 64) {
      x = _mm_xor_si128(Products(x, k512), Load128(p));
      x1 = _mm_xor_si128(Products(x1, k512), Load128(p + 16));
      x2 = _mm_xor_si128(Products(x2, k512), Load128(p + 32));
      x3 = _mm_xor_si128(Products(x3, k512), Load128(p + 48));
    }
    const __m128i k384 = _mm_set_epi64x(0x7B3211A760160DB8, static_cast<int64_t>(0xA062B2319D66692Full));
    const __m128i k256 = _mm_set_epi64x(static_cast<int64_t>(0xEF3D1D18ED889ED2ull), 0x6BA4D760AB38201E);
    x = _mm_xor_si128(_mm_xor_si128(Products(x, k384), Products(x1, k256)), _mm_xor_si128(Products(x2, k128), x3));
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
#ifdef QV_CRC_FOLDING
  static const bool s_canFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return s_canFold;
#else
  return false;
#endif
}

uint64_t CRC64ByFolding(const uint8_t* bytes, size_t length, uint64_t crc) {
#ifdef QV_CRC_FOLDING
  if (length > 0) crc = FoldCRC64(bytes, length, crc);
  return crc;
#else
  return CRC64ByTable(bytes, length, crc);
#endif
}

uint64_t UpdateCRC64(const void* bytes, size_t length, uint64_t crc, bool moreFollows) {
  if (bytes != nullptr && length > 0) {
    const auto* p = static_cast<const uint8_t*>(bytes);
#ifdef QV_CRC_FOLDING
    // Straight to the kernel: text lines make this a call per line.
    crc = CanFoldCRC64() ? FoldCRC64(p, length, crc) : CRC64ByTable(p, length, crc);
#else
    crc = CRC64ByTable(p, length, crc);
#endif
  }
  return moreFollows ? crc : ~crc;
}
