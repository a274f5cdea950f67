/*
 * Checks the input helpers against a widget that writes each event down as a short text, so one
 * comparison covers the kind, order and details of the events. It also checks that the helpers
 * move the test cursor without recording a request. A separate test shows that ProcessPosted goes
 * on while timers arm further timers.
 */
#include "support/gui/GuiTestInput.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <vector>

#include "support/gui/TestGuiEnvironment.h"

namespace {

// Records the input it gets as short texts.
class CRecordingWidget : public QWidget {
 public:
  std::vector<std::string> events;

 protected:
  void wheelEvent(QWheelEvent* event) override {
    events.push_back("wheel " + std::to_string(event->angleDelta().y()) +
                     (event->modifiers() & Qt::ControlModifier ? " ctrl" : ""));
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    events.push_back("move " + std::to_string(event->position().toPoint().x()) + "," +
                     std::to_string(event->position().toPoint().y()));
  }
  void enterEvent(QEnterEvent*) override { events.push_back("enter"); }
  void leaveEvent(QEvent*) override { events.push_back("leave"); }
};

TEST(GuiTestInputTest, DeliversWheelHoverAndMoves) {
  CRecordingWidget widget;
  // Without tracking, Qt reports moves only while a button is held, and the plain move below would
  // be lost.
  widget.setMouseTracking(true);
  widget.resize(50, 50);
  ASSERT_TRUE(ShowActive(widget));
  // Showing may have brought its own enter.
  widget.events.clear();
  SendEnter(widget, QPoint(1, 1));
  SendMouseMove(widget, QPoint(5, 6));
  SendWheel(widget, QPoint(5, 6), -120, Qt::ControlModifier);
  SendLeave(widget);
  EXPECT_EQ(widget.events, (std::vector<std::string>{"enter", "move 5,6", "wheel -120 ctrl", "leave"}));
  // The cursor stays at the last position given, (5, 6), since leaving names no new one.
  EXPECT_EQ(TestGuiEnvironment().TestCursor().Pos(), widget.mapToGlobal(QPoint(5, 6)));
  EXPECT_TRUE(TestGuiEnvironment().TestCursor().SetPosRequests().empty());
}

TEST(GuiTestInputTest, ProcessPostedRunsZeroTimeTimersUntilNoneIsLeft) {
  QObject owner;
  int runs = 0;
  // Each run arms the next, three deep.
  std::function<void()> arm = [&] {
    QTimer::singleShot(0, &owner, [&] {
      // The first and second runs arm another timer and the third does not, so the count ends at
      // 3.
      if (++runs < 3) {
        arm();
      }
    });
  };
  arm();
  // Arming alone runs nothing, as a zero-time timer needs the event loop.
  EXPECT_EQ(runs, 0);
  ProcessPosted();
  EXPECT_EQ(runs, 3);
}

}  // namespace
