/*
 * Tests two small mouse helpers. The first part drags the corner grip and checks the movements its
 * owner receives, the grip's place and its painted dots. The second part forwards presses and
 * wheel turns from a frame to the child under the point. Both helpers post their results, so
 * nothing reaches the owner or the recording widgets until ProcessPosted runs; the tests check the
 * return value or an empty list first and the delivery afterwards.
 */
#include "gui/ResizeButton.h"

#include <gtest/gtest.h>

#include <QTest>
#include <utility>
#include <vector>

#include "gui/MessageForwardingManager.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// The grip is created on this widget and reports to it, so it has to be both the parent widget and
// the resize target.
class CGripOwner : public QWidget, public CGripResizeTarget {
 public:
  void OnGripResize(int dx, int dy) override { resizes.emplace_back(dx, dy); }
  std::vector<std::pair<int, int>> resizes;
};

class ResizeButtonTest : public testing::Test {
 protected:
  void SetUp() override {
    m_owner.resize(400, 300);
    ASSERT_TRUE(m_grip.Create(&m_owner, 100));
    m_grip.Place(0, 0, 400, 300);
  }
  // Members are destroyed in reverse order, so the grip goes before the owner it was created on.
  CGripOwner m_owner;
  CResizeButton m_grip;
};

TEST_F(ResizeButtonTest, GripSitsInTheLowerRightCorner) {
  // The 12 x 12 grip ends at the corner of the 400 x 300 area: 400 - 12 = 388 and 300 - 12 = 288.
  EXPECT_EQ(m_grip.geometry(), QRect(388, 288, 12, 12));
  EXPECT_EQ(m_grip.objectName(), QStringLiteral("100"));
  EXPECT_EQ(m_grip.cursor().shape(), Qt::SizeFDiagCursor);
  EXPECT_TRUE(m_grip.ContainsPoint(QPoint(11, 11)));
  EXPECT_FALSE(m_grip.ContainsPoint(QPoint(12, 0)));
  CResizeButton orphan;
  EXPECT_FALSE(orphan.Create(nullptr, 100));
}

TEST_F(ResizeButtonTest, DragPostsTheMovementAfterTheHandler) {
  QTest::mousePress(&m_grip, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  SendMouseMove(m_grip, QPoint(11, 6), Qt::LeftButton);
  // The handler has run by now but the owner has heard nothing: the movement is posted, so a
  // resize can't happen inside the grip's own mouse handler.
  EXPECT_TRUE(m_owner.resizes.empty());
  ProcessPosted();
  EXPECT_EQ(m_owner.resizes, (std::vector<std::pair<int, int>>{{5, 0}}));
  QTest::mouseRelease(&m_grip, Qt::LeftButton, Qt::NoModifier, QPoint(11, 6));
  // No button is held after the release, so this move must add no entry.
  SendMouseMove(m_grip, QPoint(2, 2));
  ProcessPosted();
  EXPECT_EQ(m_owner.resizes.size(), 1U);
}

// The grip moves with the corner it resizes; that must not count against the drag.
TEST_F(ResizeButtonTest, GripMovingWithTheCornerKeepsTheDeltas) {
  QTest::mousePress(&m_grip, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  SendMouseMove(m_grip, QPoint(11, 6), Qt::LeftButton);
  m_owner.resize(405, 300);
  m_grip.Place(0, 0, 405, 300);
  // In the owner's coordinates the press was at x 394 and the first move at 399. The grip now
  // starts at 393, so local 7 is 400, a movement of 1. Comparing local points would give 7 - 11 =
  // -4.
  SendMouseMove(m_grip, QPoint(7, 6), Qt::LeftButton);
  ProcessPosted();
  EXPECT_EQ(m_owner.resizes, (std::vector<std::pair<int, int>>{{5, 0}, {1, 0}}));
}

TEST_F(ResizeButtonTest, DotsFormATriangleWithWhiteHighlights) {
  const QColor dot(184, 180, 163);
  const QColor white(255, 255, 255);
  const QColor face(240, 240, 240);
  const QImage image = GrabImage(m_grip);
  // The dots repeat every four pixels and cover 8 to 9 here, with the highlight showing at 10, to
  // their lower right. Points toward the upper left keep the face colour, which makes the
  // triangle.
  EXPECT_TRUE(ExpectPixels(image, {{8, 8, dot},
                                   {9, 9, dot},
                                   {4, 8, dot},
                                   {0, 8, dot},
                                   {8, 0, dot},
                                   {10, 10, white},
                                   {10, 9, white},
                                   {11, 11, face},
                                   {0, 0, face},
                                   {0, 4, face}}));
  SaveScreenshot(m_grip, QStringLiteral("grip"));
}

// A widget that records the mouse and wheel events it receives.
class CRecordingWidget : public QWidget {
 public:
  explicit CRecordingWidget(QWidget* parent) : QWidget(parent) {}
  struct Event {
    QEvent::Type type;
    QPoint local;
    QPoint global;
  };
  std::vector<Event> events;

 protected:
  // The base handler is not called, because it would ignore the event and Qt would then offer it
  // to the parent, adding a false entry there.
  void mousePressEvent(QMouseEvent* e) override {
    events.push_back({e->type(), e->position().toPoint(), e->globalPosition().toPoint()});
  }
  void wheelEvent(QWheelEvent* e) override {
    events.push_back({e->type(), e->position().toPoint(), e->globalPosition().toPoint()});
  }
};

class MessageForwardingTest : public testing::Test {
 protected:
  void SetUp() override {
    m_frame.resize(300, 200);
    m_a.setGeometry(10, 10, 150, 100);
    m_b.setGeometry(20, 20, 50, 40);
    m_hidden.setGeometry(200, 10, 50, 50);
    // The frame is not shown in these tests, so isVisible() is false for its children too. What
    // sets this child apart is the explicit hide().
    m_hidden.hide();
    m_manager.SetSourceWindow(&m_frame);
  }
  bool Press(const QPoint& point) {
    const bool posted = m_manager.ForwardLButtonDown(Qt::LeftButton, Qt::NoModifier, point);
    ProcessPosted();
    return posted;
  }

  // Parents are declared before their children, so the children are destroyed first and no parent
  // deletes a member.
  QWidget m_frame;
  CRecordingWidget m_a{&m_frame};
  CRecordingWidget m_b{&m_a};
  CRecordingWidget m_hidden{&m_frame};
  CMessageForwardingManager m_manager;
};

TEST_F(MessageForwardingTest, PressReachesTheDeepestVisibleChild) {
  // m_b starts at (20, 20) inside m_a, which is at (10, 10), so frame point (35, 35) is (5, 5) in
  // m_b.
  ASSERT_TRUE(Press(QPoint(35, 35)));
  ASSERT_EQ(m_b.events.size(), 1U);
  EXPECT_EQ(m_b.events[0].local, QPoint(5, 5));
  EXPECT_TRUE(m_a.events.empty());

  ASSERT_TRUE(Press(QPoint(15, 15)));
  ASSERT_EQ(m_a.events.size(), 1U);
  EXPECT_EQ(m_a.events[0].local, QPoint(5, 5));

  EXPECT_FALSE(Press(QPoint(290, 190)));
  EXPECT_EQ(m_a.events.size() + m_b.events.size() + m_hidden.events.size(), 2U);

  // The point lies in the hidden child alone, and the frame itself is not a target, so there is
  // none.
  EXPECT_EQ(m_manager.FindTarget(QPoint(210, 20)), nullptr);
  m_hidden.setParent(&m_a);
  m_hidden.setGeometry(100, 60, 30, 30);
  // The hidden child now covers this point inside m_a; the search passes over it and stops at m_a.
  EXPECT_EQ(m_manager.FindTarget(QPoint(115, 75)), &m_a);
}

TEST_F(MessageForwardingTest, WheelCarriesTheGlobalPoint) {
  const QPoint global = m_frame.mapToGlobal(QPoint(35, 35));
  ASSERT_TRUE(m_manager.ForwardMouseWheel(Qt::NoButton, Qt::NoModifier, 120, global));
  ProcessPosted();
  ASSERT_EQ(m_b.events.size(), 1U);
  EXPECT_EQ(m_b.events[0].type, QEvent::Wheel);
  EXPECT_EQ(m_b.events[0].global, global);
  EXPECT_EQ(m_b.events[0].local, QPoint(5, 5));
  // Without a source window there is nothing to search, so forwarding reports failure.
  CMessageForwardingManager none;
  EXPECT_FALSE(none.ForwardMouseWheel(Qt::NoButton, Qt::NoModifier, 120, global));
}

}  // namespace
