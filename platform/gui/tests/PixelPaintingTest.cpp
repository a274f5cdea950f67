/*
 * Checks pixel by pixel what the drawing functions set. Painted runs one drawing on a white image
 * and returns the coordinates that changed, which the tests compare with an exact set or probe for
 * symmetry and single points. Rectangles take in their left and top edges and leave out their
 * right and bottom ones, and lines leave out their end point. The expected sets follow from these
 * two rules.
 */
#include "platform/gui/PixelPainting.h"

#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <set>
#include <utility>


namespace {

using PixelSet = std::set<std::pair<int, int>>;

const QColor kInk(0, 0, 0);

// Paints on a white image and gives the pixels that are no longer white.
PixelSet Painted(int width, int height, const std::function<void(QPainter&)>& paint) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    paint(painter);
  }
  PixelSet set;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Any change from white counts, so partly blended pixels from antialiasing would enter the
      // set and break the exact comparisons. Painting in white would go unnoticed.
      if (image.pixelColor(x, y) != QColor(Qt::white)) {
        set.insert({x, y});
      }
    }
  }
  return set;
}

TEST(PixelRectTest, ConvertsToQRectByWidthAndHeight) {
  // Right and bottom are exclusive, so the edges 1 to 5 and 2 to 7 give width 4 and height 5.
  // Passing 5 and 7 to QRect as they stand would make it too large.
  EXPECT_EQ(CPixelRect(1, 2, 5, 7).ToQRect(), QRect(1, 2, 4, 5));
  EXPECT_EQ(CPixelRect::FromQRect(QRect(1, 2, 4, 5)), CPixelRect(1, 2, 5, 7));
  CPixelRect rect(1, 2, 5, 7);
  EXPECT_EQ(rect.Width(), 4);
  EXPECT_EQ(rect.Height(), 5);
  EXPECT_TRUE(rect.Contains(4, 6));
  EXPECT_FALSE(rect.Contains(5, 6));
  EXPECT_FALSE(rect.Contains(4, 7));
  rect.Offset(1, 1);
  EXPECT_EQ(rect, CPixelRect(2, 3, 6, 8));
  // Negative amounts shrink each side: 4 - 2 * 2 leaves no width and 5 - 2 * 3 a negative height,
  // and such a rectangle must count as empty.
  rect.Inflate(-2, -3);
  EXPECT_TRUE(rect.IsEmpty());
}

TEST(PixelPaintingTest, FillCoversExactlyTheRectangle) {
  const PixelSet set = Painted(10, 10, [](QPainter& p) { FillPixelRect(p, CPixelRect(2, 3, 4, 5), kInk); });
  EXPECT_EQ(set, (PixelSet{{2, 3}, {3, 3}, {2, 4}, {3, 4}}));
}

TEST(PixelPaintingTest, FrameSetsTheOuterRingInside) {
  const PixelSet set = Painted(10, 10, [](QPainter& p) { FramePixelRect(p, CPixelRect(2, 2, 6, 5), kInk); });
  PixelSet expected;
  // The rectangle holds columns 2 to 5 and rows 2 to 4. Rows 2 and 4 are set in full, row 3 only
  // at its two ends.
  for (int x = 2; x <= 5; ++x) {
    expected.insert({x, 2});
    expected.insert({x, 4});
  }
  expected.insert({2, 3});
  expected.insert({5, 3});
  EXPECT_EQ(set, expected);
}

TEST(PixelPaintingTest, WideFrameFillsItsRings) {
  const PixelSet set = Painted(10, 10, [](QPainter& p) { FramePixelRect(p, CPixelRect(0, 0, 6, 6), kInk, 2); });
  // Two rings of a 6 by 6 square leave the inner 2 by 2 block free, so 36 - 4 = 32 pixels are set.
  EXPECT_EQ(set.size(), 36u - 4u);
  EXPECT_FALSE(set.count({2, 2}));
  EXPECT_TRUE(set.count({1, 1}));
}

TEST(PixelPaintingTest, LinesStopBeforeTheirEndPoint) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    PixelSet expected;
  };
  // The start is set and the end is not, whatever the direction: from 4 to 0 sets 4, 3, 2 and 1.
  // Swapping the ends of a line therefore changes its pixels. Equal ends set nothing.
  const Case cases[] = {
      {"horizontal", 0, 0, 4, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"horizontal backwards", 4, 1, 0, 1, {{4, 1}, {3, 1}, {2, 1}, {1, 1}}},
      {"vertical", 2, 1, 2, 4, {{2, 1}, {2, 2}, {2, 3}}},
      {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {"empty", 3, 3, 3, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Painted(10, 10, [&c](QPainter& p) { DrawPixelLine(p, c.x1, c.y1, c.x2, c.y2, kInk); }), c.expected);
  }
}

TEST(PixelPaintingTest, RoundFrameHasMirroredCornersWithoutTheCornerPixel) {
  constexpr int kWidth = 20;
  constexpr int kHeight = 12;
  const PixelSet set =
      Painted(kWidth, kHeight, [](QPainter& p) { FrameRoundPixelRect(p, CPixelRect(0, 0, kWidth, kHeight), kInk, 8); });
  EXPECT_FALSE(set.count({0, 0}));
  EXPECT_TRUE(set.count({10, 0}));
  EXPECT_TRUE(set.count({0, 6}));
  // The loop walks the 4 by 4 block at the top left, half of the corner size 8, and compares each
  // pixel with its mirror images in the other three corners, at 19 - x and 11 - y.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << "corner offset (" << x << ", " << y << ")");
      const bool topLeft = set.count({x, y}) != 0;
      EXPECT_EQ(topLeft, set.count({kWidth - 1 - x, y}) != 0);
      EXPECT_EQ(topLeft, set.count({x, kHeight - 1 - y}) != 0);
      EXPECT_EQ(topLeft, set.count({kWidth - 1 - x, kHeight - 1 - y}) != 0);
      // Swapping x and y must give the same answer, so the corner is a quarter of a circle and not
      // of a longer ellipse.
      EXPECT_EQ(topLeft, set.count({y, x}) != 0);
    }
  }
}

TEST(PixelPaintingTest, RoundFillCoversTheFrame) {
  const CPixelRect rect(0, 0, 20, 12);
  const PixelSet frame = Painted(20, 12, [&rect](QPainter& p) { FrameRoundPixelRect(p, rect, kInk, 8); });
  const PixelSet fill = Painted(20, 12, [&rect](QPainter& p) { FillRoundPixelRect(p, rect, kInk, 8); });
  EXPECT_FALSE(fill.count({0, 0}));
  EXPECT_TRUE(fill.count({10, 6}));
  // Each frame pixel must also belong to the fill, so that the two shapes match when drawn with
  // the same rectangle and corner size.
  for (const auto& pixel : frame) {
    EXPECT_TRUE(fill.count(pixel)) << pixel.first << ", " << pixel.second;
  }
}

TEST(PixelPaintingTest, DottedFocusFrameSetsEveryOtherPixelFromTheTopLeft) {
  const PixelSet set = Painted(10, 10, [](QPainter& p) { DrawDottedFocusRect(p, CPixelRect(1, 1, 6, 4), kInk); });
  // The ring spans columns 1 to 5 and rows 1 to 3. Pixels are set where x + y is even, as at (1,
  // 1), so the side pixels (1, 2) and (5, 2) stay free.
  EXPECT_EQ(set, (PixelSet{{1, 1}, {3, 1}, {5, 1}, {1, 3}, {3, 3}, {5, 3}}));
}

}  // namespace

TEST(PixelPaintingTest, EllipsesStayInsideTheirRectangleAndAreSymmetric) {
  const CPixelRect rect(2, 2, 9, 9);
  const PixelSet filled = Painted(12, 12, [&](QPainter& p) { FillPixelEllipse(p, rect, kInk); });
  const PixelSet hollow = Painted(12, 12, [&](QPainter& p) { FramePixelEllipse(p, rect, kInk); });
  for (const PixelSet* set : {&filled, &hollow}) {
    for (const auto& [x, y] : *set) {
      EXPECT_TRUE(rect.Contains(x, y)) << x << "," << y;
      // The rectangle holds pixels 2 to 8, so the mirror of x is 10 - x. The transposed check
      // works because the rectangle is square and has equal left and top edges.
      EXPECT_TRUE(set->count({2 + 8 - x, y})) << "mirror of " << x << "," << y;
      EXPECT_TRUE(set->count({y, x})) << "transpose of " << x << "," << y;
    }
  }
  // The point checks are needed as well, since the loops above would pass on empty sets.
  EXPECT_TRUE(filled.count({5, 5}));
  EXPECT_FALSE(hollow.count({5, 5}));
  EXPECT_TRUE(hollow.count({2, 5}));
  EXPECT_TRUE(hollow.count({8, 5}));
  EXPECT_FALSE(filled.count({2, 2}));
  for (const auto& pixel : hollow) {
    EXPECT_TRUE(filled.count(pixel));
  }
  EXPECT_TRUE(Painted(12, 12, [](QPainter& p) { FillPixelEllipse(p, CPixelRect(3, 3, 3, 8), kInk); }).empty());
}

TEST(PixelPaintingTest, PolygonFillsByPixelCentresWithoutItsRightAndBottomEdges) {
  const PixelSet square =
      Painted(10, 10, [](QPainter& p) { FillPixelPolygon(p, {{1, 1}, {4, 1}, {4, 3}, {1, 3}}, kInk); });
  // The centres in columns 1 to 3 and rows 1 to 2 lie inside. Column 4 and row 3 lie beyond the
  // right and bottom edges.
  EXPECT_EQ(square, (PixelSet{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}));
  const PixelSet arrow =
      Painted(20, 20, [](QPainter& p) { FillPixelPolygon(p, {{10, 2}, {6, 12}, {10, 10}, {14, 12}}, kInk); });
  // In row 5 the centre height is 5.5, where the arrow reaches from 8.6 to 11.4, so the centres
  // 9.5 and 10.5 are inside. At height 11.5 the notch is open from 7 to 13 and the right side ends
  // at 13.8, which leaves out 10.5 and 14.5.
  EXPECT_TRUE(arrow.count({9, 5}));
  EXPECT_TRUE(arrow.count({10, 5}));
  EXPECT_FALSE(arrow.count({10, 11}));
  EXPECT_FALSE(arrow.count({14, 11}));
  EXPECT_TRUE(Painted(10, 10, [](QPainter& p) { FillPixelPolygon(p, {{1, 1}, {4, 4}}, kInk); }).empty());
}

TEST(PixelPaintingTest, DashDotLineRepeatsNineSixThreeSix) {
  const PixelSet set = Painted(60, 3, [](QPainter& p) { DrawPixelDashDotLine(p, 0, 1, 50, 1, kInk); });
  for (int x = 0; x < 50; ++x) {
    // One period is 9 set, 6 free, 3 set and 6 free, 24 in all, so phases 0 to 8 and 15 to 17 are
    // set.
    const int phase = x % 24;
    SCOPED_TRACE(x);
    EXPECT_EQ(set.count({x, 1}) == 1, phase < 9 || (phase >= 15 && phase < 18));
  }
  // Pixel 50 has phase 2 and would be set by the pattern, so its absence shows that the end point
  // is left out.
  EXPECT_FALSE(set.count({50, 1}));
  EXPECT_TRUE(Painted(10, 10, [](QPainter& p) { DrawPixelDashDotLine(p, 4, 4, 4, 4, kInk); }).empty());
}
