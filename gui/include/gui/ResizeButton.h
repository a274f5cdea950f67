#pragma once
// The 12 x 12 size grip in the lower right corner of every resizable
// dialog. Dragging it posts the movement to its owner, which resizes itself
// by it. The owner calls Place after creating the grip and on every size
// change.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QPoint>
#include <QWidget>

#include "gui/OffScreenDeviceContext.h"
#include "platform/gui/PixelRect.h"

// What the grip's owner implements to be resized by it.
class CGripResizeTarget {
 public:
  virtual ~CGripResizeTarget() = default;
  // The mouse moved by (dx, dy) while the grip was dragged.
  virtual void OnGripResize(int dx, int dy) = 0;
};

class CResizeButton : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 12;

  CResizeButton();
  ~CResizeButton() override;

  // Makes the grip a child of owner, named by id. False for a null owner.
  // The owner receives OnGripResize when it implements CGripResizeTarget.
  virtual bool Create(QWidget* owner, int id);
  // Posts the last movement to the owner's OnGripResize; it runs after the
  // current handler returns.
  virtual void PostResize();

  // Stores the owner's client rectangle and moves the grip into its lower
  // right corner, remaking the off-screen image for the new size.
  void Place(int left, int top, int right, int bottom);
  [[nodiscard]] bool ContainsPoint(const QPoint& point) const;
  void Redraw();

  [[nodiscard]] int ControlId() const { return m_id; }
  [[nodiscard]] bool IsDragging() const { return m_dragging; }
  [[nodiscard]] const CPixelRect& Placement() const { return m_placement; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void DrawDots(QPainter& painter, int offset, const QColor& colour) const;

  QWidget* m_owner = nullptr;
  CPixelRect m_placement;
  int m_id = 100;
  bool m_dragging = false;
  int m_lastDeltaX = 0;
  int m_lastDeltaY = 0;
  QColor m_background;
  QColor m_dotColour = QColor(184, 180, 163);
  QColor m_highlightColour = QColor(255, 255, 255);
  COffScreenDeviceContext m_offScreen;
  QPoint m_lastPoint;
};
