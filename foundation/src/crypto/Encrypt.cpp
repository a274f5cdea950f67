/*
 * Encrypts and decrypts buffers with AES-256 in CBC mode. The higher calls check the buffer, set
 * m_key from a number or a text, and pass the data to RunChain, which takes whole blocks only.
 * Larger buffers are worked in place, part by part, and Init runs anew for each part, so both
 * directions must split at the same offsets. Filler and key text come from the shared settings
 * when SetDefaults runs; without settings, SetKey refuses all but a null key.
 */
#include "foundation/Encrypt.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/KeySettings.h"

namespace {

// Writes through a volatile pointer, because the compiler could drop plain stores to memory that
// is about to go out of use.
void Wipe(void* p, size_t n) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = 0;
  }
}

bool IsWholeBlocks(int64_t size) { return size % kAESBlockSize == 0; }

}  // namespace

CEncrypt::CEncrypt() { SetDefaults(); }

CEncrypt::~CEncrypt() { Wipe(m_key, sizeof(m_key)); }

void CEncrypt::SetDefaults() {
  m_hasKeyNumber = false;
  m_lastKeyNumber = 0;
  std::memset(m_key, 0, sizeof(m_key));
  m_haveFiller = false;
  m_keyFiller = 0;
  const std::shared_ptr<const CKeySettings> settings = CKeySettings::Get();
  if (settings != nullptr) {
    m_keyText = settings->GetCipherKeyText().c_str();
    m_keyFiller = settings->GetCipherKeyFiller();
    m_haveFiller = true;
  } else {
    m_keyText = "";
  }
}

// Gives 0 for a size that is zero, negative, or so large that adding a block would overflow.
// Otherwise 17 becomes (17 + 15) / 16 * 16 = 32, and 32 stays 32.
int64_t CEncrypt::RoundUpToBlock(int64_t size) {
  if (size <= 0 || size > std::numeric_limits<int64_t>::max() - kAESBlockSize) {
    return 0;
  }
  return (size + kAESBlockSize - 1) / kAESBlockSize * kAESBlockSize;
}

int64_t CEncrypt::GetEncryptedSize(int64_t size) const {
  // Every part but the last is a whole number of blocks, so rounding the
  // total gives the sum of the rounded parts.
  return RoundUpToBlock(size);
}

// A size of 450000000 gives parts of 200000000, 200000000 and 50000000; a size of zero or less
// gives none.
void CEncrypt::SplitIntoParts(int64_t size, std::vector<int64_t>* parts) {
  parts->clear();
  for (int64_t remaining = size; remaining > 0; remaining -= kEncryptPartSize) {
    parts->push_back(remaining < kEncryptPartSize ? remaining : kEncryptPartSize);
  }
}

// Replaces each zero byte of m_key, wherever it stands. A different filler therefore gives a
// different key for the same short text.
bool CEncrypt::PadKey() {
  if (!m_haveFiller) {
    return false;
  }
  for (int i = 0; i < kEncryptKeySize; ++i) {
    if (m_key[i] == 0) {
      m_key[i] = m_keyFiller;
    }
  }
  return true;
}

bool CEncrypt::SetKey(const uint8_t* bytes) {
  std::memset(m_key, 0, sizeof(m_key));
  // The key no longer belongs to a number. Left set, the flag would let DeriveKey return early
  // with a key it did not derive.
  m_hasKeyNumber = false;
  if (bytes == nullptr) {
    return true;
  }
  std::memcpy(m_key, bytes, kEncryptKeySize);
  if (!PadKey()) {
    std::memset(m_key, 0, sizeof(m_key));
    return false;
  }
  return true;
}

const uint8_t* CEncrypt::GetKey() const { return m_key; }

void CEncrypt::SetKeyText(const CCoreString& text) {
  CCoreString narrow(text);
  m_keyText = narrow.GetBuffer();
  m_hasKeyNumber = false;
}

// Takes at most the first 32 bytes of the text; a shorter one leaves zeros for PadKey to fill.
bool CEncrypt::SetKeyFromText(const CCoreString& text) {
  CCoreString narrow(text);
  const char* t = narrow.GetBuffer();
  uint8_t bytes[kEncryptKeySize] = {};
  std::memcpy(bytes, t, std::min<size_t>(std::strlen(t), kEncryptKeySize));
  const bool ok = SetKey(bytes);
  Wipe(bytes, sizeof(bytes));
  return ok;
}

// Joins the key text and the decimal number: "abc" and 12 give "abc12" and then 27 filler bytes.
// Bytes past 32 are cut, and the number's digits go first, so the text must leave room for them. A
// repeat of the last number keeps the key already in place.
bool CEncrypt::DeriveKey(int32_t number) {
  if (m_hasKeyNumber && number == m_lastKeyNumber) {
    return true;
  }
  std::string text = m_keyText.GetBuffer();
  text += std::to_string(number);
  uint8_t bytes[kEncryptKeySize] = {};
  std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), kEncryptKeySize));
  Wipe(text.data(), text.size());
  const bool ok = SetKey(bytes);
  Wipe(bytes, sizeof(bytes));
  if (!ok) {
    return false;
  }
  // Must follow SetKey, which clears the flag.
  m_hasKeyNumber = true;
  m_lastKeyNumber = number;
  return true;
}

bool CEncrypt::RunChain(int32_t direction, const uint8_t* input, uint8_t* output, int64_t size,
                        const uint8_t* key) {
  if (key == nullptr || input == nullptr || output == nullptr || size <= 0 || size > kEncryptPartSize ||
      !IsWholeBlocks(size)) {
    return false;
  }
  if (Init(kAESModeCBC, direction, key, kAESKeyLength256, nullptr) != kAESSuccess) {
    return false;
  }
  // A part is at most 200000000 bytes, so its bit count fits 32 bits.
  const auto bits = static_cast<int32_t>(size * 8);
  const int32_t result = direction == kAESDirectionEncrypt ? BlockEncrypt(input, bits, output)
                                                           : BlockDecrypt(input, bits, output);
  return result == kAESSuccess;
}

bool CEncrypt::EncryptPart(uint8_t* buffer, int64_t size, const uint8_t* key) {
  return RunChain(kAESDirectionEncrypt, buffer, buffer, size, key);
}

bool CEncrypt::DecryptPart(uint8_t* buffer, int64_t size, const uint8_t* key) {
  return RunChain(kAESDirectionDecrypt, buffer, buffer, size, key);
}

// Stops at the first part that fails; by then the parts before it have already been overwritten
// with their encrypted bytes.
bool CEncrypt::EncryptInParts(uint8_t* buffer, int64_t size, const uint8_t* key) {
  // A size that is not whole blocks would have its last part rounded past
  // the end of the buffer.
  if (buffer == nullptr || size <= 0 || !IsWholeBlocks(size)) {
    return false;
  }
  if (size <= kEncryptPartSize) {
    return EncryptPart(buffer, size, key);
  }
  std::vector<int64_t> parts;
  SplitIntoParts(size, &parts);
  int64_t offset = 0;
  for (const int64_t part : parts) {
    if (!EncryptPart(buffer + offset, part, key)) {
      return false;
    }
    offset += part;
  }
  return true;
}

bool CEncrypt::DecryptInParts(uint8_t* buffer, int64_t size, const uint8_t* key) {
  if (buffer == nullptr || size <= 0 || !IsWholeBlocks(size)) {
    return false;
  }
  if (size <= kEncryptPartSize) {
    return DecryptPart(buffer, size, key);
  }
  std::vector<int64_t> parts;
  SplitIntoParts(size, &parts);
  int64_t offset = 0;
  for (const int64_t part : parts) {
    if (!DecryptPart(buffer + offset, part, key)) {
      return false;
    }
    offset += part;
  }
  return true;
}

// DeriveKey comes last in the test, so a refused buffer leaves the current key as it was.
bool CEncrypt::EncryptWithNumber(uint8_t* buffer, int64_t size, int32_t number) {
  if (buffer == nullptr || size <= 0 || !IsWholeBlocks(size) || !DeriveKey(number)) {
    return false;
  }
  return EncryptInParts(buffer, size, m_key);
}

bool CEncrypt::DecryptWithNumber(uint8_t* buffer, int64_t size, int32_t number) {
  if (buffer == nullptr || size <= 0 || !IsWholeBlocks(size) || !DeriveKey(number)) {
    return false;
  }
  return DecryptInParts(buffer, size, m_key);
}

bool CEncrypt::EncryptWithKeyText(uint8_t* buffer, int64_t size, const CCoreString& keyText) {
  if (buffer == nullptr || size <= 0 || !IsWholeBlocks(size) || !SetKeyFromText(keyText)) {
    return false;
  }
  return EncryptInParts(buffer, size, m_key);
}

bool CEncrypt::DecryptWithKeyText(uint8_t* buffer, int64_t size, const CCoreString& keyText) {
  if (buffer == nullptr || size <= 0 || !IsWholeBlocks(size) || !SetKeyFromText(keyText)) {
    return false;
  }
  return DecryptInParts(buffer, size, m_key);
}

// Makes a single RunChain call, so size must be whole blocks and fit one part. Zero bytes succeed
// without touching the key, whereas DecryptToBuffer refuses them.
bool CEncrypt::EncryptToBuffer(const uint8_t* input, int64_t size, uint8_t* output, int32_t number) {
  if (input == nullptr || output == nullptr || size < 0) {
    return false;
  }
  if (size == 0) {
    return true;
  }
  if (!DeriveKey(number)) {
    return false;
  }
  return RunChain(kAESDirectionEncrypt, input, output, size, m_key);
}

bool CEncrypt::DecryptToBuffer(const uint8_t* input, int64_t size, uint8_t* output, int32_t number) {
  if (input == nullptr || output == nullptr || size <= 0 || !DeriveKey(number)) {
    return false;
  }
  return RunChain(kAESDirectionDecrypt, input, output, size, m_key);
}
