#pragma once
// Passes a frame's own mouse input on to the deepest visible child under
// the cursor, so that a press or a wheel turn over a child reaches it. The
// main frame makes itself the source.
//
// Thread safety: GUI thread only.

#include <QEvent>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class CMessageForwardingManager {
 public:
  void SetSourceWindow(QWidget* source) { m_source = source; }
  [[nodiscard]] QWidget* SourceWindow() const { return m_source; }

  // The deepest visible child of the source whose geometry contains point
  // (source coordinates), children searched topmost first; null when no
  // child contains it or there is no source.
  [[nodiscard]] QWidget* FindTarget(const QPoint& point) const;

  // Each posts the same mouse event to the target with point (source
  // coordinates) converted to the target's; false when nothing was posted.
  bool ForwardLButtonDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& point);
  bool ForwardLButtonUp(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& point);
  bool ForwardRButtonDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& point);
  bool ForwardRButtonUp(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& point);
  bool ForwardMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& point);
  // A wheel turn of delta (120 a notch) at a global point, which the
  // target's event carries as it stands.
  bool ForwardMouseWheel(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int delta,
                         const QPoint& globalPoint);

 private:
  bool PostMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers modifiers, const QPoint& point);

  QPointer<QWidget> m_source;
};
