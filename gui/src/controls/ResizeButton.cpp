/*
 * Implements a corner grip that turns mouse drags into resize steps for its owner. Create ties it
 * to the owner, after which Place puts it in the bottom right corner and makes its image. Each
 * move during a drag stores the distance since the last one and posts it to the owner, which
 * receives it through CGripResizeTarget.
 */
#include "gui/ResizeButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "controls/ChildControl.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/PixelPainting.h"
#include "platform/gui/SystemColours.h"

CResizeButton::CResizeButton() : m_background(CSystemColours::Get(kColourButtonFace)) {
  setObjectName(QString::number(m_id));
  setCursor(Qt::SizeFDiagCursor);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CResizeButton::~CResizeButton() { m_offScreen.Release(); }

bool CResizeButton::Create(QWidget* owner, int id) {
  if (owner == nullptr) {
    return false;
  }
  m_owner = owner;
  m_id = id;
  m_offScreen.SetBackgroundColour(m_background);
  m_offScreen.SetTargetWindow(this);
  AttachChildControl(*this, *owner, id);
  return true;
}

void CResizeButton::PostResize() {
  if (m_owner == nullptr) {
    return;
  }
  QPointer<QWidget> owner(m_owner);
  // The steps are copied because a later move may overwrite the members before the posted call
  // runs. The guarded pointer turns null if the owner is destroyed meanwhile, and the cast then
  // yields null too.
  const int dx = m_lastDeltaX;
  const int dy = m_lastDeltaY;
  PostToGui(m_owner, [owner, dx, dy] {
    if (auto* target = dynamic_cast<CGripResizeTarget*>(owner.data())) {
      target->OnGripResize(dx, dy);
    }
  });
}

void CResizeButton::Place(int left, int top, int right, int bottom) {
  m_placement = CPixelRect(left, top, right, bottom);
  // Before Create the rectangle is only remembered.
  if (m_owner == nullptr) {
    return;
  }
  setGeometry(right - kSize, bottom - kSize, kSize, kSize);
  // Follows setGeometry so that the image is made for the new size.
  m_offScreen.Create();
}

bool CResizeButton::ContainsPoint(const QPoint& point) const { return rect().contains(point); }

void CResizeButton::Redraw() { repaint(); }

void CResizeButton::DrawDots(QPainter& painter, int offset, const QColor& colour) const {
  const int right = width();
  const int bottom = height();
  // Rows of three, two and one dot, each row 4 px higher than the last.
  for (int row = 0; row < 3; ++row) {
    const int top = bottom - offset - 2 - 4 * row;
    for (int dot = 0; dot < 3 - row; ++dot) {
      // In a grip 16 wide with offset 1, the dots of the lowest row start at x 13, 9 and 5.
      const int left = right - offset - 2 - 4 * dot;
      FillPixelRect(painter, CPixelRect(left, top, left + 2, top + 2), colour);
    }
  }
}

void CResizeButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter* image = m_offScreen.GetDC();
  if (image == nullptr) {
    return;
  }
  FillPixelRect(*image, CPixelRect(0, 0, width(), height()), m_background);
  DrawDots(*image, 1, m_highlightColour);
  // Drawn second and one pixel up and left, leaving the highlight visible along the right and
  // bottom of each dot.
  DrawDots(*image, 2, m_dotColour);
  QPainter screen(this);
  m_offScreen.DrawTo(screen);
}

void CResizeButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  m_dragging = true;
  // Global points: the grip moves with the corner it resizes, so its own
  // coordinates would count each resize back against the drag.
  m_lastPoint = event->globalPosition().toPoint();
}

void CResizeButton::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragging) {
    return;
  }
  const QPoint point = event->globalPosition().toPoint();
  // Steps count from the previous move, not from the press: going from 100 to 103 to 110 gives 3,
  // then 7.
  m_lastDeltaX = point.x() - m_lastPoint.x();
  m_lastDeltaY = point.y() - m_lastPoint.y();
  m_lastPoint = point;
  PostResize();
}

void CResizeButton::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button does not end the drag.
  if (event->button() == Qt::LeftButton) {
    m_dragging = false;
  }
}
