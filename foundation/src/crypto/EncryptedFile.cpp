/*
 * Stores a payload in an encrypted file and reads it back. Writing builds an image in memory, with
 * the MD5 digest at offset 0, the payload length at 16, the version at 20 and the payload after
 * the header, then encrypts it whole and replaces the file with it. Reading checks the file's
 * size, decrypts the image in place, checks the header against it and hands out a copy of the
 * payload. Image and payload buffers both come from m_blockCache, and ReadFile and WriteFile leave
 * the reason for a failure in m_lastError.
 */
#include "foundation/EncryptedFile.h"

#include <cstring>
#include <string>

#include "foundation/FileInterface.h"
#include "foundation/KeySettings.h"
#include "foundation/MD5Checksum.h"
#include "platform/File.h"

namespace {

constexpr int64_t kMaxContainerKeyText = 31;
constexpr int64_t kBlockCacheCeiling = 1024000;
constexpr int32_t kBlockCacheBuckets = 1009;

// The largest image a 32-bit payload length can need.
constexpr int64_t kMaxImageSize =
    (int64_t{kEncryptedFileHeaderSize} + INT32_MAX + kAESBlockSize - 1) / kAESBlockSize * kAESBlockSize;

// Stores the low byte first whatever the processor's byte order, so files can move between
// machines: 0x01020304 becomes 04 03 02 01.
void PutInt32(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                              (uint32_t{p[3]} << 24));
}

void Wipe(void* p, size_t n) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = 0;
  }
}

// Gives an image buffer back, wiped, however the function leaves.
class CImageBuffer {
 public:
  CImageBuffer(CEncryptedFile* owner, uint8_t* buffer, int64_t size) : m_owner(owner), m_buffer(buffer), m_size(size) {}
  // The wipe must come before FreeBuffer, because afterwards the memory belongs to the cache
  // again. A failed allocation leaves m_buffer null, and then there is nothing to do.
  ~CImageBuffer() {
    if (m_buffer != nullptr) {
      Wipe(m_buffer, static_cast<size_t>(m_size));
      m_owner->FreeBuffer(m_buffer);
    }
  }
  // A copy would free the same buffer a second time.
  CImageBuffer(const CImageBuffer&) = delete;
  CImageBuffer& operator=(const CImageBuffer&) = delete;
  [[nodiscard]] uint8_t* Get() const { return m_buffer; }

 private:
  CEncryptedFile* m_owner;
  uint8_t* m_buffer;
  int64_t m_size;
};

}  // namespace

CEncryptedFile::CEncryptedFile() { SetDefaults(); }

CEncryptedFile::~CEncryptedFile() = default;

void CEncryptedFile::SetDefaults() {
  m_lastVersionRead = kEncryptedFileVersion;
  m_lastError = EEncryptedFileError::kNone;
  m_blockCache.SetCeiling(kBlockCacheCeiling);
  // Without memory for the table the cache keeps its default one.
  (void)m_blockCache.SetHashBucketCount(kBlockCacheBuckets);
}

bool CEncryptedFile::Fail(EEncryptedFileError error) {
  m_lastError = error;
  return false;
}

// What this returns must go back through FreeBuffer on the same object, since the memory belongs
// to its m_blockCache. That includes the payload ReadFile hands to its caller.
uint8_t* CEncryptedFile::AllocateBuffer(int64_t length) {
  return static_cast<uint8_t*>(m_blockCache.Allocate(length));
}

void CEncryptedFile::FreeBuffer(uint8_t* buffer) {
  if (buffer != nullptr) {
    m_blockCache.Free(buffer);
  }
}

// An empty result means there are no usable settings, and callers report it as kKeysRefused. The
// settings are fetched on each call, so a reload changes the text used by the next read or write.
CCoreString CEncryptedFile::BuildKeyText() {
  const std::shared_ptr<const CKeySettings> settings = CKeySettings::Get();
  if (settings == nullptr) {
    return CCoreString();
  }
  const std::string& text = settings->GetContainerKeyText();
  // The key is 32 bytes; the text keeps one for its terminator.
  return CCoreString(text.substr(0, static_cast<size_t>(kMaxContainerKeyText)).c_str());
}

// Clears the digest and length fields and sets the version, so it has to run before those two are
// filled in.
void CEncryptedFile::InitHeader(uint8_t* image) {
  std::memset(image, 0, 20);
  PutInt32(image + 20, kEncryptedFileVersion);
}

// Records the version even when it refuses it, so m_lastVersionRead then tells which newer version
// was met.
bool CEncryptedFile::CheckVersion(const uint8_t* image) {
  m_lastVersionRead = GetInt32(image + 20);
  return m_lastVersionRead <= kEncryptedFileVersion;
}

bool CEncryptedFile::WriteFile(const CCoreString& path, const uint8_t* payload, int32_t length) {
  m_lastError = EEncryptedFileError::kNone;
  CCoreString narrowPath(path);
  const std::string file = narrowPath.GetBuffer();
  if (file.empty() || payload == nullptr || length <= 0) {
    return Fail(EEncryptedFileError::kBadArguments);
  }
  // The sum is made in 64 bits, because a length near INT32_MAX plus the header would overflow 32.
  const int64_t imageSize = m_cipher.GetEncryptedSize(int64_t{length} + kEncryptedFileHeaderSize);
  const CImageBuffer image(this, AllocateBuffer(imageSize), imageSize);
  if (image.Get() == nullptr) {
    return Fail(EEncryptedFileError::kNoMemory);
  }
  const CCoreString keyText = BuildKeyText();
  if (keyText.IsEmpty()) {
    return Fail(EEncryptedFileError::kKeysRefused);
  }
  uint8_t* bytes = image.Get();
  // The bytes between the payload's end and the last block boundary stay zero and are encrypted
  // with the rest.
  std::memset(bytes, 0, static_cast<size_t>(imageSize));
  std::memcpy(bytes + kEncryptedFileHeaderSize, payload, static_cast<size_t>(length));
  InitHeader(bytes);
  // The digest covers the plain payload only, neither header nor padding, and must be stored
  // before the image is encrypted.
  CMD5ChecksumCalculator digest;
  if (!digest.AddData(payload, length, false)) {
    return Fail(EEncryptedFileError::kBadArguments);
  }
  std::memcpy(bytes, digest.GetDigest().data(), kMD5DigestSize);
  PutInt32(bytes + 16, length);
  if (!m_cipher.EncryptWithKeyText(bytes, imageSize, keyText)) {
    return Fail(EEncryptedFileError::kKeysRefused);
  }
  CFileInterface folder;
  if (!folder.CreateFolderOf(narrowPath)) {
    return Fail(EEncryptedFileError::kCannotWrite);
  }
  // Even a kOther after the rename fails the write: the new file may not
  // survive a crash, and the caller should not count on it.
  if (PlatformAtomicReplaceFile(file, bytes, static_cast<size_t>(imageSize)) != PlatformFileResult::kOk) {
    return Fail(EEncryptedFileError::kCannotWrite);
  }
  return true;
}

// Overwrites the image with its decrypted form, so the same buffer cannot be decoded twice. On
// success the payload is a separate buffer the caller must free; on failure it is null with length
// 0. It returns the error and leaves m_lastError for ReadFile to set.
EEncryptedFileError CEncryptedFile::DecodeImage(uint8_t* image, int64_t size, uint8_t** payload, int32_t* length) {
  if (payload == nullptr || length == nullptr) {
    return EEncryptedFileError::kBadArguments;
  }
  *payload = nullptr;
  *length = 0;
  if (image == nullptr || size < kEncryptedFileHeaderSize) {
    return EEncryptedFileError::kTooShort;
  }
  if (size % kAESBlockSize != 0) {
    return EEncryptedFileError::kNotBlockMultiple;
  }
  if (size > kMaxImageSize) {
    return EEncryptedFileError::kTooLarge;
  }
  const CCoreString keyText = BuildKeyText();
  if (keyText.IsEmpty() || !m_cipher.DecryptWithKeyText(image, size, keyText)) {
    return EEncryptedFileError::kKeysRefused;
  }
  if (!CheckVersion(image)) {
    return EEncryptedFileError::kVersionTooNew;
  }
  const int32_t stored = GetInt32(image + 16);
  if (stored < 0) {
    return EEncryptedFileError::kNegativeLength;
  }
  // The length comes from the file, so it is held against the space behind the header before the
  // digest or the copy reads that many bytes.
  if (stored > size - kEncryptedFileHeaderSize) {
    return EEncryptedFileError::kLengthPastEnd;
  }
  if (stored == 0) {
    return EEncryptedFileError::kEmptyPayload;
  }
  const uint8_t* data = image + kEncryptedFileHeaderSize;
  if (m_lastVersionRead != 1) {
    CMD5ChecksumCalculator digest;
    if (!digest.AddData(data, stored, false) ||
        std::memcmp(digest.GetDigest().data(), image, kMD5DigestSize) != 0) {
      return EEncryptedFileError::kDigestMismatch;
    }
  }
  uint8_t* copy = AllocateBuffer(stored);
  if (copy == nullptr) {
    return EEncryptedFileError::kNoMemory;
  }
  std::memcpy(copy, data, static_cast<size_t>(stored));
  *payload = copy;
  *length = stored;
  return EEncryptedFileError::kNone;
}

bool CEncryptedFile::ReadFile(const CCoreString& path, uint8_t** payload, int32_t* length) {
  m_lastError = EEncryptedFileError::kNone;
  // The outputs are cleared ahead of the checks, so a caller that ignores the result still finds
  // null and 0.
  if (payload != nullptr) {
    *payload = nullptr;
  }
  if (length != nullptr) {
    *length = 0;
  }
  CCoreString narrowPath(path);
  const std::string fileName = narrowPath.GetBuffer();
  if (fileName.empty() || payload == nullptr || length == nullptr) {
    return Fail(EEncryptedFileError::kBadArguments);
  }
  CFileInterface file;
  if (!file.OpenForReading(narrowPath)) {
    // A missing file gets its own error, so callers can tell it from one that exists but cannot be
    // opened.
    return Fail(file.GetLastError() == FileInterfaceError::kNotFound ? EEncryptedFileError::kNotFound
                                                                      : EEncryptedFileError::kCannotRead);
  }
  // Sizes no valid file has are refused before anything is read.
  const uint64_t fileSize = file.GetSize();
  if (fileSize < kEncryptedFileHeaderSize) {
    return Fail(EEncryptedFileError::kTooShort);
  }
  if (fileSize % kAESBlockSize != 0) {
    return Fail(EEncryptedFileError::kNotBlockMultiple);
  }
  if (fileSize > static_cast<uint64_t>(kMaxImageSize)) {
    return Fail(EEncryptedFileError::kTooLarge);
  }
  const auto imageSize = static_cast<int64_t>(fileSize);
  const CImageBuffer image(this, AllocateBuffer(imageSize), imageSize);
  if (image.Get() == nullptr) {
    return Fail(EEncryptedFileError::kNoMemory);
  }
  int64_t done = 0;
  if (!file.Read(image.Get(), imageSize, &done, true)) {
    return Fail(EEncryptedFileError::kCannotRead);
  }
  file.Close();
  // The size checks above are made again inside, because DecodeImage also has to stand on its own
  // with an image from elsewhere.
  const EEncryptedFileError result = DecodeImage(image.Get(), imageSize, payload, length);
  if (result != EEncryptedFileError::kNone) {
    return Fail(result);
  }
  return true;
}
