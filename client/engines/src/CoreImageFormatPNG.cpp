/*
 * Passes whole-buffer PNG work to one CCoreImagePNGUtility, which is null if its allocation
 * failed, and turns the answers into result codes: 0 for success, 1 for data without a PNG
 * signature, 5 for missing input or a failed decode.
 */
#include "client/engines/CoreImageFormatPNG.h"

#include <new>

#include "ImageFileBytes.h"

CCoreImageFormatPNG::CCoreImageFormatPNG()
    : CCoreImageFormat(kImageFormatPNG, 8), m_utility(new (std::nothrow) CCoreImagePNGUtility()) {}

int32_t CCoreImageFormatPNG::DecodeBuffer(const uint8_t* bytes, size_t size, CCoreImage& image) {
  if (!m_utility || bytes == nullptr || size == 0) {
    image.FreePixels();
    return 5;
  }
  if (!m_utility->IdentifyBuffer(bytes, size)) {
    image.FreePixels();
    return 1;
  }
  return m_utility->Decode(bytes, size, image) ? 0 : 5;
}

int32_t CCoreImageFormatPNG::WriteFile(const CCoreString& path, const CCoreImage& image) {
  return WriteEncodedImage(m_utility.get(), path, image);
}

bool CCoreImageFormatPNG::IdentifyBuffer(const uint8_t* bytes, size_t size) {
  return m_utility && m_utility->IdentifyBuffer(bytes, size);
}

bool CCoreImageFormatPNG::EncodeToMemory(const CCoreImage& image, std::unique_ptr<uint8_t[]>* buffer, size_t* size) {
  // Cleared before the checks, so that a refused call leaves a length of 0 as long as size is
  // given.
  if (size != nullptr) *size = 0;
  if (!m_utility || !image.IsValid() || buffer == nullptr || size == nullptr) return false;
  return m_utility->EncodeToMemory(image, buffer, size);
}
