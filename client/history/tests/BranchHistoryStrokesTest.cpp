/*
 * Checks the basic shapes of the branch history, first as plain geometry and colour arithmetic,
 * then as pixels. Shapes made on their own answer questions about corners, hit areas and colours
 * without a painter. For the pixel tests, strokes are made on an image host, positioned and drawn,
 * and host.End() closes the painter before the image is compared. Drawing has to come before End,
 * since a stroke's Draw gives false once the painter is gone.
 */
#include "client/history/BranchHistoryEntityStrokes.h"

#include <gtest/gtest.h>

#include "BranchHistoryEntityFixture.h"

namespace {

// The three channels differ, so mixed-up channels would show, and adding or taking away 60 stays
// within 0 to 255, so no shade of this colour is clamped.
constexpr uint32_t kGrey = CBranchHistoryEntityBase::MakeColor(100, 120, 140);

TEST(BranchHistoryStrokesTest, GeometryOfArrowHeadsSquaresAndHitAreas) {
  struct ArrowCase {
    const char* name;
    bool up;
    int corners[8];
  };
  // Corners run tip, left wing, notch, right wing. From the anchor (50, 40), the upward head has
  // its tip 1 below, its wings 11 below and 4 to each side, and its notch 9 below. The downward
  // head has them 2, 12 and 10 above, one pixel further off.
  const ArrowCase arrows[] = {
      {"up", true, {50, 41, 46, 51, 50, 49, 54, 51}},
      {"down", false, {50, 38, 46, 28, 50, 30, 54, 28}},
  };
  for (const ArrowCase& c : arrows) {
    SCOPED_TRACE(c.name);
    CBranchHistoryEntityArrowHead arrow;
    MakeArrowHead(arrow, 50, 40, c.up);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(arrow.GetCorner(i).GetX(), c.corners[2 * i]);
      EXPECT_EQ(arrow.GetCorner(i).GetY(), c.corners[2 * i + 1]);
    }
  }
  struct SquareCase {
    int side;
    int x1, y1, x2, y2;
  };
  // Half the side goes each way from the centre, rounded down: 6 gives 10 - 3 to 10 + 3, while 11
  // gives 10 - 5 to 10 + 5, a span of 10.
  for (const SquareCase& c : {SquareCase{6, 7, 7, 13, 13}, SquareCase{11, 5, 5, 15, 15}}) {
    SCOPED_TRACE(c.side);
    CBranchHistoryEntitySquare square;
    square.SetSide(c.side);
    square.SetCenter(10, 10);
    EXPECT_EQ(square.GetStart().GetX(), c.x1);
    EXPECT_EQ(square.GetStart().GetY(), c.y1);
    EXPECT_EQ(square.GetEnd().GetX(), c.x2);
    EXPECT_EQ(square.GetEnd().GetY(), c.y2);
  }
  CBranchHistoryEntityPoint point;
  point.SetWidth(3);
  point.SetPosition(20, 20);
  // At width 3 the point is hit up to 6 pixels away on each axis. The area is a square, not a
  // circle: (14, 14) is about 8.5 pixels off and still hits.
  EXPECT_TRUE(point.HitTest(26, 20));
  EXPECT_TRUE(point.HitTest(14, 14));
  EXPECT_FALSE(point.HitTest(27, 20));
  EXPECT_FALSE(point.HitTest(20, 13));
  point.Hide();
  EXPECT_FALSE(point.HitTest(20, 20));
  CBranchHistoryEntityLine line;
  line.SetPosition(10, 10, 30, 10);
  // A line whose width was not set reaches 3 pixels past its end and to its side, so x = 33 hits
  // and x = 34 misses.
  EXPECT_TRUE(line.HitTest(33, 13));
  EXPECT_FALSE(line.HitTest(34, 10));
}

TEST(BranchHistoryStrokesTest, ColoursHighlightAdjustAndShadow) {
  CBranchHistoryEntityPoint point;
  point.SetColor(CBranchHistoryEntityBase::MakeColor(10, 205, 206));
  // The highlight adds 50 to each channel and stops at 255: 10 becomes 60, 205 becomes 255, and
  // 206 would be 256 and is capped.
  EXPECT_EQ(point.GetHighlightColor(), CBranchHistoryEntityBase::MakeColor(60, 255, 255));
  point.SetHighlighted(true);
  // Once highlighted, the point gives a fixed colour that no longer depends on its own.
  EXPECT_EQ(point.GetHighlightColor(), CBranchHistoryEntityBase::MakeColor(56, 84, 237));
  EXPECT_EQ(CBranchHistoryEntityBase::AdjustColor(CBranchHistoryEntityBase::MakeColor(5, 100, 250), 10),
            CBranchHistoryEntityBase::MakeColor(15, 110, 255));
  EXPECT_EQ(CBranchHistoryEntityBase::AdjustColor(CBranchHistoryEntityBase::MakeColor(5, 100, 250), -10),
            CBranchHistoryEntityBase::MakeColor(0, 90, 240));
  CImageEntityHost host(10, 10);
  host.SetBackground(CBranchHistoryEntityBase::MakeColor(200, 5, 100));
  point.SetHost(&host);
  // The shadow is the host's background darkened by 10 per channel, with 5 stopping at 0, so the
  // point needs its host first.
  EXPECT_EQ(point.GetShadowColor(), CBranchHistoryEntityBase::MakeColor(190, 0, 90));
  point.SetFixed(true);
  // Select was not called: being fixed is enough to count as selected, and Deselect returns true
  // without ending that. Clearing the flag does.
  EXPECT_TRUE(point.Deselect());
  EXPECT_TRUE(point.IsSelected());
  point.SetFixed(false);
  EXPECT_FALSE(point.IsSelected());
}

TEST(BranchHistoryStrokesTest, WideLinesAreShadedAndStopBeforeTheirEnd) {
  CImageEntityHost host(60, 60);
  auto three = MakeBranchHistoryLine(&host, kGrey, 3);
  three->SetPosition(5, 10, 40, 10);
  auto five = MakeBranchHistoryLine(&host, kGrey, 5);
  five->SetPosition(5, 30, 40, 30);
  auto vertical = MakeBranchHistoryLine(&host, kGrey, 3);
  vertical->SetPosition(50, 5, 50, 50);
  auto empty = MakeBranchHistoryLine(&host, kGrey, 3);
  // Both ends coincide, so there is nothing to paint and Draw gives false.
  empty->SetPosition(20, 50, 20, 50);
  EXPECT_TRUE(three->Draw());
  EXPECT_TRUE(five->Draw());
  EXPECT_TRUE(vertical->Draw());
  EXPECT_FALSE(empty->Draw());
  const QColor c = Qc(kGrey);
  const QColor up30 = Qc(CBranchHistoryEntityBase::AdjustColor(kGrey, 30));
  const QColor up60 = Qc(CBranchHistoryEntityBase::AdjustColor(kGrey, 60));
  const QColor down30 = Qc(CBranchHistoryEntityBase::AdjustColor(kGrey, -30));
  const QColor down60 = Qc(CBranchHistoryEntityBase::AdjustColor(kGrey, -60));
  // The end coordinate is left out: from 5 to 40 the last painted column is 39. Width 3 has one
  // lighter row above the middle and one darker below; width 5 adds a second pair at 60. On the
  // vertical line the lighter side is the left one.
  EXPECT_TRUE(ExpectPixels(host.End(), {
                                           {5, 9, up30},    {5, 10, c},      {5, 11, down30},  {39, 10, c},
                                           {40, 10, kWhite}, {5, 8, kWhite},  {5, 12, kWhite},
                                           {10, 28, up60},  {10, 29, up30},  {10, 30, c},      {10, 31, down30},
                                           {10, 32, down60}, {10, 33, kWhite}, {40, 30, kWhite},
                                           {49, 20, up30},  {50, 20, c},     {51, 20, down30}, {50, 50, kWhite},
                                           {20, 50, kWhite},
                                       }));
}

TEST(BranchHistoryStrokesTest, PointFillsItsCircleOnly) {
  CImageEntityHost host(30, 30);
  auto point = MakeBranchHistoryPoint(&host, kGrey, 3);
  point->SetPosition(15, 15);
  EXPECT_TRUE(point->Draw());
  // Two pixels left of the centre is still inside the circle; five pixels away, to the right or
  // above, is outside.
  EXPECT_TRUE(ExpectPixels(host.End(), {{15, 15, Qc(kGrey)}, {13, 15, Qc(kGrey)}, {20, 15, kWhite}, {15, 10, kWhite}}));
}

TEST(BranchHistoryStrokesTest, FilledSquareAfterAHollowOneOfTheSameColourIsFilled) {
  // Regression: the pen/brush cache ignored the fill flag and kept the hollow brush.
  CImageEntityHost host(30, 30);
  auto outer = MakeBranchHistorySquare(&host, kGrey, 6);
  outer->SetFilled(false);
  outer->SetCenter(10, 10);
  auto inner = MakeBranchHistorySquare(&host, kGrey, 2);
  inner->SetCenter(10, 10);
  // The order matters: the hollow square has to set up the brush before the filled one of the same
  // colour asks for it.
  EXPECT_TRUE(outer->Draw());
  EXPECT_TRUE(inner->Draw());
  EXPECT_TRUE(host.GetPenBrush().IsFilled());
  // The outer square spans 7 to 13 and paints up to 12, leaving (8, 8) white inside its outline.
  // The inner one spans 9 to 11 and fills 9 and 10.
  EXPECT_TRUE(ExpectPixels(host.End(), {{7, 7, Qc(kGrey)},
                                        {12, 12, Qc(kGrey)},
                                        {13, 13, kWhite},
                                        {8, 8, kWhite},
                                        {9, 9, Qc(kGrey)},
                                        {10, 10, Qc(kGrey)},
                                        {11, 11, kWhite}}));
}

TEST(BranchHistoryStrokesTest, TextIsFittedWithAnEllipsisAndItsExtentIsItsHitArea) {
  CImageEntityHost host(120, 30);
  auto fits = MakeBranchHistoryText(&host, 0, QStringLiteral("Main"));
  fits->SetPosition(2, 2);
  EXPECT_TRUE(fits->Draw());
  EXPECT_EQ(fits->GetDrawnText(), QStringLiteral("Main"));
  EXPECT_EQ(fits->GetDrawnWidth(), fits->MeasureWidth(QStringLiteral("Main")));
  // The hit area runs 3 pixels beyond the drawn width, the same margin as for lines.
  EXPECT_TRUE(fits->HitTest(2 + fits->GetDrawnWidth() + 3, 2));
  EXPECT_FALSE(fits->HitTest(2 + fits->GetDrawnWidth() + 4, 2));

  auto wide = MakeBranchHistoryText(&host, 0, QStringLiteral("A rather long branch name that cannot fit"));
  wide->SetPosition(10, 12);
  EXPECT_TRUE(wide->Draw());
  const QString drawn = wide->GetDrawnText();
  EXPECT_TRUE(drawn.endsWith(QStringLiteral("...")));
  EXPECT_LE(10 + wide->GetDrawnWidth(), 120);
  // Takes the kept characters, the drawn length less the three dots, plus one more. That this
  // would pass the image's right edge at 120 proves the cut text is the longest that fits.
  const QString longer = wide->GetText().left(drawn.size() - 3 + 1) + QStringLiteral("...");
  EXPECT_GT(10 + wide->MeasureWidth(longer), 120);

  auto never = MakeBranchHistoryText(&host, 0, QStringLiteral("Something"));
  // One pixel is left before the edge, too little even for the dots, yet they are drawn rather
  // than nothing.
  never->SetPosition(119, 0);
  EXPECT_TRUE(never->Draw());
  EXPECT_EQ(never->GetDrawnText(), QStringLiteral("..."));

  auto empty = MakeBranchHistoryText(&host, 0, QString());
  EXPECT_FALSE(empty->Draw());
}

TEST(BranchHistoryStrokesTest, SelectedTextTakesItsParentsColourUnlessHighlighted) {
  CBranchHistoryEntityLine parent;
  parent.SetColor(kGrey);
  CBranchHistoryEntityText name;
  name.SetColor(0);
  name.SetParent(&parent);
  EXPECT_EQ(name.GetDrawColor(), 0u);
  // Selection swaps the text's own colour 0 for the parent's; highlighting, set next, wins over
  // both.
  name.Select();
  EXPECT_EQ(name.GetDrawColor(), kGrey);
  name.SetHighlighted(true);
  EXPECT_EQ(name.GetDrawColor(), CBranchHistoryEntityBase::kHighlightColor);
}

TEST(BranchHistoryStrokesTest, NothingDrawsOutOfFocusOrWithoutAPainter) {
  CImageEntityHost host(20, 20);
  auto point = MakeBranchHistoryPoint(&host, kGrey, 3);
  point->SetPosition(10, 10);
  host.SetOutOfFocus(point.get());
  EXPECT_FALSE(point->Draw());
  EXPECT_FALSE(point->HitTest(10, 10));
  host.End();
  // Focus is given back so that the closed painter is the only remaining reason for Draw to fail.
  host.SetOutOfFocus(nullptr);
  EXPECT_FALSE(point->Draw());
}

}  // namespace
