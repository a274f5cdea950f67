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

// Loads picture strips by number and checks their size, that their cells are not blank and that
// chosen cells differ. A strip is one row of square cells, 16 pixels wide for the tree, time
// button and history rows and 20 for toolbars, so a cell starts at its index times that width.
// Each test calls RegisterBrowserPictures before its first Bitmap, so it can run alone or in any
// order. Sizes are asserted before cells are cut, because QImage::copy fills whatever lies outside
// the image with transparent pixels instead of failing.
QImage Cell(const QImage& strip, int cell) { return strip.copy(cell * 16, 0, 16, 16); }

TEST(BrowserPicturesTest, EveryCellOfTheTreeStripIsDrawnAndTheStatesDiffer) {
  // Stops before any picture is loaded, so missing SVG support is reported as itself and not as a
  // run of blank cells.
  ASSERT_TRUE(CThemePictures::SvgSupported());
  (void)RegisterBrowserPictures();
  const QImage strip = CResourceImages::Bitmap(kPictureProjectTree);
  ASSERT_EQ(strip.size(), QSize(16 * kPictureProjectTreeCells, 16));
  for (int cell = 0; cell < kPictureProjectTreeCells; ++cell) {
    SCOPED_TRACE(cell);
    EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 16, 0, 16, 16)));
  }
  // Thirteen even indices, one per state to be told apart; each must stay below
  // kPictureProjectTreeCells.
  const std::vector<int> distinct = {4, 12, 32, 24, 20, 22, 46, 0, 2, 54, 56, 58, 60};
  for (size_t i = 0; i < distinct.size(); ++i) {
    // Starting at i + 1 compares each pair once, 78 in all, and never a cell with itself, which
    // would fail.
    for (size_t j = i + 1; j < distinct.size(); ++j) {
      SCOPED_TRACE(testing::Message() << distinct[i] << " vs " << distinct[j]);
      // QImage compares by content, so one differing pixel is enough.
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

TEST(BrowserPicturesTest, TheHistoryRowsAndTheFileHistoryToolbarAreDrawn) {
  (void)RegisterBrowserPictures();
  const QImage rows = CResourceImages::Bitmap(kPictureHistoryRows);
  // Two cells of 16 pixels, one per kind of row, which must also differ from each other.
  ASSERT_EQ(rows.size(), QSize(32, 16));
  EXPECT_FALSE(CThemePictures::IsBlank(rows, QRect(0, 0, 16, 16)));
  EXPECT_FALSE(CThemePictures::IsBlank(rows, QRect(16, 0, 16, 16)));
  EXPECT_NE(rows.copy(0, 0, 16, 16), rows.copy(16, 0, 16, 16));
  const QImage normal = CResourceImages::Bitmap(kPictureFileHistoryToolBarNormal);
  const QImage hot = CResourceImages::Bitmap(kPictureFileHistoryToolBarHot);
  const QImage disabled = CResourceImages::Bitmap(kPictureFileHistoryToolBarDisabled);
  // An ASSERT in this loop ends the whole test, so the cell checks below run only when all three
  // strips have the full width.
  for (const QImage* strip : {&normal, &hot, &disabled}) {
    ASSERT_EQ(strip->size(), QSize(20 * kFileHistoryToolBarCells, 20));
  }
  for (int cell = 0; cell < kFileHistoryToolBarCells; ++cell) {
    SCOPED_TRACE(cell);
    const QRect rect(cell * 20, 0, 20, 20);
    EXPECT_FALSE(CThemePictures::IsBlank(normal, rect));
    EXPECT_FALSE(CThemePictures::IsBlank(hot, rect));
    EXPECT_FALSE(CThemePictures::IsBlank(disabled, rect));
    // Only normal and disabled have to differ; a hot cell may look like the normal one.
    EXPECT_NE(normal.copy(rect), disabled.copy(rect));
  }
}

TEST(BrowserPicturesTest, TheProjectHistoryToolbarIsDrawnInItsThreeModes) {
  (void)RegisterBrowserPictures();
  const QImage normal = CResourceImages::Bitmap(kPictureProjectHistoryToolBarNormal);
  const QImage hot = CResourceImages::Bitmap(kPictureProjectHistoryToolBarHot);
  const QImage disabled = CResourceImages::Bitmap(kPictureProjectHistoryToolBarDisabled);
  for (const QImage* strip : {&normal, &hot, &disabled}) {
    ASSERT_EQ(strip->size(), QSize(20 * kProjectHistoryToolBarCells, 20));
  }
  for (int cell = 0; cell < kProjectHistoryToolBarCells; ++cell) {
    SCOPED_TRACE(cell);
    // Cell 3, for example, covers x from 60 to 79.
    const QRect rect(cell * 20, 0, 20, 20);
    EXPECT_FALSE(CThemePictures::IsBlank(normal, rect));
    EXPECT_FALSE(CThemePictures::IsBlank(hot, rect));
    EXPECT_FALSE(CThemePictures::IsBlank(disabled, rect));
  }
}

TEST(BrowserPicturesTest, TheFileStatusSearchToolbarIsDrawnInItsThreeModes) {
  (void)RegisterBrowserPictures();
  for (const int number : {kPictureStatusSearchNormal, kPictureStatusSearchHot, kPictureStatusSearchDisabled}) {
    SCOPED_TRACE(number);
    const QImage strip = CResourceImages::Bitmap(number);
    ASSERT_EQ(strip.size(), QSize(20 * kStatusSearchCells, 20));
    for (int cell = 0; cell < kStatusSearchCells; ++cell) {
      // Nested with the trace of the picture number, so a failure names both strip and cell.
      SCOPED_TRACE(cell);
      EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 20, 0, 20, 20)));
    }
  }
  // Loaded again because the strips above live only inside the loop.
  const QImage normal = CResourceImages::Bitmap(kPictureStatusSearchNormal);
  EXPECT_NE(normal.copy(0, 0, 20, 20), normal.copy(20, 0, 20, 20));
}

}  // namespace
