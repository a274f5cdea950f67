/*
 * Renders theme icons into horizontal strips of square cells, first straight through
 * CThemePictures and then by way of CResourceImages and an image list. A picture is an id, a cell
 * size in pixels and a list of cells, and the results are judged by their pixels. Registered ids
 * and the icon theme's name are state shared by the process, so the tests that change them put
 * them back before they end.
 */
#include "gui/ThemePictures.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImageReader>
#include <array>

#include "gui/ImageLists.h"
#include "platform/gui/ResourceImages.h"

namespace {

// Cells lie side by side in one row: index 1 at size 20 covers x 20 to 39.
QRect Cell(int index, int size) { return QRect(index * size, 0, size, size); }

TEST(ThemePicturesTest, QtReadsSvg) {
  EXPECT_TRUE(CThemePictures::SvgSupported());
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("svg"));
}

TEST(ThemePicturesTest, EachCellIsTheThemeIconAtItsSize) {
  const CThemePicture picture{901, 20, {{"network-connect"}, {"view-refresh", 16}, {"help-about"}}};
  const QImage strip = CThemePictures::Render(picture);
  ASSERT_EQ(strip.size(), QSize(60, 20));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(CThemePictures::IsBlank(strip, Cell(i, 20)));
  }
  // The 16-px icon sits centred in its 20-px cell.
  EXPECT_TRUE(CThemePictures::IsBlank(strip, QRect(20, 0, 20, 2)));
  // (20 - 16) / 2 leaves two free rows at either edge, 0-1 and 18-19.
  EXPECT_TRUE(CThemePictures::IsBlank(strip, QRect(20, 18, 20, 2)));
  EXPECT_EQ(CThemePictures::RenderIcon("network-connect", 20), strip.copy(Cell(0, 20)));
}

TEST(ThemePicturesTest, ACellTheThemeLacksIsDrawnInCode) {
  const CThemePicture picture{902, 16, {{"vcs-commit"}, {"qv-no-such-icon"}, {nullptr}}};
  std::vector<std::pair<int, QRect>> drawn;
  const QImage strip = CThemePictures::Render(picture, [&](QPainter& painter, int number, int cell, const QRect& rect) {
    EXPECT_EQ(number, 902);
    drawn.emplace_back(cell, rect);
    painter.fillRect(rect.adjusted(-10, -10, 10, 10), Qt::red);
  });
  // Cell 0 has a theme icon and never reaches the drawer; cell 1 names an unknown icon and cell 2
  // names none.
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0], std::make_pair(1, Cell(1, 16)));
  EXPECT_EQ(drawn[1], std::make_pair(2, Cell(2, 16)));
  // The drawer cannot paint over its neighbours.
  EXPECT_NE(strip.pixelColor(2, 8), QColor(Qt::red));
  EXPECT_EQ(strip.pixelColor(16, 0), QColor(Qt::red));
  EXPECT_TRUE(CThemePictures::Render(picture).isNull() == false);
  // Without a drawer the strip is still made, and the missing cell stays blank.
  EXPECT_TRUE(CThemePictures::IsBlank(CThemePictures::Render(picture), Cell(1, 16)));
}

TEST(ThemePicturesTest, RegisteredPicturesFeedTheImageLists) {
  const std::array<CThemePicture, 2> table{{
      {903, 20, {{"document-multiple"}, {"vcs-commit"}, {"view-calendar"}, {"user-identity"}}},
      {904, 9, {{"arrow-down"}, {"arrow-right"}, {"qv-no-such-icon"}}},
  }};
  EXPECT_EQ(CThemePictures::Register(table), 1);
  const QImage strip = CResourceImages::Bitmap(903);
  ASSERT_EQ(strip.size(), QSize(80, 20));
  CImageStrip list;
  ASSERT_TRUE(LoadBitmapIntoImageList(903, list, 20));
  EXPECT_EQ(list.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(CThemePictures::IsBlank(list.Image(i), list.Image(i).rect()));
  }
  ASSERT_TRUE(LoadBitmapIntoImageList(904, list, 9));
  // The cell without an icon keeps its place, so the strip still divides into three images of 9
  // px.
  EXPECT_EQ(list.Count(), 3);
  EXPECT_FALSE(CThemePictures::IsBlank(list.Image(0), list.Image(0).rect()));
  // Null images take the place of the registrations, so later tests do not find these ids.
  CResourceImages::RegisterImage(903, QImage());
  CResourceImages::RegisterImage(904, QImage());
  EXPECT_TRUE(CResourceImages::Bitmap(903).isNull());
}

TEST(ThemePicturesTest, AnIconHoldsEachSizeAndTheThemeIsPutBack) {
  QIcon::setThemeName("qv-test-theme");
  const std::array<int, 2> sizes{16, 32};
  const QIcon icon = CThemePictures::Icon("vcs-branch", sizes);
  // The icon is found while another theme name is set, and that name must be back in force before
  // the next line clears it.
  EXPECT_EQ(QIcon::themeName(), "qv-test-theme");
  QIcon::setThemeName(QString());
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
  EXPECT_TRUE(CThemePictures::Icon("qv-no-such-icon", sizes).isNull());
  EXPECT_TRUE(CThemePictures::RenderIcon("qv-no-such-icon", 16).isNull());
  // A cell size of 0 and an empty cell list both give a null image.
  EXPECT_TRUE(CThemePictures::Render(CThemePicture{905, 0, {{"vcs-branch"}}}).isNull());
  EXPECT_TRUE(CThemePictures::Render(CThemePicture{905, 16, {}}).isNull());
}

}  // namespace
