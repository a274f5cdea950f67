#pragma once
// CCoreImageFormatPNG: the PNG codec (format code 1), a thin layer over
// CCoreImagePNGUtility that turns its answers into the codec result codes
// (CoreImageFormat.h). Writes 8-bit RGBA PNG, alpha included.
//
// Thread safety: none; one codec object per task.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/engines/CoreImageFormat.h"
#include "client/engines/CoreImagePNGUtility.h"

class CCoreImageFormatPNG : public CCoreImageFormat {
 public:
  CCoreImageFormatPNG();

  // 5 without the utility or data; 1 without the PNG signature; 0 when
  // decoded, else 5 (the image is then empty).
  [[nodiscard]] int32_t DecodeBuffer(const uint8_t* bytes, size_t size, CCoreImage& image) override;
  // 1 without the utility or for an invalid image; 5 when encoding fails;
  // 2 or 3 as ReplaceImageFile; 0 when written.
  [[nodiscard]] int32_t WriteFile(const CCoreString& path, const CCoreImage& image) override;
  [[nodiscard]] bool IdentifyBuffer(const uint8_t* bytes, size_t size) override;
  // The encoded PNG in a buffer that belongs to the caller. False without
  // the utility, for an invalid image or null outputs; *size is 0 then.
  [[nodiscard]] virtual bool EncodeToMemory(const CCoreImage& image, std::unique_ptr<uint8_t[]>* buffer,
                                            size_t* size);

  // Null when it could not be made.
  [[nodiscard]] CCoreImagePNGUtility* GetUtility() { return m_utility.get(); }

 private:
  std::unique_ptr<CCoreImagePNGUtility> m_utility;
};
