// Decodes arbitrary bytes as a BMP file. See ImageFuzzCheck.h for what is checked.

#include <cstddef>
#include <cstdint>

#include "ImageFuzzCheck.h"
#include "client/engines/CoreImageFormatBMP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return image_fuzz::DecodeWith<CCoreImageFormatBMP>(data, size);
}
