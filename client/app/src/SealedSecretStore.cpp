/*
 * Encrypts secrets for storage as text and opens them again, using libsodium's secretbox and a key
 * kept in a private file. Seal loads the key, or makes one if none can be used, and returns a
 * prefix followed by the base64 of nonce and ciphertext. Open tells sealed text from plain by that
 * prefix and reverses the steps, but never creates a key.
 */
#include "client/app/SealedSecretStore.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/PathHelpers.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/PrivateFile.h"

namespace {

using CKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it goes.
class CKeyHolder {
 public:
  CKeyHolder() = default;
  ~CKeyHolder() { sodium_memzero(key.data(), key.size()); }
  CKeyHolder(const CKeyHolder&) = delete;
  CKeyHolder& operator=(const CKeyHolder&) = delete;
  CKey key{};
};

void Wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
}

void Wipe(std::vector<unsigned char>& bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

std::string PathText(const CCoreString& path) {
  CCoreString copy(path);
  return copy.GetBuffer();
}

bool LoadKey(const std::string& path, CKey* key) {
  std::string contents;
  // The contents must be exactly the key size, 32 bytes; otherwise LoadKey fails and *key stays
  // untouched.
  const EPlatformPrivateFileResult read = PlatformReadOwnPrivateFile(path.c_str(), key->size() + 1, &contents);
  const bool usable = read == EPlatformPrivateFileResult::kRead && contents.size() == key->size();
  if (usable) std::memcpy(key->data(), contents.data(), key->size());
  Wipe(contents);
  return usable;
}

bool MakeKey(const std::string& path, CKey* key) {
  crypto_secretbox_keygen(key->data());
  // The replace keeps the mode of the file it replaces: one that may not
  // be used goes first, so the new key is written 0600.
  (void)PlatformRemoveFile(path);
  // For /a/b/key this gives /a/b/. Without a slash npos + 1 wraps to 0, the folder is empty and
  // the folder step is skipped.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  if (!folder.empty() && PlatformEnsurePrivateFolder(folder) != PlatformFileResult::kOk) return false;
  return PlatformAtomicReplaceFile(path, key->data(), key->size()) == PlatformFileResult::kOk;
}

}  // namespace

CSealedSecretStore::CSealedSecretStore(CCoreString keyFilePath) : m_keyFilePath(std::move(keyFilePath)) {
  if (m_keyFilePath.IsEmpty()) {
    // The folder comes with its trailing separator.
    m_keyFilePath = GetUserDataFolder();
    m_keyFilePath += kKeyFileName;
  }
}

bool CSealedSecretStore::IsSealed(const CCoreString& stored) {
  CCoreString copy(stored);
  return std::strncmp(copy.GetBuffer(), kSealedPrefix, std::strlen(kSealedPrefix)) == 0;
}

bool CSealedSecretStore::Seal(const CCoreString& secret, CCoreString* sealed) const {
  *sealed = CCoreString();
  if (sodium_init() < 0) return false;
  const std::string path = PathText(m_keyFilePath);
  CKeyHolder holder;
  // A key that cannot be loaded is replaced, so text sealed under an earlier key then opens as
  // kBad.
  if (!LoadKey(path, &holder.key) && !MakeKey(path, &holder.key)) return false;
  CCoreString plain(secret);
  const char* bytes = plain.GetBuffer();
  const size_t length = std::strlen(bytes);
  // The box holds a 24-byte nonce, then the 16-byte tag and the ciphertext: a 10-byte secret takes
  // 50 bytes.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + length);
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  const int sealedOk =
      crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(bytes),
                            length, box.data(), holder.key.data());
  if (plain.GetBufferSize() > 0) sodium_memzero(plain.GetAt(0), static_cast<size_t>(plain.GetBufferSize()));
  if (sealedOk != 0) return false;
  std::string text(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  (void)sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the closing NUL: 50 bytes give 68 characters in a buffer of 69, and
  // the resize drops the extra one.
  text.resize(std::strlen(text.c_str()));
  *sealed = CCoreString((std::string(kSealedPrefix) + text).c_str());
  return true;
}

// On kEmpty and kBad *secret is left as it was; text without the prefix comes back unchanged as
// kPlain.
CSealedSecretStore::EOpened CSealedSecretStore::Open(const CCoreString& stored, CCoreString* secret) const {
  if (stored.IsEmpty()) return EOpened::kEmpty;
  if (!IsSealed(stored)) {
    *secret = stored;
    return EOpened::kPlain;
  }
  if (sodium_init() < 0) return EOpened::kBad;
  CCoreString copy(stored);
  const char* text = copy.GetBuffer() + std::strlen(kSealedPrefix);
  const size_t textLength = std::strlen(text);
  std::vector<unsigned char> box(textLength + 1);
  size_t boxLength = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at a stray character without failing, so end must be
  // checked too. Fewer than 40 bytes cannot hold nonce and tag, and the length subtraction below
  // would wrap.
  if (sodium_base642bin(box.data(), box.size(), text, textLength, nullptr, &boxLength, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text + textLength || boxLength < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return EOpened::kBad;
  }
  CKeyHolder holder;
  if (!LoadKey(PathText(m_keyFilePath), &holder.key)) return EOpened::kBad;
  const size_t plainLength = boxLength - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  // The extra zero byte ends the text for AssignNarrow.
  std::vector<unsigned char> plain(plainLength + 1, 0);
  // A wrong key or altered text fails authentication. A NUL inside the result is refused because
  // it would cut the text short.
  if (crypto_secretbox_open_easy(plain.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                 boxLength - crypto_secretbox_NONCEBYTES, box.data(), holder.key.data()) != 0 ||
      std::memchr(plain.data(), 0, plainLength) != nullptr) {
    Wipe(plain);
    return EOpened::kBad;
  }
  CCoreString opened;
  opened.AssignNarrow(reinterpret_cast<const char*>(plain.data()));
  Wipe(plain);
  *secret = std::move(opened);
  return EOpened::kUnsealed;
}
