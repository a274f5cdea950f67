/*
 * Converts between QImage and vectors of 32-bit ARGB pixels whose first row is the bottom one, and
 * moves images to and from the clipboard. Failure shows as a null image or a false return, and the
 * clipboard functions must be called on the GUI thread.
 */
#include "platform/gui/ImageExchange.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cstring>

#include "platform/gui/GuiThread.h"

QImage ImageFromBottomUpArgb(const std::vector<uint32_t>& pixels, int width, int height) {
  // Both factors are widened before the multiplication, so a large size cannot overflow int and
  // pass the check.
  if (width <= 0 || height <= 0 ||
      pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return QImage();
  }
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    // With a height of 3, image row 0 comes from source row 2 and image row 2 from source row 0.
    const uint32_t* source = pixels.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
    std::memcpy(image.scanLine(y), source, static_cast<size_t>(width) * sizeof(uint32_t));
  }
  return image;
}

bool BottomUpArgbFromImage(const QImage& image, std::vector<uint32_t>* pixels, int* width, int* height) {
  // Cleared first, so that a null image leaves an empty vector and zero sizes.
  pixels->clear();
  *width = 0;
  *height = 0;
  if (image.isNull()) {
    return false;
  }
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const int w = argb.width();
  const int h = argb.height();
  pixels->resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    std::memcpy(pixels->data() + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w), argb.constScanLine(y),
                static_cast<size_t>(w) * sizeof(uint32_t));
  }
  *width = w;
  *height = h;
  return true;
}

bool CopyImageToClipboard(const QImage& image) {
  AssertGuiThread();
  if (image.isNull()) {
    return false;
  }
  QGuiApplication::clipboard()->setImage(image);
  return true;
}

QImage PasteImageFromClipboard(bool (*acceptSize)(int64_t width, int64_t height)) {
  AssertGuiThread();
  const QImage image = QGuiApplication::clipboard()->image();
  if (image.isNull()) return QImage();
  // A null acceptSize means no limit. The size is checked before the image is converted.
  if (acceptSize != nullptr && !acceptSize(image.width(), image.height())) return QImage();
  return image.convertToFormat(QImage::Format_ARGB32);
}
