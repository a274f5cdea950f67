/*
 * Checks that the client's numbered picture strips have the expected size with something drawn in
 * every cell, and that the command and program icons are made from such pictures. Both tests
 * register the pictures themselves, so neither relies on the other having run.
 */
#include "client/app/ClientPictures.h"

#include <gtest/gtest.h>

#include <QImageReader>

#include "platform/gui/ResourceImages.h"

namespace {

TEST(ClientPicturesTest, EveryCellIsDrawnAtItsSize) {
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("svg"));
  EXPECT_EQ(RegisterClientPictures(), 0);
  struct Row {
    int number;
    int size;
    int cells;
  };
  for (const Row& row : {Row{7024, 20, 55}, Row{7025, 16, 55}, Row{2094, 20, 4}, Row{2113, 9, 2}, Row{1000, 32, 2}}) {
    SCOPED_TRACE(row.number);
    const QImage strip = CResourceImages::Bitmap(row.number);
    // The cells lie side by side: 55 cells of 20 pixels make a strip of 1100 by 20. A wrong size
    // ends the test here, as the cell rectangles below would no longer fit.
    ASSERT_EQ(strip.size(), QSize(row.size * row.cells, row.size));
    for (int i = 0; i < row.cells; ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(i * row.size, 0, row.size, row.size)));
    }
  }
}

TEST(ClientPicturesTest, ACommandShowsItsCellsAndTheProgramHasItsIcon) {
  (void)RegisterClientPictures();
  const QImage strip20 = CResourceImages::Bitmap(7024);
  const QImage strip16 = CResourceImages::Bitmap(7025);
  // The first cell, one between and the last of 55. Cell 21 starts at x = 420 in the 20-pixel
  // strip and at x = 336 in the other.
  for (const int index : {0, 21, 54}) {
    SCOPED_TRACE(index);
    const QIcon icon = ClientCommandIcon(kClientCommandImageIds[static_cast<size_t>(index)]);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(QSize(20, 20), 1.0).toImage().convertToFormat(QImage::Format_ARGB32),
              strip20.copy(index * 20, 0, 20, 20));
    EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32),
              strip16.copy(index * 16, 0, 16, 16));
  }
  EXPECT_TRUE(ClientCommandIcon(12345).isNull());
  const QIcon program = ClientProgramIcon();
  EXPECT_EQ(program.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
  const QImage small = program.pixmap(QSize(16, 16), 1.0).toImage();
  EXPECT_FALSE(CThemePictures::IsBlank(small, small.rect()));
}

}  // namespace
