#pragma once
// What every image fuzz target checks: a decoder given arbitrary bytes
// answers a failure code with an empty image, or success with a valid image
// of an allowed size, and touches nothing outside the input (the input is
// an exact heap copy, so a read past it is a read past a block).
//
// Thread safety: none needed; one input at a time.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImageFormat.h"

namespace image_fuzz {

constexpr size_t kMaxInput = 1 << 20;

inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  return copy;
}

// decoded: the decoder reported success.
inline void CheckImage(bool decoded, const CCoreImage& image) {
  if (!decoded) {
    Check(!image.IsValid());
    return;
  }
  Check(image.IsValid());
  Check(IsDecodableImageSize(image.GetWidth(), image.GetHeight()));
  Check(image.GetByteSize() == image.GetWidth() * image.GetHeight() * 4);
  // Reads every pixel.
  (void)image.GetPixelChecksum();
}

// Decodes with a fresh codec of type Codec; the result must be one of the
// codes the codec answers.
template <typename Codec>
int DecodeWith(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::unique_ptr<uint8_t[]> input = ExactCopy(data, size);
  Codec codec;
  (void)codec.IdentifyBuffer(input.get(), size);
  CCoreImage image;
  const int32_t result = codec.DecodeBuffer(input.get(), size, image);
  Check(result >= 0 && result <= 5);
  CheckImage(result == 0, image);
  return 0;
}

}  // namespace image_fuzz
