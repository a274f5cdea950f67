// Decodes arbitrary bytes as a JPEG stream. See ImageFuzzCheck.h for what is checked.

#include <cstddef>
#include <cstdint>

#include "ImageFuzzCheck.h"
#include "client/engines/CoreImageFormatJPG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return image_fuzz::DecodeWith<CCoreImageFormatJPG>(data, size);
}
