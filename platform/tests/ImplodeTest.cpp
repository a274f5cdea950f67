/*
 * Checks PlatformImplode, PlatformImplodeLiterals and PlatformExplode against hand-written bit
 * streams, round trips and a second expander, libdynamite. Each call draws its input through
 * ReadPiece and hands its output to WritePiece, and both find their state in the Transfer passed
 * as the opaque parameter. The fixture's helpers build a new Transfer for each call and return the
 * Outcome it filled, while the work area is reused. The other tests feed cut, altered or
 * contradictory input and check which result comes back.
 */
#include "platform/Implode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/CompressionSamples.h"
#include "support/DynamiteOracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromString(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A stream from its header and its bit stream written out in sending order
// ('0' and '1'; anything else is ignored), padded with zero bits.
Bytes Stream(uint8_t mode, uint8_t dictionaryBits, std::string_view bits) {
  Bytes stream{mode, dictionaryBits};
  uint32_t count = 0;
  for (const char c : bits) {
    if (c != '0' && c != '1') continue;
    // The lowest bit of a byte is sent first, and a byte is added only when a bit needs it. "0
    // 10000110" makes 0xC2 of its first eight bits, and its ninth bit opens a second byte.
    if (count % 8 == 0) stream.push_back(0);
    if (c == '1') stream.back() = static_cast<uint8_t>(stream.back() | (1u << (count % 8)));
    ++count;
  }
  return stream;
}

// Only points at the input, so the vector must outlive the call that reads from it.
struct Source {
  const Bytes* bytes;
  size_t position = 0;
  uint32_t piece = UINT32_MAX;  // most bytes one read gives
  bool overclaims = false;      // a faulty read that claims one byte more than asked
};

// Counts write calls apart from the bytes, so that even a write of size 0 would show.
struct Outcome {
  ImplodeResult result;
  Bytes bytes;
  uint32_t writes = 0;
};

// The opaque parameter of both callbacks. The source is held by value, so each transfer keeps its
// own reading position.
struct Transfer {
  Source source;
  Outcome* outcome;
};

// Gives the least of what is asked for, what is left and the piece size: with 3 bytes left, a
// piece of 7 and a request for 100 it gives 3. A return of 0 marks the end of the input.
uint32_t ReadPiece(uint8_t* buffer, uint32_t size, void* param) {
  auto* t = static_cast<Transfer*>(param);
  const size_t left = t->source.bytes->size() - t->source.position;
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>({size, left, t->source.piece}));
  // The data pointer of an empty vector may be null, which memcpy must not be given even for zero
  // bytes.
  if (count > 0) std::memcpy(buffer, t->source.bytes->data() + t->source.position, count);
  t->source.position += count;
  // Only the returned count is false. No more than size bytes were copied, so the caller's buffer
  // is not overrun.
  return t->source.overclaims ? size + 1 : count;
}

// Output may arrive in several calls, so each is appended. The bytes are copied before returning,
// which leaves the caller free to reuse its buffer.
void WritePiece(const uint8_t* buffer, uint32_t size, void* param) {
  auto* t = static_cast<Transfer*>(param);
  t->outcome->bytes.insert(t->outcome->bytes.end(), buffer, buffer + size);
  ++t->outcome->writes;
}

class ImplodeTest : public ::testing::Test {
 protected:
  Outcome Compress(const Bytes& data, ImplodeMode mode, uint32_t dictionarySize, uint32_t piece = UINT32_MAX) {
    Outcome outcome{};
    Transfer transfer{Source{&data, 0, piece}, &outcome};
    outcome.result = PlatformImplode(ReadPiece, WritePiece, m_workArea.get(), &transfer, mode, dictionarySize);
    return outcome;
  }

  // Works as Compress does, but through the entry point that codes each byte as a literal and uses
  // no matches.
  Outcome CompressLiterals(const Bytes& data, ImplodeMode mode, uint32_t dictionarySize, uint32_t piece) {
    Outcome outcome{};
    Transfer transfer{Source{&data, 0, piece}, &outcome};
    outcome.result =
        PlatformImplodeLiterals(ReadPiece, WritePiece, m_workArea.get(), &transfer, mode, dictionarySize);
    return outcome;
  }
  // Needs neither mode nor dictionary size, since the expander takes both from the first two bytes
  // of the stream.
  Outcome Expand(const Bytes& stream, uint32_t piece = UINT32_MAX) {
    Outcome outcome{};
    Transfer transfer{Source{&stream, 0, piece}, &outcome};
    outcome.result = PlatformExplode(ReadPiece, WritePiece, m_workArea.get(), &transfer);
    return outcome;
  }

  // Compresses and expands, and in binary mode expands with libdynamite
  // too; both must give the data back.
  void ExpectRoundTrip(const Bytes& data, ImplodeMode mode, uint32_t dictionarySize) {
    const Outcome compressed = Compress(data, mode, dictionarySize);
    // A failed ASSERT leaves only this helper, so a caller that loops over samples goes on to the
    // next one.
    ASSERT_EQ(compressed.result, ImplodeResult::kOk);
    const Outcome expanded = Expand(compressed.bytes);
    ASSERT_EQ(expanded.result, ImplodeResult::kOk);
    EXPECT_TRUE(expanded.bytes == data) << "expanded " << expanded.bytes.size() << " of " << data.size();
    Bytes oracle;
    const DynamiteOutcome dynamite = DynamiteExpand(compressed.bytes.data(), compressed.bytes.size(), &oracle);
    // libdynamite is a second opinion for binary streams only. For ASCII streams it has to report
    // kNotImplemented, so a change in what it supports would show here.
    if (mode == ImplodeMode::kBinary) {
      ASSERT_EQ(dynamite, DynamiteOutcome::kExpanded);
      EXPECT_TRUE(oracle == data) << "libdynamite expanded " << oracle.size() << " of " << data.size();
    } else {
      EXPECT_EQ(dynamite, DynamiteOutcome::kNotImplemented);
    }
  }

  // Shared by the calls of one test and not cleared between them, so each call must set up the
  // state it needs.
  std::unique_ptr<ImplodeWorkArea> m_workArea = std::make_unique<ImplodeWorkArea>();
};

// 00 04 82 24 25 8F 80 7F: binary, 1024-byte dictionary; 'A', 'I', then a
// match of 11 at distance 2 and the end code.
const Bytes kAIStream = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F};

TEST_F(ImplodeTest, HandWorkedStreamsExpandAndAreWhatCompressWrites) {
  struct Case {
    const char* name;
    Bytes stream;
    Bytes data;
    ImplodeMode mode;
    uint32_t dictionarySize;
    bool compressWritesIt;
  };
  // A distance is stored less one, as a code for the high part followed by low bits, lowest first:
  // six low bits for a 4096-byte dictionary, four for 1024, but two whenever the length is 2. In
  // the last case code 11 stands for 0 and the low bits 10 for 1, so the distance is 0 * 4 + 1 + 1
  // = 2.
  const Case cases[] = {
      {"binary literals and a match", kAIStream, FromString("AIAIAIAIAIAIA"), ImplodeMode::kBinary, 1024, true},
      // ASCII literals 'a' 11100, ' ' 1111, 'e' 11011; end: length code
      // 0000000 with extra bits 11111111.
      {"ASCII literals", Stream(1, 6, "0 11100  0 1111  0 11011  1 0000000 11111111"), FromString("a e"),
       ImplodeMode::kAscii, 4096, true},
      // ASCII 0xFF is the last 13-bit code, 0000000000000; length 4 is 100,
      // distance 1 is code 11 with six low bits 000000.
      {"ASCII 13-bit literal and a match", Stream(1, 6, "0 0000000000000  1 100 11 000000  1 0000000 11111111"),
       Bytes(5, 0xFF), ImplodeMode::kAscii, 4096, true},
      // Length 2 (code 101) takes two low distance bits: distance 2 is
      // code 11, low bits 10. Our coder never writes length 2.
      {"length 2 with two low bits", Stream(0, 4, "0 10000110  0 01000110  1 101 11 10  1 0000000 11111111"),
       FromString("abab"), ImplodeMode::kBinary, 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome expanded = Expand(c.stream);
    ASSERT_EQ(expanded.result, ImplodeResult::kOk);
    // A match may run into its own output. In the first case 11 bytes are copied from distance 2
    // when only two bytes exist, so the copy must go forward and see the bytes it has just
    // written: 2 + 11 = 13.
    EXPECT_EQ(expanded.bytes, c.data);
    if (c.mode == ImplodeMode::kBinary) {
      Bytes oracle;
      ASSERT_EQ(DynamiteExpand(c.stream.data(), c.stream.size(), &oracle), DynamiteOutcome::kExpanded);
      EXPECT_EQ(oracle, c.data);
    }
    // A stream that expands properly need not be the one our coder would choose, so the bytes are
    // compared only where the case says so.
    if (c.compressWritesIt) {
      const Outcome compressed = Compress(c.data, c.mode, c.dictionarySize);
      ASSERT_EQ(compressed.result, ImplodeResult::kOk);
      EXPECT_EQ(compressed.bytes, c.stream);
    }
  }
}

TEST_F(ImplodeTest, FarthestDistanceReachesTheFirstByteOfAFullDictionary) {
  // Twelve bytes, zeros up to 4096, the twelve again: a match 4096 back,
  // which a 2048-byte dictionary cannot reach.
  const Bytes twelve = FromString("0123456789AB");
  // The second copy starts at offset 4096 and the first at 0, so the distance is exactly the size
  // of the largest dictionary.
  Bytes data = twelve;
  data.resize(4096, 0);
  data.insert(data.end(), twelve.begin(), twelve.end());
  const Outcome full = Compress(data, ImplodeMode::kBinary, 4096);
  const Outcome half = Compress(data, ImplodeMode::kBinary, 2048);
  ASSERT_EQ(full.result, ImplodeResult::kOk);
  // The far match takes 1 flag bit, 7 bits for the length and 14 for the distance, 22 in all,
  // where twelve literals take 12 * 9 = 108. The 86 bits saved are more than ten bytes, so a
  // margin of 6 leaves room for small differences in how the zeros are coded.
  EXPECT_LT(full.bytes.size() + 6, half.bytes.size());
  ExpectRoundTrip(data, ImplodeMode::kBinary, 4096);
}

TEST_F(ImplodeTest, EveryCutOfAStreamIsTruncated) {
  const Bytes streams[] = {kAIStream, Compress(SampleText(3000), ImplodeMode::kAscii, 4096).bytes,
                           Compress(SampleBinary(3000), ImplodeMode::kBinary, 2048).bytes};
  for (const Bytes& stream : streams) {
    // Cuts inside the two header bytes count as truncated too. Even the longest cut loses part of
    // the end code, because the padding is always shorter than a byte.
    for (size_t cut = 0; cut < stream.size(); ++cut) {
      SCOPED_TRACE(cut);
      const Bytes shorter(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
      EXPECT_EQ(Expand(shorter).result, ImplodeResult::kTruncated);
    }
  }
}

TEST_F(ImplodeTest, BadHeadersAndDistancesAreRefused) {
  struct Case {
    const char* name;
    Bytes stream;
    ImplodeResult expected;
  };
  // The header cases keep the other header byte valid, so the result names the one that is wrong.
  // In the last case the high part is 63 and the low bits are 63, which makes 63 * 64 + 63 + 1 =
  // 4096, far beyond the single byte written so far.
  const Case cases[] = {
      {"mode 2", {0x02, 0x06, 0x00, 0xFE, 0x01}, ImplodeResult::kBadMode},
      {"mode 0xFF", {0xFF, 0x06, 0x00, 0xFE, 0x01}, ImplodeResult::kBadMode},
      {"dictionary bits 3", {0x00, 0x03, 0xFE, 0x01}, ImplodeResult::kBadDictionarySize},
      {"dictionary bits 7", {0x01, 0x07, 0xFE, 0x01}, ImplodeResult::kBadDictionarySize},
      // A match of 3 at distance 1 before any output.
      {"match first", Stream(0, 4, "1 11 11 0000  1 0000000 11111111"), ImplodeResult::kBadData},
      // One byte of output, then distance 2.
      {"distance past the start", Stream(0, 4, "0 10000110  1 11 11 1000  1 0000000 11111111"),
       ImplodeResult::kBadData},
      // Length 12 is code 00011 with extra bits 00; distance 4096 is the
      // last 8-bit code, 00000000, with low bits 111111.
      {"distance 4096 after one byte", Stream(0, 6, "0 10000110  1 00011 00  00000000 111111  1 0000000 11111111"),
       ImplodeResult::kBadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Expand(c.stream).result, c.expected);
  }
  // The same as the last with distance 1 is fine.
  const Outcome good = Expand(Stream(0, 4, "0 10000110  1 11 11 0000  1 0000000 11111111"));
  ASSERT_EQ(good.result, ImplodeResult::kOk);
  EXPECT_EQ(good.bytes, FromString("aaaa"));
}

TEST_F(ImplodeTest, FlippedBytesFailOrChangeTheOutput) {
  const Bytes data = SampleText(2000);
  const Bytes stream = Compress(data, ImplodeMode::kAscii, 4096).bytes;
  // The last byte holds the end code's last bits and the padding.
  for (size_t i = 2; i + 1 < stream.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes flipped = stream;
    flipped[i] ^= 0xFF;
    const Outcome expanded = Expand(flipped);
    // The format carries no checksum, so a damaged stream may still reach an end code and give
    // kOk. What must not happen is kOk together with the original data.
    EXPECT_TRUE(expanded.result != ImplodeResult::kOk || expanded.bytes != data);
  }
}

TEST_F(ImplodeTest, SamplesRoundTripInEveryModeAndDictionary) {
  struct Sample {
    const char* name;
    Bytes data;
  };
  // The run is far longer than the largest dictionary, and the different last byte shows whether
  // it is ended at the right place.
  Bytes longRun(70000, 'x');
  longRun.push_back('y');
  const Sample samples[] = {
      {"one byte", {0x42}},
      {"two bytes", {0x00, 0xFF}},
      {"zeros", Bytes(100000, 0)},
      {"long run", longRun},
      {"random", SampleRandom(50000)},
      {"text", SampleText(200000)},
      {"binary", SampleBinary(200000)},
      {"every byte value", [] {
         // The rounds hold v, 2v and 3v cut to a byte: v = 200 gives 200, 144 and 88. The second
         // round therefore has only even values, each twice, and the third has all 256 in another
         // order.
         Bytes b;
         for (int round = 0; round < 3; ++round)
           for (int v = 0; v < 256; ++v) b.push_back(static_cast<uint8_t>(v * (round + 1)));
         return b;
       }()},
  };
  for (const Sample& s : samples) {
    for (const ImplodeMode mode : {ImplodeMode::kBinary, ImplodeMode::kAscii}) {
      for (const uint32_t dictionarySize : {1024u, 2048u, 4096u}) {
        SCOPED_TRACE(std::string(s.name) + (mode == ImplodeMode::kBinary ? " binary " : " ASCII ") +
                     std::to_string(dictionarySize));
        ExpectRoundTrip(s.data, mode, dictionarySize);
      }
    }
  }
}

TEST_F(ImplodeTest, LiteralStreamsHoldOneLiteralPerByteAndExpandInEveryReader) {
  // Lengths around the groups of eight and the input window, read whole and
  // in pieces that split groups.
  for (const size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{17}, size_t{4096},
                              size_t{12807}, size_t{70001}}) {
    const Bytes data = SampleRandom(length, static_cast<uint32_t>(length) + 5);
    for (const ImplodeMode mode : {ImplodeMode::kBinary, ImplodeMode::kAscii}) {
      for (const uint32_t piece : {UINT32_MAX, 1u, 13u}) {
        SCOPED_TRACE(std::to_string(length) + (mode == ImplodeMode::kBinary ? " binary " : " ASCII ") +
                     std::to_string(piece));
        const Outcome stream = CompressLiterals(data, mode, 4096, piece);
        ASSERT_EQ(stream.result, ImplodeResult::kOk);
        // Guards the two header reads below, which would otherwise index past a stream that is too
        // short.
        ASSERT_GE(stream.bytes.size(), 2u);
        EXPECT_EQ(stream.bytes[0], static_cast<uint8_t>(mode));
        // The dictionary size is 64 shifted left by this byte: 64 << 6 is 4096, and 64 << 4 is
        // 1024.
        EXPECT_EQ(stream.bytes[1], 6);
        // Binary literals have a fixed width, so the size follows from the length: 9 bytes give 81
        // + 16 = 97 bits, which fill 13 bytes, 15 with the header. ASCII codes differ in width, so
        // that mode is checked by expansion alone.
        if (mode == ImplodeMode::kBinary) {
          // Nine bits a byte and the 16-bit end code, padded to a byte.
          EXPECT_EQ(stream.bytes.size(), 2 + (9 * length + 16 + 7) / 8);
          Bytes oracle;
          ASSERT_EQ(DynamiteExpand(stream.bytes.data(), stream.bytes.size(), &oracle), DynamiteOutcome::kExpanded);
          EXPECT_TRUE(oracle == data);
        }
        for (const uint32_t readPiece : {UINT32_MAX, 3u}) {
          const Outcome expanded = Expand(stream.bytes, readPiece);
          ASSERT_EQ(expanded.result, ImplodeResult::kOk);
          EXPECT_TRUE(expanded.bytes == data) << "expanded " << expanded.bytes.size() << " of " << length;
        }
      }
    }
  }
  // A run of binary literals cut anywhere is truncated, never read past.
  const Outcome stream = CompressLiterals(SampleRandom(40), ImplodeMode::kBinary, 4096, UINT32_MAX);
  // The 40 literals fill 40 * 9 / 8 = 45 bytes exactly. Cuts up to 46 lose literals, while 47 and
  // 48 keep them all and lose the end code or half of it.
  for (size_t cut = 2; cut < stream.bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Expand(Bytes(stream.bytes.begin(), stream.bytes.begin() + static_cast<std::ptrdiff_t>(cut))).result,
              ImplodeResult::kTruncated);
  }
}

TEST_F(ImplodeTest, EmptyInputIsHeaderAndEndCode) {
  const Outcome compressed = Compress(Bytes(), ImplodeMode::kBinary, 4096);
  ASSERT_EQ(compressed.result, ImplodeResult::kOk);
  // The whole stream is 00 06 01 FF: the header, then the match flag with a length code of zeros,
  // then the extra bits.
  EXPECT_EQ(compressed.bytes, Stream(0, 6, "1 0000000 11111111"));
  const Outcome expanded = Expand(compressed.bytes);
  EXPECT_EQ(expanded.result, ImplodeResult::kOk);
  EXPECT_TRUE(expanded.bytes.empty());
}

TEST_F(ImplodeTest, ReadsInAnyPieceSizeGiveTheSameResult) {
  const Bytes data = SampleText(30000);
  const Bytes whole = Compress(data, ImplodeMode::kAscii, 4096).bytes;
  for (const uint32_t piece : {1u, 7u, 600u}) {
    SCOPED_TRACE(piece);
    // How the input is divided among reads must not affect the choice of matches, so the bytes
    // have to be identical and not merely expand to the same data.
    EXPECT_EQ(Compress(data, ImplodeMode::kAscii, 4096, piece).bytes, whole);
    const Outcome expanded = Expand(whole, piece);
    EXPECT_EQ(expanded.result, ImplodeResult::kOk);
    EXPECT_TRUE(expanded.bytes == data);
  }
}

TEST_F(ImplodeTest, ExpansionStopsAtTheEndCode) {
  Bytes stream = kAIStream;
  // Other data may follow a stream in the same source. It must add no output and cause no error.
  stream.insert(stream.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  const Outcome expanded = Expand(stream);
  EXPECT_EQ(expanded.result, ImplodeResult::kOk);
  EXPECT_EQ(expanded.bytes, FromString("AIAIAIAIAIAIA"));
}

TEST_F(ImplodeTest, BadArgumentsWriteNothing) {
  const Bytes data = FromString("data");
  // One outcome serves all the calls below, so the single check of writes at the end covers every
  // one of them.
  Outcome outcome{};
  Transfer transfer{Source{&data}, &outcome};
  ImplodeWorkArea* area = m_workArea.get();
  EXPECT_EQ(PlatformImplode(nullptr, WritePiece, area, &transfer, ImplodeMode::kBinary, 4096),
            ImplodeResult::kBadArgument);
  EXPECT_EQ(PlatformImplode(ReadPiece, nullptr, area, &transfer, ImplodeMode::kBinary, 4096),
            ImplodeResult::kBadArgument);
  EXPECT_EQ(PlatformImplode(ReadPiece, WritePiece, nullptr, &transfer, ImplodeMode::kBinary, 4096),
            ImplodeResult::kBadArgument);
  EXPECT_EQ(PlatformImplode(ReadPiece, WritePiece, area, &transfer, static_cast<ImplodeMode>(2), 4096),
            ImplodeResult::kBadMode);
  // Includes zero, a value just below a valid size, one between two valid sizes and a power of two
  // that is too large.
  for (const uint32_t size : {0u, 512u, 1023u, 3000u, 8192u}) {
    EXPECT_EQ(PlatformImplode(ReadPiece, WritePiece, area, &transfer, ImplodeMode::kBinary, size),
              ImplodeResult::kBadDictionarySize);
  }
  EXPECT_EQ(PlatformExplode(nullptr, WritePiece, area, &transfer), ImplodeResult::kBadArgument);
  EXPECT_EQ(PlatformExplode(ReadPiece, WritePiece, nullptr, &transfer), ImplodeResult::kBadArgument);
  EXPECT_EQ(outcome.writes, 0u);
}

TEST_F(ImplodeTest, AReadThatGivesMoreThanAskedIsRefused) {
  const Bytes data = SampleText(1000);
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress);
    const Bytes input = compress ? data : kAIStream;
    Outcome outcome{};
    // The last field makes ReadPiece return size + 1 from its first call on, so both directions
    // must check the count before they use it.
    Transfer transfer{Source{&input, 0, UINT32_MAX, true}, &outcome};
    const ImplodeResult result =
        compress ? PlatformImplode(ReadPiece, WritePiece, m_workArea.get(), &transfer, ImplodeMode::kBinary, 4096)
                 : PlatformExplode(ReadPiece, WritePiece, m_workArea.get(), &transfer);
    EXPECT_EQ(result, ImplodeResult::kBadArgument);
  }
}

}  // namespace
