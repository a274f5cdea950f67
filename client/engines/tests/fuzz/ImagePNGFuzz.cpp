// Decodes arbitrary bytes as PNG data. See ImageFuzzCheck.h for what is checked.

#include <cstddef>
#include <cstdint>

#include "ImageFuzzCheck.h"
#include "client/engines/CoreImageFormatPNG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return image_fuzz::DecodeWith<CCoreImageFormatPNG>(data, size);
}
