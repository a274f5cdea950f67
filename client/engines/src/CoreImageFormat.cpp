/*
 * Moves whole image files between disk and memory for the format codecs, and bounds the image
 * sizes they accept. ReadFile loads a file and hands the bytes to DecodeBuffer, while IdentifyFile
 * loads only the first m_identifyLength bytes for IdentifyBuffer. Both go through the shared
 * m_file, so each closes it on every path after a successful open.
 */
#include "client/engines/CoreImageFormat.h"

#include <memory>
#include <new>
#include <string>

#include "ImageFileBytes.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"

// The product is formed only once both sides are within the dimension limit; both limits are
// inclusive.
bool IsDecodableImageSize(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxImageDimension && height <= kMaxImageDimension &&
         width * height <= kMaxImagePixels;
}

// Returns 0 on success, 2 when the path is empty or its folder or file can't be reached, and 3 for
// other failures.
int32_t ReplaceImageFile(const CCoreString& path, const uint8_t* data, size_t size) {
  if (path.IsEmpty()) return 2;
  CFileInterface folder;
  if (!folder.CreateFolderOf(path)) return 2;
  CCoreString narrow(path);
  const PlatformFileResult result = PlatformAtomicReplaceFile(std::string(narrow.GetBuffer()), data, size);
  switch (result) {
    case PlatformFileResult::kOk:
      return 0;
    case PlatformFileResult::kNotFound:
    case PlatformFileResult::kAccessDenied:
    case PlatformFileResult::kSharingViolation:
      return 2;
    default:
      return 3;
  }
}

int32_t CCoreImageFormat::ReadFile(const CCoreString& path, CCoreImage& image) {
  if (!FileExists(path)) return 4;
  if (!m_file.OpenForReading(path)) return 5;
  const uint64_t size = m_file.GetSize();
  if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) {
    m_file.Close();
    return 5;
  }
  // A failed allocation leaves bytes null, so read is false and the file is still closed before 5
  // is returned.
  const std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  int64_t got = 0;
  const bool read = bytes && m_file.Read(bytes.get(), static_cast<int64_t>(size), &got, true);
  m_file.Close();
  if (!read) return 5;
  return DecodeBuffer(bytes.get(), static_cast<size_t>(size), image);
}

int32_t CCoreImageFormat::DecodeBuffer(const uint8_t* /*bytes*/, size_t /*size*/, CCoreImage& /*image*/) { return 5; }

int32_t CCoreImageFormat::WriteFile(const CCoreString& /*path*/, const CCoreImage& /*image*/) { return 5; }

bool CCoreImageFormat::IdentifyBuffer(const uint8_t* /*bytes*/, size_t /*size*/) { return false; }

bool CCoreImageFormat::IdentifyFile(const CCoreString& path) {
  if (m_identifyLength == 0 || path.IsEmpty() || !FileExists(path)) return false;
  if (!m_file.OpenForReading(path)) return false;
  const std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[m_identifyLength]);
  int64_t got = 0;
  const bool read = bytes && m_file.Read(bytes.get(), static_cast<int64_t>(m_identifyLength), &got, true);
  m_file.Close();
  return read && IdentifyBuffer(bytes.get(), m_identifyLength);
}
