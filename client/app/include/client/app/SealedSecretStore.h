#pragma once
// The secrets the client remembers for its user (the log-in password of
// option 63, the work-item password of option 164) are kept in the options
// only sealed: libsodium's crypto_secretbox under a random key of this
// user, held in an owner-only file of the user data folder. A sealed text
// is kSealedPrefix followed by the base64 of the nonce and the box, so a
// plain value of an earlier client is told apart from it.
//
// A key file that is missing, of another length, not a regular file of
// this user, or open to the group or others is never used: Open fails with
// it (the values sealed before are lost, as they should be once the key
// may have been read), and Seal replaces it with a new key (0600).
//
// Thread safety: none; the GUI thread uses it. The key is read for each
// call and wiped afterwards.

#include "foundation/CoreString.h"

class CSealedSecretStore {
 public:
  static constexpr const char* kSealedPrefix = "qvsealed1:";
  static constexpr const char* kKeyFileName = "RememberedSecrets.key";

  enum class EOpened {
    kEmpty,     // nothing stored
    kUnsealed,  // a sealed value, opened
    kPlain,     // no prefix: an earlier client's plain value, given as it stands
    kBad,       // the prefix, but it does not open (cut, another key, garbage, no usable key)
  };

  // keyFilePath empty: kKeyFileName in the user data folder.
  explicit CSealedSecretStore(CCoreString keyFilePath = {});

  [[nodiscard]] const CCoreString& GetKeyFilePath() const { return m_keyFilePath; }
  [[nodiscard]] static bool IsSealed(const CCoreString& stored);

  // The sealed form of secret (its narrow bytes) into *sealed; a new key
  // is made first when none can be used. False (sealed empty) when no key
  // can be had or written. REQUIRES: sealed is not null.
  [[nodiscard]] bool Seal(const CCoreString& secret, CCoreString* sealed) const;
  // *secret is set only on kUnsealed and kPlain. REQUIRES: secret is not null.
  [[nodiscard]] EOpened Open(const CCoreString& stored, CCoreString* secret) const;

 private:
  CCoreString m_keyFilePath;
};
