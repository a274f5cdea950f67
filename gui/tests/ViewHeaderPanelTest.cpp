/*
 * Tests a header panel that sets groups of controls side by side and scrolls by whole groups when
 * they do not fit, and a footer panel that draws labelled values in its paint. One fixture
 * template serves both kinds. UpdateGroupVisibility decides which groups fit, and the tests then
 * grab an image, which forces a paint, before they read positions and scroll buttons. The string
 * table and the date order are shared state, so TearDown resets both.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <array>

#include "foundation/CoreTime.h"
#include "gui/ViewHeaderPanel.h"
#include "platform/StringTable.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// A group's id is also the id of its caption, so group 7101 is headed "Compare". The last two
// entries label the footer's values.
constexpr std::array<PlatformStringEntry, 5> kStrings = {{
    {7101, "Compare"},
    {7102, "Filter"},
    {7103, "Show"},
    {7104, "Files:"},
    {7105, "Changed:"},
}};

// Left, right, left hovered, right hovered: four plain colours.
CImageStrip ButtonImages() {
  QImage strip(4 * CViewHeaderPanel::kButtonWidth, CViewHeaderPanel::kButtonHeight, QImage::Format_ARGB32);
  const QColor colours[] = {QColor(0, 120, 0), QColor(0, 0, 120), QColor(0, 200, 0), QColor(0, 0, 200)};
  for (int i = 0; i < 4; ++i) {
    for (int y = 0; y < strip.height(); ++y) {
      for (int x = 0; x < CViewHeaderPanel::kButtonWidth; ++x) {
        strip.setPixelColor(i * CViewHeaderPanel::kButtonWidth + x, y, colours[i]);
      }
    }
  }
  // Cut at the button width, each state becomes one image of a single colour, so one pixel tells
  // which was drawn.
  return CImageStrip(strip, CViewHeaderPanel::kButtonWidth);
}

// Takes the panel class as a parameter, so footers with their own DrawContent get the same view,
// strings and button images.
template <class Panel>
class PanelFixture : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before any group is added, because groups take their captions from this table.
    PlatformRegisterStringTable(nullptr, kStrings);
    m_view.resize(700, 300);
    ASSERT_TRUE(m_panel.Create(&m_view, 4711));
    m_panel.SetScrollButtonImages(ButtonImages());
    m_view.show();
  }
  void TearDown() override {
    // Done here and not in the tests, since TearDown also runs when a failed ASSERT has ended a
    // test early.
    SetDateOrder(0);
    PlatformUnregisterStringTable(nullptr);
  }
  // Three groups 200 wide, each holding one button.
  void AddThreeGroups() {
    for (int id = 7101; id <= 7103; ++id) {
      ASSERT_TRUE(m_panel.AddGroupWithWidth(id, 200));
      auto* button = new QPushButton(QStringLiteral("Button %1").arg(id - 7100), &m_panel);
      // The groups begin 212 apart, 200 for the group and 12 for the gap. With the first at x 12,
      // the buttons at 20, 232 and 444 lie 8 px inside their groups.
      button->setGeometry(20 + (id - 7101) * 212, 10, 80, 24);
      ASSERT_TRUE(m_panel.FindGroup(id)->AddControl(button));
    }
  }
  // Members are destroyed in reverse order, so m_panel goes while its parent is still alive.
  // Declared the other way round, the view would try to delete a child that is a member.
  QWidget m_view;
  Panel m_panel;
};

using ViewHeaderPanelTest = PanelFixture<CViewHeaderPanel>;

TEST_F(ViewHeaderPanelTest, GroupsThatDoNotFitHideAndScroll) {
  AddThreeGroups();
  // 474 less 24 leaves 450 for the groups. Two need 12 + 200 + 12 + 200 = 424 and fit; three need
  // 636 and do not.
  m_panel.setGeometry(0, 0, 474, 96);
  ASSERT_EQ(m_panel.GetContentRect().Width(), 450);
  ASSERT_TRUE(m_panel.UpdateGroupVisibility());
  (void)GrabImage(m_panel);
  CViewHeaderPanelGroup* one = m_panel.GetGroupAt(0);
  CViewHeaderPanelGroup* two = m_panel.GetGroupAt(1);
  CViewHeaderPanelGroup* three = m_panel.GetGroupAt(2);
  EXPECT_TRUE(one->IsShown());
  EXPECT_TRUE(two->IsShown());
  EXPECT_FALSE(three->IsShown());
  // isHidden reports an explicit hide, whether or not the parents are on screen.
  EXPECT_TRUE(three->Controls()[0]->isHidden());
  EXPECT_FALSE(three->Controls()[0]->isEnabled());
  EXPECT_TRUE(two->Controls()[0]->isEnabled());
  EXPECT_TRUE(m_panel.IsRightButtonShown());
  EXPECT_FALSE(m_panel.IsLeftButtonShown());
  EXPECT_EQ(one->GetRect().left, 12);
  SaveScreenshot(m_panel, "hidden-group");

  const CPixelRect right = m_panel.GetRightButtonRect();
  // The button is 14 x 24: it ends at the panel's right edge, 474 - 14 = 460, and is centred in
  // the height, (96 - 24) / 2 = 36.
  EXPECT_EQ(right, CPixelRect(460, 36, 474, 60));
  // One click moves on by one group. The grab that follows paints the new state before it is
  // checked.
  QTest::mouseClick(&m_panel, Qt::LeftButton, Qt::NoModifier, QPoint(right.left + 5, right.top + 5));
  const QImage scrolled = GrabImage(m_panel);
  EXPECT_EQ(m_panel.GetFirstShownGroup(), 1);
  EXPECT_FALSE(one->IsShown());
  EXPECT_TRUE(one->Controls()[0]->isHidden());
  EXPECT_TRUE(two->IsShown());
  EXPECT_TRUE(three->IsShown());
  EXPECT_TRUE(m_panel.IsLeftButtonShown());
  EXPECT_FALSE(m_panel.IsRightButtonShown());
  // Once scrolled, the first visible group starts at 16 instead of 12.
  EXPECT_EQ(two->GetRect().left, 16);
  // The first colour of ButtonImages, the left button without hover.
  EXPECT_TRUE(ExpectPixels(scrolled, {{3, 48, QColor(0, 120, 0)}}));
  SaveScreenshot(m_panel, "scroll-buttons");

  m_panel.resize(650, 96);
  // 650 - 24 = 626 is less than the 636 that all three groups need, so the panel stays scrolled.
  // At 660 the content is exactly 636 wide and the first group returns.
  EXPECT_FALSE(m_panel.ScrollBackToFit());
  EXPECT_FALSE(one->IsShown());
  m_panel.resize(660, 96);
  EXPECT_TRUE(m_panel.ScrollBackToFit());
  EXPECT_EQ(m_panel.GetFirstShownGroup(), 0);
  EXPECT_TRUE(one->IsShown());
  EXPECT_FALSE(one->Controls()[0]->isHidden());
  (void)GrabImage(m_panel);
  EXPECT_FALSE(m_panel.IsLeftButtonShown());
  EXPECT_EQ(one->GetRect().left, 12);
  // Already at the first group, so there is nothing to scroll back and the result is false.
  EXPECT_FALSE(m_panel.ScrollBackToFit());
}

TEST_F(ViewHeaderPanelTest, GroupIdsAreUniqueAndPositive) {
  EXPECT_FALSE(m_panel.AddGroup(0));
  EXPECT_FALSE(m_panel.AddGroup(-3));
  EXPECT_TRUE(m_panel.AddGroup(7101));
  // A duplicate id is refused without touching the existing group, whose width stays 0 below.
  EXPECT_FALSE(m_panel.AddGroupWithWidth(7101, 90));
  EXPECT_EQ(m_panel.GetGroupCount(), 1);
  EXPECT_EQ(m_panel.FindGroup(7101)->GetCaption(), QStringLiteral("Compare"));
  EXPECT_EQ(m_panel.FindGroup(7101)->GetWidth(), 0);
  EXPECT_EQ(m_panel.FindGroup(7102), nullptr);
  EXPECT_TRUE(m_panel.RemoveAllGroups());
  // False because the call before has left nothing to remove.
  EXPECT_FALSE(m_panel.RemoveAllGroups());
}

TEST_F(ViewHeaderPanelTest, HeightFollowsTheTallestGroup) {
  // Without groups there is no height to follow, and the call reports that it did nothing.
  EXPECT_FALSE(m_panel.FitHeightToGroups());
  ASSERT_TRUE(m_panel.AddGroupWithWidth(7101, 100));
  ASSERT_TRUE(m_panel.AddGroupWithWidth(7102, 100));
  ASSERT_TRUE(m_panel.AddGroupWithWidth(7103, 100));
  auto* top = new QPushButton("a", &m_panel);
  top->setGeometry(20, 8, 50, 20);
  auto* below = new QPushButton("b", &m_panel);
  // This control ends at y 48, while the second group's ends at 28 and the third group has none,
  // so the first group decides the height.
  below->setGeometry(20, 30, 50, 18);
  ASSERT_TRUE(m_panel.FindGroup(7101)->AddControl(top));
  ASSERT_TRUE(m_panel.FindGroup(7101)->AddControl(below));
  // A control that is already in the group is refused.
  EXPECT_FALSE(m_panel.FindGroup(7101)->AddControl(top));
  auto* small = new QPushButton("c", &m_panel);
  small->setGeometry(130, 8, 50, 20);
  ASSERT_TRUE(m_panel.FindGroup(7102)->AddControl(small));
  m_panel.setGeometry(10, 40, 500, 30);
  EXPECT_TRUE(m_panel.FitHeightToGroups());
  // The height alone changes; position and width stay as set.
  EXPECT_EQ(m_panel.geometry(), QRect(10, 40, 500, 96));
  // Painting must not be left suspended after the resize.
  EXPECT_TRUE(m_panel.updatesEnabled());
}

TEST_F(ViewHeaderPanelTest, GroupAndSeparatorPixels) {
  ASSERT_TRUE(m_panel.AddGroupWithWidth(7101, 120));
  m_panel.setGeometry(0, 0, 300, 96);
  ASSERT_TRUE(m_panel.UpdateGroupVisibility());
  const QImage image = GrabImage(m_panel);
  const CPixelRect group = m_panel.GetGroupAt(0)->GetRect();
  // The group is 120 wide from x 12, and it keeps 5 px free above and below in the 96 px height.
  ASSERT_EQ(group, CPixelRect(12, 5, 132, 91));
  const QColor frame(169, 177, 184);
  const int l = group.left;
  // right and bottom lie just past the group, so its last column is r - 1 and its last row b - 1.
  const int r = group.right;
  const int b = group.bottom;
  EXPECT_TRUE(ExpectPixels(image, {{l + 5, b - 21, QColor(222, 224, 231)},
                                   {r - 5, b - 21, QColor(222, 224, 231)},
                                   {l, 40, frame},
                                   {r - 1, 40, frame},
                                   {60, group.top, frame},
                                   {60, b - 1, frame},
                                   {l + 1, b - 3, frame},
                                   {l + 1, b - 2, frame},
                                   {l + 2, b - 2, frame},
                                   {r - 2, b - 3, frame},
                                   {r - 2, b - 2, frame},
                                   {r - 3, b - 2, frame},
                                   {0, 0, QColor(254, 254, 254)},
                                   {200, 94, QColor(172, 175, 183)},
                                   {200, 95, QColor(211, 214, 218)}}));
  // The caption bar darkens downwards.
  EXPECT_LT(image.pixelColor(l + 5, b - 3).red(), 222);
  EXPECT_GT(image.pixelColor(l + 5, b - 3).red(), 199);
}

// The information footer's way of drawing: its statistics in its own paint.
class CStatisticsFooter : public CViewFooterPanel {
 public:
  int64_t value = 1234567;
  QString comparedText = QStringLiteral("1,234,567");
  bool drawn = false;
  bool compared = false;

 protected:
  bool DrawContent() override {
    // The base goes first, and its false means that nothing more may be drawn.
    if (!CViewFooterPanel::DrawContent()) {
      return false;
    }
    drawn = DrawStatistic(7104, value, 20, 10, 100, QColor(0, 0, 0));
    // Label and value stand on the same line as the statistic's, with the value 200 px further
    // right, so the two boxes can be compared pixel by pixel.
    compared = DrawLabeledText(7104, comparedText, 20, 210, 300, CViewHeaderPanel::kStatisticWidth, QColor(0, 0, 0));
    DrawStatistic(7105, 42, 40, 10, 100, QColor(0, 0, 128));
    return true;
  }
};

using ViewFooterPanelTest = PanelFixture<CStatisticsFooter>;

// The value box of the statistic against the same text drawn as a labelled text.
bool SameBoxes(const QImage& image) {
  // Rows 20 to 34 hold the line that DrawContent puts at y 20; the boxes start at x 100 and x 300.
  for (int y = 20; y < 35; ++y) {
    for (int x = 0; x < CViewHeaderPanel::kStatisticWidth; ++x) {
      if (image.pixelColor(100 + x, y) != image.pixelColor(300 + x, y)) {
        return false;
      }
    }
  }
  return true;
}

int DarkPixels(const QImage& image, const QRect& rect) {
  int count = 0;
  // QRect::bottom() and right() are the last row and column inside, hence <=.
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      count += image.pixelColor(x, y).red() < 128 ? 1 : 0;
    }
  }
  return count;
}

TEST_F(ViewFooterPanelTest, StatisticsWithSeparatorsAndEllipsis) {
  m_panel.CreateHeaderFont();
  m_panel.setGeometry(0, 0, 400, 70);
  // Called outside a paint, it has nothing to draw on and returns false.
  EXPECT_FALSE(m_panel.DrawStatistic(7104, 1, 0, 0, 50, QColor(0, 0, 0)));
  QImage image = GrabImage(m_panel);
  EXPECT_TRUE(m_panel.drawn);
  EXPECT_TRUE(m_panel.compared);
  EXPECT_TRUE(SameBoxes(image));
  // Two blank boxes would be equal as well, so there must be ink in the value and in the label.
  EXPECT_GT(DarkPixels(image, QRect(100, 20, 70, 15)), 20);
  EXPECT_GT(DarkPixels(image, QRect(10, 20, 60, 15)), 20);
  // The header has the same two line colours at its lower edge, in the opposite order from top to
  // bottom.
  EXPECT_TRUE(ExpectPixels(image, {{200, 0, QColor(211, 214, 218)}, {200, 1, QColor(172, 175, 183)}}));
  SaveScreenshot(m_panel, "information-footer");

  // One different digit has to be noticed, which shows that the comparison can fail.
  m_panel.comparedText = QStringLiteral("1,234,568");
  image = GrabImage(m_panel);
  EXPECT_FALSE(SameBoxes(image));

  // Date order 1 also turns the thousands separator from a comma into a full stop.
  SetDateOrder(1);
  m_panel.comparedText = QStringLiteral("1.234.567");
  image = GrabImage(m_panel);
  EXPECT_TRUE(SameBoxes(image));

  // Too wide for its box: cut with an ellipsis, never drawn past it.
  SetDateOrder(0);
  m_panel.value = 1234567890123456789;
  m_panel.comparedText = QStringLiteral("1,234,567,890,123,456,789");
  image = GrabImage(m_panel);
  EXPECT_TRUE(SameBoxes(image));
  // The strip just right of the statistic's box, before the other label begins at x 210; ink here
  // would be digits running on.
  EXPECT_EQ(DarkPixels(image, QRect(170, 20, 30, 15)), 0);
  const QFontMetrics metrics(m_panel.font());
  // Confirms that the text really is wider than the box, without which no cut would have been
  // tested.
  EXPECT_GT(metrics.horizontalAdvance(m_panel.comparedText), CViewHeaderPanel::kStatisticWidth);
}

// A label wider than its column: the value once drew over the label's end.
class CNarrowColumnFooter : public CViewFooterPanel {
 public:
  // Empty for the first image, which therefore shows the label alone.
  QString value;

 protected:
  bool DrawContent() override {
    if (!CViewFooterPanel::DrawContent()) {
      return false;
    }
    (void)DrawLabeledText(7105, value, 20, 10, 20, CViewHeaderPanel::kStatisticWidth, QColor(0, 0, 0));
    return true;
  }
};

using NarrowColumnFooterTest = PanelFixture<CNarrowColumnFooter>;

TEST_F(NarrowColumnFooterTest, ALongLabelPushesItsValueAlong) {
  m_panel.CreateHeaderFont();
  m_panel.setGeometry(0, 0, 400, 70);
  const QImage labelOnly = GrabImage(m_panel);
  m_panel.value = QStringLiteral("8888");
  const QImage both = GrabImage(m_panel);
  const int labelEnd = 10 + QFontMetrics(m_panel.font()).horizontalAdvance(QStringLiteral("Changed:"));
  // The label starts at x 10 and the value column at 20, so the value has to move for this label.
  ASSERT_GT(labelEnd, 20);
  // Up to 2 px past the label's end, both images must be the same: the value has left that part
  // untouched.
  EXPECT_EQ(labelOnly.copy(0, 20, labelEnd + 2, 15), both.copy(0, 20, labelEnd + 2, 15));
  EXPECT_GT(DarkPixels(both, QRect(labelEnd + 2, 20, 60, 15)), 20);
}

TEST_F(ViewHeaderPanelTest, HoverTipOnTheRightButton) {
  AddThreeGroups();
  m_panel.setGeometry(0, 0, 474, 96);
  m_panel.SetButtonTips("Earlier groups", "More groups");
  ASSERT_TRUE(m_panel.UpdateGroupVisibility());
  (void)GrabImage(m_panel);
  ASSERT_TRUE(m_panel.IsRightButtonShown());
  CTestGuiEnvironment& environment = TestGuiEnvironment();
  const CPixelRect right = m_panel.GetRightButtonRect();
  const QPoint onButton(right.left + 4, right.top + 6);

  // Off: moving and resting start no timer.
  SendMouseMove(m_panel, onButton);
  EXPECT_TRUE(m_panel.IsButtonHovered());
  EXPECT_FALSE(m_panel.GetHoverTimer().IsEnabled());
  // Besides the timer's own flag, the clock must have nothing waiting.
  EXPECT_EQ(environment.ManualClock().PendingTicks(), 0U);
  environment.Advance(3000);
  EXPECT_FALSE(m_panel.GetTooltip().IsShown());

  m_panel.SetHoverTipsEnabled(true);
  // One pixel further, so that this is a new move and starts the wait.
  SendMouseMove(m_panel, onButton + QPoint(1, 0));
  EXPECT_TRUE(m_panel.GetHoverTimer().IsEnabled());
  environment.Advance(1000);
  EXPECT_FALSE(m_panel.GetTooltip().IsShown());
  // 1000 ms of rest are not enough; by 1500 ms the tip has to be up, at the button's lower right
  // corner.
  environment.Advance(500);
  ASSERT_TRUE(m_panel.GetTooltip().IsShown());
  EXPECT_EQ(m_panel.GetTooltip().pos(), m_panel.mapToGlobal(QPoint(right.right, right.bottom)));
  EXPECT_FALSE(m_panel.GetHoverTimer().IsEnabled());

  // A small move within the button hides the tip and starts the wait afresh.
  SendMouseMove(m_panel, onButton + QPoint(2, 1));
  EXPECT_FALSE(m_panel.GetTooltip().IsShown());
  EXPECT_TRUE(m_panel.GetHoverTimer().IsEnabled());
}

}  // namespace
