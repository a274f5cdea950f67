#include "platform/Implode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMaxDictionary = 4096;
constexpr uint32_t kMinMatch = 3;  // the format allows 2; a 3-byte hash cannot find those
constexpr uint32_t kMaxMatch = 518;
constexpr uint32_t kEndLength = 519;

// ---- The fixed codes of the format ----------------------------------------

// Bit lengths of the length, distance and literal codes. Codes are assigned
// canonically (shorter first, then by symbol) and sent from their first bit
// on, each bit complemented.
constexpr uint8_t kLengthCodeBits[16] = {3, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
constexpr uint16_t kLengthBase[16] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr uint8_t kLengthExtraBits[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

constexpr uint8_t kDistanceCodeBits[64] = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

constexpr uint8_t kLiteralCodeBits[256] = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 0x00
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 0x10
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 0x20
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 0x30
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 0x40
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 0x50
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 0x60
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 0x70
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x80
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x90
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xA0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xB0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xC0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xD0
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // 0xE0
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xF0
};

constexpr uint32_t kMaxLiteralBits = 13;
constexpr uint32_t kMaxLengthBits = 7;
constexpr uint32_t kMaxDistanceBits = 8;

// The bits of each code in sending order, first bit lowest.
template <size_t N>
constexpr std::array<uint16_t, N> BuildCodes(const uint8_t (&bits)[N]) {
  std::array<uint16_t, N> codes{};
  uint32_t next = 0;
  for (uint32_t length = 1; length <= 16; ++length) {
    for (size_t symbol = 0; symbol < N; ++symbol) {
      if (bits[symbol] != length) continue;
      const uint32_t canonical = next++;
      uint32_t sent = 0;
      for (uint32_t i = 0; i < length; ++i) sent |= (((canonical >> (length - 1 - i)) & 1u) ^ 1u) << i;
      codes[symbol] = static_cast<uint16_t>(sent);
    }
    next <<= 1;
  }
  return codes;
}

constexpr std::array<uint16_t, 16> kLengthCodes = BuildCodes(kLengthCodeBits);
constexpr std::array<uint16_t, 64> kDistanceCodes = BuildCodes(kDistanceCodeBits);
constexpr std::array<uint16_t, 256> kLiteralCodes = BuildCodes(kLiteralCodeBits);

// Decoding tables indexed by the next tableBits bits of the stream; an entry
// holds symbol | code length << 8. The codes are complete, so every entry is
// filled.
template <size_t N, uint32_t TableBits>
constexpr std::array<uint16_t, size_t{1} << TableBits> BuildDecodeTable(const uint8_t (&bits)[N],
                                                                        const std::array<uint16_t, N>& codes) {
  std::array<uint16_t, size_t{1} << TableBits> table{};
  for (size_t symbol = 0; symbol < N; ++symbol) {
    for (uint32_t index = codes[symbol]; index < (1u << TableBits); index += 1u << bits[symbol]) {
      table[index] = static_cast<uint16_t>(symbol | (uint32_t{bits[symbol]} << 8));
    }
  }
  return table;
}

constexpr auto kLiteralDecode = BuildDecodeTable<256, kMaxLiteralBits>(kLiteralCodeBits, kLiteralCodes);
constexpr auto kDistanceDecode = BuildDecodeTable<64, kMaxDistanceBits>(kDistanceCodeBits, kDistanceCodes);

// Length decoding in one step: base | extra bits << 16 | code length << 24.
constexpr std::array<uint32_t, 1u << kMaxLengthBits> BuildLengthDecode() {
  std::array<uint32_t, 1u << kMaxLengthBits> table{};
  const auto symbols = BuildDecodeTable<16, kMaxLengthBits>(kLengthCodeBits, kLengthCodes);
  for (size_t i = 0; i < table.size(); ++i) {
    const uint32_t symbol = symbols[i] & 0xFFu;
    table[i] = kLengthBase[symbol] | (uint32_t{kLengthExtraBits[symbol]} << 16) | (static_cast<uint32_t>(symbols[i] >> 8) << 24);
  }
  return table;
}

constexpr auto kLengthDecode = BuildLengthDecode();

// Encoding: value in sending order | bit count << 24, match flag included.
struct EncodeTables {
  std::array<uint32_t, 256> literal{};               // ASCII literals
  std::array<uint32_t, kEndLength + 1> length{};     // index: match length
  std::array<uint32_t, 64> distance{};               // distance code only
};

constexpr EncodeTables BuildEncodeTables() {
  EncodeTables t;
  for (uint32_t symbol = 0; symbol < 256; ++symbol) {
    t.literal[symbol] = (uint32_t{kLiteralCodes[symbol]} << 1) | ((kLiteralCodeBits[symbol] + 1u) << 24);
  }
  for (uint32_t symbol = 0; symbol < 16; ++symbol) {
    const uint32_t codeBits = kLengthCodeBits[symbol];
    const uint32_t extraBits = kLengthExtraBits[symbol];
    for (uint32_t extra = 0; extra < (1u << extraBits); ++extra) {
      const uint32_t value = 1u | (uint32_t{kLengthCodes[symbol]} << 1) | (extra << (1 + codeBits));
      t.length[kLengthBase[symbol] + extra] = value | ((1 + codeBits + extraBits) << 24);
    }
  }
  for (uint32_t symbol = 0; symbol < 64; ++symbol) {
    t.distance[symbol] = kDistanceCodes[symbol] | (uint32_t{kDistanceCodeBits[symbol]} << 24);
  }
  return t;
}

constexpr EncodeTables kEncode = BuildEncodeTables();

[[nodiscard]] uint32_t DictionaryBits(uint32_t dictionarySize) {
  switch (dictionarySize) {
    case 1024: return 4;
    case 2048: return 5;
    case 4096: return 6;
    default: return 0;
  }
}

inline uint64_t LoadLE64(const uint8_t* p) {
  // One load where the machine is little-endian; the byte loop is not
  // always made into one, and the bit reader and the match search sit on it.
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// ---- Compression ----------------------------------------------------------

// The window holds the dictionary behind the current position and the
// input ahead of it. Every kSlide bytes the window moves down by kSlide, a
// multiple of the chain table's size, so that chain slots keep their index.
constexpr uint32_t kSlide = 8192;
constexpr uint32_t kWindowSize = kMaxDictionary + kSlide + kMaxMatch + 1;
constexpr uint32_t kHashBits = 12;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kChainMask = kMaxDictionary - 1;
constexpr uint32_t kOutputSize = 2048;

// Search effort: chain steps per position, fewer once a good match is in
// hand, none at the next position after a long one, and a length that ends
// the search at once. After kSkipAfter searches without a match the step to
// the next search grows by a byte every 2^kSkipShift searches.
constexpr uint32_t kMaxChain = 48;
constexpr uint32_t kGoodLength = 16;
constexpr uint32_t kLazyLength = 32;
constexpr uint32_t kNiceLength = 128;
constexpr uint32_t kSkipAfter = 32;
constexpr uint32_t kSkipShift = 5;

struct ImplodeState {
  // Positions are stored plus one; 0 marks an empty slot.
  uint16_t head[kHashSize];
  uint16_t chain[kMaxDictionary];
  uint8_t window[kWindowSize + 8];
  uint8_t output[kOutputSize + 8];
};
static_assert(sizeof(ImplodeState) <= kImplodeWorkAreaSize);
static_assert(kWindowSize < 65535, "window positions must fit the 16-bit slots");
static_assert(kSlide % kMaxDictionary == 0);

inline uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Number of equal bytes at a and b, up to limit. Reads no byte past limit.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t length = 0;
  while (length + 8 <= limit) {
    const uint64_t diff = LoadLE64(a + length) ^ LoadLE64(b + length);
    if (diff != 0) return length + (static_cast<uint32_t>(std::countr_zero(diff)) >> 3);
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// Length of the longest match for pos longer than best, up to maxLength,
// following the chain from candidate (stored form). Sets *distance for it.
uint32_t LongestMatch(const ImplodeState& s, uint32_t pos, uint32_t candidate, uint32_t maxLength,
                      uint32_t dictionarySize, uint32_t chainSteps, uint32_t best, uint32_t* distance) {
  const uint8_t* here = s.window + pos;
  uint32_t bestLength = best;
  uint32_t last = pos + 1;
  while (candidate != 0 && chainSteps-- > 0 && bestLength < maxLength) {
    const uint32_t at = candidate - 1;
    // Slots are reused modulo the chain size: only strictly older positions
    // within the dictionary belong to this chain.
    if (at >= last || pos - at > dictionarySize) break;
    last = at;
    candidate = s.chain[at & kChainMask];
    const uint8_t* there = s.window + at;
    if (there[bestLength] != here[bestLength] || there[0] != here[0]) continue;
    const uint32_t length = CommonLength(here, there, maxLength);
    if (length > bestLength) {
      bestLength = length;
      *distance = pos - at;
      if (length >= kNiceLength) break;
    }
  }
  return bestLength;
}

class BitWriter {
 public:
  BitWriter(uint8_t* output, ImplodeWriteFunction write, void* param)
      : m_output(output), m_write(write), m_param(param) {}

  void PutByte(uint8_t byte) { m_output[m_position++] = byte; }

  // REQUIRES: count <= 32 and value < 2^count.
  void Put(uint32_t value, uint32_t count) {
    m_bits |= uint64_t{value} << m_count;
    m_count += count;
    if (m_count >= 32) {
      StoreLE32(m_output + m_position, static_cast<uint32_t>(m_bits));
      m_position += 4;
      m_bits >>= 32;
      m_count -= 32;
      if (m_position >= kOutputSize) Flush();
    }
  }

  void Put(uint32_t packed) { Put(packed & 0xFFFFFFu, packed >> 24); }

  // Pads the last byte with zero bits and hands everything over.
  void Finish() {
    while (m_count > 0) {
      m_output[m_position++] = static_cast<uint8_t>(m_bits);
      m_bits >>= 8;
      m_count = m_count > 8 ? m_count - 8 : 0;
    }
    Flush();
  }

 private:
  void Flush() {
    if (m_position > 0) m_write(m_output, m_position, m_param);
    m_position = 0;
  }

  uint8_t* m_output;
  ImplodeWriteFunction m_write;
  void* m_param;
  uint64_t m_bits = 0;
  uint32_t m_count = 0;
  uint32_t m_position = 0;
};

// ---- Expansion ------------------------------------------------------------

// Output is built in a window that keeps the last kMaxDictionary bytes for
// matches; every kFlushSize bytes the new part goes to the write callback.
// Matches may run kMaxMatch past the flush mark, and copies write whole
// words, up to 7 bytes past their end.
constexpr uint32_t kInputSize = 4096;
constexpr uint32_t kFlushSize = 16384;
constexpr uint32_t kFlushMark = kMaxDictionary + kFlushSize;
constexpr uint32_t kOutputWindowSize = kFlushMark + kMaxMatch + 8;

struct ExplodeState {
  uint8_t input[kInputSize + 8];
  uint8_t output[kOutputWindowSize];
};
static_assert(sizeof(ExplodeState) <= kImplodeWorkAreaSize);

class BitReader {
 public:
  BitReader(uint8_t* input, ImplodeReadFunction read, void* param) : m_input(input), m_read(read), m_param(param) {}

  // Brings the buffer to at least 32 bits unless the input has ended.
  // False when the read callback misbehaved.
  [[nodiscard]] bool Refill() {
    if (m_end - m_position < 8) {
      if (!m_ended && !FillInput()) return false;
      if (m_end - m_position < 8) {
        while (m_count <= 56 && m_position < m_end) {
          m_bits |= uint64_t{m_input[m_position++]} << m_count;
          m_count += 8;
        }
        return true;
      }
    }
    // Bits above m_count may already hold the next byte's low bits; OR-ing
    // the same byte in again leaves them as they are.
    m_bits |= LoadLE64(m_input + m_position) << m_count;
    m_position += (63 - m_count) >> 3;
    m_count |= 56;
    return true;
  }

  [[nodiscard]] uint64_t Bits() const { return m_bits; }
  [[nodiscard]] uint32_t Count() const { return m_count; }

  // REQUIRES: count <= Count().
  void Drop(uint32_t count) {
    m_bits >>= count;
    m_count -= count;
  }

 private:
  [[nodiscard]] bool FillInput() {
    const uint32_t remaining = m_end - m_position;
    std::memmove(m_input, m_input + m_position, remaining);
    m_position = 0;
    m_end = remaining;
    while (m_end < kInputSize) {
      const uint32_t asked = kInputSize - m_end;
      const uint32_t got = m_read(m_input + m_end, asked, m_param);
      if (got > asked) return false;
      if (got == 0) {
        m_ended = true;
        break;
      }
      m_end += got;
    }
    return true;
  }

  uint8_t* m_input;
  ImplodeReadFunction m_read;
  void* m_param;
  uint64_t m_bits = 0;
  uint32_t m_count = 0;
  uint32_t m_position = 0;
  uint32_t m_end = 0;
  bool m_ended = false;
};

// Copies a match of length bytes from distance back. REQUIRES: distance
// does not reach before the buffer and 8 bytes of room follow the end.
inline void CopyMatch(uint8_t* to, uint32_t distance, uint32_t length) {
  const uint8_t* from = to - distance;
  if (distance >= 8) {
    for (uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
  } else if (distance == 1) {
    std::memset(to, *from, length);
  } else {
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
  }
}

}  // namespace

ImplodeResult PlatformImplode(ImplodeReadFunction read, ImplodeWriteFunction write, ImplodeWorkArea* workArea,
                              void* param, ImplodeMode mode, uint32_t dictionarySize) {
  if (read == nullptr || write == nullptr || workArea == nullptr) return ImplodeResult::kBadArgument;
  if (mode != ImplodeMode::kBinary && mode != ImplodeMode::kAscii) return ImplodeResult::kBadMode;
  const uint32_t dictionaryBits = DictionaryBits(dictionarySize);
  if (dictionaryBits == 0) return ImplodeResult::kBadDictionarySize;
  const uint32_t lowMask = (1u << dictionaryBits) - 1;
  const bool ascii = mode == ImplodeMode::kAscii;

  ImplodeState& s = *new (workArea->bytes) ImplodeState;
  std::memset(s.head, 0, sizeof(s.head));
  std::memset(s.chain, 0, sizeof(s.chain));

  BitWriter out(s.output, write, param);
  out.PutByte(static_cast<uint8_t>(mode));
  out.PutByte(static_cast<uint8_t>(dictionaryBits));

  const auto literal = [&](uint8_t byte) {
    if (ascii) {
      out.Put(kEncode.literal[byte]);
    } else {
      out.Put(uint32_t{byte} << 1, 9);
    }
  };
  const auto match = [&](uint32_t length, uint32_t distance) {
    out.Put(kEncode.length[length]);
    const uint32_t d = distance - 1;
    const uint32_t code = kEncode.distance[d >> dictionaryBits];
    const uint32_t codeBits = code >> 24;
    out.Put((code & 0xFFFFFFu) | ((d & lowMask) << codeBits), codeBits + dictionaryBits);
  };
  const auto insert = [&](uint32_t at) {
    const uint32_t h = Hash3(s.window + at);
    const uint16_t previous = s.head[h];
    s.chain[at & kChainMask] = previous;
    s.head[h] = static_cast<uint16_t>(at + 1);
    return previous;
  };

  uint32_t filled = 0;
  uint32_t pos = 0;
  bool ended = false;
  // The symbol for pos - 1 is decided one step late, so that a longer match
  // starting at pos can win over the one starting at pos - 1.
  bool pending = false;
  uint32_t pendingLength = 0;
  uint32_t pendingDistance = 0;
  uint32_t misses = 0;  // searches since the last match

  for (;;) {
    if (!ended && filled - pos < kMaxMatch) {
      if (pos >= kMaxDictionary + kSlide) {
        std::memmove(s.window, s.window + kSlide, filled - kSlide);
        filled -= kSlide;
        pos -= kSlide;
        for (uint16_t& slot : s.head) slot = static_cast<uint16_t>(slot > kSlide ? slot - kSlide : 0);
        for (uint16_t& slot : s.chain) slot = static_cast<uint16_t>(slot > kSlide ? slot - kSlide : 0);
      }
      while (filled < kWindowSize) {
        const uint32_t asked = kWindowSize - filled;
        const uint32_t got = read(s.window + filled, asked, param);
        if (got > asked) return ImplodeResult::kBadArgument;
        if (got == 0) {
          ended = true;
          break;
        }
        filled += got;
      }
    }
    const uint32_t available = filled - pos;
    if (available == 0) break;

    uint32_t length = 0;
    uint32_t distance = 0;
    if (available >= kMinMatch) {
      const uint32_t candidate = insert(pos);
      if (pendingLength < kLazyLength) {
        const uint32_t steps = pendingLength >= kGoodLength ? kMaxChain / 4 : kMaxChain;
        length = LongestMatch(s, pos, candidate, std::min(available, kMaxMatch), dictionarySize, steps,
                              std::max(pendingLength, kMinMatch - 1), &distance);
        if (length < kMinMatch) length = 0;
      }
    }

    if (pending && pendingLength >= kMinMatch && length <= pendingLength) {
      match(pendingLength, pendingDistance);
      const uint32_t end = pos - 1 + pendingLength;
      for (uint32_t at = pos + 1; at < end && at + kMinMatch <= filled; ++at) (void)insert(at);
      pos = end;
      pending = false;
      pendingLength = 0;
      misses = 0;
    } else if (length == 0 && ++misses > kSkipAfter) {
      // A long stretch without matches is most likely compressed already:
      // search at fewer and fewer positions until the next match.
      if (pending) literal(s.window[pos - 1]);
      pending = false;
      pendingLength = 0;
      const uint32_t end = pos + 1 + std::min((misses - kSkipAfter) >> kSkipShift, filled - pos - 1);
      for (; pos < end; ++pos) literal(s.window[pos]);
    } else {
      if (pending) literal(s.window[pos - 1]);
      pending = true;
      pendingLength = length;
      pendingDistance = distance;
      if (length != 0) misses = 0;
      ++pos;
    }
  }
  if (pending) {
    if (pendingLength >= kMinMatch) {
      match(pendingLength, pendingDistance);
    } else {
      literal(s.window[pos - 1]);
    }
  }
  out.Put(kEncode.length[kEndLength]);
  out.Finish();
  return ImplodeResult::kOk;
}

ImplodeResult PlatformImplodeLiterals(ImplodeReadFunction read, ImplodeWriteFunction write, ImplodeWorkArea* workArea,
                                      void* param, ImplodeMode mode, uint32_t dictionarySize) {
  if (read == nullptr || write == nullptr || workArea == nullptr) return ImplodeResult::kBadArgument;
  if (mode != ImplodeMode::kBinary && mode != ImplodeMode::kAscii) return ImplodeResult::kBadMode;
  const uint32_t dictionaryBits = DictionaryBits(dictionarySize);
  if (dictionaryBits == 0) return ImplodeResult::kBadDictionarySize;
  const bool ascii = mode == ImplodeMode::kAscii;

  // The window serves as the input buffer; nothing is kept behind it.
  ImplodeState& s = *new (workArea->bytes) ImplodeState;
  if (ascii) {
    BitWriter out(s.output, write, param);
    out.PutByte(static_cast<uint8_t>(mode));
    out.PutByte(static_cast<uint8_t>(dictionaryBits));
    for (;;) {
      const uint32_t got = read(s.window, kWindowSize, param);
      if (got > kWindowSize) return ImplodeResult::kBadArgument;
      if (got == 0) break;
      for (uint32_t at = 0; at < got; ++at) out.Put(kEncode.literal[s.window[at]]);
    }
    out.Put(kEncode.length[kEndLength]);
    out.Finish();
    return ImplodeResult::kOk;
  }

  // Binary literals are 9 bits each, so eight of them fill exactly nine
  // bytes and the stream is byte-aligned after every group of eight: whole
  // groups are packed directly, the rest and the end code bit by bit.
  constexpr uint32_t kGroupOut = 9;
  uint32_t position = 0;
  s.output[position++] = static_cast<uint8_t>(mode);
  s.output[position++] = static_cast<uint8_t>(dictionaryBits);
  uint32_t held = 0;  // bytes of an unfinished group at the window's start
  bool ended = false;
  while (!ended) {
    const uint32_t asked = kWindowSize - held;
    const uint32_t got = read(s.window + held, asked, param);
    if (got > asked) return ImplodeResult::kBadArgument;
    ended = got == 0;
    const uint32_t available = held + got;
    uint32_t at = 0;
    for (; at + 8 <= available; at += 8) {
      if (position + kGroupOut > kOutputSize) {
        write(s.output, position, param);
        position = 0;
      }
      const uint8_t* in = s.window + at;
      // Literal i: a zero flag at bit 9i, its byte at bits 9i+1 .. 9i+8.
      const uint64_t low = (uint64_t{in[0]} << 1) | (uint64_t{in[1]} << 10) | (uint64_t{in[2]} << 19) |
                           (uint64_t{in[3]} << 28) | (uint64_t{in[4]} << 37) | (uint64_t{in[5]} << 46) |
                           (uint64_t{in[6]} << 55);
      const uint8_t* last = in + 7;
      uint8_t* to = s.output + position;
      for (int i = 0; i < 8; ++i) to[i] = static_cast<uint8_t>(low >> (8 * i));
      // Literal 7's flag is bit 63 (zero); its byte fills the ninth byte.
      to[8] = *last;
      position += kGroupOut;
    }
    held = available - at;
    if (held > 0 && at > 0) std::memmove(s.window, s.window + at, held);
  }
  if (position > 0) write(s.output, position, param);
  BitWriter out(s.output, write, param);
  for (uint32_t at = 0; at < held; ++at) out.Put(uint32_t{s.window[at]} << 1, 9);
  out.Put(kEncode.length[kEndLength]);
  out.Finish();
  return ImplodeResult::kOk;
}

ImplodeResult PlatformExplode(ImplodeReadFunction read, ImplodeWriteFunction write, ImplodeWorkArea* workArea,
                              void* param) {
  if (read == nullptr || write == nullptr || workArea == nullptr) return ImplodeResult::kBadArgument;
  ExplodeState& s = *new (workArea->bytes) ExplodeState;
  BitReader in(s.input, read, param);

  if (!in.Refill()) return ImplodeResult::kBadArgument;
  if (in.Count() < 16) return ImplodeResult::kTruncated;
  const uint32_t mode = static_cast<uint32_t>(in.Bits() & 0xFF);
  const uint32_t dictionaryBits = static_cast<uint32_t>((in.Bits() >> 8) & 0xFF);
  in.Drop(16);
  if (mode > 1) return ImplodeResult::kBadMode;
  if (dictionaryBits < 4 || dictionaryBits > 6) return ImplodeResult::kBadDictionarySize;
  const bool ascii = mode == 1;

  uint8_t* const output = s.output;
  uint32_t written = 0;  // output[0, written) went to the write callback
  uint32_t at = 0;
  for (;;) {
    if (at >= kFlushMark) {
      write(output + written, at - written, param);
      std::memmove(output, output + at - kMaxDictionary, kMaxDictionary);
      at = kMaxDictionary;
      written = kMaxDictionary;
    }
    if (in.Count() < 32 && !in.Refill()) return ImplodeResult::kBadArgument;
    // A symbol takes at most 30 bits. Near the end of the input the buffer
    // may hold fewer; bits past the input read as zero, and a symbol that
    // used them means the stream was cut.
    const uint64_t bits = in.Bits();
    if ((bits & 1) == 0 && !ascii) {
      // Binary literals come in runs (data that did not compress): every
      // one the buffer holds is taken at once. At most seven bytes pass
      // the flush mark, which the window's margin holds.
      const uint32_t count = in.Count();
      // Six literals in a row (all six flags zero) without a branch each.
      constexpr uint64_t kSixFlags = 0x201008040201;
      if (count >= 54 && (bits & kSixFlags) == 0) {
        for (uint32_t i = 0; i < 6; ++i) output[at + i] = static_cast<uint8_t>(bits >> (9 * i + 1));
        at += 6;
        in.Drop(54);
        continue;
      }
      if (count < 9) return ImplodeResult::kTruncated;
      uint32_t used = 0;
      do {
        output[at++] = static_cast<uint8_t>(bits >> (used + 1));
        used += 9;
      } while (used + 9 <= count && ((bits >> used) & 1) == 0);
      in.Drop(used);
      continue;
    }
    if ((bits & 1) == 0) {
      const uint32_t entry = kLiteralDecode[(bits >> 1) & ((1u << kMaxLiteralBits) - 1)];
      const uint32_t used = 1 + (entry >> 8);
      if (used > in.Count()) return ImplodeResult::kTruncated;
      in.Drop(used);
      output[at++] = static_cast<uint8_t>(entry & 0xFF);
      continue;
    }
    const uint32_t entry = kLengthDecode[(bits >> 1) & ((1u << kMaxLengthBits) - 1)];
    const uint32_t extraBits = (entry >> 16) & 0xFF;
    uint32_t used = 1 + (entry >> 24);
    const uint32_t length = (entry & 0xFFFF) + (static_cast<uint32_t>(bits >> used) & ((1u << extraBits) - 1));
    used += extraBits;
    if (length == kEndLength) {
      if (used > in.Count()) return ImplodeResult::kTruncated;
      break;
    }
    const uint32_t lowBits = length == 2 ? 2 : dictionaryBits;
    const uint32_t code = kDistanceDecode[(bits >> used) & ((1u << kMaxDistanceBits) - 1)];
    used += code >> 8;
    const uint32_t distance =
        (((code & 0xFF) << lowBits) | (static_cast<uint32_t>(bits >> used) & ((1u << lowBits) - 1))) + 1;
    used += lowBits;
    if (used > in.Count()) return ImplodeResult::kTruncated;
    in.Drop(used);
    // Once the window has been flushed it keeps a full dictionary, so this
    // is the test against the start of the output.
    if (distance > at) return ImplodeResult::kBadData;
    CopyMatch(output + at, distance, length);
    at += length;
  }
  if (at > written) write(output + written, at - written, param);
  return ImplodeResult::kOk;
}
