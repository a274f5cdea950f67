/*
 * Checks that pictures found by number are cut into images of equal width and collected in a
 * CImageStrip. The fixture saves two single-coloured pictures in a temporary folder and registers
 * it as a resource prefix, so an image's colour tells which picture it came from.
 */
#include "gui/ImageLists.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "platform/gui/ResourceImages.h"
#include "support/TemporaryFolder.h"

namespace {

// Pictures 901 (three 16-px images) and 902 (two) in a registered folder.
class ImageListsTest : public testing::Test {
 protected:
  void SetUp() override {
    Save(901, 48, Qt::red);
    Save(902, 32, Qt::blue);
    // Drops the last character of the folder's path. The result is kept because TearDown must
    // unregister the same prefix.
    m_prefix = QString::fromStdString(m_folder.GetPath()).chopped(1);
    CResourceImages::RegisterPrefix(m_prefix);
  }
  void TearDown() override { CResourceImages::UnregisterPrefix(m_prefix); }

  void Save(int number, int width, Qt::GlobalColor colour) {
    QImage image(width, 16, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(m_folder.PathOf(std::to_string(number) + ".png"))));
  }

  CTemporaryFolder m_folder{"gui-image-lists"};
  QString m_prefix;
};

TEST_F(ImageListsTest, LoadCutsThePictureAndAddAppends) {
  CImageStrip list;
  ASSERT_TRUE(LoadBitmapIntoImageList(901, list, 16));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.ImageWidth(), 16);
  ASSERT_TRUE(AddBitmapToImageList(902, list));
  ASSERT_EQ(list.Count(), 5);
  // Images 0 to 2 come from the red picture and 3 to 4 from the blue one, so this pair checks both
  // sides of the join.
  EXPECT_EQ(list.Image(2).pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(list.Image(3).pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(list.Image(4).height(), 16);
}

TEST_F(ImageListsTest, MissingPictureOrWidthLeavesTheListUnchanged) {
  CImageStrip list;
  // The list has no image width before a first load, so there is nothing to cut the picture by.
  EXPECT_FALSE(AddBitmapToImageList(902, list));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(LoadBitmapIntoImageList(901, list, 0));
  ASSERT_TRUE(LoadBitmapIntoImageList(901, list, 16));
  // A failed load must not empty the list first: the count below is still 3.
  EXPECT_FALSE(LoadBitmapIntoImageList(999, list, 16));
  EXPECT_FALSE(AddBitmapToImageList(999, list));
  EXPECT_EQ(list.Count(), 3);
}

}  // namespace
