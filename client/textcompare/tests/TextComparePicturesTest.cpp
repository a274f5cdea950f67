/*
 * Checks, through a static image registry, that each picture of the text comparison table is drawn
 * at its size, and that a picture registered beforehand is kept. The registry outlives a test, so
 * the fixture overwrites the table's pictures with null images after each one.
 */
#include "client/textcompare/TextComparePictures.h"

#include <gtest/gtest.h>

#include "gui/ImageLists.h"
#include "platform/gui/ResourceImages.h"

namespace {

class TextComparePicturesTest : public testing::Test {
 protected:
  void TearDown() override {
    for (const CThemePicture& picture : TextComparePictureTable()) {
      CResourceImages::RegisterImage(picture.number, QImage());
    }
  }
};

TEST_F(TextComparePicturesTest, EveryCellOfTheTableIsDrawnAtItsSize) {
  ASSERT_TRUE(CThemePictures::SvgSupported());
  EXPECT_EQ(RegisterTextComparePictures(), 0);
  for (const CThemePicture& picture : TextComparePictureTable()) {
    SCOPED_TRACE(picture.number);
    CImageStrip icons;
    ASSERT_TRUE(LoadBitmapIntoImageList(picture.number, icons, picture.cellSize));
    // Also guards the cells index below: a strip with more icons than the table has cells would
    // read past its end.
    ASSERT_EQ(icons.Count(), static_cast<int>(picture.cells.size()));
    for (int cell = 0; cell < icons.Count(); ++cell) {
      SCOPED_TRACE(cell);
      const QImage image = icons.Image(cell);
      EXPECT_EQ(image.size(), QSize(picture.cellSize, picture.cellSize));
      const int size = picture.cells[static_cast<size_t>(cell)].size;
      // Centres the drawing in its cell: size 12 in a cell of 16 gives inset 2, so pixels 2 to 13
      // are searched.
      const int inset = (picture.cellSize - size) / 2;
      EXPECT_FALSE(CThemePictures::IsBlank(image, QRect(inset, inset, size, size)));
    }
  }
  // The hidden-block icon is drawn 12 high: nothing of it lies outside.
  const QImage hidden = CResourceImages::Bitmap(kHiddenBlockPicture);
  EXPECT_TRUE(CThemePictures::IsBlank(hidden, QRect(0, 0, 16, 2)));
  EXPECT_TRUE(CThemePictures::IsBlank(hidden, QRect(0, 14, 16, 2)));
}

TEST_F(TextComparePicturesTest, APictureThatIsThereIsNotRegisteredAgain) {
  QImage own(16, 16, QImage::Format_ARGB32);
  // The colour is a mark to recognise this image by after the call that must leave it alone.
  own.fill(QColor(1, 2, 3));
  CResourceImages::RegisterImage(kContinuationPicture, own);
  EnsureTextComparePicture(kContinuationPicture);
  EXPECT_EQ(CResourceImages::Bitmap(kContinuationPicture).pixelColor(0, 0), QColor(1, 2, 3));
  EnsureTextComparePicture(kHiddenBlockPicture);
  EXPECT_FALSE(CResourceImages::Bitmap(kHiddenBlockPicture).isNull());
}

}  // namespace
