// The browser's theme pictures: every cell of the project tree's strip and
// the time field's button drawn, and the cells of different meaning told
// apart.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "client/browser/BrowserPictures.h"
#include "gui/ThemePictures.h"
#include "platform/gui/ResourceImages.h"

namespace {

QImage Cell(const QImage& strip, int cell) { return strip.copy(cell * 16, 0, 16, 16); }

TEST(BrowserPicturesTest, EveryCellOfTheTreeStripIsDrawnAndTheStatesDiffer) {
  ASSERT_TRUE(CThemePictures::SvgSupported());
  (void)RegisterBrowserPictures();
  const QImage strip = CResourceImages::Bitmap(kPictureProjectTree);
  ASSERT_EQ(strip.size(), QSize(16 * kPictureProjectTreeCells, 16));
  for (int cell = 0; cell < kPictureProjectTreeCells; ++cell) {
    SCOPED_TRACE(cell);
    EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 16, 0, 16, 16)));
  }
  const std::vector<int> distinct = {4, 12, 32, 24, 20, 22, 46, 0, 2, 54, 56, 58, 60};
  for (size_t i = 0; i < distinct.size(); ++i) {
    for (size_t j = i + 1; j < distinct.size(); ++j) {
      SCOPED_TRACE(testing::Message() << distinct[i] << " vs " << distinct[j]);
      EXPECT_NE(Cell(strip, distinct[i]), Cell(strip, distinct[j]));
    }
  }
  // A selected image is its state's, drawn selected.
  EXPECT_NE(Cell(strip, 4), Cell(strip, 5));
}

TEST(BrowserPicturesTest, TheTimeFieldButtonIsDrawn) {
  (void)RegisterBrowserPictures();
  const QImage button = CResourceImages::Bitmap(kPictureTimeButton);
  ASSERT_EQ(button.size(), QSize(16, 16));
  EXPECT_FALSE(CThemePictures::IsBlank(button, button.rect()));
}

}  // namespace
