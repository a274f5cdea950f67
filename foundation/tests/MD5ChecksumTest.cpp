/*
 * Checks the two MD5 interfaces against the RFC 1321 vectors and against OpenSSL as an independent
 * reference. CMD5Checksum is the streaming one: any number of Update calls, then Final, which also
 * makes the object ready for a new message. CMD5ChecksumCalculator takes pieces through AddData,
 * whose last argument says whether more will follow, and offers the digest as bytes and as text
 * once the last piece is in. It refuses empty pieces and anything after the last one, so the tests
 * treat the empty message apart.
 */
#include "foundation/MD5Checksum.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Two digits per byte, with the leading zero kept: 0x0a becomes "0a". The third char of the pair
// holds the terminator snprintf writes.
std::string Hex(const uint8_t* bytes, size_t n) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// The parameter is const, so GetBuffer is called on a local copy, and the std::string is built
// before that copy goes away.
std::string TextOf(const CCoreString& s) {
  CCoreString copy(s);
  return copy.GetBuffer();
}

std::string OpenSSLDigest(const std::string& message) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest, &size, EVP_md5(), nullptr), 1);
  return Hex(digest, size);
}

// Streaming interface, the message in pieces of the given size.
std::string StreamDigest(const std::string& message, size_t piece) {
  // An empty message skips the loop, so Final runs without any Update and must give the digest of
  // no data. The last piece is cut to what is left: 300 bytes in pieces of 128 go in as 128, 128
  // and 44.
  CMD5Checksum md5;
  for (size_t at = 0; at < message.size(); at += piece)
    md5.Update(message.data() + at, std::min(piece, message.size() - at));
  uint8_t digest[kMD5DigestSize];
  md5.Final(digest);
  return Hex(digest, sizeof(digest));
}

class MD5ChecksumTest : public testing::Test {
 protected:
  // One AddData call; checks that text and bytes agree.
  std::string Digest(const std::string& message) {
    CMD5ChecksumCalculator calculator;
    EXPECT_TRUE(calculator.AddData(message.data(), static_cast<int32_t>(message.size()), false));
    const std::string text = TextOf(calculator.GetDigestText());
    EXPECT_EQ(text, Hex(calculator.GetDigest().data(), kMD5DigestSize));
    return text;
  }

  // The bytes run 1, 8, 15 and so on. As 7 is odd, the pattern repeats only after 256 bytes, so
  // neighbouring 64-byte blocks differ and a block that is skipped or used twice changes the
  // digest.
  static std::string Message(size_t length) {
    std::string message(length, '\0');
    for (size_t i = 0; i < length; ++i) message[i] = static_cast<char>(i * 7 + 1);
    return message;
  }
};

TEST_F(MD5ChecksumTest, RFC1321Suite) {
  struct Case {
    const char* message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The piece size is larger than the longest message, so each message goes in with one Update.
    EXPECT_EQ(StreamDigest(c.message, 1000), c.digest);
    // The calculator has no digest of the empty message.
    if (*c.message != '\0') {
      EXPECT_EQ(Digest(c.message), c.digest);
    }
  }
}

TEST_F(MD5ChecksumTest, AbcInOneCallAndInTwoPieces) {
  CMD5ChecksumCalculator whole;
  ASSERT_TRUE(whole.AddData("abc", 3, false));
  EXPECT_EQ(TextOf(whole.GetDigestText()), "900150983cd24fb0d6963f7d28e17f72");
  const uint8_t expected[] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                              0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(std::memcmp(whole.GetDigest().data(), expected, sizeof(expected)), 0);

  CMD5ChecksumCalculator pieces;
  ASSERT_TRUE(pieces.AddData("a", 1, true));
  // While more data is announced there is no text yet, not even that of the data so far.
  EXPECT_TRUE(TextOf(pieces.GetDigestText()).empty());
  ASSERT_TRUE(pieces.AddData("bc", 2, false));
  EXPECT_EQ(pieces.GetDigest(), whole.GetDigest());
  EXPECT_EQ(TextOf(pieces.GetDigestText()), TextOf(whole.GetDigestText()));
}

TEST_F(MD5ChecksumTest, PaddingBoundariesMatchOpenSSL) {
  // Padding needs one byte plus eight for the length. 55 bytes fill a block exactly (55 + 1 + 8 =
  // 64), while 56 need a second one; 119 and 120 are the same edge one block later. The others
  // surround the ends of full blocks.
  for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 1000u}) {
    SCOPED_TRACE(length);
    const std::string message = Message(length);
    EXPECT_EQ(Digest(message), OpenSSLDigest(message));
  }
}

TEST_F(MD5ChecksumTest, AnyPiecesGiveTheWholeDigest) {
  const std::string message = Message(300);
  const std::string whole = OpenSSLDigest(message);
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 128u}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    EXPECT_EQ(StreamDigest(message, piece), whole);
  }
  // Runs from 1 to 299 so that neither part is empty, because AddData refuses a length of zero.
  for (size_t split = 1; split < message.size(); ++split) {
    SCOPED_TRACE("split " + std::to_string(split));
    CMD5ChecksumCalculator calculator;
    ASSERT_TRUE(calculator.AddData(message.data(), static_cast<int32_t>(split), true));
    ASSERT_TRUE(calculator.AddData(message.data() + split, static_cast<int32_t>(message.size() - split), false));
    ASSERT_EQ(TextOf(calculator.GetDigestText()), whole);
  }
}

TEST_F(MD5ChecksumTest, RefusedCallsChangeNothing) {
  CMD5ChecksumCalculator calculator;
  EXPECT_FALSE(calculator.AddData("abc", 0, false));
  EXPECT_FALSE(calculator.AddData("abc", -1, false));
  EXPECT_FALSE(calculator.AddData(nullptr, 3, false));
  EXPECT_TRUE(TextOf(calculator.GetDigestText()).empty());
  // A calculator that has accepted nothing holds a digest of zeros beside its empty text.
  EXPECT_EQ(calculator.GetDigest(), (std::array<uint8_t, kMD5DigestSize>{}));

  // Refused calls in the middle leave the context as it was.
  ASSERT_TRUE(calculator.AddData("a", 1, true));
  EXPECT_FALSE(calculator.AddData("x", 0, false));
  ASSERT_TRUE(calculator.AddData("bc", 2, false));
  EXPECT_EQ(TextOf(calculator.GetDigestText()), "900150983cd24fb0d6963f7d28e17f72");

  // A finished digest stays as it is.
  EXPECT_FALSE(calculator.AddData("abc", 3, false));
  EXPECT_EQ(TextOf(calculator.GetDigestText()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(MD5ChecksumTest, DigestTextKeepsLeadingZeros) {
  bool seen00 = false;
  bool seen0a = false;
  bool seenF0 = false;
  // 500 digests give 8000 bytes, so each of the three wanted values is expected about 31 times.
  // The flags prove that bytes with a zero in the high or the low digit really occurred; without
  // them the test could pass with nothing checked.
  for (int i = 0; i < 500; ++i) {
    const std::string message = "message " + std::to_string(i);
    CMD5ChecksumCalculator calculator;
    ASSERT_TRUE(calculator.AddData(message.data(), static_cast<int32_t>(message.size()), false));
    const std::string text = TextOf(calculator.GetDigestText());
    ASSERT_EQ(text, OpenSSLDigest(message)) << message;
    for (uint8_t b : calculator.GetDigest()) {
      seen00 |= b == 0x00;
      seen0a |= b == 0x0A;
      seenF0 |= b == 0xF0;
    }
  }
  EXPECT_TRUE(seen00 && seen0a && seenF0);
}

// The second digest must be that of "abc" alone, so Final has to reset the state, the byte count
// and any buffered rest of the 13 bytes before.
TEST_F(MD5ChecksumTest, FinalStartsANewMessage) {
  CMD5Checksum md5;
  uint8_t digest[kMD5DigestSize];
  md5.Update("first message", 13);
  md5.Final(digest);
  md5.Update("abc", 3);
  md5.Final(digest);
  EXPECT_EQ(Hex(digest, sizeof(digest)), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
