/*
 * Passes mouse input that reached a source widget on to the child lying under the pointer.
 * FindTarget descends from m_source to the deepest matching child, and the event is rebuilt in
 * that child's coordinates and posted. Posting only queues it, so true means that a target was
 * found, not that the event was handled. Button and move calls take points in source coordinates,
 * while the wheel call takes a global point.
 */
#include "gui/MessageForwardingManager.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

// The topmost visible child of parent containing point (parent
// coordinates); Qt stacks later children above earlier ones.
QWidget* ChildAt(QWidget* parent, const QPoint& point) {
  // Walked backwards so that the topmost of overlapping children wins. Children that are windows,
  // such as dialogs, are skipped because their geometry is not in the parent's coordinates.
  const QObjectList& children = parent->children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* child = qobject_cast<QWidget*>(*it);
    if (child != nullptr && !child->isWindow() && !child->isHidden() && child->geometry().contains(point)) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace

QWidget* CMessageForwardingManager::FindTarget(const QPoint& point) const {
  if (m_source == nullptr) {
    return nullptr;
  }
  // Stays null when no child contains the point, so the source itself is never the target and
  // cannot be sent its own event again.
  QWidget* target = nullptr;
  QWidget* parent = m_source;
  QPoint local = point;
  while (QWidget* child = ChildAt(parent, local)) {
    // geometry() is relative to the direct parent, so the point is shifted at each level: (50, 40)
    // over a child at (30, 10) becomes (20, 30) for the search among its children.
    local -= child->pos();
    target = child;
    parent = child;
  }
  return target;
}

bool CMessageForwardingManager::PostMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                                          Qt::KeyboardModifiers modifiers, const QPoint& point) {
  QWidget* target = FindTarget(point);
  if (target == nullptr) {
    return false;
  }
  // A target implies a non-null m_source, so it needs no second check here.
  const QPoint global = m_source->mapToGlobal(point);
  const QPoint local = target->mapFromGlobal(global);
  // The event must come from new, since the Qt event queue takes ownership and deletes it after
  // delivery.
  QCoreApplication::postEvent(target,
                              new QMouseEvent(type, QPointF(local), QPointF(global), button, buttons, modifiers));
  return true;
}

bool CMessageForwardingManager::ForwardLButtonDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                                   const QPoint& point) {
  return PostMouse(QEvent::MouseButtonPress, Qt::LeftButton, buttons, modifiers, point);
}

bool CMessageForwardingManager::ForwardLButtonUp(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                                 const QPoint& point) {
  // Qt expects buttons to leave out the button just released, and to include it on a press; the
  // value is passed on as given.
  return PostMouse(QEvent::MouseButtonRelease, Qt::LeftButton, buttons, modifiers, point);
}

bool CMessageForwardingManager::ForwardRButtonDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                                   const QPoint& point) {
  return PostMouse(QEvent::MouseButtonPress, Qt::RightButton, buttons, modifiers, point);
}

bool CMessageForwardingManager::ForwardRButtonUp(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                                 const QPoint& point) {
  return PostMouse(QEvent::MouseButtonRelease, Qt::RightButton, buttons, modifiers, point);
}

bool CMessageForwardingManager::ForwardMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                                 const QPoint& point) {
  // Qt wants NoButton for a move; the buttons held during a drag travel in buttons.
  return PostMouse(QEvent::MouseMove, Qt::NoButton, buttons, modifiers, point);
}

bool CMessageForwardingManager::ForwardMouseWheel(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                                  int delta, const QPoint& globalPoint) {
  if (m_source == nullptr) {
    return false;
  }
  QWidget* target = FindTarget(m_source->mapFromGlobal(globalPoint));
  if (target == nullptr) {
    return false;
  }
  const QPoint local = target->mapFromGlobal(globalPoint);
  // delta becomes the vertical angle, where Qt counts 120 for a usual wheel notch; the empty first
  // QPoint means that no pixel distance is known.
  QCoreApplication::postEvent(target, new QWheelEvent(QPointF(local), QPointF(globalPoint), QPoint(),
                                                      QPoint(0, delta), buttons, modifiers, Qt::NoScrollPhase,
                                                      false));
  return true;
}
