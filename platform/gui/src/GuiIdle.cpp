/*
 * Emits idle after key, mouse button or wheel input, once the event loop gets round to a
 * zero-interval timer. The filter sits on the application object and so sees the events of its
 * widgets; input that arrives while the timer is pending adds no second signal.
 */
#include "platform/gui/GuiIdle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "platform/gui/GuiThread.h"

CGuiIdle::CGuiIdle(QObject* parent) : QObject(parent) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(0);
  connect(&m_timer, &QTimer::timeout, this, &CGuiIdle::idle);
  parent->installEventFilter(this);
}

CGuiIdle& CGuiIdle::Instance() {
  AssertGuiThread();
  // The instance is a child of the application object. The QPointer turns null when that is
  // deleted, so a later application gets a new one.
  static QPointer<CGuiIdle> instance;
  if (instance == nullptr) {
    instance = new CGuiIdle(QCoreApplication::instance());
  }
  return *instance;
}

bool CGuiIdle::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      if (!m_timer.isActive()) {
        m_timer.start();
      }
      break;
    default:
      break;
  }
  return false;
}
