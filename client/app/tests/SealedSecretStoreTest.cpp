// The sealed store of remembered secrets: what opens, what does not, and
// the key file that is never used unless it is this user's alone.

#include "client/app/SealedSecretStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/TemporaryFolder.h"

namespace {

// Each test has its own folder, and the fixture does not create "sub", so the first Seal starts
// without a key. Store() builds a new object for every call, which leaves the key path as what a
// Seal and a later Open have in common.
class SealedSecretStoreTest : public testing::Test {
 protected:
  [[nodiscard]] std::string KeyPath() const { return m_folder.PathOf("sub/key"); }
  [[nodiscard]] CSealedSecretStore Store() const { return CSealedSecretStore(KeyPath().c_str()); }
  [[nodiscard]] CCoreString Sealed(const char* secret) const {
    CCoreString sealed;
    EXPECT_TRUE(Store().Seal(secret, &sealed));
    return sealed;
  }
  [[nodiscard]] CSealedSecretStore::EOpened Open(const CCoreString& stored, CCoreString* secret = nullptr) const {
    CCoreString ignored;
    return Store().Open(stored, secret != nullptr ? secret : &ignored);
  }
  [[nodiscard]] std::string KeyBytes() const {
    std::ifstream in(KeyPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The mode is set after writing because opening an existing file keeps its old mode and a new
  // one is subject to the umask.
  void WriteKey(const std::string& bytes, mode_t mode) const {
    std::ofstream(KeyPath(), std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(chmod(KeyPath().c_str(), mode), 0);
  }
  // A missing file reads as mode 0, which fails a comparison with 0600.
  [[nodiscard]] mode_t KeyMode() const {
    struct stat info {};
    return stat(KeyPath().c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
  }

  CTemporaryFolder m_folder{"sealed-store"};
};

TEST_F(SealedSecretStoreTest, ASealedSecretOpensAndShowsNothingOfItself) {
  const CCoreString sealed = Sealed("alice's password");
  CCoreString text(sealed);
  const std::string stored = text.GetBuffer();
  EXPECT_EQ(stored.rfind(CSealedSecretStore::kSealedPrefix, 0), 0U);
  EXPECT_EQ(stored.find("alice"), std::string::npos);
  EXPECT_TRUE(CSealedSecretStore::IsSealed(sealed));
  // A new key, this user's alone.
  EXPECT_EQ(KeyMode(), 0600U);
  EXPECT_EQ(KeyBytes().size(), 32U);
  CCoreString secret;
  EXPECT_EQ(Open(sealed, &secret), CSealedSecretStore::EOpened::kUnsealed);
  EXPECT_EQ(std::string(secret.GetBuffer()), "alice's password");
  // The same key for the next value; each sealed value differs.
  const std::string key = KeyBytes();
  EXPECT_NE(std::string(CCoreString(Sealed("alice's password")).GetBuffer()), stored);
  EXPECT_EQ(KeyBytes(), key);
}

TEST_F(SealedSecretStoreTest, PlainAndEmptyValuesAreToldApart) {
  CCoreString secret;
  EXPECT_EQ(Open(CCoreString(), &secret), CSealedSecretStore::EOpened::kEmpty);
  EXPECT_EQ(Open("an earlier plain one", &secret), CSealedSecretStore::EOpened::kPlain);
  EXPECT_EQ(std::string(secret.GetBuffer()), "an earlier plain one");
}

TEST_F(SealedSecretStoreTest, AValueThatDoesNotOpenIsBad) {
  const CCoreString sealed = Sealed("secret");
  const std::string text = CCoreString(sealed).GetBuffer();
  const std::string prefix = CSealedSecretStore::kSealedPrefix;
  std::string flipped = text;
  // The replacement is another base64 letter, so the text still decodes and the content is what
  // differs. Character 30 starts at bit 180, inside decoded byte 22.
  flipped[prefix.size() + 30] = flipped[prefix.size() + 30] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string stored;
  };
  // The cases fail at different depths. Cutting four characters removes a whole base64 group,
  // twenty characters decode to 15 bytes, and "AAAA" decodes to three.
  const Case cases[] = {
      {"cut", text.substr(0, text.size() - 4)},
      {"cut to the nonce", text.substr(0, prefix.size() + 20)},
      {"a byte changed", flipped},
      {"the prefix alone", prefix},
      {"the prefix with garbage", prefix + "not base64 at all!"},
      {"base64 after the prefix, too short", prefix + "AAAA"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.what);
    // Preset so that a failed Open can be seen to leave the caller's string alone.
    CCoreString secret("untouched");
    EXPECT_EQ(Open(entry.stored.c_str(), &secret), CSealedSecretStore::EOpened::kBad);
    EXPECT_EQ(std::string(secret.GetBuffer()), "untouched");
  }
  // Sealed under another key.
  const CSealedSecretStore other(m_folder.PathOf("other/key").c_str());
  // This value is well-formed and opens with its own key; what is wrong is the key it meets in
  // Store().
  CCoreString foreign;
  ASSERT_TRUE(other.Seal("secret", &foreign));
  EXPECT_EQ(Open(foreign), CSealedSecretStore::EOpened::kBad);
}

TEST_F(SealedSecretStoreTest, AKeyFileThatMayNotBeUsedIsReplacedAndItsValuesAreLost) {
  struct Case {
    const char* what;
    // -1 removes the file, and 32 writes the real key back, so that the mode alone is the reason
    // to reject it. Other lengths write filler bytes.
    int length;
    mode_t mode;
  };
  const Case cases[] = {
      {"missing", -1, 0600},
      {"too short", 31, 0600},
      {"too long", 33, 0600},
      {"readable by others", 32, 0644},
      {"writable by the group", 32, 0620},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.what);
    // Sealing first gives every round a usable key file, made by this call or left by the round
    // before.
    const CCoreString before = Sealed("secret");
    const std::string key = KeyBytes();
    if (entry.length < 0) {
      ASSERT_EQ(std::remove(KeyPath().c_str()), 0);
    } else if (entry.length == 32) {
      WriteKey(key, entry.mode);
    } else {
      WriteKey(std::string(static_cast<size_t>(entry.length), 'k'), entry.mode);
    }
    // Checked before the next Seal, while the unusable key file is still in place.
    EXPECT_EQ(Open(before), CSealedSecretStore::EOpened::kBad);
    // The next seal makes a new key, owner-only.
    const CCoreString after = Sealed("secret");
    EXPECT_EQ(KeyMode(), 0600U);
    EXPECT_EQ(KeyBytes().size(), 32U);
    // In the two mode cases the old bytes were still on disk, so a changed key shows that the file
    // was replaced and not just given a stricter mode.
    EXPECT_NE(KeyBytes(), key);
    EXPECT_EQ(Open(after), CSealedSecretStore::EOpened::kUnsealed);
    // Checked again because a usable key file exists by now; the old value must stay lost.
    EXPECT_EQ(Open(before), CSealedSecretStore::EOpened::kBad);
  }
}

}  // namespace
