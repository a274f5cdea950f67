/*
 * Loads and saves the server's encrypted list files and the texts inside them. Loading tells a
 * missing file from a damaged one, because callers may start afresh on the first but must not
 * overwrite the second unawares.
 */
#include "centralserver/CentralServerListFile.h"

#include <cstdint>
#include <vector>

#include "centralserver/CentralServerText.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/Options.h"
#include "platform/File.h"

ECentralServerListLoad LoadListFile(CEncryptedFile& file, const std::string& path,
                                    const std::function<bool(const uint8_t*, int32_t)>& read) {
  if (path.empty()) return ECentralServerListLoad::kMissing;
  uint8_t* payload = nullptr;
  int32_t length = 0;
  if (!file.ReadFile(CCoreString(path.c_str()), &payload, &length)) {
    return file.GetLastError() == EEncryptedFileError::kNotFound ? ECentralServerListLoad::kMissing
                                                                 : ECentralServerListLoad::kDamaged;
  }
  // The payload is freed right after this call, so read must copy what it keeps. It returns false
  // for a list it could not read whole.
  const bool whole = read(payload, length);
  file.FreeBuffer(payload);
  return whole ? ECentralServerListLoad::kLoaded : ECentralServerListLoad::kDamaged;
}

bool SaveListFile(CEncryptedFile& file, const std::string& path, const std::vector<uint8_t>& payload) {
  if (path.empty() || payload.empty()) return false;
  return file.WriteFile(CCoreString(path.c_str()), payload.data(), static_cast<int32_t>(payload.size()));
}

// Copies the raw bytes, still encrypted, beside the original, which stays in place. An earlier
// copy is replaced.
bool KeepDamagedListFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (PlatformReadWholeFile(path, &bytes) != PlatformFileResult::kOk) return false;
  return PlatformAtomicReplaceFile(path + kDamagedOptionsFileSuffix, bytes.data(), bytes.size()) ==
         PlatformFileResult::kOk;
}

// Moves the reader past the text. On failure text and stored are left unchanged; stored may be
// null.
bool ReadListText(COptionsPayloadReader& reader, std::string* text, int64_t* stored) {
  CCoreString read;
  int64_t span = 0;
  int64_t size = 0;
  if (!reader.ReadStringAt(0, &read, &span, &size) || !reader.Skip(span)) return false;
  *text = CoreStringToUtf8(read);
  if (stored != nullptr) *stored = size;
  return true;
}

bool WriteListText(COptionsPayloadWriter& writer, const std::string& text) {
  int64_t span = 0;
  return writer.WriteStringAt(0, CoreStringFromUtf8(text), &span) && writer.Skip(span);
}

int64_t GetListTextStoredSize(const std::string& text) {
  // Narrow: the length, the flag byte, the bytes and their terminator.
  return 9 + static_cast<int64_t>(text.size());
}
