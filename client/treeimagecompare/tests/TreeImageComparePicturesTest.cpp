/*
 * Registers the drawn pictures for the tree comparison and the selection cursor, loads them back
 * by their resource numbers, and checks sizes and a few telling pixels. Registered images are
 * shared by the whole process, so both tests put empty images back when they are done.
 */
#include "client/treeimagecompare/TreeImageComparePictures.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>

#include "gui/ImageLists.h"
#include "platform/gui/ResourceImages.h"
#include "support/gui/GuiTestPixels.h"

namespace {

class TreeImageComparePicturesTest : public testing::Test {
 protected:
  void TearDown() override {
    // Walks the same table that registration uses, so a picture added there is cleared here too.
    for (const CThemePicture& picture : TreeImageComparePictureTable()) {
      CResourceImages::RegisterImage(picture.number, QImage());
    }
  }
};

TEST_F(TreeImageComparePicturesTest, EveryCellRendersAtSixteenPixels) {
  ASSERT_TRUE(CThemePictures::SvgSupported());
  EXPECT_EQ(RegisterTreeImageComparePictures(), 0);
  CImageStrip icons;
  ASSERT_TRUE(LoadBitmapIntoImageList(2064, icons, 16));
  ASSERT_EQ(icons.Count(), 10);
  for (int cell = 0; cell < icons.Count(); ++cell) {
    SCOPED_TRACE(cell);
    const QImage image = icons.Image(cell);
    EXPECT_EQ(image.size(), QSize(16, 16));
    // A picture that fails to draw would still have the right size, so its content is checked as
    // well.
    EXPECT_FALSE(CThemePictures::IsBlank(image, image.rect()));
  }
  // Plus and minus: one box, the plus with its upright stroke.
  const QImage plus = icons.Image(0);
  const QImage minus = icons.Image(1);
  EXPECT_EQ(plus.pixelColor(3, 3), QColor(128, 128, 128));
  EXPECT_EQ(plus.pixelColor(7, 7), QColor(0, 0, 0));
  EXPECT_EQ(minus.pixelColor(7, 7), QColor(0, 0, 0));
  EXPECT_EQ(plus.pixelColor(7, 5), QColor(0, 0, 0));
  // Two pixels above the middle only the plus has ink, which tells the two apart.
  EXPECT_EQ(minus.pixelColor(7, 5), QColor(255, 255, 255));
  EXPECT_TRUE(CThemePictures::IsBlank(plus, QRect(0, 0, 16, 3)));
}

}  // namespace

namespace {

TEST(ImageSelectionCursorTest, ArrowTipLiesOnTheHotSpot) {
  RegisterImageSelectionCursor();
  const QImage cursor = CResourceImages::Bitmap(3369);
  ASSERT_EQ(cursor.size(), QSize(32, 32));
  EXPECT_EQ(CResourceImages::Cursor(3369).hotSpot(), QPoint(5, 6));
  // The tip is black and the pixels left of it and above it are transparent, so the hot spot is
  // the outermost point of the arrow.
  EXPECT_EQ(cursor.pixelColor(5, 6), QColor(0, 0, 0));
  EXPECT_EQ(cursor.pixelColor(4, 6).alpha(), 0);
  EXPECT_EQ(cursor.pixelColor(5, 5).alpha(), 0);
  QLabel label;
  label.setPixmap(QPixmap::fromImage(cursor.scaled(128, 128)));
  label.resize(128, 128);
  (void)SaveScreenshot(label, "cursor-3369-x4");
  CResourceImages::RegisterImage(3369, QImage());
}

}  // namespace
