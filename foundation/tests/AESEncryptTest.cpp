/*
 * Checks the AES-CBC engine against fixed vectors, against OpenSSL and against itself, once with
 * table-driven rounds and once with the processor's AES instructions. The choice between the two
 * is a static switch shared by the whole process, so it is set before an engine's Init and put
 * back to allowed when a test is done with it. Init takes mode, direction, key and starting
 * vector, after which BlockEncrypt or BlockDecrypt, whichever matches the direction, takes a
 * length in bits and handles the whole blocks in it. Random keys and data come from fixed seeds,
 * so a failing case can be repeated exactly.
 */
#include "foundation/AESEncrypt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Takes two digits at a time, so a last odd digit is dropped: "0a1" gives the single byte 0x0a.
// Empty text gives an empty vector, which the vector test uses to mean that no starting vector is
// passed. A pair that does not start with a hex digit makes std::stoi throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Writes the high half of the byte first, in lower case, because the results are compared as text
// with lower-case literals. For 0xc4, 0xc4 >> 4 is 12, giving 'c', and 0xc4 & 15 is 4, giving '4'.
std::string ToHex(const uint8_t* bytes, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// The standard fixes the output of std::mt19937 for a given seed, so the same seed gives the same
// bytes on every platform. Each byte is the low eight bits of one draw.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) {
    b = static_cast<uint8_t>(rng());
  }
  return bytes;
}

// Any size other than 16 or 24 falls through to the 256-bit code, so callers must pass keys of 16,
// 24 or 32 bytes.
int32_t LengthCode(size_t keyBytes) {
  return keyBytes == 16 ? kAESKeyLength128 : keyBytes == 24 ? kAESKeyLength192 : kAESKeyLength256;
}

enum class Path { kTables, kHardware };

// GoogleTest finds this by argument-dependent lookup and prints the word in failure messages
// instead of the raw value.
void PrintTo(Path path, std::ostream* os) { *os << (path == Path::kTables ? "tables" : "hardware"); }

// Every case runs once on the table-driven rounds and once on the AES
// instructions (skipped on processors without them).
class AESEncryptTest : public testing::TestWithParam<Path> {
 protected:
  // GTEST_SKIP returns from SetUp at once, so the switch below is not touched and GoogleTest does
  // not run the test body. TearDown still runs.
  void SetUp() override {
    if (GetParam() == Path::kHardware && !CAESEncrypt::IsHardwareAvailable()) {
      GTEST_SKIP() << "no AES instructions on this processor";
    }
    CAESEncrypt::SetHardwareAllowed(GetParam() == Path::kHardware);
  }
  // The switch outlives the fixture, so without this a run on tables would leave the instructions
  // turned off for tests that follow.
  void TearDown() override { CAESEncrypt::SetHardwareAllowed(true); }

  // Uses a new engine for each call, so nothing carries over from an earlier one. The output is as
  // long as the input because no padding is added, and a null iv stands for the zero vector. The
  // checks are EXPECT rather than ASSERT because ASSERT needs a function that returns void.
  std::vector<uint8_t> Run(int32_t direction, const std::vector<uint8_t>& key, const std::vector<uint8_t>& input,
                           const uint8_t* iv = nullptr) {
    CAESEncrypt aes;
    EXPECT_EQ(kAESSuccess, aes.Init(kAESModeCBC, direction, key.data(), LengthCode(key.size()), iv));
    // Both paths give the same bytes, so without this check a hardware run that fell back to
    // tables would pass unnoticed.
    EXPECT_EQ(GetParam() == Path::kHardware, aes.UsesHardware());
    std::vector<uint8_t> output(input.size());
    // Lengths are passed in bits: one 16-byte block is 128. The product has to fit a signed 32-bit
    // value.
    const auto bits = static_cast<int32_t>(input.size() * 8);
    const int32_t result = direction == kAESDirectionEncrypt ? aes.BlockEncrypt(input.data(), bits, output.data())
                                                             : aes.BlockDecrypt(input.data(), bits, output.data());
    EXPECT_EQ(kAESSuccess, result);
    return output;
  }
};

TEST_P(AESEncryptTest, StandardVectorsOfEveryKeyLength) {
  struct Case {
    const char* name;
    std::string key;
    std::string iv;  // empty: the zero vector
    std::string plain;
    std::string cipher;
  };
  // One block with the zero vector: the CBC xor leaves it unchanged, so the result equals that of
  // the bare block cipher and single-block vectors can be used here.
  const std::string fipsPlain = "00112233445566778899aabbccddeeff";
  const std::string sp800Key = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
  const Case cases[] = {
      {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "", fipsPlain, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"FIPS-197 C.2", "000102030405060708090a0b0c0d0e0f1011121314151617", "", fipsPlain,
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"FIPS-197 C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "", fipsPlain,
       "8ea2b7ca516745bfeafc49904b496089"},
      {"SP 800-38A F.2.5", sp800Key, "000102030405060708090a0b0c0d0e0f",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
      {"SP 800-38A key, zero vector", sp800Key, "", "6bc1bee22e409f96e93d7e117393172a",
       "f3eed1bdb5d2a03c064b5a7e3db181f8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> key = FromHex(c.key);
    const std::vector<uint8_t> iv = FromHex(c.iv);
    // An empty vector's data() need not be null, so the null that selects the zero vector is
    // passed explicitly.
    const uint8_t* ivBytes = iv.empty() ? nullptr : iv.data();
    const std::vector<uint8_t> cipher = Run(kAESDirectionEncrypt, key, FromHex(c.plain), ivBytes);
    EXPECT_EQ(c.cipher, ToHex(cipher.data(), cipher.size()));
    // Decrypts the bytes just produced, not the listed cipher text, so the round trip is judged
    // separately from the comparison above.
    const std::vector<uint8_t> plain = Run(kAESDirectionDecrypt, key, cipher, ivBytes);
    EXPECT_EQ(c.plain, ToHex(plain.data(), plain.size()));
  }
}

// Three key lengths by eight block counts make 24 cases, each with its own seeds for key, vector
// and text.
TEST_P(AESEncryptTest, MatchesOpenSSLOverManyKeysAndLengths) {
  const EVP_CIPHER* ciphers[] = {EVP_aes_128_cbc(), EVP_aes_192_cbc(), EVP_aes_256_cbc()};
  uint32_t seed = 1;
  for (size_t k = 0; k < 3; ++k) {
    // 7, 8, 9, 16 and 17 lie on and around multiples of eight, where code that takes several
    // blocks at once would have to change over to its remainder.
    for (const size_t blocks : {1u, 2u, 7u, 8u, 9u, 16u, 17u, 100u}) {
      SCOPED_TRACE("key bytes " + std::to_string(16 + 8 * k) + ", blocks " + std::to_string(blocks));
      const std::vector<uint8_t> key = RandomBytes(16 + 8 * k, seed++);
      const std::vector<uint8_t> iv = RandomBytes(16, seed++);
      const std::vector<uint8_t> plain = RandomBytes(16 * blocks, seed++);

      // EVP_EncryptUpdate may need room for one block beyond its input, hence the extra 16 bytes.
      // The resize below cuts the vector to the length reported, so that it can be compared whole.
      std::vector<uint8_t> expected(plain.size() + 16);
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      ASSERT_NE(nullptr, ctx);
      int outLength = 0;
      ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, ciphers[k], nullptr, key.data(), iv.data()));
      // With padding off and whole blocks as input, EVP_EncryptUpdate gives out the complete
      // cipher text and no EVP_EncryptFinal_ex call is needed.
      ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 0));
      ASSERT_EQ(1, EVP_EncryptUpdate(ctx, expected.data(), &outLength, plain.data(), static_cast<int>(plain.size())));
      EVP_CIPHER_CTX_free(ctx);
      expected.resize(static_cast<size_t>(outLength));

      EXPECT_EQ(expected, Run(kAESDirectionEncrypt, key, plain, iv.data()));
      // Decrypts OpenSSL's bytes rather than the engine's own, so an error shared by both of the
      // engine's directions cannot cancel out.
      EXPECT_EQ(plain, Run(kAESDirectionDecrypt, key, expected, iv.data()));
    }
  }
}

// The 16 * 19 + 5 = 309 bytes hold 19 whole blocks, 304 bytes, and 5 bytes over. The engine is
// given all 2472 bits and must process the blocks and leave the tail. Decrypting in place is the
// harder half, since CBC needs the previous cipher block after its place has been overwritten with
// plain text.
TEST_P(AESEncryptTest, InPlaceGivesTheSameBytesAndLeavesAPartialBlock) {
  const std::vector<uint8_t> key = RandomBytes(32, 7);
  const std::vector<uint8_t> plain = RandomBytes(16 * 19 + 5, 8);
  const std::vector<uint8_t> wholeBlocks(plain.begin(), plain.end() - 5);
  const std::vector<uint8_t> expected = Run(kAESDirectionEncrypt, key, wholeBlocks);

  CAESEncrypt aes;
  std::vector<uint8_t> buffer = plain;
  ASSERT_EQ(kAESSuccess, aes.Init(kAESModeCBC, kAESDirectionEncrypt, key.data(), kAESKeyLength256, nullptr));
  ASSERT_EQ(kAESSuccess, aes.BlockEncrypt(buffer.data(), static_cast<int32_t>(buffer.size() * 8), buffer.data()));
  // Compares the 304 bytes in expected and stops there. The 5 bytes after them are checked on the
  // next line.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
  EXPECT_TRUE(std::equal(plain.end() - 5, plain.end(), buffer.end() - 5)) << "the partial block was touched";

  // The same engine is initialised again, which switches the direction and starts the chain from
  // the zero vector once more. Continuing from the last cipher block would spoil the first block.
  ASSERT_EQ(kAESSuccess, aes.Init(kAESModeCBC, kAESDirectionDecrypt, key.data(), kAESKeyLength256, nullptr));
  ASSERT_EQ(kAESSuccess, aes.BlockDecrypt(buffer.data(), static_cast<int32_t>(buffer.size() * 8), buffer.data()));
  EXPECT_EQ(plain, buffer);
}

// Every refused Init here has a single wrong argument, so the code returned can be tied to it.
// Which code wins when several are wrong is left open.
TEST_P(AESEncryptTest, ResultCodes) {
  const std::vector<uint8_t> key = RandomBytes(32, 3);
  uint8_t block[16] = {};
  {
    SCOPED_TRACE("Init");
    CAESEncrypt aes;
    EXPECT_EQ(kAESBadMode, aes.Init(0, kAESDirectionEncrypt, key.data(), kAESKeyLength256, nullptr));
    EXPECT_EQ(kAESBadMode, aes.Init(2, kAESDirectionEncrypt, key.data(), kAESKeyLength256, nullptr));
    EXPECT_EQ(kAESBadDirection, aes.Init(kAESModeCBC, 2, key.data(), kAESKeyLength256, nullptr));
    EXPECT_EQ(kAESBadDirection, aes.Init(kAESModeCBC, -1, key.data(), kAESKeyLength256, nullptr));
    // This argument is a length code, not a count of bytes, and 3 is not one of the codes.
    EXPECT_EQ(kAESBadKeyLength, aes.Init(kAESModeCBC, kAESDirectionEncrypt, key.data(), 3, nullptr));
    EXPECT_EQ(kAESNoKey, aes.Init(kAESModeCBC, kAESDirectionEncrypt, nullptr, kAESKeyLength256, nullptr));
  }
  {
    SCOPED_TRACE("never initialised");
    CAESEncrypt aes;
    EXPECT_EQ(kAESNotInitialised, aes.BlockEncrypt(block, 128, block));
    EXPECT_EQ(kAESNotInitialised, aes.BlockDecrypt(block, 128, block));
  }
  {
    SCOPED_TRACE("a failed Init after a good one");
    CAESEncrypt aes;
    ASSERT_EQ(kAESSuccess, aes.Init(kAESModeCBC, kAESDirectionEncrypt, key.data(), kAESKeyLength256, nullptr));
    // A failed Init must also drop the earlier key. Otherwise a caller that missed the failure
    // would go on encrypting under the old one.
    EXPECT_EQ(kAESNoKey, aes.Init(kAESModeCBC, kAESDirectionEncrypt, nullptr, kAESKeyLength256, nullptr));
    EXPECT_EQ(kAESNotInitialised, aes.BlockEncrypt(block, 128, block));
  }
  {
    SCOPED_TRACE("against the initialised direction");
    CAESEncrypt aes;
    ASSERT_EQ(kAESSuccess, aes.Init(kAESModeCBC, kAESDirectionEncrypt, key.data(), kAESKeyLength256, nullptr));
    EXPECT_EQ(kAESWrongDirection, aes.BlockDecrypt(block, 128, block));
    ASSERT_EQ(kAESSuccess, aes.Init(kAESModeCBC, kAESDirectionDecrypt, key.data(), kAESKeyLength256, nullptr));
    EXPECT_EQ(kAESWrongDirection, aes.BlockEncrypt(block, 128, block));
  }
  {
    SCOPED_TRACE("nothing to do");
    CAESEncrypt aes;
    ASSERT_EQ(kAESSuccess, aes.Init(kAESModeCBC, kAESDirectionEncrypt, key.data(), kAESKeyLength256, nullptr));
    // Null input, zero bits and less than one block all count as success with nothing written. 127
    // bits is one short of a block.
    EXPECT_EQ(kAESSuccess, aes.BlockEncrypt(nullptr, 128, block));
    EXPECT_EQ(kAESSuccess, aes.BlockEncrypt(block, 0, block));
    EXPECT_EQ(kAESSuccess, aes.BlockEncrypt(block, 127, block));
    // The block starts as zeros and is shared by the scopes above, so this also shows that the
    // refused calls wrote nothing into it.
    EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(block, block + 16));
  }
}

// Registers the TEST_P cases once per path. The lambda supplies the suffix of the test name, which
// GoogleTest requires to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothPaths, AESEncryptTest, testing::Values(Path::kTables, Path::kHardware),
                         [](const testing::TestParamInfo<Path>& path) {
                           return path.param == Path::kTables ? std::string("Tables") : std::string("Hardware");
                         });

TEST(AESEncryptPathsTest, TablesAndHardwareGiveIdenticalBytes) {
  if (!CAESEncrypt::IsHardwareAvailable()) {
    GTEST_SKIP() << "no AES instructions on this processor";
  }
  for (const int32_t code : {kAESKeyLength128, kAESKeyLength192, kAESKeyLength256}) {
    for (const int32_t direction : {kAESDirectionEncrypt, kAESDirectionDecrypt}) {
      SCOPED_TRACE("key code " + std::to_string(code) + ", direction " + std::to_string(direction));
      // 32 bytes are enough for the longest key, and the shorter length codes use the front part
      // of them.
      const std::vector<uint8_t> key = RandomBytes(32, static_cast<uint32_t>(code + 10));
      const std::vector<uint8_t> iv = RandomBytes(16, 11);
      // Random bytes serve as cipher text too: without padding to check, CBC decryption accepts
      // any whole blocks.
      const std::vector<uint8_t> input = RandomBytes(16 * 1000, 12);
      std::vector<uint8_t> outputs[2];
      // Index 0 holds the result of the tables and index 1 that of the instructions. The check on
      // UsesHardware keeps the test from comparing one path with itself.
      for (int hardware = 0; hardware < 2; ++hardware) {
        CAESEncrypt::SetHardwareAllowed(hardware == 1);
        CAESEncrypt aes;
        ASSERT_EQ(kAESSuccess, aes.Init(kAESModeCBC, direction, key.data(), code, iv.data()));
        ASSERT_EQ(hardware == 1, aes.UsesHardware());
        outputs[hardware].resize(input.size());
        const auto bits = static_cast<int32_t>(input.size() * 8);
        ASSERT_EQ(kAESSuccess, direction == kAESDirectionEncrypt
                                   ? aes.BlockEncrypt(input.data(), bits, outputs[hardware].data())
                                   : aes.BlockDecrypt(input.data(), bits, outputs[hardware].data()));
      }
      CAESEncrypt::SetHardwareAllowed(true);
      EXPECT_EQ(outputs[0], outputs[1]);
    }
  }
}

// An engine kept across Inits must expand again whenever the key, its
// length, the direction or the choice of instructions changes.
TEST(AESEncryptReuseTest, ReinitialisedEngineMatchesAFreshOneForEveryChange) {
  const std::vector<uint8_t> keyA = RandomBytes(32, 21);
  std::vector<uint8_t> keyB = keyA;
  // Flips one bit in the last byte, so a comparison of keys that stopped early would take B for A
  // and keep the old expansion.
  keyB[31] ^= 1;
  const std::vector<uint8_t> input = RandomBytes(16 * 8, 22);
  const bool hardware = CAESEncrypt::IsHardwareAvailable();
  struct SCase {
    const char* name;
    const std::vector<uint8_t>* key;
    int32_t code;
    int32_t direction;
    bool allowHardware;
  };
  // The order matters, since the kept engine meets each row in the state the previous row left.
  // The second row repeats the first unchanged. Later rows change key, length, direction or
  // instructions, and the shorter keys are prefixes of A, so their bytes alone do not reveal the
  // change.
  const SCase cases[] = {
      {"A encrypt", &keyA, kAESKeyLength256, kAESDirectionEncrypt, true},
      {"A encrypt again", &keyA, kAESKeyLength256, kAESDirectionEncrypt, true},
      {"B differs in the last byte", &keyB, kAESKeyLength256, kAESDirectionEncrypt, true},
      {"A decrypt", &keyA, kAESKeyLength256, kAESDirectionDecrypt, true},
      {"A's first 16 bytes", &keyA, kAESKeyLength128, kAESDirectionDecrypt, true},
      {"A's first 24 bytes", &keyA, kAESKeyLength192, kAESDirectionDecrypt, true},
      {"A decrypt by tables", &keyA, kAESKeyLength256, kAESDirectionDecrypt, false},
      {"A decrypt by instructions", &keyA, kAESKeyLength256, kAESDirectionDecrypt, hardware},
      {"B decrypt", &keyB, kAESKeyLength256, kAESDirectionDecrypt, true},
  };
  // Lives across the whole loop, while the engine it is compared with is built anew for each row.
  CAESEncrypt kept;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CAESEncrypt::SetHardwareAllowed(c.allowHardware);
    const auto run = [&](CAESEncrypt& aes) {
      EXPECT_EQ(kAESSuccess, aes.Init(kAESModeCBC, c.direction, c.key->data(), c.code, nullptr));
      std::vector<uint8_t> output(input.size());
      const auto bits = static_cast<int32_t>(input.size() * 8);
      EXPECT_EQ(kAESSuccess, c.direction == kAESDirectionEncrypt ? aes.BlockEncrypt(input.data(), bits, output.data())
                                                                 : aes.BlockDecrypt(input.data(), bits, output.data()));
      return output;
    };
    CAESEncrypt fresh;
    EXPECT_EQ(run(fresh), run(kept));
    // Equal bytes would not reveal a kept engine still on the old path, so the path is compared as
    // well.
    EXPECT_EQ(fresh.UsesHardware(), kept.UsesHardware());
  }
  CAESEncrypt::SetHardwareAllowed(true);
}

}  // namespace
