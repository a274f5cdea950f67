// Decodes arbitrary bytes as an icon or cursor file, whose DIB or PNG data
// go on to the BMP and PNG codecs. See ImageFuzzCheck.h for what is checked.

#include <cstddef>
#include <cstdint>

#include "ImageFuzzCheck.h"
#include "client/engines/CoreImageFormatIcon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return image_fuzz::DecodeWith<CCoreImageFormatIcon>(data, size);
}
