// The file view's folder band: its rows by the integer gradient and the
// two lines at the bottom, its texts; the pane toolbar's pictures.
#include <gtest/gtest.h>

#include <QImage>

#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/FileView.h"
#include "client/browser/FileViewCurrentFolderWindow.h"
#include "client/data/ProjectEntity.h"
#include "gui/ThemePictures.h"
#include "platform/gui/ResourceImages.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// Checks the folder band pixel by pixel, the text it shows for a project, and the toolbar strips
// cell by cell. The band tests register the strings first, put the band in a 400 by 25 host and
// take its picture after the host is shown. The toolbar test needs no widget and works on the
// registered images alone.
TEST(FileViewBandTest, RowsFollowTheGradientAndEndInTwoLines) {
  RegisterBrowserStrings();
  QWidget host;
  host.resize(400, 25);
  CFileViewCurrentFolderWindow band(&host);
  band.setGeometry(0, 0, 400, CFileViewCurrentFolderWindow::kHeight);
  band.SetText(QStringLiteral(" Working Folder: /x"));
  host.show();
  const QImage image = GrabImage(band);
  ASSERT_EQ(image.height(), 25);
  // Right of the text, where only the fill is.
  const int x = 390;
  // Rows 23 and 24 are the two closing lines, so the gradient itself is sampled at the top and at
  // row 12, half way down.
  EXPECT_TRUE(ExpectPixels(image, {{x, 0, QColor(252, 253, 253)},
                                   {x, 12, QColor(232, 234, 236)},
                                   {x, 23, QColor(230, 230, 230)},
                                   {x, 24, QColor(111, 112, 116)}}));
  // The static function has to agree with the pixel painted at row 12, which ties the formula to
  // the drawing.
  EXPECT_EQ(CFileViewCurrentFolderWindow::RowColour(12, 25), QColor(232, 234, 236));
  (void)SaveScreenshot(band, QStringLiteral("band_with_working_folder"));
}

TEST(FileViewBandTest, TheTextNamesTheFolderOrSaysThereIsNone) {
  RegisterBrowserStrings();
  CProjectEntity project;
  EXPECT_EQ(CFileView::FolderText(&project), QStringLiteral(" Working Folder: < No Working Folder Assigned >"));
  // The same project gives a new text after this, so the folder is read at each call.
  project.effectiveWorkingFolder = "/home/alice/work";
  EXPECT_EQ(CFileView::FolderText(&project), QStringLiteral(" Working Folder: /home/alice/work"));
  QWidget host;
  host.resize(400, 25);
  CFileViewCurrentFolderWindow band(&host);
  band.setGeometry(0, 0, 400, 25);
  band.SetText(CFileView::FolderText(nullptr));
  host.show();
  (void)SaveScreenshot(band, QStringLiteral("band_without_working_folder"));
}

TEST(FileViewBandTest, EveryCellOfTheProjectFilesToolbarIsDrawn) {
  ASSERT_TRUE(CThemePictures::SvgSupported());
  (void)RegisterBrowserPictures();
  const QImage normal = CResourceImages::Bitmap(kPictureProjectFilesToolBarNormal);
  const QImage hot = CResourceImages::Bitmap(kPictureProjectFilesToolBarHot);
  const QImage disabled = CResourceImages::Bitmap(kPictureProjectFilesToolBarDisabled);
  for (const QImage* strip : {&normal, &hot, &disabled}) {
    // The loop below cuts cells at cell * 20, and QImage::copy fills what lies outside an image
    // with transparent pixels instead of failing, so the size must be right first.
    ASSERT_EQ(strip->size(), QSize(20 * kProjectFilesToolBarCells, 20));
  }
  for (int cell = 0; cell < kProjectFilesToolBarCells; ++cell) {
    SCOPED_TRACE(cell);
    const QRect rect(cell * 20, 0, 20, 20);
    EXPECT_FALSE(CThemePictures::IsBlank(normal, rect));
    EXPECT_FALSE(CThemePictures::IsBlank(hot, rect));
    EXPECT_FALSE(CThemePictures::IsBlank(disabled, rect));
    // A disabled button has to look different from a normal one; the hot picture need only not be
    // blank.
    EXPECT_NE(normal.copy(rect), disabled.copy(rect));
  }
}

}  // namespace
