/*
 * Draws a thin bar across a parent widget and lets the left mouse button drag it. m_position is
 * the bar's centre line in parent coordinates and m_extent gives its ends; LayOut turns both into
 * the widget's geometry. During a drag mouseMoveEvent works out a new position, applies it through
 * SetPosition and lets NotifyMoved report it to the parent, which hears of it if it implements
 * CSplitterOwner. Create has to come first, because LayOut and NotifyMoved do nothing without a
 * parent.
 */
#include "gui/SplitterWindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <array>
#include <utility>

#include "controls/ChildControl.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/PixelPainting.h"
#include "platform/gui/ResourceImages.h"

namespace {

const std::array<QColor, CSplitterWindow::kThickness>& BarColours() {
  static const std::array<QColor, CSplitterWindow::kThickness> colours = {
      QColor(249, 249, 251), QColor(219, 219, 230), QColor(203, 207, 211), QColor(203, 207, 211),
      QColor(203, 207, 211), QColor(169, 177, 184), QColor(150, 159, 169), QColor(203, 207, 211)};
  return colours;
}

}  // namespace

CSplitterWindow::CSplitterWindow() {
  setObjectName(QString::number(m_id));
  setMouseTracking(true);
  // paintEvent fills the bar line by line over its whole thickness, so Qt need not clear the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CSplitterWindow::Create(QWidget* parent, int id) {
  if (parent == nullptr) {
    return false;
  }
  m_parent = parent;
  m_id = id;
  AttachChildControl(*this, *parent, id);
  return true;
}

void CSplitterWindow::NotifyMoved() {
  if (m_parent == nullptr) {
    return;
  }
  // The lambda runs later, when the parent may be gone: the QPointer then yields null, the cast
  // gives null and nothing is called. Position and id are copied, so the lambda does not depend on
  // this bar either.
  QPointer<QWidget> parent(m_parent);
  const int position = m_position;
  const int id = m_id;
  PostToGui(m_parent, [parent, position, id] {
    if (auto* owner = dynamic_cast<CSplitterOwner*>(parent.data())) {
      owner->OnSplitterMoved(position, id);
    }
  });
}

void CSplitterWindow::SetExtent(int left, int top, int right, int bottom) {
  m_extent = CPixelRect(left, top, right, bottom);
  LayOut();
  update();
}

// Takes the value as given, without checking the limits, and does not tell the owner.
void CSplitterWindow::SetPosition(int position) {
  m_position = position;
  LayOut();
  update();
}

// Returns true if the bar had to move. Reversed limits are swapped for good: 300 and 50 become 50
// and 300, and a position of 20 then moves to 50.
bool CSplitterWindow::ClampPosition() {
  if (m_minimum > m_maximum) {
    std::swap(m_minimum, m_maximum);
  }
  if (m_position > m_maximum) {
    SetPosition(m_maximum);
    return true;
  }
  if (m_position < m_minimum) {
    SetPosition(m_minimum);
    return true;
  }
  return false;
}

bool CSplitterWindow::LayOut() {
  if (m_parent == nullptr) {
    return false;
  }
  // With a thickness of 8, position 100 gives a bar from 96 up to, but not including, 104.
  const int half = kThickness / 2;
  if (m_orientation == 0) {
    setGeometry(CPixelRect(m_extent.left, m_position - half, m_extent.right, m_position + half).ToQRect());
  } else {
    setGeometry(CPixelRect(m_position - half, m_extent.top, m_position + half, m_extent.bottom).ToQRect());
  }
  return true;
}

bool CSplitterWindow::IsCursorOver() const {
  return rect().contains(mapFromGlobal(GuiEnvironment().Cursor().Pos()));
}

CPixelRect CSplitterWindow::GetRectInParent() const { return CPixelRect::FromQRect(geometry()); }

bool CSplitterWindow::SetBarCursor() {
  if (!IsCursorOver()) {
    setCursor(Qt::ArrowCursor);
    return false;
  }
  // Without a usable image the bar shows its parent's cursor instead.
  if (m_cursorId == 0 || CResourceImages::Bitmap(m_cursorId).isNull()) {
    unsetCursor();
    return false;
  }
  setCursor(CResourceImages::Cursor(m_cursorId));
  return true;
}

void CSplitterWindow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const auto& colours = BarColours();
  for (int line = 0; line < kThickness; ++line) {
    const CPixelRect row = m_orientation == 0 ? CPixelRect(0, line, width(), line + 1)
                                              : CPixelRect(line, 0, line + 1, height());
    FillPixelRect(painter, row, colours[static_cast<size_t>(line)]);
  }
}

void CSplitterWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  m_dragging = true;
  SetBarCursor();
}

void CSplitterWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  m_dragging = false;
  SetBarCursor();
}

void CSplitterWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragging) {
    SetBarCursor();
    return;
  }
  const QPoint point = event->position().toPoint();
  const int half = kThickness / 2;
  // The point is relative to the bar, whose near edge lies at m_position - half. With position 100
  // and half 4, a pointer at y = 10 gives 100 + 10 - 4 = 106, which is the pointer's place in the
  // parent.
  const int wanted = m_position + (m_orientation == 0 ? point.y() - half : point.x() - half);
  // Both limits are exclusive while dragging: between 50 and 200, 199 is taken and 200 is not.
  if (wanted > m_minimum && wanted < m_maximum) {
    SetPosition(wanted);
    NotifyMoved();
    return;
  }
  // The bar stops at its limit and takes the cursor back onto its centre.
  QPoint global = event->globalPosition().toPoint();
  // Just the coordinate across the bar is replaced, so the cursor keeps its place along the bar.
  const QPoint centre = mapToGlobal(QPoint(half, half));
  if (m_orientation == 0) {
    global.setY(centre.y());
  } else {
    global.setX(centre.x());
  }
  GuiEnvironment().Cursor().SetPos(global);
}
