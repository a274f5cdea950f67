/*
 * Checks that CCoreImage converts to and from QImage and the clipboard without loss. DistinctImage
 * fills a 3 x 2 picture from kValues and ExpectDistinctPixels compares with the same table, so
 * swapped rows, columns or channels show up. The refusal tests also check that a failed load
 * leaves the target image as it was.
 */
#include "client/treeimagecompare/CoreImageExchange.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstdint>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImagePixel.h"

namespace {

// 3 x 2, every pixel a value of its own, alpha included.
constexpr uint32_t kValues[2][3] = {{0xFF102030u, 0x80405060u, 0x00708090u}, {0x11A0B0C0u, 0xFFD0E0F0u, 0x7F010203u}};

CCoreImage DistinctImage() {
  CCoreImage image;
  // EXPECT, since ASSERT can only be used in functions that return void.
  EXPECT_TRUE(image.Create(3, 2));
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) EXPECT_TRUE(image.SetPixel(x, y, CCoreImagePixel::FromValue(kValues[y][x])));
  }
  return image;
}

void ExpectDistinctPixels(const CCoreImage& image) {
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(image.GetWidth(), 3);
  ASSERT_EQ(image.GetHeight(), 2);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      CCoreImagePixel pixel;
      ASSERT_TRUE(image.GetPixel(x, y, &pixel));
      EXPECT_EQ(pixel.GetValue(), kValues[y][x]) << x << "," << y;
    }
  }
}

TEST(CoreImageExchangeTest, ImageGoesToQImageWithTheTopRowFirstAndBackUnchanged) {
  const CCoreImage image = DistinctImage();
  const QImage bitmap = CreateBitmapHandle(image);
  // The premultiplied format would lose the colour of 0x00708090, whose alpha is 0.
  ASSERT_EQ(bitmap.format(), QImage::Format_ARGB32);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bitmap.pixel(x, y), kValues[y][x]) << x << "," << y;
  }
  CCoreImage back;
  ASSERT_TRUE(LoadFromBitmapHandle(back, bitmap));
  ExpectDistinctPixels(back);
  EXPECT_TRUE(CreateBitmapHandle(CCoreImage()).isNull());
}

TEST(CoreImageExchangeTest, FormatWithoutAlphaLoadsOpaque) {
  QImage rgb(2, 1, QImage::Format_RGB888);
  rgb.setPixelColor(0, 0, QColor(10, 20, 30));
  rgb.setPixelColor(1, 0, QColor(40, 50, 60));
  CCoreImage image;
  ASSERT_TRUE(LoadFromBitmapHandle(image, rgb));
  CCoreImagePixel pixel;
  ASSERT_TRUE(image.GetPixel(1, 0, &pixel));
  // 40, 50 and 60 are 0x28, 0x32 and 0x3C; the alpha is filled in as 0xFF.
  EXPECT_EQ(pixel.GetValue(), 0xFF28323Cu);
  ASSERT_TRUE(image.GetPixel(0, 0, &pixel));
  EXPECT_EQ(pixel.GetValue(), 0xFF0A141Eu);
  EXPECT_FALSE(LoadFromBitmapHandle(image, QImage()));
  // Still the width of the picture loaded before the null one was refused.
  EXPECT_EQ(image.GetWidth(), 2);
}

TEST(CoreImageExchangeTest, ClipboardRoundTripKeepsEveryPixel) {
  ASSERT_TRUE(CopyToClipboard(DistinctImage()));
  CCoreImage pasted;
  ASSERT_TRUE(PasteFromClipboard(pasted));
  ExpectDistinctPixels(pasted);
  EXPECT_FALSE(CopyToClipboard(CCoreImage()));
}

TEST(CoreImageExchangeTest, EmptyOrOversizedClipboardIsRefused) {
  CCoreImage image = DistinctImage();
  // An earlier test may have left a picture here.
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(PasteFromClipboard(image));
  ExpectDistinctPixels(image);

  // At 3 bytes a pixel this takes only about 2.1 MB despite its width.
  QImage wide(70000, 10, QImage::Format_RGB888);
  wide.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(wide);
  EXPECT_FALSE(PasteFromClipboard(image));
  ExpectDistinctPixels(image);
}

}  // namespace
