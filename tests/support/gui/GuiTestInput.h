#pragma once
// Input for GUI tests beyond QTest's keys and clicks: activation, wheel,
// hover, and the delivery of posted calls. No test sleeps: time moves by
// the manual clock's Advance only.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <Qt>

class QWidget;

// Shows the window, activates it and runs one event pass; fails the test
// and gives false when it is not the active window afterwards.
bool ShowActive(QWidget& window);
// angleDeltaY of 120 is one notch away from the user.
void SendWheel(QWidget& widget, const QPoint& pos, int angleDeltaY, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Moves the test cursor there too.
void SendMouseMove(QWidget& widget, const QPoint& pos, Qt::MouseButtons buttons = Qt::NoButton,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void SendEnter(QWidget& widget, const QPoint& pos);
void SendLeave(QWidget& widget);
// Delivers posted calls and zero-time timers until none is left; gives up
// after a bound, failing the test, when they keep coming.
void ProcessPosted();
