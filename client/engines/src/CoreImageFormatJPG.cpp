/*
 * Passes whole-buffer JPEG work to one CCoreImageJPGUtility and turns its answers into result
 * codes, 0 for success and 5 for a failed decode.
 */
#include "client/engines/CoreImageFormatJPG.h"

#include <new>

#include "ImageFileBytes.h"

CCoreImageFormatJPG::CCoreImageFormatJPG()
    : CCoreImageFormat(kImageFormatJPEG, CCoreImageJPGUtility::kIdentifyLength),
      m_utility(new (std::nothrow) CCoreImageJPGUtility()) {}

int32_t CCoreImageFormatJPG::DecodeBuffer(const uint8_t* bytes, size_t size, CCoreImage& image) {
  // The utility is allocated with nothrow and may be null, so it is tested before use.
  if (!m_utility || bytes == nullptr || size == 0) {
    image.FreePixels();
    return 5;
  }
  return m_utility->Decode(bytes, size, image) ? 0 : 5;
}

int32_t CCoreImageFormatJPG::WriteFile(const CCoreString& path, const CCoreImage& image) {
  return WriteEncodedImage(m_utility.get(), path, image);
}

bool CCoreImageFormatJPG::IdentifyBuffer(const uint8_t* bytes, size_t size) {
  return m_utility && m_utility->IdentifyBuffer(bytes, size);
}
