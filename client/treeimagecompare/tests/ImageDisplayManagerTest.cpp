/*
 * Builds small images with known pixels, gives them to a two-way, single-image or three-way
 * display manager, and compares the composite with colours worked out by hand. An Init call
 * prepares the pixel states and a composite that can be read at once. Later changes of
 * transparency or of the show switches take effect through Render, whose rows are drawn when they
 * are read. Zoom, origin and inset then decide which composite pixel a point on the screen belongs
 * to. The helpers at the top read the composite through GetComposite, so they also cause pending
 * rows to be drawn.
 */
#include "client/treeimagecompare/ImageDisplayManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImagePixel.h"
#include "client/engines/ImageMergeManager.h"
#include "client/treeimagecompare/ImageDisplayManagerThreeWay.h"

namespace {

using Manager = CImageDisplayManager;

// Channels are int, so a failed comparison prints them as numbers. Alpha is left out, so these
// tests say nothing about the composite's alpha.
struct CRgb {
  int red;
  int green;
  int blue;
};

// EXPECT_TRUE is used because a fatal ASSERT needs a function returning void. A failed Resize is
// therefore recorded while the test goes on with whatever image results. The tests count on the
// default fill being white.
CCoreImage MakeImage(int32_t width, int32_t height, const CCoreImagePixel& fill = CCoreImagePixel()) {
  CCoreImage image;
  EXPECT_TRUE(image.Resize(width, height, fill));
  return image;
}

// Every channel of the composite's pixel (x, y), y from the top.
CRgb CompositeAt(const Manager& manager, int32_t x, int32_t y) {
  CCoreImagePixel pixel;
  // A position outside the composite is recorded as a failure with its coordinates, and the
  // pixel's default colour is returned.
  EXPECT_TRUE(manager.GetComposite().GetPixel(x, y, &pixel)) << x << "," << y;
  return CRgb{pixel.GetRed(), pixel.GetGreen(), pixel.GetBlue()};
}

// The three channels are checked separately and none stops the test, so one run reports each wrong
// channel with its position.
void ExpectCompositeAt(const Manager& manager, int32_t x, int32_t y, const CRgb& expected) {
  const CRgb actual = CompositeAt(manager, x, y);
  EXPECT_EQ(actual.red, expected.red) << x << "," << y;
  EXPECT_EQ(actual.green, expected.green) << x << "," << y;
  EXPECT_EQ(actual.blue, expected.blue) << x << "," << y;
}

// Every pixel of the composite equals image's, or white outside it.
void ExpectCompositeShows(const Manager& manager, const CCoreImage& image) {
  // ASSERT leaves this helper at the first wrong pixel, which avoids one message per pixel of a
  // wholly wrong composite. The calling test continues after it.
  for (int32_t y = 0; y < manager.GetCompositeHeight(); ++y) {
    for (int32_t x = 0; x < manager.GetCompositeWidth(); ++x) {
      // The composite may be larger than the image, so a failed read is no error here and its
      // result is dropped.
      CCoreImagePixel expected;
      (void)image.GetPixel(x, y, &expected);
      const CRgb actual = CompositeAt(manager, x, y);
      ASSERT_EQ(actual.red, expected.GetRed()) << x << "," << y;
      ASSERT_EQ(actual.green, expected.GetGreen()) << x << "," << y;
      ASSERT_EQ(actual.blue, expected.GetBlue()) << x << "," << y;
    }
  }
}

// With a at 10 x 10 and b at 20 x 5, the composite takes the larger of each dimension, 20 x 10,
// hence 200 states. Such sizes leave pixels only in a, only in b and in neither.
TEST(ImageDisplayManagerTest, TwoImagesOfDifferentSizesColourEveryKindOfPixel) {
  CCoreImage a = MakeImage(10, 10);
  CCoreImage b = MakeImage(20, 5);
  ASSERT_TRUE(a.SetPixel(3, 2, CCoreImagePixel(10, 20, 30, 255)));
  Manager manager;
  ASSERT_EQ(manager.InitTwoWay(&a, &b), 0);
  ASSERT_EQ(manager.GetCompositeWidth(), 20);
  ASSERT_EQ(manager.GetCompositeHeight(), 10);
  ASSERT_EQ(manager.GetStateCount(), 200);

  // Corners are inclusive, which is why the loops below use <=. Columns 10 to 19 of rows 0 to 4
  // exist in b alone and are added; rows 5 to 9 of columns 0 to 9 exist in a alone and are
  // deleted. The unchanged region stops at column 2, so the changed pixel (3, 2) stays out of it.
  // Its 254 is twice the truncated half of white.
  struct {
    int32_t x1, y1, x2, y2;
    int32_t state;
    CRgb colour;
  } const regions[] = {
      {10, 0, 19, 4, Manager::kStateAdded, {0, 192, 0}},       {0, 5, 9, 9, Manager::kStateDeleted, {0, 0, 240}},
      {10, 5, 19, 9, Manager::kStateOutside, {230, 230, 255}}, {3, 2, 3, 2, Manager::kStateChanged, {255, 105, 40}},
      {0, 0, 2, 4, Manager::kStateNone, {254, 254, 254}},
  };
  for (const auto& region : regions) {
    SCOPED_TRACE(region.state);
    for (int32_t y = region.y1; y <= region.y2; ++y) {
      for (int32_t x = region.x1; x <= region.x2; ++x) {
        EXPECT_EQ(manager.GetPixelState(x, y), region.state) << x << "," << y;
        ExpectCompositeAt(manager, x, y, region.colour);
      }
    }
  }
  // Column 20 is one past the last, and -1 tells that apart from the states of real pixels.
  EXPECT_EQ(manager.GetPixelState(20, 0), -1);
  EXPECT_TRUE(manager.Clear());
  // After Clear there are no states and no valid composite, so a Render without a new Init has to
  // fail.
  EXPECT_EQ(manager.GetStates(), nullptr);
  EXPECT_FALSE(manager.GetComposite().IsValid());
  EXPECT_FALSE(manager.Render());
}

// At position 50 each weight is 255 x 50 / 100 = 127.5, kept as 127, so the two add up to 254 and
// not 255.
TEST(ImageDisplayManagerTest, TransparencyGivesTheWeightsAndRefusesOutsideTheSlider) {
  struct {
    int32_t position;
    bool accepted;
    int32_t alphaA;
    int32_t alphaB;
  } const cases[] = {
      {0, true, 255, 0}, {50, true, 127, 127}, {100, true, 0, 255}, {101, false, 1, 2}, {-1, false, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    Manager manager;
    // The weights 1 and 2 belong to none of the accepted positions, so a refused call that still
    // touched a weight would be noticed.
    manager.SetAlphaA(1);
    manager.SetAlphaB(2);
    EXPECT_EQ(manager.SetTransparency(c.position), c.accepted);
    EXPECT_EQ(manager.GetAlphaA(), c.alphaA);
    EXPECT_EQ(manager.GetAlphaB(), c.alphaB);
  }
}

// No transparency is set, so the manager's initial half-and-half weights apply. For 200 each side
// gives trunc(200 x 127 / 255) = 99, together 198; for 100 each gives 49, together 98. Blending
// the sum instead of each half would give other numbers.
TEST(ImageDisplayManagerTest, IdenticalImagesAtHalfTransparencyTruncateEachHalf) {
  const CCoreImage a = MakeImage(4, 3, CCoreImagePixel(200, 100, 255, 255));
  const CCoreImage b = MakeImage(4, 3, CCoreImagePixel(200, 100, 255, 255));
  Manager manager;
  ASSERT_EQ(manager.InitTwoWay(&a, &b), 0);
  // 2 x trunc(c x 127 / 255): 255 becomes 254.
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) ExpectCompositeAt(manager, x, y, {198, 98, 254});
  }
  EXPECT_FALSE(manager.GetComparison().FirstDiffers());
  EXPECT_FALSE(manager.GetComparison().SecondDiffers());
}

TEST(ImageDisplayManagerTest, DisplayModesOfTheSwitches) {
  CCoreImage a = MakeImage(6, 4, CCoreImagePixel(10, 100, 200, 255));
  CCoreImage b = MakeImage(6, 4, CCoreImagePixel(10, 100, 200, 255));
  // One differing pixel is enough to show whether the change colour is really left out of the
  // cross-fade.
  ASSERT_TRUE(b.SetPixel(2, 1, CCoreImagePixel(0, 0, 0, 255)));
  Manager manager;
  ASSERT_EQ(manager.InitTwoWay(&a, &b), 0);

  SCOPED_TRACE("images only: the pure cross-fade");
  manager.SetShowChanges(false);
  ASSERT_TRUE(manager.SetTransparency(30));
  ASSERT_TRUE(manager.Render());
  CCoreImage fade = MakeImage(6, 4);
  // The expected image is blended with the weights the manager reports, so this checks the
  // composite against BlendImages and does not depend on how position 30 is rounded.
  ASSERT_TRUE(BlendImages(a, b, fade, manager.GetAlphaA(), manager.GetAlphaB()));
  ExpectCompositeShows(manager, fade);

  SCOPED_TRACE("changes only on identical images: all white");
  Manager same;
  // The same image on both sides leaves no changes to paint, and with the images switched off as
  // well nothing but white remains.
  ASSERT_EQ(same.InitTwoWay(&a, &a), 0);
  same.SetShowImages(false);
  (void)same.Render();
  ExpectCompositeShows(same, MakeImage(6, 4));
}

// Red is in a alone and blue in b alone, so a composite channel shows which weight its row was
// drawn with: 200 x 127 / 255 gives 99 at the middle, and full weight gives 200.
TEST(ImageDisplayManagerTest, RowsAreDrawnWhenReadWithTheSettingsOfTheirRender) {
  const CCoreImage a = MakeImage(5, 4, CCoreImagePixel(200, 0, 0, 255));
  const CCoreImage b = MakeImage(5, 4, CCoreImagePixel(0, 0, 200, 255));
  Manager manager;
  ASSERT_EQ(manager.InitTwoWay(&a, &b), 0);
  manager.SetShowChanges(false);
  ASSERT_TRUE(manager.Render());
  // This read goes through GetComposite and draws the rows at the middle position. The 99 it
  // leaves in row 0 is the old value looked for further down.
  ExpectCompositeAt(manager, 0, 0, {99, 0, 99});

  ASSERT_TRUE(manager.SetTransparency(0));
  ASSERT_TRUE(manager.Render());
  // Settings changed after Render do not reach its rows.
  manager.SetShowImages(false);
  ASSERT_TRUE(manager.SetTransparency(100));
  // Asks for row 2 without reading the whole composite, so the other rows keep their earlier
  // pixels. The slider now stands at 100, yet the row must use position 0, which was set at the
  // last Render.
  const CCoreImage& rows = manager.GetCompositeRows(2, 3);
  CCoreImagePixel pixel;
  ASSERT_TRUE(rows.GetPixel(1, 2, &pixel));
  EXPECT_EQ(pixel.GetRed(), 200) << "row 2 drawn at position 0";
  // Row 0 has to be read through this reference. CompositeAt would call GetComposite, draw the row
  // and hide the old 99.
  ASSERT_TRUE(rows.GetPixel(1, 0, &pixel));
  EXPECT_EQ(pixel.GetRed(), 99) << "row 0 not read yet";
  // Reading the whole composite draws the remaining rows, also at position 0, where a has the full
  // weight and b none.
  ExpectCompositeShows(manager, a);
}

TEST(ImageDisplayManagerTest, CellSizesByZoomLevelAndNoneWhenFitting) {
  const CCoreImage a = MakeImage(30, 20);
  Manager manager;
  ASSERT_EQ(manager.InitSingle(&a), 0);
  // Level 1 gives cells of one pixel; the higher levels listed give one pixel more than their
  // number, such as 5 giving 6.
  const struct {
    int32_t level;
    int32_t size;
  } levels[] = {{1, 1}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}};
  for (const auto& level : levels) {
    SCOPED_TRACE(level.level);
    manager.SetZoom(level.level);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(manager.GetCellSize(&width, &height));
    EXPECT_EQ(width, level.size);
    EXPECT_EQ(height, level.size);
  }
  const CPixelRect rect(0, 0, 100, 80);
  ASSERT_TRUE(manager.Layout(rect, 5));
  // Level 0 fits the image into the pane, so there are no cells of fixed size: the cell size, the
  // layout and the hit test all report false.
  manager.SetZoom(0);
  int32_t width = -5;
  int32_t height = -5;
  EXPECT_FALSE(manager.GetCellSize(&width, &height));
  EXPECT_FALSE(manager.Layout(rect, 5));
  // Starting at 0, a valid pixel, proves that a failed hit test writes -1 itself and does not
  // leave the caller's old position.
  int32_t x = 0;
  int32_t y = 0;
  EXPECT_FALSE(manager.HitTest(QPoint(20, 20), rect, &x, &y));
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
}

TEST(ImageDisplayManagerTest, HitTestFindsThePixelOfTheCellUnderAPoint) {
  const CCoreImage a = MakeImage(30, 20);
  Manager manager;
  ASSERT_EQ(manager.InitSingle(&a), 0);
  manager.SetZoom(5);
  // The pixel (3, 2) now sits in the first cell, directly after the inset of 5.
  manager.SetOrigin(3, 2);
  const CPixelRect rect(0, 0, 120, 90);
  ASSERT_TRUE(manager.Layout(rect, 5));
  int32_t x = -1;
  int32_t y = -1;
  // The point is (31, 12). With 6-pixel cells, (31 - 5) / 6 = 4 columns and (12 - 5) / 6 = 1 row;
  // adding the origin (3, 2) gives the pixel (7, 3).
  ASSERT_TRUE(manager.HitTest(QPoint(5 + 6 * 4 + 2, 5 + 6 * 1 + 1), rect, &x, &y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 3);
  CPixelRect cell;
  ASSERT_TRUE(manager.GetCellRect(7, 3, &cell));
  // The way back: left is 5 + (7 - 3) x 6 = 29 and top is 5 + (3 - 2) x 6 = 11. Right and bottom
  // are exclusive, one cell size further.
  EXPECT_EQ(cell, CPixelRect(29, 11, 35, 17));
  EXPECT_FALSE(manager.GetCellRect(2, 3, &cell)) << "left of the origin";
  EXPECT_EQ(cell, CPixelRect(-1, -1, -1, -1));

  // Each point has at least one coordinate below the inset of 5, so it lies in the margin although
  // it is inside the rectangle.
  for (const QPoint point : {QPoint(2, 2), QPoint(4, 40), QPoint(60, 4)}) {
    SCOPED_TRACE(point.x() * 1000 + point.y());
    EXPECT_FALSE(manager.HitTest(point, rect, &x, &y)) << "a point in the inset";
    EXPECT_EQ(x, -1);
  }
  EXPECT_FALSE(manager.HitTest(QPoint(-1, 20), rect, &x, &y));
}

// Regression: one rectangle per composite pixel, whose array a composite of
// more than 2^27 pixels could not have, is gone; cells follow from the zoom,
// the inset and the origin at every size.
TEST(ImageDisplayManagerTest, LastVisiblePixelOfAWideCompositeIsHitAtEveryLevelAndOrigin) {
  const CCoreImage a = MakeImage(20000, 1000);
  Manager manager;
  ASSERT_EQ(manager.InitSingle(&a), 0);
  const CPixelRect rect(0, 0, 1200, 900);
  // The later origins leave fewer pixels than the pane has cells. At (19999, 999) a single pixel
  // is left, so the first visible cell is also the last.
  const QPoint origins[] = {QPoint(0, 0), QPoint(137, 41), QPoint(18900, 200), QPoint(19990, 995), QPoint(19999, 999)};
  for (const int32_t level : Manager::kZoomLevels) {
    for (const QPoint& origin : origins) {
      SCOPED_TRACE(testing::Message() << "level " << level << " origin " << origin.x() << "," << origin.y());
      manager.SetZoom(level);
      manager.SetOrigin(origin.x(), origin.y());
      ASSERT_TRUE(manager.Layout(rect, 5));
      int32_t columns = 0;
      int32_t rows = 0;
      ASSERT_TRUE(manager.GetVisibleCellCount(rect, &columns, &rows));
      // Cut to the image, then one less because the last cell is inclusive. From origin (19990,
      // 995) just 10 columns and 5 rows remain, so the last cell is (19999, 999) at each level.
      const QPoint last(std::min(origin.x() + columns, 20000) - 1, std::min(origin.y() + rows, 1000) - 1);
      EXPECT_EQ(manager.GetLastCell(), last);
      CPixelRect cell;
      ASSERT_TRUE(manager.GetCellRect(last.x(), last.y(), &cell));
      // Opposite corners of the cell must both hit it. Right and bottom are exclusive, so the last
      // point inside is one less.
      for (const QPoint corner : {QPoint(cell.left, cell.top), QPoint(cell.right - 1, cell.bottom - 1)}) {
        int32_t x = -1;
        int32_t y = -1;
        ASSERT_TRUE(manager.HitTest(corner, rect, &x, &y));
        EXPECT_EQ(QPoint(x, y), last);
      }
      int32_t x = -1;
      int32_t y = -1;
      // (5, 5) is the first point after the inset, so it must give the origin itself.
      EXPECT_TRUE(manager.HitTest(QPoint(5, 5), rect, &x, &y));
      EXPECT_EQ(QPoint(x, y), origin);
    }
  }
}

// Each image fills a channel of its own, so a composite channel directly shows the weight of one
// image. The manager is declared after the images and is therefore destroyed before them.
class ImageDisplayManagerThreeWayTest : public testing::Test {
 protected:
  // Source red, base green, target blue, all 8 x 6.
  ImageDisplayManagerThreeWayTest()
      : m_source(MakeImage(8, 6, CCoreImagePixel(255, 0, 0, 255))),
        m_base(MakeImage(8, 6, CCoreImagePixel(0, 255, 0, 255))),
        m_target(MakeImage(8, 6, CCoreImagePixel(0, 0, 255, 255))) {}

  CCoreImage m_source;
  CCoreImage m_base;
  CCoreImage m_target;
  CImageDisplayManagerThreeWay m_manager;
};

TEST_F(ImageDisplayManagerThreeWayTest, SliderPositionsShowEachImageAndTheirFades) {
  ASSERT_EQ(m_manager.InitThreeWay(&m_source, &m_base, &m_target), CImageMergeManager::kMerged);
  // The three images differ at every pixel, so change and conflict colours would cover the fades
  // if they were left on.
  m_manager.SetShowChanges(false);
  m_manager.m_bShowConflicts = false;
  const struct {
    int32_t position;
    const CCoreImage* shown;
  } ends[] = {{0, &m_source}, {50, &m_base}, {100, &m_target}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.position);
    ASSERT_TRUE(m_manager.SetTransparency(end.position));
    ASSERT_TRUE(m_manager.Render());
    ExpectCompositeShows(m_manager, *end.shown);
  }
  // Halfway between source and base the target has no weight. Full red and full green at 127 each
  // give {127, 127, 0}.
  ASSERT_TRUE(m_manager.SetTransparency(25));
  EXPECT_EQ(m_manager.GetAlphaA(), 127);
  EXPECT_EQ(m_manager.GetAlphaBase(), 127);
  EXPECT_EQ(m_manager.GetAlphaB(), 0);
  ASSERT_TRUE(m_manager.Render());
  ExpectCompositeAt(m_manager, 0, 0, {127, 127, 0});
  ASSERT_TRUE(m_manager.SetTransparency(75));
  EXPECT_EQ(m_manager.GetAlphaA(), 0);
  EXPECT_EQ(m_manager.GetAlphaBase(), 127);
  EXPECT_EQ(m_manager.GetAlphaB(), 127);
  // A refused position leaves the weights of position 75 in place.
  EXPECT_FALSE(m_manager.SetTransparency(101));
  EXPECT_EQ(m_manager.GetAlphaB(), 127);
}

TEST_F(ImageDisplayManagerThreeWayTest, ConflictsArePaintedRedOnlyWhereUnresolved) {
  // Base, source and target white; (2, 1) changed by both sides differently,
  // (5, 4) by the source only, (6, 0) by both alike.
  CCoreImage source = MakeImage(8, 6);
  const CCoreImage base = MakeImage(8, 6);
  CCoreImage target = MakeImage(8, 6);
  ASSERT_TRUE(source.SetPixel(2, 1, CCoreImagePixel(1, 2, 3, 255)));
  ASSERT_TRUE(target.SetPixel(2, 1, CCoreImagePixel(4, 5, 6, 255)));
  ASSERT_TRUE(source.SetPixel(5, 4, CCoreImagePixel(7, 8, 9, 255)));
  ASSERT_TRUE(source.SetPixel(6, 0, CCoreImagePixel(9, 9, 9, 255)));
  ASSERT_TRUE(target.SetPixel(6, 0, CCoreImagePixel(9, 9, 9, 255)));
  ASSERT_EQ(m_manager.InitThreeWay(&source, &base, &target), CImageMergeManager::kMerged);
  const CImageMergeManager& merge = m_manager.GetMerge();
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const CImageMergeCell& cell = merge.GetCells()[merge.GetCellIndex(x, y)];
      // A conflict counts as open while its cell still has no chosen source. The pixel changed
      // alike by both sides must not pass this test.
      const bool unresolved = cell.conflict == 1 && cell.source == CImageMergeManager::kUnresolved;
      EXPECT_EQ(unresolved, x == 2 && y == 1) << x << "," << y;
      const CRgb shown = CompositeAt(m_manager, x, y);
      // Comparing the two truth values checks both directions: red at the open conflict, and no
      // red anywhere else.
      EXPECT_EQ(shown.red == 255 && shown.green == 20 && shown.blue == 20, unresolved) << x << "," << y;
    }
  }
  // The changes keep their states under the red.
  EXPECT_EQ(m_manager.GetPixelState(2, 1), Manager::kStateChanged);
  EXPECT_EQ(m_manager.GetPixelState(5, 4), Manager::kStateChanged);
  ExpectCompositeAt(m_manager, 5, 4, {255, 105, 40});
  EXPECT_EQ(m_manager.GetPixelState(0, 0), Manager::kStateNone);

  // The switch takes effect with the next Render, which leaves the change colour at (2, 1) where
  // the red was.
  m_manager.m_bShowConflicts = false;
  ASSERT_TRUE(m_manager.Render());
  ExpectCompositeAt(m_manager, 2, 1, {255, 105, 40});
}

TEST_F(ImageDisplayManagerThreeWayTest, NothingToMergePaintsNoConflict) {
  ASSERT_EQ(m_manager.InitThreeWay(&m_base, &m_base, &m_base), CImageMergeManager::kNothingToMerge);
  EXPECT_FALSE(m_manager.PaintConflicts());
  // The base must come through exactly, its green still 255; two truncated halves would give 254.
  ExpectCompositeShows(m_manager, m_base);
  EXPECT_EQ(m_manager.GetPixelState(3, 3), Manager::kStateNone);
}

TEST_F(ImageDisplayManagerThreeWayTest, CornerOutsideEveryImageWhenBothSidesOutgrowTheBase) {
  const CCoreImage base = MakeImage(4, 4);
  const CCoreImage wide = MakeImage(8, 4);
  const CCoreImage tall = MakeImage(4, 6);
  // The source is wider and the target taller, so the composite is 8 x 6. Columns 4 to 7 of rows 4
  // and 5 belong to no image, while the part that only one side has counts as added.
  ASSERT_EQ(m_manager.InitThreeWay(&wide, &base, &tall), CImageMergeManager::kMerged);
  ASSERT_EQ(m_manager.GetCompositeWidth(), 8);
  ASSERT_EQ(m_manager.GetCompositeHeight(), 6);
  m_manager.m_bShowConflicts = false;
  ASSERT_TRUE(m_manager.Render());
  EXPECT_EQ(m_manager.GetPixelState(6, 5), Manager::kStateOutside);
  ExpectCompositeAt(m_manager, 4, 4, {230, 230, 255});
  EXPECT_EQ(m_manager.GetPixelState(6, 1), Manager::kStateAdded);
  EXPECT_EQ(m_manager.GetPixelState(1, 5), Manager::kStateAdded);
  EXPECT_EQ(m_manager.GetPixelState(1, 1), Manager::kStateNone);

  SCOPED_TRACE("one side both the widest and the tallest covers the corner");
  const CCoreImage large = MakeImage(8, 6);
  // An 8 x 6 source covers the whole composite, so there is no outside corner and nothing is
  // painted.
  EXPECT_FALSE(m_manager.PaintOutside(large, base, tall));
}

}  // namespace
