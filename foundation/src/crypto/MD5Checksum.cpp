/*
 * Computes MD5 digests of data that arrives in pieces. Update gathers bytes in m_block until 64
 * are there and passes full blocks to Transform, which mixes them into the four words of m_state;
 * Final pads the message, writes the digest and resets for the next one. CMD5ChecksumCalculator
 * puts a single-use front on this, keeping the digest and its hex text once the last piece is in.
 * The number of bytes waiting in m_block is not stored but worked out from m_bitCount, so the two
 * must change together.
 */
#include "foundation/MD5Checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kInitialState[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// The round functions, arranged so that what does not involve the first
// argument (the previous step's result) is computed early.
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// The two terms never share a set bit, since one is masked by ~z and the other by z, so + gives
// the same result as | here.
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (y & ~z) + (x & z); }
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Only Round waits for the previous step. The empty asm keeps the compiler
// from folding a + x + t behind it, which would put three additions instead
// of one on that chain.
template <uint32_t (*Round)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
  uint32_t early = a + x + t;
  __asm__("" : "+r"(early));
  a = b + std::rotl(early + Round(b, c, d), s);
}

}  // namespace

CMD5Checksum::CMD5Checksum() { Reset(); }

CMD5Checksum::~CMD5Checksum() = default;

void CMD5Checksum::Reset() {
  std::memcpy(m_state, kInitialState, sizeof(m_state));
  std::memset(m_block, 0, sizeof(m_block));
  m_bitCount = 0;
}

// Reads count * 64 bytes. The state stays in local variables across all blocks and is written back
// once, after the last.
void CMD5Checksum::Transform(const uint8_t* blocks, size_t count) {
  uint32_t a = m_state[0];
  uint32_t b = m_state[1];
  uint32_t c = m_state[2];
  uint32_t d = m_state[3];
  for (; count > 0; --count, blocks += 64) {
    uint32_t w[16];
    // Copied rather than read through a cast pointer, because the input may have no 4-byte
    // alignment. The words are little-endian by definition, hence the swap on big-endian machines.
    std::memcpy(w, blocks, sizeof(w));
    if constexpr (std::endian::native == std::endian::big)
      for (uint32_t& word : w) word = __builtin_bswap32(word);
    const uint32_t a0 = a;
    const uint32_t b0 = b;
    const uint32_t c0 = c;
    const uint32_t d0 = d;

    // The variables shift one place from step to step, so each step writes the word that the next
    // one takes as its b. The first round takes the message words in order.
    Step<F>(a, b, c, d, w[0], 0xd76aa478, 7);
    Step<F>(d, a, b, c, w[1], 0xe8c7b756, 12);
    Step<F>(c, d, a, b, w[2], 0x242070db, 17);
    Step<F>(b, c, d, a, w[3], 0xc1bdceee, 22);
    Step<F>(a, b, c, d, w[4], 0xf57c0faf, 7);
    Step<F>(d, a, b, c, w[5], 0x4787c62a, 12);
    Step<F>(c, d, a, b, w[6], 0xa8304613, 17);
    Step<F>(b, c, d, a, w[7], 0xfd469501, 22);
    Step<F>(a, b, c, d, w[8], 0x698098d8, 7);
    Step<F>(d, a, b, c, w[9], 0x8b44f7af, 12);
    Step<F>(c, d, a, b, w[10], 0xffff5bb1, 17);
    Step<F>(b, c, d, a, w[11], 0x895cd7be, 22);
    Step<F>(a, b, c, d, w[12], 0x6b901122, 7);
    Step<F>(d, a, b, c, w[13], 0xfd987193, 12);
    Step<F>(c, d, a, b, w[14], 0xa679438e, 17);
    Step<F>(b, c, d, a, w[15], 0x49b40821, 22);

    // The word index now goes up by 5 modulo 16, starting at 1: 1, 6, 11, 0.
    Step<G>(a, b, c, d, w[1], 0xf61e2562, 5);
    Step<G>(d, a, b, c, w[6], 0xc040b340, 9);
    Step<G>(c, d, a, b, w[11], 0x265e5a51, 14);
    Step<G>(b, c, d, a, w[0], 0xe9b6c7aa, 20);
    Step<G>(a, b, c, d, w[5], 0xd62f105d, 5);
    Step<G>(d, a, b, c, w[10], 0x02441453, 9);
    Step<G>(c, d, a, b, w[15], 0xd8a1e681, 14);
    Step<G>(b, c, d, a, w[4], 0xe7d3fbc8, 20);
    Step<G>(a, b, c, d, w[9], 0x21e1cde6, 5);
    Step<G>(d, a, b, c, w[14], 0xc33707d6, 9);
    Step<G>(c, d, a, b, w[3], 0xf4d50d87, 14);
    Step<G>(b, c, d, a, w[8], 0x455a14ed, 20);
    Step<G>(a, b, c, d, w[13], 0xa9e3e905, 5);
    Step<G>(d, a, b, c, w[2], 0xfcefa3f8, 9);
    Step<G>(c, d, a, b, w[7], 0x676f02d9, 14);
    Step<G>(b, c, d, a, w[12], 0x8d2a4c8a, 20);

    // Here the index starts at 5 and goes up by 3: 5, 8, 11, 14, 1.
    Step<H>(a, b, c, d, w[5], 0xfffa3942, 4);
    Step<H>(d, a, b, c, w[8], 0x8771f681, 11);
    Step<H>(c, d, a, b, w[11], 0x6d9d6122, 16);
    Step<H>(b, c, d, a, w[14], 0xfde5380c, 23);
    Step<H>(a, b, c, d, w[1], 0xa4beea44, 4);
    Step<H>(d, a, b, c, w[4], 0x4bdecfa9, 11);
    Step<H>(c, d, a, b, w[7], 0xf6bb4b60, 16);
    Step<H>(b, c, d, a, w[10], 0xbebfbc70, 23);
    Step<H>(a, b, c, d, w[13], 0x289b7ec6, 4);
    Step<H>(d, a, b, c, w[0], 0xeaa127fa, 11);
    Step<H>(c, d, a, b, w[3], 0xd4ef3085, 16);
    Step<H>(b, c, d, a, w[6], 0x04881d05, 23);
    Step<H>(a, b, c, d, w[9], 0xd9d4d039, 4);
    Step<H>(d, a, b, c, w[12], 0xe6db99e5, 11);
    Step<H>(c, d, a, b, w[15], 0x1fa27cf8, 16);
    Step<H>(b, c, d, a, w[2], 0xc4ac5665, 23);

    // The last round starts at 0 and goes up by 7: 0, 7, 14, 5.
    Step<I>(a, b, c, d, w[0], 0xf4292244, 6);
    Step<I>(d, a, b, c, w[7], 0x432aff97, 10);
    Step<I>(c, d, a, b, w[14], 0xab9423a7, 15);
    Step<I>(b, c, d, a, w[5], 0xfc93a039, 21);
    Step<I>(a, b, c, d, w[12], 0x655b59c3, 6);
    Step<I>(d, a, b, c, w[3], 0x8f0ccc92, 10);
    Step<I>(c, d, a, b, w[10], 0xffeff47d, 15);
    Step<I>(b, c, d, a, w[1], 0x85845dd1, 21);
    Step<I>(a, b, c, d, w[8], 0x6fa87e4f, 6);
    Step<I>(d, a, b, c, w[15], 0xfe2ce6e0, 10);
    Step<I>(c, d, a, b, w[6], 0xa3014314, 15);
    Step<I>(b, c, d, a, w[13], 0x4e0811a1, 21);
    Step<I>(a, b, c, d, w[4], 0xf7537e82, 6);
    Step<I>(d, a, b, c, w[11], 0xbd3af235, 10);
    Step<I>(c, d, a, b, w[2], 0x2ad7d2bb, 15);
    Step<I>(b, c, d, a, w[9], 0xeb86d391, 21);

    // Adding the state the block started with keeps its 64 steps from being run backwards.
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  m_state[0] = a;
  m_state[1] = b;
  m_state[2] = c;
  m_state[3] = d;
}

// With 60 bytes waiting and 100 arriving, 4 complete the waiting block, 64 go straight from the
// input to Transform, and 32 are kept. Zero length returns at once, so a null pointer is harmless
// there.
void CMD5Checksum::Update(const void* bytes, size_t length) {
  if (length == 0) return;
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Must be read before m_bitCount grows, or it would count the new bytes as already waiting.
  const size_t used = static_cast<size_t>(m_bitCount >> 3) & 63;
  m_bitCount += static_cast<uint64_t>(length) << 3;
  if (used > 0) {
    const size_t take = std::min(length, 64 - used);
    std::memcpy(m_block + used, p, take);
    p += take;
    length -= take;
    // The block is still not full. Going on would reach the last copy with length 0, after a
    // Transform of a half-filled block.
    if (used + take < 64) return;
    Transform(m_block, 1);
  }
  const size_t whole = length / 64;
  if (whole > 0) Transform(p, whole);
  p += whole * 64;
  length -= whole * 64;
  // The tail goes to the start of m_block, which is free: earlier waiting bytes have just been
  // consumed.
  if (length > 0) std::memcpy(m_block, p, length);
}

void CMD5Checksum::Final(uint8_t out[kMD5DigestSize]) {
  static constexpr uint8_t kPadding[64] = {0x80};
  // Saved first, because the Update calls below add the padding to m_bitCount.
  const uint64_t bits = m_bitCount;
  const size_t used = static_cast<size_t>(bits >> 3) & 63;
  // Pads to 56 bytes modulo 64, leaving 8 for the bit count. With 10 bytes waiting it adds 46;
  // with 60 it adds 60, running into a further block. At least 1 byte is added, and at most 64,
  // the size of kPadding.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  uint8_t count[8];
  for (int i = 0; i < 8; ++i) count[i] = static_cast<uint8_t>(bits >> (8 * i));
  // These 8 bytes complete the block, so Transform has run on it before m_state is read below.
  Update(count, sizeof(count));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(m_state[i] >> (8 * j));
  Reset();
}

CMD5ChecksumCalculator::CMD5ChecksumCalculator() = default;

CMD5ChecksumCalculator::~CMD5ChecksumCalculator() = default;

// Pass moreFollows as false with the last piece, which must hold at least one byte because empty
// pieces are refused. After that the object takes no more data.
bool CMD5ChecksumCalculator::AddData(const void* buffer, int32_t length, bool moreFollows) {
  if (buffer == nullptr || length <= 0 || m_finished) return false;
  Update(buffer, static_cast<size_t>(length));
  if (moreFollows) return true;

  Final(m_digest.data());
  m_finished = true;
  static constexpr char kHexDigits[] = "0123456789abcdef";
  char text[2 * kMD5DigestSize + 1];
  for (size_t i = 0; i < kMD5DigestSize; ++i) {
    // The high half of each byte comes first: 0xA7 gives "a7".
    text[2 * i] = kHexDigits[m_digest[i] >> 4];
    text[2 * i + 1] = kHexDigits[m_digest[i] & 0x0F];
  }
  text[2 * kMD5DigestSize] = '\0';
  m_digestText = text;
  // False here means the text did not keep its 32 characters. The digest is complete by then, and
  // m_finished rules out a second try.
  return m_digestText.GetLength() == 2 * kMD5DigestSize;
}
