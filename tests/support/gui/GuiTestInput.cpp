/*
 * Builds Qt input events by hand and hands them to a widget with sendEvent, so its handlers have
 * run when the call returns. Positions are given in the widget's coordinates and the global ones
 * are derived from them. What the handlers post for later is delivered by ProcessPosted.
 */
#include "support/gui/GuiTestInput.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/gui/TestGuiEnvironment.h"

bool ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  // Activation can arrive as an event, so the check below needs this pass first.
  QCoreApplication::processEvents();
  if (!window.isActiveWindow()) {
    ADD_FAILURE() << "window \"" << window.objectName().toStdString() << "\" is not active";
    return false;
  }
  return true;
}

void SendWheel(QWidget& widget, const QPoint& pos, int angleDeltaY, Qt::KeyboardModifiers modifiers) {
  // The angle is in eighths of a degree, so 120 is 15 degrees. The pixel delta stays null, so a
  // widget has to work from the angle.
  QWheelEvent event(QPointF(pos), QPointF(widget.mapToGlobal(pos)), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton,
                    modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &event);
}

void SendMouseMove(QWidget& widget, const QPoint& pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  const QPoint global = widget.mapToGlobal(pos);
  // Moved before the event is sent, so that a handler that asks the test cursor sees the event's
  // position.
  TestGuiEnvironment().TestCursor().MoveTo(global);
  QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(global), Qt::NoButton, buttons, modifiers);
  QApplication::sendEvent(&widget, &event);
}

void SendEnter(QWidget& widget, const QPoint& pos) {
  const QPoint global = widget.mapToGlobal(pos);
  // The braces are needed: with parentheses this line would declare a function.
  QEnterEvent event{QPointF(pos), QPointF(pos), QPointF(global)};
  QApplication::sendEvent(&widget, &event);
}

void SendLeave(QWidget& widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(&widget, &event);
}

void ProcessPosted() {
  constexpr int kMaxPasses = 1000;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    QCoreApplication::sendPostedEvents();
    // A handler may post again, so only a pass in which the dispatcher finds nothing ends the
    // loop.
    if (!dispatcher->processEvents(QEventLoop::AllEvents)) {
      return;
    }
  }
  ADD_FAILURE() << "posted calls kept coming after " << kMaxPasses << " passes";
}
