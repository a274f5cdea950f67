#pragma once
// CCoreImageFormatJPG: the JPEG codec (format code 2), a thin layer over
// CCoreImageJPGUtility that turns its answers into the codec result codes
// (CoreImageFormat.h). Saved JPEGs carry no alpha; loaded ones are opaque.
//
// Thread safety: none; one codec object per task.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/engines/CoreImageFormat.h"
#include "client/engines/CoreImageJPGUtility.h"

class CCoreImageFormatJPG : public CCoreImageFormat {
 public:
  CCoreImageFormatJPG();

  // 0 when the utility decoded at least one scanline; 5 otherwise (also
  // without the utility or data).
  [[nodiscard]] int32_t DecodeBuffer(const uint8_t* bytes, size_t size, CCoreImage& image) override;
  // 1 without the utility or for an invalid image; 5 when encoding fails;
  // 2 or 3 as ReplaceImageFile; 0 when written.
  [[nodiscard]] int32_t WriteFile(const CCoreString& path, const CCoreImage& image) override;
  [[nodiscard]] bool IdentifyBuffer(const uint8_t* bytes, size_t size) override;

  // Null when it could not be made.
  [[nodiscard]] CCoreImageJPGUtility* GetUtility() { return m_utility.get(); }

 private:
  std::unique_ptr<CCoreImageJPGUtility> m_utility;
};
