/*
 * Checks the stop tables, their expansion to one colour per pixel row, the framed box painted from
 * them, and the colour arithmetic of plain two-colour gradients. BuildSelectionGradients fills
 * lists of 21 stops; ExpandGradientStops fits such a list to a height by dropping droppable stops
 * or repeating the middle one. DrawGradientBox takes the same list and paints into an image whose
 * pixels are compared. GetColourSteps has to run before GetGradientColour, which is given the
 * steps it worked out.
 */
#include "gui/GradientDrawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "support/gui/GuiTestPixels.h"

namespace {

// First and last stop of the selection table, and the colour expected along the box's sides.
const QColor kFrame(132, 172, 221);
const QColor kWhite(255, 255, 255);
const QColor kGrey(128, 128, 128);

// Builds all three tables but hands back only the first. EXPECT is used because a fatal ASSERT
// cannot stand in a function that returns a value.
CGradientStopList SelectionStops() {
  CGradientStopList selection;
  CGradientStopList hot;
  CGradientStopList grey;
  EXPECT_TRUE(BuildSelectionGradients(selection, hot, grey));
  return selection;
}

std::vector<QColor> Colours(const CGradientStopList& stops) {
  std::vector<QColor> colours;
  for (const CGradientStop& stop : stops) {
    colours.push_back(stop.colour);
  }
  return colours;
}

// Red is in the lowest byte: 0xFEF2E8 gives red 232, green 242 and blue 254.
QColor FromColorRef(unsigned value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

TEST(GradientStopsTest, SelectionTablesHoldTheirStopsWithTheFrameAtBothEnds) {
  CGradientStopList selection;
  CGradientStopList hot;
  CGradientStopList grey;
  ASSERT_TRUE(BuildSelectionGradients(selection, hot, grey));
  struct Case {
    const char* name;
    const CGradientStopList* list;
    QColor frame;
    int droppable;
  };
  for (const Case& c : {Case{"selection", &selection, kFrame, 6}, Case{"hot", &hot, QColor(184, 214, 251), 6},
                        Case{"grey", &grey, QColor(165, 165, 165), 6}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.list->size(), 21U);
    EXPECT_EQ(c.list->front().colour, c.frame);
    EXPECT_EQ(c.list->back().colour, c.frame);
    int droppable = 0;
    for (const CGradientStop& stop : *c.list) {
      droppable += stop.droppable ? 1 : 0;
    }
    EXPECT_EQ(droppable, c.droppable);
  }
  // Index 10 is the middle of the 21 stops, the one that a higher box repeats.
  EXPECT_EQ(selection[10].colour, QColor(221, 236, 254));
}

TEST(GradientStopsTest, AddAndClearKeepTheirResults) {
  CGradientStopList list;
  // Clearing tells whether there was anything to remove: false for an empty list, true once it
  // holds a stop.
  EXPECT_FALSE(ClearGradientStops(list));
  EXPECT_TRUE(AddGradientStop(list, kGrey, true));
  ASSERT_EQ(list.size(), 1U);
  EXPECT_TRUE(list[0].droppable);
  EXPECT_TRUE(ClearGradientStops(list));
  EXPECT_TRUE(list.empty());
}

TEST(ExpandGradientStopsTest, HeightOfTheTableGivesItUnchanged) {
  const CGradientStopList stops = SelectionStops();
  std::vector<QColor> rows;
  ASSERT_TRUE(ExpandGradientStops(rows, stops, 21));
  EXPECT_EQ(rows, Colours(stops));
}

TEST(ExpandGradientStopsTest, LowerBoxDropsTheFirstDroppableStops) {
  const CGradientStopList stops = SelectionStops();
  std::vector<QColor> rows;
  ASSERT_TRUE(ExpandGradientStops(rows, stops, 17));
  std::vector<QColor> expected;
  for (const QColor& colour : Colours(stops)) {
    // Going from 21 stops to 17 rows costs four stops, picked out here by colour. The size check
    // below guards this: if another stop shared one of these colours, fewer than 17 would be left.
    if (colour != FromColorRef(0xFEF2E8) && colour != FromColorRef(0xFEF1E5) && colour != FromColorRef(0xFEEDDF) &&
        colour != FromColorRef(0xFEE9D9)) {
      expected.push_back(colour);
    }
  }
  ASSERT_EQ(expected.size(), 17U);
  EXPECT_EQ(rows, expected);
}

TEST(ExpandGradientStopsTest, HigherBoxRepeatsTheMiddleStopBeforeItsOwnRow) {
  const CGradientStopList stops = SelectionStops();
  std::vector<QColor> rows;
  ASSERT_TRUE(ExpandGradientStops(rows, stops, 30));
  std::vector<QColor> expected = Colours(stops);
  // 30 rows less 21 stops leaves 9 extra, put in before index 10. Rows 10 to 19 then share the
  // middle colour, and the other stops keep one row each.
  expected.insert(expected.begin() + 10, 9, QColor(221, 236, 254));
  EXPECT_EQ(rows, expected);
}

TEST(ExpandGradientStopsTest, MissingStopsOrHeightGiveFalse) {
  std::vector<QColor> rows;
  EXPECT_FALSE(ExpandGradientStops(rows, {}, 10));
  EXPECT_FALSE(ExpandGradientStops(rows, SelectionStops(), 0));
  // One row above the limit is refused like a height of 0, and rows stays empty.
  EXPECT_FALSE(ExpandGradientStops(rows, SelectionStops(), kMaxGradientRows + 1));
  EXPECT_TRUE(rows.empty());
}

// Too few droppable stops for the height: the rows still end at the height.
TEST(ExpandGradientStopsTest, TooFewDroppableStopsStillGiveHeightRows) {
  const CGradientStopList stops = SelectionStops();
  std::vector<QColor> rows;
  // Only 6 of the 21 stops may be dropped, which leaves 15 for 5 rows. The list is cut short at
  // the height, and the call still succeeds.
  ASSERT_TRUE(ExpandGradientStops(rows, stops, 5));
  EXPECT_EQ(rows.size(), 5U);
}

// Grey differs from the colours expected of the drawing, so a grey pixel shows that nothing was
// painted there.
QImage GreyImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(kGrey);
  return image;
}

TEST(DrawGradientBoxTest, BoxGivesTheRowsFrameAndCorners) {
  QImage image = GreyImage(30, 30);
  {
    // The painter has a block of its own so that painting has ended before the image is read.
    QPainter painter(&image);
    ASSERT_TRUE(DrawGradientBox(painter, 0, 0, 20, 21, SelectionStops()));
  }
  // The box covers x 0 to 19 and y 0 to 20, so x 20 and y 21 must still be grey. With 21 rows for
  // 21 stops, row 5 shows stop 5 unchanged. The corner pixels are white, and the pixel diagonally
  // inside, such as 1,1, takes the frame colour, which rounds the corner.
  EXPECT_TRUE(ExpectPixels(image, {{0, 0, kWhite},
                                   {19, 0, kWhite},
                                   {0, 20, kWhite},
                                   {19, 20, kWhite},
                                   {1, 1, kFrame},
                                   {18, 19, kFrame},
                                   {0, 10, kFrame},
                                   {10, 1, QColor(241, 247, 254)},
                                   {10, 5, QColor(231, 241, 254)},
                                   {10, 20, kFrame},
                                   {20, 10, kGrey},
                                   {10, 21, kGrey}}));
}

TEST(DrawGradientBoxTest, TooHighBoxLeavesTheImageUntouched) {
  // The image is higher than 1001 rows, so the first refusal below cannot come from a lack of room
  // in it.
  QImage image = GreyImage(4, 1100);
  const QImage before = image;
  {
    QPainter painter(&image);
    EXPECT_FALSE(DrawGradientBox(painter, 0, 0, 4, 1001, SelectionStops()));
    EXPECT_FALSE(DrawGradientBox(painter, 0, 0, 4, 10, {}));
    EXPECT_FALSE(DrawGradientBox(painter, 4, 0, 4, 10, SelectionStops()));
  }
  EXPECT_EQ(image, before);
}

TEST(ColourStepsTest, StepsAndRowColoursHoldAtTheEnd) {
  double red = 0;
  double green = 0;
  double blue = 0;
  // The first colour is the end and the second the start: (255 - 0) / 5 gives 51 per row, so row 3
  // is 0 + 3 * 51 = 153.
  GetColourSteps(5, kWhite, QColor(0, 0, 0), red, green, blue);
  EXPECT_DOUBLE_EQ(red, 51.0);
  EXPECT_DOUBLE_EQ(green, 51.0);
  EXPECT_DOUBLE_EQ(blue, 51.0);
  EXPECT_EQ(GetGradientColour(3, kWhite, QColor(0, 0, 0), 0, red, green, blue), QColor(153, 153, 153));
  // Row 5 reaches 255. Rows 6 and 40 would go on to 306 and 2040, but must stay at the end colour.
  for (int row : {5, 6, 40}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(GetGradientColour(row, kWhite, QColor(0, 0, 0), 0, red, green, blue), kWhite);
  }
  // A falling gradient holds at its end too.
  GetColourSteps(4, QColor(0, 0, 0), QColor(200, 200, 200), red, green, blue);
  // The step is (0 - 200) / 4 = -50, so without the hold row 9 would come to 200 - 450 = -250.
  EXPECT_EQ(GetGradientColour(9, QColor(0, 0, 0), QColor(200, 200, 200), 0, red, green, blue), QColor(0, 0, 0));
  // With no rows to divide by, the step comes out as 0.
  GetColourSteps(0, kWhite, QColor(0, 0, 0), red, green, blue);
  EXPECT_DOUBLE_EQ(red, 0.0);
}

}  // namespace
