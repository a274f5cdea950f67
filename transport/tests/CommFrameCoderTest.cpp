/*
 * Checks the frame coder by building, encoding, damaging and decoding frames held as byte vectors.
 * A test usually calls MakeFrame for a sealed 66-byte header plus payload, Encode for the form
 * that is sent, and Decode for the receiver's verdict, with WithField or a flipped bit in between
 * to spoil the frame. The fixture gives each test its own cache and coder, but the clock it
 * installs and the key settings one test reloads are shared by the process and have to be put
 * back.
 */
#include "transport/CommFrameCoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/Checksum.h"
#include "foundation/CompressionManager.h"
#include "foundation/KeySettings.h"
#include "platform/Clock.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed time that fits in the header's int32 send time, so that tests can compare the field
// exactly.
constexpr int64_t kSendTimeSeconds = 1700000000;

Bytes Compressible(size_t size) {
  Bytes bytes(size);
  // The literal has 14 characters before its terminator, so the modulus repeats the text without
  // ever copying the zero byte.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>("frame payload "[i % 14]);
  return bytes;
}

// The fixed seed gives the same bytes on every run, and they have no pattern for the compressor to
// use.
Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// A coder over a cache of its own, a clock that stands still, and verbs to
// build, encode, decode and corrupt frames held as byte vectors.
class CommFrameCoderTest : public ::testing::Test {
 protected:
  void SetUp() override { PlatformSetClock(&m_clock); }
  // The platform was given a pointer to a member of the fixture, so it is taken back before the
  // fixture is destroyed.
  void TearDown() override { PlatformSetClock(nullptr); }

  // Builds a plain frame: header, then type, then payload. Sealing comes last because writing the
  // type changes bytes that the seal covers.
  static Bytes MakeFrame(int32_t type, const Bytes& payload) {
    Bytes frame(66 + payload.size());
    EXPECT_TRUE(InitializeAddressedFrameHeader(frame.data(), static_cast<int32_t>(frame.size()), 0x1122334455, 77));
    SetFrameInt32(frame.data(), kFrameOffsetType, type);
    std::copy(payload.begin(), payload.end(), frame.begin() + 66);
    EXPECT_TRUE(SealFrameHeader(frame.data()));
    return frame;
  }

  // Returns the encoded frame as a vector, or an empty one when the coder refuses. The length
  // starts at -1 so that the check for 0 proves the coder wrote it on failure. On success the
  // buffer belongs to the caller, who gives it back to the cache.
  Bytes Encode(const Bytes& frame) {
    uint8_t* encoded = nullptr;
    int32_t length = -1;
    if (!m_coder.EncodeFrame(frame.data(), static_cast<int32_t>(frame.size()), &encoded, &length)) {
      EXPECT_EQ(encoded, nullptr);
      EXPECT_EQ(length, 0);
      return {};
    }
    Bytes bytes(encoded, encoded + length);
    EXPECT_TRUE(m_cache.Free(encoded));
    return bytes;
  }

  // Decodes a copy of frame handed over in a block of the cache, as the
  // cutter hands it over; *out receives the decoded frame.
  ECommDecodeResult Decode(const Bytes& frame, Bytes* out = nullptr, bool authenticated = true,
                           bool encoded = true) {
    auto* block = static_cast<uint8_t*>(m_cache.Allocate(static_cast<int64_t>(frame.size())));
    std::memcpy(block, frame.data(), frame.size());
    uint8_t* decoded = nullptr;
    int32_t length = -1;
    const ECommDecodeResult result = m_coder.DecodeFrame(block, static_cast<int32_t>(frame.size()), encoded,
                                                         authenticated, &decoded, &length);
    // Decoding takes over the block. On success only the decoded buffer is left to free, whether
    // or not it is the same block; on failure freeing the block again has to fail.
    if (result == ECommDecodeResult::kAccepted) {
      if (out != nullptr) out->assign(decoded, decoded + length);
      EXPECT_TRUE(m_cache.Free(decoded));
    } else {
      EXPECT_EQ(decoded, nullptr);
      EXPECT_EQ(length, 0);
      // Every buffer went back already.
      EXPECT_FALSE(m_cache.Free(block));
    }
    return result;
  }

  static CCommFrameHeader Header(const Bytes& frame) {
    CCommFrameHeader header;
    EXPECT_TRUE(CCommFrameHeader::Read(frame.data(), static_cast<int64_t>(frame.size()), &header));
    return header;
  }

  // Rewrites one int32 of the header and seals it again, as a peer that
  // lies about its lengths would.
  static Bytes WithField(Bytes frame, int32_t offset, int32_t value) {
    // Without the new seal the header would be refused for its damaged seal, and the test would
    // not reach the check on the field itself.
    SetFrameInt32(frame.data(), offset, value);
    EXPECT_TRUE(SealFrameHeader(frame.data()));
    return frame;
  }

  CPlatformManualClock m_clock{PlatformUnixToFileTime(kSendTimeSeconds)};
  // Declared ahead of the coder, which is constructed with a reference to the cache and is
  // destroyed before it.
  CCacheMemoryManager m_cache;
  CCommFrameCoder m_coder{m_cache};
};

TEST_F(CommFrameCoderTest, EncodedFrameCarriesWholeBlocksAndThePlainLength) {
  struct Case {
    const char* name;
    Bytes payload;
    bool compressed;
  };
  // The 32 and 33 byte cases sit on either side of the size from which compression is tried.
  // Random payloads stay uncompressed at every size listed, since compression gains nothing on
  // them.
  const Case cases[] = {
      {"empty", {}, false},
      {"32 compressible bytes", Compressible(32), false},
      {"33 compressible bytes", Compressible(33), true},
      {"33 random bytes", Random(33, 1), false},
      {"1000 compressible bytes", Compressible(1000), true},
      {"1000 random bytes", Random(1000, 2), false},
      {"1 MiB of compressible bytes", Compressible(1 << 20), true},
      {"1 MiB of random bytes", Random(1 << 20, 4), false},
      // The leading sample decides: what follows it is not tried.
      {"a random sample, then compressible bytes", [] {
         Bytes bytes = Random(CCompressionManager::kSampleSize, 5);
         const Bytes rest = Compressible(1 << 20);
         bytes.insert(bytes.end(), rest.begin(), rest.end());
         return bytes;
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes encoded = Encode(MakeFrame(120, c.payload));
    // Stops here on a refused frame, because the checks below read a header from the bytes.
    ASSERT_FALSE(encoded.empty());
    const CCommFrameHeader header = Header(encoded);
    EXPECT_EQ(header.compress, c.compressed ? 1 : 0);
    EXPECT_EQ(header.alreadyEncoded, 1);
    EXPECT_EQ(header.plainLength, static_cast<int32_t>(c.payload.size()));
    EXPECT_EQ(header.carriedLength % 16, 0);
    EXPECT_EQ(static_cast<size_t>(header.carriedLength) + 66, encoded.size());
    if (!c.compressed) {
      // Uncompressed payloads are padded up to whole 16-byte blocks: 33 bytes give 48 / 16 * 16 =
      // 48, 1000 bytes give 1008, and an empty payload stays at 0.
      EXPECT_EQ(header.carriedLength, (header.plainLength + 15) / 16 * 16);
    }
    EXPECT_EQ(header.sendTime, static_cast<int32_t>(kSendTimeSeconds));
    // The checksum covers the plain payload, before compression, padding and encryption.
    EXPECT_EQ(header.payloadCRC, UpdateCRC32(c.payload.data(), c.payload.size(), kCRC32Start, false));
    EXPECT_TRUE(ValidateFrameHeader(encoded.data()));
    if (!c.payload.empty()) {
      // Encrypted: the plain bytes do not show.
      EXPECT_NE(Bytes(encoded.begin() + 66, encoded.begin() + 66 + std::min<size_t>(c.payload.size(), 16)),
                Bytes(c.payload.begin(), c.payload.begin() + std::min<size_t>(c.payload.size(), 16)));
    }
  }
}

// With no payload there is no block to pad or encrypt, so the encoded frame is the 66 header bytes
// alone, and it still has to decode.
TEST_F(CommFrameCoderTest, EmptyFrameIsSentAsItsHeader) {
  const Bytes encoded = Encode(MakeFrame(3, {}));
  ASSERT_EQ(encoded.size(), 66u);
  const CCommFrameHeader header = Header(encoded);
  EXPECT_EQ(header.carriedLength, 0);
  EXPECT_EQ(header.plainLength, 0);
  EXPECT_EQ(header.payloadCRC, 0u);
  EXPECT_EQ(header.sendTime, static_cast<int32_t>(kSendTimeSeconds));
  EXPECT_EQ(Decode(encoded), ECommDecodeResult::kAccepted);
}

TEST_F(CommFrameCoderTest, CompressFlagClearMeansNoCompression) {
  Bytes frame = MakeFrame(120, Compressible(500));
  // Only the flag differs from a frame that would be compressed. The 500 bytes are then padded to
  // 515 / 16 * 16 = 512.
  frame[kFrameOffsetCompress] = 0;
  const Bytes encoded = Encode(frame);
  EXPECT_EQ(Header(encoded).compress, 0);
  EXPECT_EQ(Header(encoded).carriedLength, 512);
}

// Sends compressed and uncompressed payloads through both directions, including sizes just past 1
// and 2 MiB that do not end on a block boundary.
TEST_F(CommFrameCoderTest, DecodingRestoresHeaderAndPayload) {
  for (const Bytes& payload :
       {Compressible(5000), Random(777, 3), Compressible(40), Compressible((1 << 20) + 7), Random((2 << 20) + 9, 4)}) {
    SCOPED_TRACE(payload.size());
    Bytes frame = MakeFrame(250, payload);
    CCommFrameHeader original = Header(frame);
    // Negative and wider than 32 bits, so a lost upper half or a lost sign would show in the
    // comparison.
    original.transactionId = -0x123456789AB;
    original.reply = 1;
    original.sequence = 4711;
    original.acknowledgement = 4700;
    original.keepSequence = 1;
    original.Write(frame.data());
    ASSERT_TRUE(SealFrameHeader(frame.data()));
    // Read back after writing and sealing, so the comparisons below use what the frame bytes
    // really hold.
    original = Header(frame);

    const Bytes encoded = Encode(frame);
    const CCommFrameHeader sent = Header(encoded);
    Bytes decoded;
    ASSERT_EQ(Decode(encoded, &decoded), ECommDecodeResult::kAccepted);
    const CCommFrameHeader header = Header(decoded);
    EXPECT_EQ(header.type, original.type);
    EXPECT_EQ(header.version, original.version);
    EXPECT_EQ(header.transactionId, original.transactionId);
    EXPECT_EQ(header.databaseId, original.databaseId);
    EXPECT_EQ(header.userId, original.userId);
    EXPECT_EQ(header.reply, original.reply);
    EXPECT_EQ(header.encrypt, original.encrypt);
    EXPECT_EQ(header.alreadyEncoded, 0);
    EXPECT_EQ(header.sequence, original.sequence);
    EXPECT_EQ(header.acknowledgement, original.acknowledgement);
    EXPECT_EQ(header.keepSequence, original.keepSequence);
    EXPECT_EQ(header.reserved, 0);
    EXPECT_EQ(header.plainLength, static_cast<int32_t>(payload.size()));
    // Compared with the encoded frame and not with the one built above, because the encoder fills
    // in these fields.
    EXPECT_EQ(header.sendTime, sent.sendTime);
    EXPECT_EQ(header.payloadCRC, sent.payloadCRC);
    EXPECT_EQ(header.compress, sent.compress);
    // An expanded frame carries its plain bytes; a decrypted one keeps its
    // whole cipher blocks.
    EXPECT_EQ(header.carriedLength, sent.compress != 0 ? header.plainLength : sent.carriedLength);
    EXPECT_EQ(decoded.size(), static_cast<size_t>(header.carriedLength) + 66);
    // Compares the plain length only, which leaves out any padding behind it.
    EXPECT_EQ(Bytes(decoded.begin() + 66, decoded.begin() + 66 + static_cast<ptrdiff_t>(payload.size())), payload);
  }
}

// Flips one bit in each byte in turn. Damage in the first 66 bytes breaks the header and gives
// kMalformed; damage after them gives kCorrupt. The 100 random bytes travel as 112, so the block
// that holds the padding is covered too.
TEST_F(CommFrameCoderTest, AnyCorruptedByteMakesTheReceiverDiscardTheFrame) {
  for (const Bytes& payload : {Compressible(300), Random(100, 4)}) {
    const Bytes encoded = Encode(MakeFrame(150, payload));
    ASSERT_FALSE(encoded.empty());
    for (size_t i = 0; i < encoded.size(); ++i) {
      SCOPED_TRACE(i);
      Bytes corrupt = encoded;
      corrupt[i] ^= 0x20;
      EXPECT_EQ(Decode(corrupt), i < 66 ? ECommDecodeResult::kMalformed : ECommDecodeResult::kCorrupt);
    }
  }
}

// Regression: peer-supplied lengths were trusted, so a frame could make the
// receiver checksum bytes past its buffer or size a buffer by a lie.
TEST_F(CommFrameCoderTest, LengthsThePeerCannotHaveSentAreRefused) {
  // The limit counts the header, which leaves 4096 bytes for the payload.
  m_coder.SetMaxFrameSize(66 + 4096);
  const Bytes plain = Encode(MakeFrame(150, Random(100, 5)));      // carried 112, plain 100
  const Bytes packed = Encode(MakeFrame(150, Compressible(2000)));  // compressed
  ASSERT_EQ(Header(packed).compress, 1);
  struct Case {
    const char* name;
    Bytes frame;
  };
  // Each altered header is sealed again, so the seal is valid and only the checks on lengths can
  // refuse it. The values sit just past a rule where possible: 113 plain bytes against 112
  // carried, or 4097 against the maximum of 4096.
  const Case cases[] = {
      {"plain length past the carried bytes", WithField(plain, kFrameOffsetPlainLength, 113)},
      {"plain length past the maximum", WithField(packed, kFrameOffsetPlainLength, 4097)},
      {"negative plain length", WithField(plain, kFrameOffsetPlainLength, -1)},
      {"carried length not whole blocks",
       [&] {
         Bytes f = WithField(plain, kFrameOffsetCarriedLength, 111);
         // The buffer shrinks along with the field, so both say 111 bytes and only the rule of
         // whole 16-byte blocks is broken.
         f.pop_back();
         return f;
       }()},
      {"carried length disagrees with the buffer", WithField(plain, kFrameOffsetCarriedLength, 96)},
      {"negative carried length", WithField(plain, kFrameOffsetCarriedLength, -16)},
      {"shorter than a header", Bytes(plain.begin(), plain.begin() + 65)},
      {"compressed without plain bytes", WithField(packed, kFrameOffsetPlainLength, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.frame), ECommDecodeResult::kMalformed);
  }
  // One block more than the 4096 allowed. Its length is whole blocks, so the size limit is what it
  // breaks, and it has to be refused even when no decoding is asked for.
  Bytes big(66 + 4112);
  ASSERT_TRUE(InitializeFrameHeader(big.data(), static_cast<int32_t>(big.size())));
  SetFrameType(big.data(), ETransactionType::kDeleteLabelReply);
  ASSERT_TRUE(SealFrameHeader(big.data()));
  EXPECT_EQ(Decode(big, nullptr, true, false), ECommDecodeResult::kMalformed);
  EXPECT_EQ(m_coder.CheckReceivedFrame(big.data(), static_cast<int32_t>(big.size())), ECommDecodeResult::kMalformed);
  EXPECT_EQ(m_coder.CheckReceivedFrame(plain.data(), static_cast<int32_t>(plain.size())),
            ECommDecodeResult::kAccepted);
}

// Regression: a compressed frame of 130 bytes that claimed 128 MiB of plain bytes had the receiver allocate and clear them before its expansion failed.
TEST_F(CommFrameCoderTest, APlainLengthTheCarriedBytesCannotExpandToIsRefusedBeforeAnythingIsSized) {
  const Bytes packed = Encode(MakeFrame(150, Compressible(2000)));
  ASSERT_EQ(Header(packed).compress, 1);
  // The most plain bytes that this many carried bytes could expand to. The asserts below keep it
  // at or above the true 2000 and well under the 128 MiB that the first case claims.
  const int64_t bound = CCompressionManager::GetMaxExpandedSize(Header(packed).carriedLength);
  ASSERT_GE(bound, 2000);
  ASSERT_LT(bound, 1 << 20);
  // Every block stays cached, so that a block the decoder sized shows.
  m_cache.SetCeiling(int64_t{1} << 30);
  struct Case {
    const char* name;
    int64_t plain;
    ECommDecodeResult result;
  };
  // The last case claims exactly the bound, so it passes the length check and fails only when the
  // stream expands to 2000 bytes instead.
  const Case cases[] = {
      {"128 MiB", 128 << 20, ECommDecodeResult::kMalformed},
      {"one byte past the bound", bound + 1, ECommDecodeResult::kMalformed},
      {"the bound, which the stream does not give", bound, ECommDecodeResult::kCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t heldBefore = m_cache.GetHeldTotal();
    EXPECT_EQ(Decode(WithField(packed, kFrameOffsetPlainLength, static_cast<int32_t>(c.plain))), c.result);
    // Held memory may grow by the received block and, at most, one buffer for the claimed plain
    // bytes plus a header. A malformed claim may add the received block only, which shows that
    // nothing was sized by it.
    EXPECT_LE(m_cache.GetHeldTotal() - heldBefore, static_cast<int64_t>(packed.size()) + c.plain + 66);
    if (c.result == ECommDecodeResult::kMalformed) {
      EXPECT_LE(m_cache.GetHeldTotal() - heldBefore, static_cast<int64_t>(packed.size()));
    }
  }
  Bytes decoded;
  EXPECT_EQ(Decode(packed, &decoded), ECommDecodeResult::kAccepted);
}

TEST_F(CommFrameCoderTest, EncoderKeepsWithinTheMaximumFrameSize) {
  // Room for exactly eight blocks: 128 plain bytes need no padding and fill the limit to the byte.
  m_coder.SetMaxFrameSize(66 + 128);
  EXPECT_FALSE(Encode(MakeFrame(150, Random(128, 6))).empty());
  // 129 bytes need 144 carried bytes.
  EXPECT_TRUE(Encode(MakeFrame(150, Random(129, 6))).empty());
  // One byte short of a header is refused, and so is a null frame below.
  EXPECT_TRUE(Encode(Bytes(65)).empty());
  uint8_t* out = nullptr;
  int32_t length = 0;
  EXPECT_FALSE(m_coder.EncodeFrame(nullptr, 66, &out, &length));
}

// Regression: frames were decrypted and expanded for any peer before it
// had authenticated.
TEST_F(CommFrameCoderTest, BeforeAuthenticationOnlyHandshakeFramesAreDecoded) {
  for (int32_t type = 1; type <= 8; ++type) {
    SCOPED_TRACE(type);
    // A damaged last byte tells the two refusals apart: kCorrupt can come only from looking into
    // the payload, while kNotAuthenticated means the frame was turned away before that.
    Bytes corrupt = Encode(MakeFrame(type, Compressible(200)));
    corrupt.back() ^= 1;
    // Types 1 to 5 are decoded (and found corrupt); the others are not
    // touched at all.
    EXPECT_EQ(Decode(corrupt, nullptr, false),
              type <= 5 ? ECommDecodeResult::kCorrupt : ECommDecodeResult::kNotAuthenticated);
    EXPECT_EQ(Decode(Encode(MakeFrame(type, Compressible(200))), nullptr, false),
              type <= 5 ? ECommDecodeResult::kAccepted : ECommDecodeResult::kNotAuthenticated);
  }
  // The same kind of payload under a type beyond the handshake range is accepted once the peer has
  // authenticated.
  EXPECT_EQ(Decode(Encode(MakeFrame(200, Compressible(200))), nullptr, true), ECommDecodeResult::kAccepted);
}

TEST_F(CommFrameCoderTest, FrameNotToBeDecodedIsHandedOnUnchanged) {
  const Bytes encoded = Encode(MakeFrame(150, Random(100, 7)));
  Bytes corrupt = encoded;
  // Index 100 lies behind the 66 header bytes, so the header stays valid and only the payload is
  // damaged. Since decoding is not asked for, the damage goes unnoticed and the bytes come back as
  // they were.
  corrupt[100] ^= 1;
  Bytes out;
  ASSERT_EQ(Decode(corrupt, &out, true, false), ECommDecodeResult::kAccepted);
  EXPECT_EQ(out, corrupt);
  EXPECT_EQ(Header(out).alreadyEncoded, 1);

  Bytes request(66);
  ASSERT_TRUE(InitializeFrameHeader(request.data(), 66));
  Bytes reply(kNotHandledReplyLength);
  ASSERT_TRUE(BuildNotHandledReply(reply.data(), kNotHandledReplyLength, request.data()));
  // The reply's own encrypt byte decides whether decoding is asked for, and the reply has to
  // arrive byte for byte as it was built.
  ASSERT_EQ(Decode(reply, &out, true, reply[kFrameOffsetEncrypt] != 0), ECommDecodeResult::kAccepted);
  EXPECT_EQ(out, reply);
}

TEST_F(CommFrameCoderTest, PeersWithAnotherFrameKeyTextCannotRead) {
  const Bytes encoded = Encode(MakeFrame(150, Random(100, 8)));
  // The random suffix keeps test runs on the same machine from sharing one settings file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qv-frame-keys-" + std::to_string(std::random_device()()));
  {
    std::ofstream file(path);
    file << "frame.key_text = another installation\n";
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);
  ASSERT_EQ(CKeySettings::Reload(path.c_str()), EKeySettingsStatus::kLoaded);
  {
    // Constructed after the reload, so this coder works under the other key text, while the frame
    // was encoded before it.
    CCommFrameCoder other(m_cache);
    auto* block = static_cast<uint8_t*>(m_cache.Allocate(static_cast<int64_t>(encoded.size())));
    std::memcpy(block, encoded.data(), encoded.size());
    uint8_t* decoded = nullptr;
    int32_t length = 0;
    // The header passes its checks, and the payload decrypted with another key fails its own. A
    // refused block has already gone back to the cache, so nothing is freed here.
    EXPECT_EQ(other.DecodeFrame(block, static_cast<int32_t>(encoded.size()), true, true, &decoded, &length),
              ECommDecodeResult::kCorrupt);
  }
  // Reloading from a path where no file was written drops the other key text again, so that later
  // tests and the last check here, which reads the same frame with the fixture's coder, do not run
  // under it.
  CKeySettings::Reload((path.string() + ".none").c_str());
  std::filesystem::remove(path);
  EXPECT_EQ(Decode(encoded), ECommDecodeResult::kAccepted);
}

}  // namespace
