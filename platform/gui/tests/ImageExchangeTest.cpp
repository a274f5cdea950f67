/*
 * Checks the exchange of images between QImage and flat ARGB buffers whose first row is the bottom
 * one, and the way through the clipboard. Each conversion is tested for its row order, its colour
 * values and its answer to unusable input.
 */
#include "platform/gui/ImageExchange.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageExchangeTest, BottomUpPixelsFlipIntoTopDownRowsAndBack) {
  const std::vector<uint32_t> pixels = {0xFF0000FF, 0x80FF0000, 0x00000000, 0xFFFFFFFF};
  const QImage image = ImageFromBottomUpArgb(pixels, 2, 2);
  ASSERT_EQ(image.format(), QImage::Format_ARGB32);
  // The last two values of the buffer form the top row, so index 2 lands at (0, 0) and index 0 at
  // (0, 1). The half transparent 0x80FF0000 must keep its colour unchanged, which premultiplied
  // storage would not do.
  EXPECT_EQ(image.pixel(0, 0), 0x00000000u);
  EXPECT_EQ(image.pixel(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(image.pixel(0, 1), 0xFF0000FFu);
  EXPECT_EQ(image.pixel(1, 1), 0x80FF0000u);
  std::vector<uint32_t> back;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(BottomUpArgbFromImage(image, &back, &width, &height));
  EXPECT_EQ(back, pixels);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);
}

TEST(ImageExchangeTest, RejectsShortBuffersAndNullImages) {
  // A 2 by 2 image needs four values and gets three, so the result is a null image and not a
  // partly filled one.
  EXPECT_TRUE(ImageFromBottomUpArgb({1, 2, 3}, 2, 2).isNull());
  EXPECT_TRUE(ImageFromBottomUpArgb({}, 0, 0).isNull());
  // The outputs start with values other than empty and zero, to show that a failed conversion
  // clears them instead of leaving old contents.
  std::vector<uint32_t> pixels = {7};
  int width = 5;
  int height = 5;
  EXPECT_FALSE(BottomUpArgbFromImage(QImage(), &pixels, &width, &height));
  EXPECT_TRUE(pixels.empty());
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

TEST(ImageExchangeTest, ConvertsOtherFormatsFirst) {
  QImage rgb(1, 2, QImage::Format_RGB888);
  rgb.setPixelColor(0, 0, QColor(10, 20, 30));
  rgb.setPixelColor(0, 1, QColor(40, 50, 60));
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(BottomUpArgbFromImage(rgb, &pixels, &width, &height));
  // The lower pixel (40, 50, 60) comes first as 28323C in hexadecimal, then the upper (10, 20, 30)
  // as 0A141E. A format without alpha yields FF, fully opaque.
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF28323C, 0xFF0A141E}));
}

TEST(ImageExchangeTest, ClipboardImageRoundTrips) {
  const QImage image = ImageFromBottomUpArgb({0xFF112233, 0xFF445566}, 2, 1);
  ASSERT_TRUE(CopyImageToClipboard(image));
  const QImage pasted = PasteImageFromClipboard();
  ASSERT_FALSE(pasted.isNull());
  EXPECT_EQ(pasted.pixel(0, 0), 0xFF112233u);
  EXPECT_EQ(pasted.pixel(1, 0), 0xFF445566u);
  // A null image is refused and reported by the return value.
  EXPECT_FALSE(CopyImageToClipboard(QImage()));
}

}  // namespace
