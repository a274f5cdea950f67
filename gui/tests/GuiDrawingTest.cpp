/*
 * Checks the drawing helpers and the off-screen device context by the exact pixels they leave. The
 * helpers paint over a grey image the size of a widget, so an untouched pixel shows as grey. The
 * off-screen tests go through MakeTarget, which gives the context a window and a background colour
 * and then asks for its device context; filling, blending and reading pixels follow from there.
 * Null, empty and inactive arguments are expected to be reported by the return value.
 */
#include "gui/GuiDrawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <functional>

#include "gui/OffScreenDeviceContext.h"
#include "support/gui/GuiTestPixels.h"

namespace {

const QColor kInk(10, 20, 30);
const QColor kWhite(255, 255, 255);
const QColor kGrey(128, 128, 128);

// Paints over a grey image of the widget's size, as its paintEvent would.
QImage PaintOver(const QWidget& widget, const std::function<void(QPainter&)>& paint) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(kGrey);
  QPainter painter(&image);
  paint(painter);
  // Ends painting before the image is handed back, so no painter is still active on it.
  painter.end();
  return image;
}

TEST(GuiDrawingTest, WindowFrameColoursItsOuterRings) {
  QWidget widget;
  widget.resize(10, 8);
  struct Case {
    int width;
    std::vector<CExpectedPixel> pixels;
  };
  // The image runs from (0, 0) to (9, 7). Width 1 colours only the outer ring and leaves (1, 1)
  // grey; width 2 also takes (1, 1) and (8, 6), and grey starts at (2, 2).
  for (const Case& c : {Case{1, {{0, 0, kInk}, {9, 7, kInk}, {0, 4, kInk}, {1, 1, kGrey}}},
                        Case{2, {{0, 0, kInk}, {1, 1, kInk}, {8, 6, kInk}, {9, 3, kInk}, {2, 2, kGrey}}}}) {
    SCOPED_TRACE(c.width);
    const QImage image =
        PaintOver(widget, [&](QPainter& p) { EXPECT_TRUE(DrawWindowFrame(p, &widget, kInk, c.width)); });
    EXPECT_TRUE(ExpectPixels(image, c.pixels));
  }
  // Both refused calls share one image, and its corner must still be grey: a refusal draws
  // nothing.
  QImage image = PaintOver(widget, [&](QPainter& p) {
    EXPECT_FALSE(DrawWindowFrame(p, nullptr, kInk, 1));
    EXPECT_FALSE(DrawWindowFrame(p, &widget, kInk, 0));
  });
  EXPECT_TRUE(ExpectPixels(image, {{0, 0, kGrey}}));
}

TEST(GuiDrawingTest, WindowEdgesDrawWhiteSidesUnderTheColouredLines) {
  QWidget widget;
  widget.resize(10, 8);
  using Draw = bool (*)(QPainter&, const QWidget*, const QColor&);
  struct Case {
    const char* name;
    Draw draw;
    std::vector<CExpectedPixel> pixels;
  };
  // The corners show the order of drawing. Where a coloured line runs along the top or bottom it
  // covers the ends of the white sides, so (0, 0) is ink in the first case. With only a bottom
  // line the top row is white, corner included, and with only a top line the bottom row is.
  for (const Case& c :
       {Case{"both", DrawWindowEdges, {{0, 0, kInk}, {0, 7, kInk}, {0, 3, kWhite}, {9, 3, kWhite}, {5, 4, kGrey}}},
        Case{"bottom", DrawWindowEdgesWithBottomLine, {{0, 0, kWhite}, {5, 0, kWhite}, {5, 7, kInk}, {9, 6, kWhite}}},
        Case{"top", DrawWindowEdgesWithTopLine, {{5, 0, kInk}, {5, 7, kWhite}, {0, 7, kWhite}, {0, 6, kWhite}}}}) {
    SCOPED_TRACE(c.name);
    const QImage image = PaintOver(widget, [&](QPainter& p) { EXPECT_TRUE(c.draw(p, &widget, kInk)); });
    EXPECT_TRUE(ExpectPixels(image, c.pixels));
  }
}

TEST(GuiDrawingTest, TextMeasuresInThePaintersFont) {
  QImage image(10, 10, QImage::Format_ARGB32);
  QPainter painter(&image);
  const int width = GetTextWidth(painter, QStringLiteral("Hello"));
  EXPECT_GT(width, 0);
  EXPECT_GT(GetCharWidth(painter, QLatin1Char('W')), 0);
  EXPECT_EQ(GetTextWidth(painter, QString()), 0);
  // The margin of 4 counts against the rectangle's width, and an exact fit is enough: width + 4
  // holds the text, one pixel less does not.
  EXPECT_TRUE(TextFitsWidth(painter, QStringLiteral("Hello"), CPixelRect(0, 0, width + 4, 10), 4));
  EXPECT_FALSE(TextFitsWidth(painter, QStringLiteral("Hello"), CPixelRect(0, 0, width + 3, 10), 4));
  // Empty text fits even an empty rectangle.
  EXPECT_TRUE(TextFitsWidth(painter, QString(), CPixelRect(), 4));
  // From here the painter is inactive: measuring gives 0 and filling gives false.
  painter.end();
  EXPECT_EQ(GetTextWidth(painter, QStringLiteral("Hello")), 0);
  EXPECT_FALSE(FillSolidRectangle(painter, 0, 0, 2, 2, kInk));
}

class OffScreenTest : public testing::Test {
 protected:
  void MakeTarget(int width, int height, const QColor& background) {
    m_target.resize(width, height);
    m_context.SetTargetWindow(&m_target);
    m_context.SetBackgroundColour(background);
    // A failure here leaves only this helper, not the test that called it.
    ASSERT_NE(m_context.GetDC(), nullptr);
  }
  QColor Pixel(int x, int y) const { return m_context.Image().pixelColor(x, y); }

  QWidget m_target;
  COffScreenDeviceContext m_context;
};

TEST_F(OffScreenTest, ImageTakesTheClientSizeUntilReleased) {
  // A context without a target window has nothing to draw on, so it gives no device context and
  // cannot be filled.
  COffScreenDeviceContext none;
  EXPECT_EQ(none.GetDC(), nullptr);
  EXPECT_FALSE(none.FillBackground(false));
  MakeTarget(30, 20, kWhite);
  EXPECT_TRUE(m_context.IsValid());
  EXPECT_EQ(m_context.Image().size(), QSize(30, 20));
  EXPECT_EQ(m_context.ClientRect(), CPixelRect(0, 0, 30, 20));
  // Release drops the image although the target window is still set, and DrawTo has nothing to
  // copy after that.
  m_context.Release();
  EXPECT_FALSE(m_context.IsValid());
  EXPECT_TRUE(m_context.Image().isNull());
  QImage screen(30, 20, QImage::Format_ARGB32);
  QPainter painter(&screen);
  EXPECT_FALSE(m_context.DrawTo(painter));
}

TEST_F(OffScreenTest, PlainBackgroundHasTheColourEverywhere) {
  MakeTarget(12, 9, kGrey);
  ASSERT_TRUE(m_context.FillBackground(false));
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 12; ++x) {
      ASSERT_EQ(Pixel(x, y), kGrey) << x << "," << y;
    }
  }
}

TEST_F(OffScreenTest, GradientBackgroundRunsTowardsWhite) {
  MakeTarget(6, 15, QColor(240, 240, 240));
  ASSERT_TRUE(m_context.FillBackground(true));
  // Each row is one step lighter: row 5 gives 240 + 5 = 245 and the last row, 14, gives 254.
  for (auto [row, value] : {std::pair{0, 240}, std::pair{5, 245}, std::pair{14, 254}}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Pixel(3, row), QColor(value, value, value));
  }
  m_context.Release();
  MakeTarget(6, 15, kWhite);
  // Starting from white, the steps must stop at 255 and not wrap round to dark values.
  ASSERT_TRUE(m_context.FillBackground(true));
  for (int row = 0; row < 15; ++row) {
    ASSERT_EQ(Pixel(0, row), kWhite) << row;
  }
}

TEST_F(OffScreenTest, BlendMixesTheBoxAtItsOpacity) {
  MakeTarget(10, 10, kWhite);
  ASSERT_TRUE(m_context.FillBackground(false));
  ASSERT_TRUE(m_context.BlendRectangle(CPixelRect(0, 0, 10, 10), QColor(0, 0, 255), 50, 0, true));
  std::vector<CExpectedPixel> expected;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      // Half of white and half of blue is 127.5 in red and green and 255 in blue. The comparison
      // below allows a difference of 1 for the rounding.
      expected.push_back({x, y, QColor(128, 128, 255)});
    }
  }
  EXPECT_TRUE(ExpectPixels(m_context.Image(), expected, 1));
  // The rectangle is given as left, top, right, bottom, so this one has no width and is refused.
  EXPECT_FALSE(m_context.BlendRectangle(CPixelRect(2, 2, 2, 5), QColor(0, 0, 255), 50, 0, true));
}

TEST_F(OffScreenTest, BlendStepsFromTheBottomOrTheLeft) {
  MakeTarget(4, 4, kWhite);
  ASSERT_TRUE(m_context.BlendRectangle(CPixelRect(0, 0, 4, 4), QColor(250, 0, 0), 100, 2, true));
  // Row r from the bottom gets step * (height - r), modulo 256: the top
  // row 2, the bottom one 8.
  EXPECT_EQ(Pixel(0, 0), QColor(252, 2, 2));
  // The red of 250 plus 8 is 258, which wraps to 2, while green and blue rise from 0 to 8. In the
  // top row 250 + 2 stays below 256.
  EXPECT_EQ(Pixel(0, 3), QColor(2, 8, 8));
  // With the last argument false the steps run along the columns: column 0 adds nothing and column
  // 3 adds 3 * 3 = 9. Full opacity hides the result of the first blend.
  ASSERT_TRUE(m_context.BlendRectangle(CPixelRect(0, 0, 4, 4), QColor(0, 0, 0), 100, 3, false));
  EXPECT_EQ(Pixel(0, 1), QColor(0, 0, 0));
  EXPECT_EQ(Pixel(3, 1), QColor(9, 9, 9));
}

}  // namespace
