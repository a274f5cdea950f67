/*
 * Converts between CCoreImage and QImage and carries images to and from the clipboard. Both
 * conversions pass through a vector of 32-bit ARGB pixels in bottom-up row order, and the
 * clipboard functions wrap them, treating a null QImage as failure.
 */
#include "client/treeimagecompare/CoreImageExchange.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImageFormat.h"
#include "platform/gui/ImageExchange.h"

namespace {

bool AcceptSize(int64_t width, int64_t height) { return IsDecodableImageSize(width, height); }

}  // namespace

QImage CreateBitmapHandle(const CCoreImage& image) {
  if (!image.IsValid()) return QImage();
  // Widened before the multiplication, so the pixel count cannot overflow 32 bits.
  const int64_t count = int64_t{image.GetWidth()} * image.GetHeight();
  const uint32_t* pixels = image.GetPixelBuffer();
  const std::vector<uint32_t> values(pixels, pixels + count);
  return ImageFromBottomUpArgb(values, image.GetWidth(), image.GetHeight());
}

bool LoadFromBitmapHandle(CCoreImage& image, const QImage& bitmap) {
  if (bitmap.isNull() || !IsDecodableImageSize(bitmap.width(), bitmap.height())) return false;
  std::vector<uint32_t> values;
  int width = 0;
  int height = 0;
  if (!BottomUpArgbFromImage(bitmap, &values, &width, &height)) return false;
  CCoreImage loaded;
  if (!loaded.Create(width, height)) return false;
  // A bitmap without alpha must come out opaque: 0x00102030 becomes 0xFF102030.
  if (!bitmap.hasAlphaChannel()) {
    for (uint32_t& value : values) value |= 0xFF000000u;
  }
  std::memcpy(loaded.GetPixelBuffer(), values.data(), values.size() * sizeof(uint32_t));
  // The pixels go into a local image first, so a failed load leaves the caller's image unchanged.
  image = std::move(loaded);
  return true;
}

bool CopyToClipboard(const CCoreImage& image) {
  const QImage bitmap = CreateBitmapHandle(image);
  return !bitmap.isNull() && CopyImageToClipboard(bitmap);
}

bool PasteFromClipboard(CCoreImage& image) {
  const QImage bitmap = PasteImageFromClipboard(AcceptSize);
  return !bitmap.isNull() && LoadFromBitmapHandle(image, bitmap);
}
