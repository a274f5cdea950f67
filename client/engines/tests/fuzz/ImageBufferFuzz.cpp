// Arbitrary bytes through the image file functions, as the client data
// layer uses them on file versions: IsImageBuffer, then LoadImageBuffer.
// See ImageFuzzCheck.h for what is checked.

#include <cstddef>
#include <cstdint>

#include "ImageFuzzCheck.h"
#include "client/engines/ImageFileFunctions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > image_fuzz::kMaxInput) return 0;
  const auto input = image_fuzz::ExactCopy(data, size);
  const bool isImage = IsImageBuffer(input.get(), size);
  const int32_t code = IdentifyBufferFormat(input.get(), size);
  image_fuzz::Check(code >= 0 && code <= 3);
  CCoreImage image;
  const bool loaded = LoadImageBuffer(image, input.get(), size);
  image_fuzz::Check(isImage || !loaded);
  image_fuzz::CheckImage(loaded, image);
  return 0;
}
