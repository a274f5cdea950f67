#pragma once
// CEncrypt: the one way the system encrypts. AES-256 in cipher-block chaining
// mode with an all-zero initial vector, under a 32-byte key formed either
// from a key text alone or from the object's key text followed by a decimal
// key number. The transport keys every frame by its send time, the client
// keys stored file contents by their CRC-32, the text store uses a fixed
// number and the encrypted file container a key text. Both ends of every
// exchange derive the same key from the same inputs, so the key formation
// is part of the wire and file formats.
//
// Buffers above 200000000 bytes are processed in parts, each a chain of its
// own from the zero vector. Every size passed must be a multiple of 16
// (GetEncryptedSize gives it): callers allocate the rounded length,
// zero-fill it and copy their data in front.
//
// Key formation (DeriveKey for a number n, the key text T):
//   the text T followed by n in signed decimal ("-5" for -5); its first
//   32 bytes, the rest zero; every zero byte among the 32 replaced by the
//   installation's key filler byte (CKeySettings).
// A key text alone is formed the same way without the number.
//
// The cipher has no integrity check: decrypting under another key succeeds
// and yields garbage. When the installation's key settings are refused
// (CKeySettings), every operation that forms a key fails.
//
// Thread safety: an object belongs to one thread at a time; the key, the
// last key number and the engine change on every call. Each user keeps its
// own objects.

#include <cstdint>
#include <vector>

#include "foundation/AESEncrypt.h"
#include "foundation/CoreString.h"

inline constexpr int64_t kEncryptPartSize = 200000000;
inline constexpr int32_t kEncryptKeySize = 32;

class CEncrypt : public CAESEncrypt {
 public:
  // Key all zero, no key number derived yet, the installation's key text.
  CEncrypt();
  ~CEncrypt() override;

  // The buffer length needed to encrypt size bytes: size rounded up to a
  // multiple of 16; 0 for a size of 0 or less.
  [[nodiscard]] virtual int64_t GetEncryptedSize(int64_t size) const;

  // In place, part by part, under the key of number (DeriveKey) or of
  // keyText (which does not become the object's key text). False for a null
  // buffer, a size <= 0 or not a multiple of 16 (buffer untouched), or when
  // no key can be formed; when a later part fails, earlier parts stay done.
  [[nodiscard]] virtual bool EncryptWithNumber(uint8_t* buffer, int64_t size, int32_t number);
  [[nodiscard]] virtual bool EncryptWithKeyText(uint8_t* buffer, int64_t size, const CCoreString& keyText);
  // From input into output in one chain under the key of number. Encrypting
  // a size of 0 does nothing and is true; decrypting it is false. False for
  // null buffers and sizes that are not a multiple of 16 or above 200000000.
  // output may equal input.
  [[nodiscard]] virtual bool EncryptToBuffer(const uint8_t* input, int64_t size, uint8_t* output, int32_t number);
  // One chain in place under the 32 key bytes given. False for a null key or
  // buffer, and for sizes <= 0, not a multiple of 16 or above 200000000.
  [[nodiscard]] virtual bool EncryptPart(uint8_t* buffer, int64_t size, const uint8_t* key);

  [[nodiscard]] virtual bool DecryptWithNumber(uint8_t* buffer, int64_t size, int32_t number);
  [[nodiscard]] virtual bool DecryptWithKeyText(uint8_t* buffer, int64_t size, const CCoreString& keyText);
  [[nodiscard]] virtual bool DecryptToBuffer(const uint8_t* input, int64_t size, uint8_t* output, int32_t number);
  [[nodiscard]] virtual bool DecryptPart(uint8_t* buffer, int64_t size, const uint8_t* key);

  // Replaces every zero byte among the 32 key bytes by the filler byte.
  // False when the key settings are refused.
  [[nodiscard]] virtual bool PadKey();
  // Forms the key of number from the key text. The number the key was last
  // derived from is remembered and derived again only when it changes; a new
  // object, or one whose key was set otherwise since, derives every number.
  // False when the key settings are refused.
  [[nodiscard]] virtual bool DeriveKey(int32_t number);
  // The 32 key bytes, followed by a zero byte.
  [[nodiscard]] virtual const uint8_t* GetKey() const;
  // Clears the key; with bytes, copies 32 of them and pads them (PadKey).
  // The key no longer stands for a key number. False when padding fails.
  [[nodiscard]] virtual bool SetKey(const uint8_t* bytes);

  // Makes text the key text of numbered keys (narrowed); the transport sets
  // its frame key text this way. The key no longer stands for a key number.
  void SetKeyText(const CCoreString& text);

  [[nodiscard]] static int64_t RoundUpToBlock(int64_t size);

 private:
  void SetDefaults();
  [[nodiscard]] bool SetKeyFromText(const CCoreString& text);
  // Part lengths of size: 200000000 each, the last one the rest.
  static void SplitIntoParts(int64_t size, std::vector<int64_t>* parts);
  [[nodiscard]] bool EncryptInParts(uint8_t* buffer, int64_t size, const uint8_t* key);
  [[nodiscard]] bool DecryptInParts(uint8_t* buffer, int64_t size, const uint8_t* key);
  [[nodiscard]] bool RunChain(int32_t direction, const uint8_t* input, uint8_t* output, int64_t size,
                              const uint8_t* key);

  uint8_t m_key[kEncryptKeySize + 1] = {};
  CCoreString m_keyText;
  bool m_hasKeyNumber = false;
  int32_t m_lastKeyNumber = 0;
  // False when the key settings were refused: no key may then be formed.
  bool m_haveFiller = false;
  uint8_t m_keyFiller = 0;
};
