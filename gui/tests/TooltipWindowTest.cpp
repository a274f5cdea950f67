/*
 * Checks a pop-up tip: how its lines are cut and measured, where it is placed, how it fades and
 * what it paints. An owner is set, then the window is created, lines are added, and Show or ShowAt
 * brings it up. Fades follow the test environment's clock, so Advance moves them by exact amounts
 * without waiting. The tests of placing and painting turn fading off to reach the final state at
 * once.
 */
#include "gui/TooltipWindow.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <string>
#include <vector>

#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

class TooltipWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    m_owner.resize(200, 100);
    // Must come before Create, which fails for a tip without an owner.
    m_tip.SetOwner(&m_owner);
    ASSERT_TRUE(m_tip.Create());
  }
  void Advance(uint64_t ms) { TestGuiEnvironment().Advance(ms); }

  QWidget m_owner;
  CTooltipWindow m_tip;
};

TEST_F(TooltipWindowTest, LongTextsAreCutIntoLinesOfSixtyOne) {
  struct Case {
    int length;
    std::vector<int> lines;
  };
  // 130 is 61 + 61 + 8. At 122, an exact multiple, no empty third line may follow.
  for (const Case& c : std::vector<Case>{{60, {60}}, {61, {61}}, {122, {61, 61}}, {130, {61, 61, 8}}}) {
    SCOPED_TRACE(c.length);
    m_tip.ClearText();
    EXPECT_TRUE(m_tip.AddText(CCoreString(std::string(static_cast<size_t>(c.length), 'x').c_str())));
    std::vector<int> lengths;
    for (const QString& line : m_tip.Lines()) {
      lengths.push_back(static_cast<int>(line.size()));
    }
    EXPECT_EQ(lengths, c.lines);
  }
}

TEST_F(TooltipWindowTest, WithoutOwnerNoWindowIsMade) {
  CTooltipWindow orphan;
  EXPECT_FALSE(orphan.Create());
}

TEST_F(TooltipWindowTest, SizeFollowsTheLinesBelowOrAboveThePoint) {
  m_tip.SetFading(false);
  ASSERT_TRUE(m_tip.AddText("abc"));
  ASSERT_TRUE(m_tip.AddText(""));
  const QFontMetrics metrics(m_tip.TipFont());
  const int width = metrics.horizontalAdvance("abc") + 10;
  // The second line is empty and takes a fixed 11 px instead of the font's height. The final 10,
  // as in the width, is a 5 px margin on both sides.
  const int height = metrics.height() + 11 + 10;
  ASSERT_TRUE(m_tip.ShowAt(QPoint(300, 400)));
  EXPECT_EQ(m_tip.geometry(), QRect(300, 400, width, height));
  EXPECT_TRUE(m_tip.IsShown());
  EXPECT_TRUE(m_tip.isVisible());
  EXPECT_EQ(m_tip.LineRect(0).topLeft(), QPoint(5, 5));
  EXPECT_EQ(m_tip.LineRect(1).top(), 5 + metrics.height());
  ASSERT_TRUE(m_tip.ShowAt(QPoint(50, 60), true));
  // With true, the point marks the lower edge. QRect::bottom() is the last row inside, hence the +
  // 1.
  EXPECT_EQ(m_tip.geometry().bottom() + 1, 60);
  EXPECT_EQ(m_tip.geometry().left(), 50);
}

TEST_F(TooltipWindowTest, ShowAtTheSamePointDoesNotMoveUntilHidden) {
  m_tip.SetFading(false);
  ASSERT_TRUE(m_tip.AddText("tip"));
  ASSERT_TRUE(m_tip.ShowAt(QPoint(10, 20)));
  // Moved by hand, so that a repeated ShowAt for the same point can be seen to leave the window
  // where it is.
  m_tip.move(100, 100);
  ASSERT_TRUE(m_tip.ShowAt(QPoint(10, 20)));
  EXPECT_EQ(m_tip.pos(), QPoint(100, 100));
  // Hiding also forgets the point; the next ShowAt for (10, 20) therefore places the window again.
  m_tip.Show(false);
  EXPECT_FALSE(m_tip.IsShown());
  EXPECT_EQ(m_tip.ShownPoint(), QPoint());
  EXPECT_FALSE(m_tip.isVisible());
  ASSERT_TRUE(m_tip.ShowAt(QPoint(10, 20)));
  EXPECT_EQ(m_tip.pos(), QPoint(10, 20));
  EXPECT_TRUE(m_tip.isVisible());
}

TEST_F(TooltipWindowTest, FadesInAndOutByTheClock) {
  ASSERT_TRUE(m_tip.AddText("fading"));
  m_tip.Show(true);
  EXPECT_EQ(m_tip.OpacityPercent(), 10);
  EXPECT_NEAR(m_tip.windowOpacity(), 0.10, 0.005);
  EXPECT_TRUE(m_tip.isVisible());
  Advance(150);
  // The fade runs from 10 to 99 percent in 300 ms: at half time 10 + 89 * 150 / 300 is 54 in whole
  // numbers.
  EXPECT_EQ(m_tip.OpacityPercent(), 54);
  EXPECT_NEAR(m_tip.windowOpacity(), 0.54, 0.005);
  Advance(150);
  EXPECT_EQ(m_tip.OpacityPercent(), 99);
  EXPECT_FALSE(m_tip.IsFadeRunning());

  m_tip.Show(false);
  // IsShown turns false as soon as hiding is asked for, while the window stays visible until the
  // fade ends.
  EXPECT_FALSE(m_tip.IsShown());
  Advance(150);
  // The same 44 percent step is now taken from 99.
  EXPECT_EQ(m_tip.OpacityPercent(), 55);
  EXPECT_TRUE(m_tip.isVisible());
  // This makes 299 ms, one short of the end, so the window must still be there.
  Advance(149);
  EXPECT_TRUE(m_tip.isVisible());
  Advance(1);
  EXPECT_EQ(m_tip.OpacityPercent(), 10);
  EXPECT_FALSE(m_tip.isVisible());
  EXPECT_FALSE(m_tip.IsFadeRunning());
}

TEST_F(TooltipWindowTest, ShownAgainWhileFadingOutStaysUp) {
  ASSERT_TRUE(m_tip.AddText("back"));
  m_tip.Show(true);
  Advance(300);
  m_tip.Show(false);
  Advance(100);
  m_tip.Show(true);
  // Long enough for the 200 ms that were left of the fade-out as well as for a full fade-in, so a
  // hide still pending would show up here.
  Advance(300);
  EXPECT_TRUE(m_tip.isVisible());
  EXPECT_EQ(m_tip.OpacityPercent(), 99);
}

TEST_F(TooltipWindowTest, WithoutFadingShowsAndHidesAtOnce) {
  m_tip.SetFading(false);
  ASSERT_TRUE(m_tip.AddText("at once"));
  m_tip.Show(true);
  EXPECT_TRUE(m_tip.isVisible());
  EXPECT_EQ(m_tip.OpacityPercent(), 99);
  m_tip.Show(false);
  EXPECT_FALSE(m_tip.isVisible());
  EXPECT_FALSE(m_tip.IsFadeRunning());
}

TEST_F(TooltipWindowTest, OpacityOutsideItsRangeIsIgnored) {
  // 9 and 100 lie just outside the 10 to 99 used by the fades; the tip keeps the 99 it starts
  // with.
  for (int percent : {9, 100, 0}) {
    SCOPED_TRACE(percent);
    m_tip.SetOpacity(percent);
    EXPECT_EQ(m_tip.OpacityPercent(), 99);
  }
}

TEST_F(TooltipWindowTest, PaintsGradientRoundFrameAndWhiteCorners) {
  m_tip.SetFading(false);
  ASSERT_TRUE(m_tip.AddText("x"));
  m_tip.Show(true);
  // A fixed size set after showing makes the pixel positions below independent of the font.
  m_tip.resize(60, 30);
  const QImage image = GrabImage(m_tip);
  ASSERT_EQ(image.size(), QSize(60, 30));
  const QColor white(255, 255, 255);
  // The rounding leaves the pixels at the corners white, while the middle of a side carries the
  // grey frame. The last two points sample the gradient, which is darker near the bottom.
  EXPECT_TRUE(ExpectPixels(image, {{0, 0, white},
                                   {1, 0, white},
                                   {0, 1, white},
                                   {58, 0, white},
                                   {59, 1, white},
                                   {0, 28, white},
                                   {1, 29, white},
                                   {59, 29, white},
                                   {58, 29, white},
                                   {59, 28, white},
                                   {30, 0, QColor(118, 118, 118)},
                                   {30, 29, QColor(118, 118, 118)},
                                   {0, 15, QColor(118, 118, 118)},
                                   {30, 15, QColor(242, 242, 248)},
                                   {50, 28, QColor(231, 231, 241)}}));
}

TEST_F(TooltipWindowTest, NonAsciiLinesUseTheNonAsciiFace) {
  ASSERT_TRUE(m_tip.AddText("plain"));
  EXPECT_EQ(CFontTable::FromQFont(m_tip.TipFont()).face, QString::fromLatin1(kTipFaceName));
  const CFontDescription plain = CFontTable::FromQFont(m_tip.TipFont());
  EXPECT_EQ(plain.height, -11);
  EXPECT_EQ(plain.weight, 500);
  // One non-ASCII line is enough to change the face, although the plain line is still there.
  ASSERT_TRUE(m_tip.AddText(FromQString(QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"), false)));
  EXPECT_EQ(CFontTable::FromQFont(m_tip.TipFont()).face, QString::fromLatin1(kNonAsciiFaceName));
}

TEST_F(TooltipWindowTest, Screenshots) {
  m_tip.SetFading(false);
  ASSERT_TRUE(m_tip.AddText("C:\\Work\\Project\\Source\\main.cpp"));
  ASSERT_TRUE(m_tip.AddText("Checked out by alice"));
  ASSERT_TRUE(m_tip.ShowAt(QPoint(20, 20)));
  SaveScreenshot(m_tip, "ascii");
  m_tip.Show(false);
  // Without this the second picture would also hold the first two lines.
  m_tip.ClearText();
  ASSERT_TRUE(m_tip.AddText(FromQString(QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text"), false)));
  ASSERT_TRUE(m_tip.ShowAt(QPoint(20, 80)));
  SaveScreenshot(m_tip, "non-ascii");
}

}  // namespace
