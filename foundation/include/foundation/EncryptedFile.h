#pragma once
// CEncryptedFile: stores one byte buffer (the payload) in a file, whole,
// behind a header with the payload's MD5 digest, length and format version,
// all encrypted with AES-256 (CEncrypt) under the installation's container
// key text (CKeySettings). It knows nothing of what the payload means: every
// options file and the servers' list files (users, groups, servers, backup
// schedules) hand it their serialised contents.
//
// File layout; every byte, header included, is encrypted as one buffer
// (cipher-block chaining from a zero vector, a fresh chain every 200000000
// bytes); nothing is in the clear. Integers little-endian.
//   offset       size    field
//   0            16      MD5 digest of the payload
//   16           4       payload length in bytes, int32, at least 1
//   20           4       format version, int32; written as 2
//   24           length  payload
//   24 + length  0..15   zero bytes up to a multiple of 16
// Versions up to 2 are read; version 1 files carry no valid digest and are
// taken without the digest check.
//
// A write replaces the file in one step (temporary file, flush, rename):
// a failed or interrupted write leaves the old file whole. A read never
// looks outside the file's bytes, whatever they hold.
//
// Thread safety: no lock of its own; callers serialise whole ReadFile and
// WriteFile calls on one object. Two objects writing one path are not
// coordinated (the last rename wins).

#include <cstdint>

#include "foundation/CacheMemoryManager.h"
#include "foundation/CoreString.h"
#include "foundation/Encrypt.h"

inline constexpr int32_t kEncryptedFileHeaderSize = 24;
inline constexpr int32_t kEncryptedFileVersion = 2;

// Why the last ReadFile or WriteFile failed.
enum class EEncryptedFileError {
  kNone,
  kBadArguments,      // empty path, null payload or out pointer, length <= 0
  kNotFound,          // no file at the path
  kCannotRead,        // the file exists but cannot be opened or read
  kCannotWrite,       // the file could not be replaced; the old one is whole
  kKeysRefused,       // the installation's key settings are refused
  kNoMemory,          // no buffer for the image or the payload
  kTooShort,          // fewer than 24 bytes
  kNotBlockMultiple,  // a size that is not a multiple of 16
  kTooLarge,          // larger than any payload length can make it
  kVersionTooNew,     // header version above 2
  kNegativeLength,    // header length below 0
  kLengthPastEnd,     // header length beyond the file
  kEmptyPayload,      // header length 0
  kDigestMismatch,    // the payload's digest differs from the header's
};

class CEncryptedFile {
 public:
  CEncryptedFile();
  virtual ~CEncryptedFile();

  CEncryptedFile(const CEncryptedFile&) = delete;
  CEncryptedFile& operator=(const CEncryptedFile&) = delete;

  // Writes length bytes of payload as the file at path, replacing any file
  // there. False (GetLastError says why) for an empty path, a null payload
  // or a length <= 0, and on any failure; the old file is then untouched.
  // Missing folders on the path are made.
  [[nodiscard]] virtual bool WriteFile(const CCoreString& path, const uint8_t* payload, int32_t length);

  // Reads, decrypts and checks the file at path. On success *payload holds a
  // new copy of the payload (the caller gives it back with FreeBuffer; it
  // must not outlive this object) and
  // *length its length. Both are set to null and 0 on entry and stay so on
  // failure; GetLastError says why.
  [[nodiscard]] virtual bool ReadFile(const CCoreString& path, uint8_t** payload, int32_t* length);

  // A buffer of length bytes (uninitialised) from the container's block
  // cache, or null for length <= 0 or when there is no memory. Give it back
  // with FreeBuffer.
  [[nodiscard]] virtual uint8_t* AllocateBuffer(int64_t length);
  // Null does nothing.
  virtual void FreeBuffer(uint8_t* buffer);

  // The container key text: at most 31 characters; empty when the key
  // settings are refused.
  [[nodiscard]] virtual CCoreString BuildKeyText();

  // Records the decrypted image's version as the last version read; true
  // when it is 2 or less. REQUIRES: image holds at least 24 bytes.
  [[nodiscard]] virtual bool CheckVersion(const uint8_t* image);

  // Decrypts the file image of size bytes in place and checks it, as
  // ReadFile does after reading; the outputs are those of ReadFile. The
  // image is garbled afterwards in every case.
  [[nodiscard]] EEncryptedFileError DecodeImage(uint8_t* image, int64_t size, uint8_t** payload, int32_t* length);

  // The version found in the header of the last file read; 2 before any.
  [[nodiscard]] int32_t GetLastVersionRead() const { return m_lastVersionRead; }
  [[nodiscard]] EEncryptedFileError GetLastError() const { return m_lastError; }

 private:
  void SetDefaults();
  // Zeroes the digest and length fields and writes version 2.
  static void InitHeader(uint8_t* image);
  [[nodiscard]] bool Fail(EEncryptedFileError error);

  CEncrypt m_cipher;
  // Lends the image and payload buffers, so that repeated loads and saves of
  // one file reuse the same blocks.
  CCacheMemoryManager m_blockCache;
  int32_t m_lastVersionRead = kEncryptedFileVersion;
  EEncryptedFileError m_lastError = EEncryptedFileError::kNone;
};
