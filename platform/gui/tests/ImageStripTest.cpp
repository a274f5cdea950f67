/*
 * Checks how a wide picture is cut into equal images and how pictures are found by number. The
 * strip tests draw on small white canvases and compare single pixels, so an image that is shifted
 * or cut wrongly by one pixel shows up. The resource tests write numbered PNG files to temporary
 * folders and register these as prefixes. Registrations are shared by the whole process, so each
 * test takes its own prefixes and pictures out again.
 */
#include "platform/gui/ImageStrip.h"

#include <gtest/gtest.h>

#include "platform/gui/ResourceImages.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"

namespace {

const QColor kFirst(200, 0, 0);
const QColor kSecond(0, 200, 0);
const QColor kSecondEdge(0, 0, 200);
const QColor kThird(200, 200, 0);

// Three 16 x 16 images; the second has a blue left column.
QImage MakeStrip(int width = 48) {
  // The width must be at least 32, since the loop writes the first two images in full. Columns
  // from 32 on keep the fill colour, including any remainder.
  QImage strip(width, 16, QImage::Format_ARGB32);
  strip.fill(kThird);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      strip.setPixelColor(x, y, x < 16 ? kFirst : (x == 16 ? kSecondEdge : kSecond));
    }
  }
  return strip;
}

QImage White(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::white);
  return image;
}

TEST(ImageStripTest, CutsTheStripAndDrawsOneImagePixelExactly) {
  const CImageStrip strip(MakeStrip(), 16);
  EXPECT_EQ(strip.Count(), 3);
  QImage canvas = White(20);
  {
    QPainter painter(&canvas);
    EXPECT_TRUE(strip.Draw(painter, 1, QPoint(2, 3)));
    // An index past the end or below zero returns false and must paint nothing; the white pixel at
    // (0, 0) below confirms it.
    EXPECT_FALSE(strip.Draw(painter, 3, QPoint(0, 0)));
    EXPECT_FALSE(strip.Draw(painter, -1, QPoint(0, 0)));
  }
  // The image covers columns 2 to 17 and rows 3 to 18. The blue edge at column 2 shows that the
  // cut starts exactly at strip column 16, and the white neighbours show that nothing spills over.
  ExpectPixels(canvas, {{1, 3, Qt::white},
                        {2, 3, kSecondEdge},
                        {3, 3, kSecond},
                        {17, 18, kSecond},
                        {18, 18, Qt::white},
                        {2, 2, Qt::white},
                        {2, 19, Qt::white},
                        {0, 0, Qt::white}});
}

TEST(ImageStripTest, IgnoresARemainderAndAppends) {
  // 50 / 16 leaves 2 columns over, which make no image. The 32 columns added later make two more,
  // at indexes 3 and 4.
  CImageStrip strip(MakeStrip(50), 16);
  EXPECT_EQ(strip.Count(), 3);
  strip.Add(MakeStrip(32));
  EXPECT_EQ(strip.Count(), 5);
  EXPECT_EQ(strip.Image(3).pixelColor(0, 0), kFirst);
  EXPECT_TRUE(strip.Image(5).isNull());
}

TEST(ResourceImagesTest, MissingPicturesAreNullAndDrawNothing) {
  EXPECT_TRUE(CResourceImages::Bitmap(123456).isNull());
  QImage canvas = White(4);
  {
    QPainter painter(&canvas);
    EXPECT_FALSE(CResourceImages::Draw(painter, 123456, QPoint(0, 0)));
  }
  ExpectPixels(canvas, {{0, 0, Qt::white}});
  // A cursor without a picture falls back to the arrow instead of an empty shape.
  EXPECT_EQ(CResourceImages::Cursor(123456).shape(), Qt::ArrowCursor);
}

TEST(ResourceImagesTest, PicturesComeFromTheFirstPrefixThatHasThem) {
  CTemporaryFolder first("gui-images");
  CTemporaryFolder second("gui-images");
  QImage red = White(8);
  red.fill(Qt::red);
  QImage blue = White(6);
  blue.fill(Qt::blue);
  ASSERT_TRUE(red.save(QString::fromStdString(first.PathOf("7.png"))));
  ASSERT_TRUE(blue.save(QString::fromStdString(second.PathOf("7.png"))));
  ASSERT_TRUE(blue.save(QString::fromStdString(second.PathOf("8.png"))));
  // The prefix is the folder path without its last character. Keep the string, because the same
  // value is needed to unregister it.
  const QString firstPrefix = QString::fromStdString(first.GetPath()).chopped(1);
  const QString secondPrefix = QString::fromStdString(second.GetPath()).chopped(1);
  CResourceImages::RegisterPrefix(firstPrefix);
  CResourceImages::RegisterPrefix(secondPrefix);
  // Picture 7 exists in both folders and the prefix registered first wins; picture 8 is found by
  // going on to the second.
  EXPECT_EQ(CResourceImages::Bitmap(7).pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(CResourceImages::Bitmap(8).pixelColor(0, 0), QColor(Qt::blue));
  // Without a registered hot spot the centre of the picture is used, (4, 4) for 8 by 8. The one
  // registered for 8 replaces its centre, (3, 3).
  EXPECT_EQ(CResourceImages::Cursor(7).hotSpot(), QPoint(4, 4));
  CResourceImages::RegisterCursorHotSpot(8, QPoint(1, 2));
  EXPECT_EQ(CResourceImages::Cursor(8).hotSpot(), QPoint(1, 2));
  CResourceImages::UnregisterPrefix(firstPrefix);
  CResourceImages::UnregisterPrefix(secondPrefix);
  // Removing the prefixes must take effect at once, even for a picture that was already loaded
  // through them.
  EXPECT_TRUE(CResourceImages::Bitmap(7).isNull());
}

TEST(ResourceImagesTest, AnImageInMemoryIsAnsweredBeforeAnyPrefix) {
  CTemporaryFolder folder("gui-images");
  QImage red = White(8);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(folder.PathOf("9.png"))));
  const QString prefix = QString::fromStdString(folder.GetPath()).chopped(1);
  CResourceImages::RegisterPrefix(prefix);
  QImage green = White(5);
  green.fill(Qt::green);
  CResourceImages::RegisterImage(9, green);
  // The sizes differ, 5 against 8, so both size and colour tell which source answered.
  EXPECT_EQ(CResourceImages::Bitmap(9).size(), QSize(5, 5));
  EXPECT_EQ(CResourceImages::Bitmap(9).pixelColor(0, 0), QColor(Qt::green));
  EXPECT_EQ(CResourceImages::Bitmap(9).format(), QImage::Format_ARGB32);
  // Registering a null image removes the one in memory, so the lookup reaches the file again. It
  // also keeps picture 9 from lasting into later tests.
  CResourceImages::RegisterImage(9, QImage());
  EXPECT_EQ(CResourceImages::Bitmap(9).pixelColor(0, 0), QColor(Qt::red));
  CResourceImages::UnregisterPrefix(prefix);
}

}  // namespace
