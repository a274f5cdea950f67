/*
 * Exercises the compression manager from the outside: byte vectors go through Compress or
 * CompressLiterals, the stream goes back through Expand, and the result is compared with the
 * input. The fixture helpers share Run, which supplies a guarded output buffer and turns the size
 * argument, capacity on entry and bytes written on return, into a Result. Failures come in two
 * sorts that the tests keep apart: too little room returns false with a usable prefix, while
 * refused arguments and damaged streams return false and leave the size alone.
 */
#include "foundation/CompressionManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/CompressionSamples.h"
#include "support/DynamiteOracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Being negative, it can't be mistaken for a written size: Expand turns even a negative capacity
// into 0 or more.
constexpr int32_t kUnchanged = -12345;

// 'A', 'I', a match of 11 at distance 2 and the end code, binary literals,
// 1024-byte dictionary.
const Bytes kAIStream = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F};

class CompressionManagerTest : public ::testing::Test {
 protected:
  // When a call refuses without touching the size, size still equals the capacity and bytes holds
  // that many 0xEE filler bytes, so check ok before reading them as output.
  struct Result {
    bool ok;
    int32_t size;  // the output size after the call
    Bytes bytes;   // the first size bytes of the output
  };

  Result Compress(const Bytes& data, int32_t capacity, int32_t kind) {
    return Run(capacity, [&](uint8_t* out, int32_t* size) {
      return m_manager->Compress(data.data(), static_cast<int32_t>(data.size()), out, size, kind);
    });
  }

  Result CompressLiterals(const Bytes& data, int32_t capacity, int32_t kind) {
    return Run(capacity, [&](uint8_t* out, int32_t* size) {
      return m_manager->CompressLiterals(data.data(), static_cast<int32_t>(data.size()), out, size, kind);
    });
  }

  Result Expand(const Bytes& stream, int32_t capacity) {
    return Run(capacity, [&](uint8_t* out, int32_t* size) {
      return m_manager->Expand(stream.data(), static_cast<int32_t>(stream.size()), out, size);
    });
  }

  // Compresses into a buffer of whatever size it takes.
  Bytes CompressWhole(const Bytes& data, int32_t kind) {
    const Result r = Compress(data, static_cast<int32_t>(2 * data.size() + 64), kind);
    EXPECT_TRUE(r.ok);
    return r.bytes;
  }

  std::unique_ptr<CCompressionManager> m_manager = std::make_unique<CCompressionManager>();

 private:
  template <typename Call>
  Result Run(int32_t capacity, Call call) {
    // A capacity of 0 or less still gets a real buffer of 16 guard bytes, so the call receives a
    // non-null pointer and the loop below can see a stray write into them.
    Bytes output(static_cast<size_t>(capacity > 0 ? capacity : 0) + 16, 0xEE);
    int32_t size = capacity;
    const bool ok = call(output.data(), &size);
    // Nothing may land past the capacity.
    for (size_t i = static_cast<size_t>(capacity > 0 ? capacity : 0); i < output.size(); ++i) {
      EXPECT_EQ(output[i], 0xEE) << "written past the capacity at " << i;
    }
    // A size outside 0 to capacity keeps nothing, so a wrong size fails the caller's checks
    // instead of making the copy run past the buffer. With capacity -1 and size 0 the second
    // comparison fails, which also gives an empty vector.
    const size_t kept = size >= 0 && size <= capacity ? static_cast<size_t>(size) : 0;
    return {ok, size, Bytes(output.begin(), output.begin() + static_cast<ptrdiff_t>(kept))};
  }
};

TEST_F(CompressionManagerTest, ExpandsTheReferenceStreamAndRefusesEveryCutOfIt) {
  const Result whole = Expand(kAIStream, 100);
  ASSERT_TRUE(whole.ok);
  // Two literals and a match of 11 make 13 bytes. The distance of 2 is shorter than the match, so
  // the copy reads bytes it has just written.
  EXPECT_EQ(whole.size, 13);
  EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.end()), "AIAIAIAIAIAIA");

  // Each cut loses at least part of the end code, and without it the stream is refused even when
  // all the output has been decoded already. The size stays at the capacity of 100, with no count
  // of the partial output.
  for (size_t cut = 1; cut < kAIStream.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes shorter(kAIStream.begin(), kAIStream.begin() + static_cast<ptrdiff_t>(cut));
    int32_t size = 100;
    Bytes out(100);
    EXPECT_FALSE(m_manager->Expand(shorter.data(), static_cast<int32_t>(cut), out.data(), &size));
    EXPECT_EQ(size, 100);
  }
}

TEST_F(CompressionManagerTest, DataKindTwoIsBinaryAndEveryOtherKindAscii) {
  const Bytes data = SampleText(500);
  for (const int32_t kind : {2, 0, 1, 3, -1, 1000}) {
    SCOPED_TRACE(kind);
    const Bytes stream = CompressWhole(data, kind);
    ASSERT_GE(stream.size(), 2u);
    // The first header byte is the literal mode, 0x00 for binary and 0x01 for ASCII; the second
    // names the dictionary size, which doesn't change with the kind here.
    EXPECT_EQ(stream[0], kind == 2 ? 0x00 : 0x01);
    EXPECT_EQ(stream[1], 0x06);
  }
}

TEST_F(CompressionManagerTest, SamplesRoundTripInBothModes) {
  struct Sample {
    const char* name;
    Bytes data;
  };
  const Sample samples[] = {
      {"zeros", Bytes(300000, 0)},
      {"random", SampleRandom(300000)},
      {"English text", SampleText(300000)},
      {"1 MiB binary", SampleBinary(1 << 20)},
  };
  for (const Sample& s : samples) {
    for (const int32_t kind : {CCompressionManager::kBinaryDataKind, 0}) {
      SCOPED_TRACE(std::string(s.name) + " kind " + std::to_string(kind));
      const Bytes stream = CompressWhole(s.data, kind);
      const Result expanded = Expand(stream, static_cast<int32_t>(s.data.size()));
      ASSERT_TRUE(expanded.ok);
      EXPECT_EQ(expanded.size, static_cast<int32_t>(s.data.size()));
      EXPECT_TRUE(expanded.bytes == s.data);
      // A round trip alone would also pass if Compress and Expand shared one mistake about the
      // format, so the binary streams are expanded a second time by DynamiteExpand, outside the
      // manager.
      if (kind == CCompressionManager::kBinaryDataKind) {
        Bytes oracle;
        ASSERT_EQ(DynamiteExpand(stream.data(), stream.size(), &oracle), DynamiteOutcome::kExpanded);
        EXPECT_TRUE(oracle == s.data);
      }
    }
  }
}

TEST_F(CompressionManagerTest, HundredKilobytesOfZerosFitTheirOwnSize) {
  const Bytes zeros(102400, 0);
  const Result compressed = Compress(zeros, 102400, CCompressionManager::kBinaryDataKind);
  ASSERT_TRUE(compressed.ok);
  EXPECT_LT(compressed.size, 102400 / 50);
  const Result expanded = Expand(compressed.bytes, 102400);
  ASSERT_TRUE(expanded.ok);
  EXPECT_EQ(expanded.size, 102400);
  EXPECT_TRUE(expanded.bytes == zeros);
}

TEST_F(CompressionManagerTest, NoStreamExpandsPastTheBoundOfItsLength) {
  // A length of 2 is no more than the header and can yield nothing, and a negative length counts
  // as nothing too. Nine bytes are allowed 8 * 518 = 4144 bytes of output.
  EXPECT_EQ(CCompressionManager::GetMaxExpandedSize(-1), 0);
  EXPECT_EQ(CCompressionManager::GetMaxExpandedSize(2), 0);
  EXPECT_EQ(CCompressionManager::GetMaxExpandedSize(9), 8 * 518);
  // Zeros give the densest streams there are: matches of 518 at distance 1.
  for (const int32_t kind : {0, CCompressionManager::kBinaryDataKind}) {
    for (const size_t size : {size_t{1}, size_t{518}, size_t{5000}, size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << size << " bytes");
      const Bytes stream = CompressWhole(Bytes(size, 0), kind);
      EXPECT_LE(static_cast<int64_t>(size),
                CCompressionManager::GetMaxExpandedSize(static_cast<int64_t>(stream.size())));
    }
  }
  EXPECT_LE(11, CCompressionManager::GetMaxExpandedSize(static_cast<int64_t>(kAIStream.size())));
}

TEST_F(CompressionManagerTest, TheLeadingSampleTellsWhatIsWorthAWholePass) {
  // The first kSampleSize bytes are random and the 100000 after them are text that would shrink by
  // itself. Expecting false for this input pins down that only the leading bytes are judged.
  Bytes randomThenText = SampleRandom(CCompressionManager::kSampleSize);
  const Bytes text = SampleText(100000);
  randomThenText.insert(randomThenText.end(), text.begin(), text.end());
  const struct {
    const char* name;
    Bytes data;
    bool shrinks;
  } cases[] = {
      {"English text", SampleText(100000), true},
      {"zeros", Bytes(100000, 0), true},
      {"random", SampleRandom(100000), false},
      {"a random sample, then text", randomThenText, false},
      {"two bytes", {0x00, 0xFF}, false},
      {"one byte", {0x42}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two tiny inputs lose to overhead: by the size formula for literals in the next test, 2
    // bytes become 2 + (18 + 23) / 8 = 7 bytes and 1 byte becomes 6.
    EXPECT_EQ(m_manager->SampleShrinks(c.data.data(), static_cast<int32_t>(c.data.size()), 2), c.shrinks);
  }
  EXPECT_FALSE(m_manager->SampleShrinks(nullptr, 100, 2));
  EXPECT_FALSE(m_manager->SampleShrinks(text.data(), 0, 2));
}

TEST_F(CompressionManagerTest, LiteralsOnlyExpandBackInBothModesAndKeepToTheirRoom) {
  for (const int32_t kind : {0, CCompressionManager::kBinaryDataKind}) {
    for (const Bytes& data : {SampleRandom(300001), SampleText(5000)}) {
      SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(data.size()));
      const auto length = static_cast<int32_t>(data.size());
      const Result stream = CompressLiterals(data, 2 * length + 64, kind);
      ASSERT_TRUE(stream.ok);
      if (kind == CCompressionManager::kBinaryDataKind) {
        // Binary mode costs 9 bits a byte, a flag and the 8 data bits; 23 is the 16-bit end code
        // plus 7 to round up to whole bytes, and 2 is the header. For 5000 bytes that is 2 + 45023
        // / 8 = 5629.
        EXPECT_EQ(stream.size, 2 + (9 * length + 23) / 8);
      }
      const Result expanded = Expand(stream.bytes, length);
      ASSERT_TRUE(expanded.ok);
      EXPECT_TRUE(expanded.bytes == data);
      // One byte too little room keeps a prefix and says so.
      const Result cut = CompressLiterals(data, stream.size - 1, kind);
      EXPECT_FALSE(cut.ok);
      // std::equal reads as many bytes of the full stream as cut holds, which stays in range
      // because cut is at least one byte shorter. An output left untouched would hold filler and
      // fail here.
      EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.end(), stream.bytes.begin()));
    }
  }
}

TEST_F(CompressionManagerTest, OutputThatDoesNotFitKeepsAPrefix) {
  const Bytes data = SampleText(60000);
  const Bytes stream = CompressWhole(data, 0);
  const int32_t streamSize = static_cast<int32_t>(stream.size());
  const int32_t dataSize = static_cast<int32_t>(data.size());

  const Result exact = Expand(stream, dataSize);
  EXPECT_TRUE(exact.ok);
  EXPECT_EQ(exact.size, dataSize);

  // Regression: a smaller piece after one that did not fit was stored
  // behind the last piece that did, so the output was no prefix.
  for (const int32_t capacity : {dataSize - 1, dataSize - 5000, dataSize / 2, 20000, 1, 0, -1}) {
    SCOPED_TRACE(capacity);
    const Result expanded = Expand(stream, capacity);
    EXPECT_FALSE(expanded.ok);
    ASSERT_GE(expanded.size, 0);
    EXPECT_LT(expanded.size, dataSize);
    EXPECT_LE(expanded.size, std::max(capacity, 0));
    EXPECT_TRUE(std::equal(expanded.bytes.begin(), expanded.bytes.end(), data.begin()));
  }
  for (const int32_t capacity : {streamSize - 1, streamSize / 2, 3000, 2}) {
    SCOPED_TRACE(capacity);
    const Result compressed = Compress(data, capacity, 0);
    EXPECT_FALSE(compressed.ok);
    ASSERT_GE(compressed.size, 0);
    EXPECT_LE(compressed.size, capacity);
    EXPECT_TRUE(std::equal(compressed.bytes.begin(), compressed.bytes.end(), stream.begin()));
  }
  // What the transport does: random bytes do not fit a buffer of their size.
  const Bytes random = SampleRandom(5000);
  EXPECT_FALSE(Compress(random, 5000, CCompressionManager::kBinaryDataKind).ok);
}

TEST_F(CompressionManagerTest, RefusedArgumentsLeaveTheSizeUnchanged) {
  const Bytes data = SampleText(100);
  Bytes out(1000);
  struct Case {
    const char* name;
    const void* source;
    int32_t length;
    void* output;
  };
  const Case cases[] = {
      {"null source", nullptr, 100, out.data()},
      {"length 0", data.data(), 0, out.data()},
      {"negative length", data.data(), -5, out.data()},
      {"null output", data.data(), 100, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t size = kUnchanged;
    // The size goes in as a negative capacity, which Expand would answer with 0 or more for a good
    // stream; finding it unchanged shows that the arguments are refused before a size is written.
    EXPECT_FALSE(m_manager->Compress(c.source, c.length, c.output, &size, 2));
    EXPECT_EQ(size, kUnchanged);
    size = kUnchanged;
    EXPECT_FALSE(m_manager->Expand(c.source, c.length, c.output, &size));
    EXPECT_EQ(size, kUnchanged);
  }
  EXPECT_FALSE(m_manager->Compress(data.data(), 100, out.data(), nullptr, 2));
  EXPECT_FALSE(m_manager->Expand(kAIStream.data(), 8, out.data(), nullptr));
}

TEST_F(CompressionManagerTest, BytesThatAreNoStreamLeaveTheSizeUnchanged) {
  const Bytes cases[] = {
      {0x07, 0x06, 0x12, 0x34},                        // no literal mode
      {0x00, 0x09, 0x12, 0x34},                        // no dictionary size
      {0x00, 0x04, 0x1F, 0x00},                        // a match before any output
      {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o'},  // plain text
      {0x01},                                          // a header cut short
  };
  for (const Bytes& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    int32_t size = 1000;
    Bytes out(1000);
    EXPECT_FALSE(m_manager->Expand(c.data(), static_cast<int32_t>(c.size()), out.data(), &size));
    EXPECT_EQ(size, 1000);
  }
}

TEST_F(CompressionManagerTest, OneManagerServesCallAfterCall) {
  // The work area carries nothing from one call to the next.
  const Bytes text = SampleText(20000);
  const Bytes binary = SampleBinary(20000);
  const Bytes textStream = CompressWhole(text, 0);
  const Bytes binaryStream = CompressWhole(binary, 2);
  // The result is dropped because the call only serves to disturb the work area. The streams made
  // afterwards must match the earlier ones byte for byte, and both must still expand after work in
  // the other mode.
  Expand(Bytes{0x00, 0x04, 0xFF, 0xFF, 0xFF}, 100);
  EXPECT_EQ(CompressWhole(text, 0), textStream);
  EXPECT_TRUE(Expand(binaryStream, 20000).bytes == binary);
  EXPECT_EQ(CompressWhole(binary, 2), binaryStream);
  EXPECT_TRUE(Expand(textStream, 20000).bytes == text);
}

}  // namespace
