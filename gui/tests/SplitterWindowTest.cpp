/*
 * Drags a splitter bar inside a parent and checks where it lies, what it reports and how it looks.
 * A mouse move becomes a position in the parent; if it lies strictly between the limits, the bar
 * moves and posts OnSplitterMoved, otherwise the bar stays and the cursor is set back onto it.
 * Setting or clamping the position from code sends no such report. The fixture gives parent,
 * orientation, limits and extent before the position, and recorded moves appear after
 * ProcessPosted.
 */
#include "gui/SplitterWindow.h"

#include <gtest/gtest.h>

#include <QTest>
#include <utility>
#include <vector>

#include "platform/gui/ResourceImages.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

class CSplitterParent : public QWidget, public CSplitterOwner {
 public:
  void OnSplitterMoved(int position, int id) override { moves.emplace_back(position, id); }
  std::vector<std::pair<int, int>> moves;
};

// A horizontal bar across a 400 x 400 parent, limits 50..300, at 100.
class SplitterWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    m_parent.resize(400, 400);
    ASSERT_TRUE(m_bar.Create(&m_parent, 7));
    m_bar.SetOrientation(0);
    m_bar.SetLimits(50, 300);
    m_bar.SetExtent(0, 0, 400, 400);
    m_bar.SetPosition(100);
  }
  // Drags the bar's centre line to parent row y.
  void DragTo(int y) {
    // The bar moves during a drag, so its local coordinates shift under the cursor. The point is
    // mapped afresh for each call.
    const QPoint local = m_bar.mapFromParent(QPoint(200, y));
    SendMouseMove(m_bar, local, Qt::LeftButton);
  }
  // Row 4 is the centre line of the 8-px bar, so the row dragged to equals the new position with
  // no offset.
  void Press() { QTest::mousePress(&m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 4)); }

  CSplitterParent m_parent;
  CSplitterWindow m_bar;
};

TEST_F(SplitterWindowTest, BarLiesAcrossTheExtentAtItsPosition) {
  // The position is the bar's centre: 100 gives rows 96 up to, but not including, 104.
  EXPECT_EQ(m_bar.GetRectInParent(), CPixelRect(0, 96, 400, 104));
  m_bar.SetOrientation(1);
  // 30 is below the minimum of 50 and is still taken: SetPosition does not apply the limits,
  // ClampPosition does.
  m_bar.SetPosition(30);
  EXPECT_EQ(m_bar.GetRectInParent(), CPixelRect(26, 0, 34, 400));
  CSplitterWindow orphan;
  EXPECT_FALSE(orphan.Create(nullptr, 1));
  EXPECT_FALSE(orphan.LayOut());
}

TEST_F(SplitterWindowTest, DragWithinTheLimitsMovesAndNotifies) {
  Press();
  DragTo(299);
  EXPECT_EQ(m_bar.Position(), 299);
  EXPECT_TRUE(m_parent.moves.empty());
  ProcessPosted();
  EXPECT_EQ(m_parent.moves, (std::vector<std::pair<int, int>>{{299, 7}}));
  // A move within the limits must leave the cursor alone.
  EXPECT_TRUE(TestGuiEnvironment().TestCursor().SetPosRequests().empty());
}

TEST_F(SplitterWindowTest, DragToALimitStopsAndPullsTheCursorBack) {
  Press();
  DragTo(299);
  ProcessPosted();
  // The limit itself is refused as well as the point beyond it, so 299 is the last row a drag can
  // reach.
  for (int y : {300, 350}) {
    SCOPED_TRACE(y);
    DragTo(y);
    EXPECT_EQ(m_bar.Position(), 299);
  }
  ProcessPosted();
  // Still the one report from the move to 299; the refused drags add none.
  EXPECT_EQ(m_parent.moves.size(), 1U);
  const auto& requests = TestGuiEnvironment().TestCursor().SetPosRequests();
  // Both refused drags asked for the cursor to go back, to the bar's row and the cursor's own
  // column.
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests.back(), m_parent.mapToGlobal(QPoint(200, 299)));
  // The lower limit is exclusive too, so the bar doesn't jump to 50.
  DragTo(50);
  EXPECT_EQ(m_bar.Position(), 299);
  QTest::mouseRelease(&m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 4));
  EXPECT_FALSE(m_bar.IsDragging());
}

TEST_F(SplitterWindowTest, VerticalBarMovesSideways) {
  m_bar.SetOrientation(1);
  m_bar.SetPosition(100);
  EXPECT_EQ(m_bar.GetRectInParent(), CPixelRect(96, 0, 104, 400));
  QTest::mousePress(&m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, 200));
  SendMouseMove(m_bar, m_bar.mapFromParent(QPoint(150, 210)), Qt::LeftButton);
  EXPECT_EQ(m_bar.Position(), 150);
  // x 20 is below the minimum of 50. The cursor is pulled back sideways to 150 but keeps its row,
  // 220, since a vertical bar restricts x alone.
  SendMouseMove(m_bar, m_bar.mapFromParent(QPoint(20, 220)), Qt::LeftButton);
  EXPECT_EQ(m_bar.Position(), 150);
  const auto& requests = TestGuiEnvironment().TestCursor().SetPosRequests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests.back(), m_parent.mapToGlobal(QPoint(150, 220)));
  ProcessPosted();
  EXPECT_EQ(m_parent.moves, (std::vector<std::pair<int, int>>{{150, 7}}));
}

TEST_F(SplitterWindowTest, ClampSwapsLimitsGivenTheWrongWayRound) {
  m_bar.SetLimits(300, 50);
  m_bar.SetPosition(20);
  // Puts the swapped limits in order first and then raises 20 to 50. The result tells whether the
  // position changed, so the second call, with nothing to do, returns false.
  EXPECT_TRUE(m_bar.ClampPosition());
  EXPECT_EQ(m_bar.Minimum(), 50);
  EXPECT_EQ(m_bar.Maximum(), 300);
  EXPECT_EQ(m_bar.Position(), 50);
  EXPECT_FALSE(m_bar.ClampPosition());
  m_bar.SetPosition(400);
  EXPECT_TRUE(m_bar.ClampPosition());
  // Clamping may rest on a limit, here 300, which a drag can't reach.
  EXPECT_EQ(m_bar.Position(), 300);
  ProcessPosted();
  EXPECT_TRUE(m_parent.moves.empty());
}

TEST_F(SplitterWindowTest, BarHasItsEightLineColours) {
  const std::vector<QColor> colours = {QColor(249, 249, 251), QColor(219, 219, 230), QColor(203, 207, 211),
                                       QColor(203, 207, 211), QColor(203, 207, 211), QColor(169, 177, 184),
                                       QColor(150, 159, 169), QColor(203, 207, 211)};
  std::vector<CExpectedPixel> expected;
  for (int row = 0; row < 8; ++row) {
    // Checking the first and last column shows that each line runs the whole 400 px.
    expected.push_back({0, row, colours[static_cast<size_t>(row)]});
    expected.push_back({399, row, colours[static_cast<size_t>(row)]});
  }
  EXPECT_TRUE(ExpectPixels(GrabImage(m_bar), expected));
  SaveScreenshot(m_bar, QStringLiteral("splitter"));
}

TEST_F(SplitterWindowTest, CursorIsThePictureOverTheBar) {
  TestGuiEnvironment().TestCursor().MoveTo(m_parent.mapToGlobal(QPoint(200, 100)));
  EXPECT_TRUE(m_bar.IsCursorOver());
  // The cursor is over the bar but no picture is set, so there is nothing to apply; the unknown
  // number below fails in the same way.
  EXPECT_FALSE(m_bar.SetBarCursor());
  m_bar.SetCursorId(424242);
  EXPECT_FALSE(m_bar.SetBarCursor());
  CTemporaryFolder pictures("gui-cursor");
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::black);
  ASSERT_TRUE(picture.save(QString::fromStdString(pictures.PathOf("4243.png"))));
  // chopped(1) drops the last character of the folder's path. The string is kept because
  // UnregisterPrefix needs the same one later.
  const QString prefix = QString::fromStdString(pictures.GetPath()).chopped(1);
  CResourceImages::RegisterPrefix(prefix);
  m_bar.SetCursorId(4243);
  EXPECT_TRUE(m_bar.SetBarCursor());
  EXPECT_EQ(m_bar.cursor().shape(), Qt::BitmapCursor);
  CResourceImages::UnregisterPrefix(prefix);
  TestGuiEnvironment().TestCursor().MoveTo(m_parent.mapToGlobal(QPoint(200, 200)));
  EXPECT_FALSE(m_bar.IsCursorOver());
  // Off the bar the call fails and also restores the arrow, even though a picture was in use
  // before.
  EXPECT_FALSE(m_bar.SetBarCursor());
  EXPECT_EQ(m_bar.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
