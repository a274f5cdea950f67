/*
 * Checks how CEncrypt forms its keys and enciphers buffers, comparing it with AES-256-CBC run
 * directly on CAESEncrypt. A key is the first 32 bytes of a text, or of a text followed by a
 * decimal number, padded with the filler from CKeySettings. The object remembers its last numbered
 * key, so several tests mix numbers, texts and directions on one object and compare with new ones.
 * EncryptTest runs on the table and the hardware path through a process-wide switch, which its
 * TearDown sets back.
 */
#include "foundation/Encrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "foundation/KeySettings.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Path { kTables, kHardware };

// GoogleTest finds this overload by its name and uses it to show the parameter in messages.
void PrintTo(Path path, std::ostream* os) { *os << (path == Path::kTables ? "tables" : "hardware"); }

// The filler is read from the settings, so the expected keys follow the installation instead of a
// constant here.
uint8_t Filler() { return CKeySettings::Get()->GetCipherKeyFiller(); }

// The key the rules give for a text: its first 32 bytes, zero bytes as filler.
std::vector<uint8_t> ExpectedKey(const std::string& text) {
  // The key starts as all filler and the text is laid over it: "abc12" gives 5 text bytes and 27
  // filler bytes.
  std::vector<uint8_t> key(32, Filler());
  for (size_t i = 0; i < text.size() && i < 32; ++i) {
    key[i] = static_cast<uint8_t>(text[i]);
  }
  return key;
}

// The same seed gives the same bytes on each run, so a failure can be repeated.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) {
    b = static_cast<uint8_t>(rng());
  }
  return bytes;
}

// AES-256-CBC from the zero vector straight on the engine, as a reference.
std::vector<uint8_t> ReferenceEncrypt(const std::vector<uint8_t>& key, const uint8_t* plain, size_t size) {
  CAESEncrypt aes;
  // No initial vector is passed (nullptr), which makes the chain start from zero.
  EXPECT_EQ(kAESSuccess, aes.Init(kAESModeCBC, kAESDirectionEncrypt, key.data(), kAESKeyLength256, nullptr));
  std::vector<uint8_t> out(size);
  // The engine takes the length in bits. The bit count must fit into 32 bits, so this helper is
  // only for small buffers.
  EXPECT_EQ(kAESSuccess, aes.BlockEncrypt(plain, static_cast<int32_t>(size * 8), out.data()));
  return out;
}

// Counts how often a key is formed.
class CCountingEncrypt : public CEncrypt {
 public:
  // DeriveKey reaches this override when it forms a key, so the count tells whether a key was
  // formed again or reused.
  bool SetKey(const uint8_t* bytes) override {
    ++m_setKeyCalls;
    return CEncrypt::SetKey(bytes);
  }
  int m_setKeyCalls = 0;
};

class EncryptTest : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (GetParam() == Path::kHardware && !CAESEncrypt::IsHardwareAvailable()) {
      // Skipping returns from SetUp before the switch is touched, and the test body does not run.
      GTEST_SKIP() << "no AES instructions on this processor";
    }
    CAESEncrypt::SetHardwareAllowed(GetParam() == Path::kHardware);
    ASSERT_NE(nullptr, CKeySettings::Get());
  }
  // The switch is static, so leaving it off would keep later tests on the tables too.
  void TearDown() override { CAESEncrypt::SetHardwareAllowed(true); }

  std::string KeyText() const { return CKeySettings::Get()->GetCipherKeyText(); }
};

TEST_P(EncryptTest, EncryptedSizeRoundsUpToWholeBlocks) {
  const CEncrypt cipher;
  // Sizes below 1 give 0. 200000000 is already a multiple of 16 and stays; one byte more needs
  // another whole block, which gives 200000016.
  const struct {
    int64_t size;
    int64_t expected;
  } cases[] = {{-5, 0}, {0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {200000000, 200000000},
               {200000001, 200000016}, {400000016, 400000016}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.expected, cipher.GetEncryptedSize(c.size));
  }
}

TEST_P(EncryptTest, NumberedKeyIsTextAndDecimalNumberPaddedWithFiller) {
  const struct {
    std::string text;
    int32_t number;
    // The text and number as they are joined before cutting to 32 bytes. With 40 letters the
    // number lies past the cut, so it has no influence on the key.
    std::string joined;
  } cases[] = {
      {"abc", 12, "abc12"},
      {"abc", -12, "abc-12"},
      {"abc", 0, "abc0"},
      {"abc", INT32_MIN, "abc-2147483648"},
      {std::string(40, 'k'), 7, std::string(40, 'k')},  // only the first 32 bytes count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joined);
    CEncrypt cipher;
    cipher.SetKeyText(c.text.c_str());
    ASSERT_TRUE(cipher.DeriveKey(c.number));
    const std::vector<uint8_t> expected = ExpectedKey(c.joined);
    EXPECT_EQ(0, std::memcmp(expected.data(), cipher.GetKey(), 32));
    // The key is followed by a zero byte, so GetKey must point to at least 33 readable bytes.
    EXPECT_EQ(0, cipher.GetKey()[32]);
  }
}

TEST_P(EncryptTest, DefaultKeyTextIsTheInstallationsCipherKeyText) {
  CEncrypt cipher;
  std::vector<uint8_t> buffer = Pattern(64, 1);
  // Encryption works in place, so the plain bytes are copied first for the reference.
  const std::vector<uint8_t> plain = buffer;
  ASSERT_TRUE(cipher.EncryptWithNumber(buffer.data(), 64, 5));
  // No key text was set, so the text from the settings is used, followed by "5".
  EXPECT_EQ(ReferenceEncrypt(ExpectedKey(KeyText() + "5"), plain.data(), 64), buffer);
}

TEST_P(EncryptTest, SameNumberTwiceDerivesOnce) {
  CCountingEncrypt cipher;
  cipher.m_setKeyCalls = 0;
  ASSERT_TRUE(cipher.DeriveKey(5));
  // The number has not changed, so the key is kept and SetKey is not called again.
  ASSERT_TRUE(cipher.DeriveKey(5));
  EXPECT_EQ(1, cipher.m_setKeyCalls);
  ASSERT_TRUE(cipher.DeriveKey(6));
  EXPECT_EQ(2, cipher.m_setKeyCalls);
}

// Regression: a new object took key number 0 as already derived and used 32 zero bytes.
TEST_P(EncryptTest, KeyNumberZeroOnANewObjectIsDerivedFromTheText) {
  CCountingEncrypt fresh;
  fresh.m_setKeyCalls = 0;
  ASSERT_TRUE(fresh.DeriveKey(0));
  EXPECT_EQ(1, fresh.m_setKeyCalls);
  const std::vector<uint8_t> expected = ExpectedKey(KeyText() + "0");
  EXPECT_EQ(0, std::memcmp(expected.data(), fresh.GetKey(), 32));

  CEncrypt used;
  std::vector<uint8_t> a = Pattern(32, 2);
  std::vector<uint8_t> b = a;
  // Going from 5 to 0 must give the same key as a new object that starts with 0.
  ASSERT_TRUE(used.DeriveKey(5));
  ASSERT_TRUE(used.EncryptWithNumber(a.data(), 32, 0));
  CEncrypt other;
  ASSERT_TRUE(other.EncryptWithNumber(b.data(), 32, 0));
  EXPECT_EQ(a, b);
}

// Regression: a key set from a text kept counting as the last numbered key.
TEST_P(EncryptTest, KeyFromATextDoesNotPassForTheLastNumberedKey) {
  CEncrypt mixed;
  CEncrypt numbered;
  std::vector<uint8_t> scratch(16);
  std::vector<uint8_t> a = Pattern(16, 3);
  std::vector<uint8_t> b = a;
  ASSERT_TRUE(mixed.EncryptWithNumber(scratch.data(), 16, 9));
  // This replaces the key formed for 9, so the next call with 9 has to form it again, although 9
  // was the last number used.
  ASSERT_TRUE(mixed.EncryptWithKeyText(scratch.data(), 16, "some other text"));
  ASSERT_TRUE(mixed.EncryptWithNumber(a.data(), 16, 9));
  ASSERT_TRUE(numbered.EncryptWithNumber(b.data(), 16, 9));
  EXPECT_EQ(a, b);

  // A new text also makes the remembered number worthless: 9 now stands for "changed9".
  mixed.SetKeyText("changed");
  ASSERT_TRUE(mixed.DeriveKey(9));
  const std::vector<uint8_t> expected = ExpectedKey("changed9");
  EXPECT_EQ(0, std::memcmp(expected.data(), mixed.GetKey(), 32));
}

TEST_P(EncryptTest, KeyTextKeyIsTheTextsFirst32BytesPadded) {
  const std::string text(40, 'q');
  CEncrypt cipher;
  std::vector<uint8_t> buffer = Pattern(48, 4);
  const std::vector<uint8_t> plain = buffer;
  ASSERT_TRUE(cipher.EncryptWithKeyText(buffer.data(), 48, text.c_str()));
  // Only the first 32 of the 40 letters count, so the shortened text gives the same key.
  EXPECT_EQ(ReferenceEncrypt(ExpectedKey(text.substr(0, 32)), plain.data(), 48), buffer);
  ASSERT_TRUE(cipher.DecryptWithKeyText(buffer.data(), 48, "short"));
  EXPECT_NE(plain, buffer);
  // Decrypting with the wrong key only scrambles the bytes, and encrypting with that same key
  // undoes it. The buffer is back to the first ciphertext, which the right text can then decrypt.
  ASSERT_TRUE(cipher.EncryptWithKeyText(buffer.data(), 48, "short"));
  ASSERT_TRUE(cipher.DecryptWithKeyText(buffer.data(), 48, text.c_str()));
  EXPECT_EQ(plain, buffer);
}

TEST_P(EncryptTest, RoundTripsAndAnotherNumberGivesOtherBytes) {
  CEncrypt sender;
  CEncrypt receiver;
  const std::vector<uint8_t> plain = Pattern(4096, 5);
  std::vector<uint8_t> buffer = plain;
  // The sign is part of the key text, so -77 and 77 are different keys.
  ASSERT_TRUE(sender.EncryptWithNumber(buffer.data(), 4096, -77));
  EXPECT_NE(plain, buffer);
  std::vector<uint8_t> wrong = buffer;
  // Success only means that the blocks were processed. A caller that must notice a wrong key or
  // damaged data needs its own check.
  EXPECT_TRUE(receiver.DecryptWithNumber(wrong.data(), 4096, 77)) << "the cipher itself has no integrity check";
  EXPECT_NE(plain, wrong);
  ASSERT_TRUE(receiver.DecryptWithNumber(buffer.data(), 4096, -77));
  EXPECT_EQ(plain, buffer);
}

// One object that keeps its key schedule between calls must still use the
// schedule of each call's own key and direction.
TEST_P(EncryptTest, OneObjectAlternatingKeysAndDirectionsMatchesFreshObjects) {
  const std::vector<uint8_t> plain = Pattern(1024, 11);
  const auto fresh = [&](int32_t number) {
    CEncrypt cipher;
    std::vector<uint8_t> out(plain.size());
    EXPECT_TRUE(cipher.EncryptToBuffer(plain.data(), 1024, out.data(), number));
    return out;
  };
  const std::vector<uint8_t> underOne = fresh(1);
  const std::vector<uint8_t> underTwo = fresh(2);
  ASSERT_NE(underOne, underTwo);
  CEncrypt shared;
  std::vector<uint8_t> out(plain.size());
  // The order contains both repeats and changes of number, and each pass decrypts before it
  // encrypts. A schedule kept from another number or from the other direction would give wrong
  // bytes.
  for (const int32_t number : {1, 2, 2, 1, 2, 1, 1}) {
    SCOPED_TRACE(number);
    const std::vector<uint8_t>& expected = number == 1 ? underOne : underTwo;
    ASSERT_TRUE(shared.DecryptToBuffer(expected.data(), 1024, out.data(), number));
    EXPECT_EQ(plain, out);
    ASSERT_TRUE(shared.EncryptToBuffer(plain.data(), 1024, out.data(), number));
    EXPECT_EQ(expected, out);
  }
  // A key set from bytes after a numbered one, and back.
  ASSERT_TRUE(shared.SetKey(ExpectedKey("another key").data()));
  // What is enciphered here does not matter; the call makes the object build a schedule for the
  // key set from bytes.
  ASSERT_TRUE(shared.EncryptPart(out.data(), 1024, shared.GetKey()));
  // Number 1 was also the last number in the loop, so this fails if SetKey leaves it counting as
  // the current key.
  ASSERT_TRUE(shared.DecryptToBuffer(underOne.data(), 1024, out.data(), 1));
  EXPECT_EQ(plain, out);
}

TEST_P(EncryptTest, ToBufferMatchesInPlaceAndRefusesBadSizes) {
  CEncrypt cipher;
  const std::vector<uint8_t> plain = Pattern(160, 6);
  std::vector<uint8_t> inPlace = plain;
  ASSERT_TRUE(cipher.EncryptWithNumber(inPlace.data(), 160, 1234));
  std::vector<uint8_t> out(160);
  ASSERT_TRUE(cipher.EncryptToBuffer(plain.data(), 160, out.data(), 1234));
  EXPECT_EQ(inPlace, out);
  std::vector<uint8_t> back(160);
  ASSERT_TRUE(cipher.DecryptToBuffer(out.data(), 160, back.data(), 1234));
  EXPECT_EQ(plain, back);

  // The two directions treat size 0 differently: decrypting refuses it, while encrypting below
  // accepts it as nothing to do.
  EXPECT_FALSE(cipher.DecryptToBuffer(out.data(), 0, back.data(), 1234));
  EXPECT_FALSE(cipher.DecryptToBuffer(nullptr, 16, back.data(), 1234));
  EXPECT_TRUE(cipher.EncryptToBuffer(plain.data(), 0, out.data(), 1234));
  EXPECT_FALSE(cipher.EncryptToBuffer(plain.data(), 20, out.data(), 1234));
  // The buffer calls take at most one part. Both buffers hold just 160 bytes, so the size must be
  // refused before any data is read.
  EXPECT_FALSE(cipher.EncryptToBuffer(plain.data(), kEncryptPartSize + 16, out.data(), 1234));
}

// Regression: a size that is not whole blocks had its last part rounded past the buffer's end.
TEST_P(EncryptTest, SizesThatAreNotWholeBlocksAreRefusedUntouched) {
  CEncrypt cipher;
  const std::vector<uint8_t> plain = Pattern(64, 7);
  std::vector<uint8_t> buffer = plain;
  // The list spells out int64_t for each size because a braced list in a loop needs a single type.
  for (const int64_t size : {int64_t{-16}, int64_t{0}, int64_t{1}, int64_t{17}, int64_t{63}}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(cipher.EncryptWithNumber(buffer.data(), size, 1));
    EXPECT_FALSE(cipher.DecryptWithNumber(buffer.data(), size, 1));
    EXPECT_FALSE(cipher.EncryptWithKeyText(buffer.data(), size, "t"));
    EXPECT_FALSE(cipher.EncryptPart(buffer.data(), size, cipher.GetKey()));
    // Comparing after each size shows that a refusal comes before the first write.
    EXPECT_EQ(plain, buffer);
  }
  EXPECT_FALSE(cipher.EncryptWithNumber(nullptr, 16, 1));
  EXPECT_FALSE(cipher.EncryptPart(buffer.data(), 16, nullptr));
}

// One case only, on the fastest path: it moves 400 MB, and the splitting
// into parts does not depend on how the blocks are enciphered.
TEST(EncryptPartsTest, TwoPartsAndABlockAreThreeChainsFromTheZeroVector) {
  // Two full parts and one block, so the last part is as short as a part can be.
  constexpr int64_t kSize = 2 * kEncryptPartSize + 16;
  const Bytes chunk = Pattern(1 << 16, 8);
  // Writes n bytes of the endlessly repeated chunk as they stand at the given offset. Any piece of
  // the plain data can be made again this way, without a second buffer of the full size.
  auto fill = [&chunk](uint8_t* p, size_t n, size_t offset) {
    for (size_t done = 0; done < n;) {
      const size_t at = (offset + done) % chunk.size();
      // A copy stops at the end of the chunk and the next one starts again at its beginning.
      const size_t step = std::min(n - done, chunk.size() - at);
      std::memcpy(p + done, chunk.data() + at, step);
      done += step;
    }
  };
  std::vector<uint8_t> buffer(static_cast<size_t>(kSize));
  fill(buffer.data(), buffer.size(), 0);
  const std::vector<uint8_t> key = ExpectedKey(CKeySettings::Get()->GetCipherKeyText() + "42");

  CEncrypt cipher;
  ASSERT_TRUE(cipher.EncryptWithNumber(buffer.data(), kSize, 42));
  for (int64_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    // Each part is chained from zero, so its first block is that block alone.
    uint8_t plain[16];
    fill(plain, 16, static_cast<size_t>(p * kEncryptPartSize));
    const std::vector<uint8_t> alone = ReferenceEncrypt(key, plain, 16);
    EXPECT_EQ(0, std::memcmp(alone.data(), buffer.data() + p * kEncryptPartSize, 16));
  }
  // The block before each boundary is chained from its part: not the block alone.
  uint8_t plain[16];
  fill(plain, 16, static_cast<size_t>(kEncryptPartSize - 16));
  // If each block were enciphered without chaining, the part starts above would still match; this
  // comparison rules that out.
  EXPECT_NE(0, std::memcmp(ReferenceEncrypt(key, plain, 16).data(), buffer.data() + kEncryptPartSize - 16, 16));

  CEncrypt receiver;
  ASSERT_TRUE(receiver.DecryptWithNumber(buffer.data(), kSize, 42));
  std::vector<uint8_t> expected(chunk.size());
  for (size_t offset = 0; offset < buffer.size(); offset += expected.size()) {
    const size_t n = std::min(expected.size(), buffer.size() - offset);
    fill(expected.data(), n, offset);
    // ASSERT stops at the first difference, since one broken chain could otherwise report a
    // failure for thousands of chunks.
    ASSERT_EQ(0, std::memcmp(expected.data(), buffer.data() + offset, n)) << "at " << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, EncryptTest, testing::Values(Path::kTables, Path::kHardware),
                         [](const testing::TestParamInfo<Path>& path) {
                           // Gives the two runs readable names instead of the index.
                           return path.param == Path::kTables ? std::string("Tables") : std::string("Hardware");
                         });

}  // namespace
