// Toolbar 7017 of the project merge window: every cell of its three strips
// drawn from the icon theme at 20 px.
#include <gtest/gtest.h>

#include "client/treeimagecompare/HierarchyMergeView.h"
#include "client/treeimagecompare/HierarchyViewPictures.h"
#include "gui/ImageLists.h"
#include "platform/gui/ResourceImages.h"

namespace {

TEST(HierarchyMergeViewPicturesTest, EveryToolBarCellRendersAtTwentyPixels) {
  ASSERT_TRUE(CThemePictures::SvgSupported());
  EXPECT_EQ(RegisterHierarchyViewPictures(), 0);
  for (const int strip : {kMergeToolBarNormal, kMergeToolBarHot, kMergeToolBarDisabled}) {
    SCOPED_TRACE(strip);
    CImageStrip icons;
    ASSERT_TRUE(LoadBitmapIntoImageList(strip, icons, 20));
    // Next and Previous Change and Conflict, Find, Edit Merged File,
    // Resolve Conflict, Complete Merge, Help.
    ASSERT_EQ(icons.Count(), 9);
    for (int cell = 0; cell < icons.Count(); ++cell) {
      SCOPED_TRACE(cell);
      const QImage image = icons.Image(cell);
      EXPECT_EQ(image.size(), QSize(20, 20));
      EXPECT_FALSE(CThemePictures::IsBlank(image, image.rect()));
    }
  }
  EXPECT_EQ(CHierarchyMergeView::kToolBarNormal, kMergeToolBarNormal);
  for (const int strip : {kMergeToolBarNormal, kMergeToolBarHot, kMergeToolBarDisabled}) {
    CResourceImages::RegisterImage(strip, QImage());
  }
}

}  // namespace
