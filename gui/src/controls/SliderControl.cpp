/*
 * Implements a horizontal slider with an image thumb, mapping values to pixels and back in whole
 * numbers. A press or drag goes through SetFromX, which converts the x position, stores the value
 * and calls OnPositionChanged. Painting fills an off-screen image with the track, end caps, marks
 * and thumb, and also records whether the cursor is inside. Thumb images are needed before
 * UpdateTrackLength computes a length.
 */
#include "gui/SliderControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdint>

#include "controls/ChildControl.h"
#include "gui/ImageLists.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/PixelPainting.h"
#include "platform/gui/SystemColours.h"

namespace {

// Matches the five-pixel end caps, so values map to the stretch between them.
constexpr int kTrackInset = 5;
const QColor kCapColour(4, 46, 116);
const QColor kAccent(76, 158, 220);
const QColor kHotAccent(180, 250, 252);

// One colour for each pixel row of the track, from the top down.
const std::array<QColor, 5>& TrackColours() {
  static const std::array<QColor, 5> colours = {QColor(164, 162, 164), QColor(148, 150, 148), QColor(132, 130, 132),
                                                QColor(100, 98, 100), QColor(68, 70, 68)};
  return colours;
}

}  // namespace

CSliderControl::CSliderControl() : m_background(CSystemColours::Get(kColourButtonFace)) {
  setObjectName(QString::number(m_id));
  // Without tracking, moves arrive only while a button is held, and the hover colours could not
  // follow the cursor.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_offScreen.SetBackgroundColour(m_background);
  m_offScreen.SetTargetWindow(this);
}

CSliderControl::~CSliderControl() { m_offScreen.Release(); }

bool CSliderControl::Create(QWidget* parent, int id) {
  if (parent == nullptr) {
    return false;
  }
  m_parent = parent;
  m_id = id;
  AttachChildControl(*this, *parent, id);
  return true;
}

bool CSliderControl::LoadThumbImages(int bitmapId, int size) {
  if (bitmapId < 1 || size < 1) {
    return false;
  }
  // Loading into a local strip keeps the present thumb when it fails.
  CImageStrip images;
  if (!LoadBitmapIntoImageList(bitmapId, images, size)) {
    return false;
  }
  return SetThumbImages(images, size);
}

bool CSliderControl::SetThumbImages(const CImageStrip& images, int size) {
  if (size < 1 || images.Count() == 0) {
    return false;
  }
  m_thumbs = images;
  m_thumbSize = size;
  // Must follow the size assignment, as the length is not computed while the thumb size is 0.
  UpdateTrackLength();
  update();
  return true;
}

bool CSliderControl::SetRange(int minimum, int maximum) {
  // A minimum below the maximum keeps the span above zero, which ValueToX divides by.
  if (minimum < 0 || minimum >= maximum) {
    return false;
  }
  m_minimum = minimum;
  m_maximum = maximum;
  return true;
}

// Refuses a value outside the range instead of clamping it. It neither repaints nor reports the
// change; SetFromX and the mouse handlers do that.
bool CSliderControl::SetSliderPosition(int position) {
  if (position < m_minimum || position > m_maximum) {
    return false;
  }
  m_position = position;
  return true;
}

void CSliderControl::OnPositionChanged(int /*position*/) {}

int CSliderControl::ValueToX(int value) const {
  if (value < m_minimum || value > m_maximum) {
    return 0;
  }
  const int64_t span = static_cast<int64_t>(m_maximum) - m_minimum;
  // With range 0 to 100 and a track of 200, value 25 lies at 5 + 200 * 25 / 100 = 55. The product
  // is formed in 64 bits so that a large range cannot overflow it.
  return kTrackInset + static_cast<int>(static_cast<int64_t>(m_trackLength) * (value - m_minimum) / span);
}

int CSliderControl::XToValue(int x) const {
  if (x <= kTrackInset) {
    return m_minimum;
  }
  // Also keeps a zero track length away from the division below.
  if (x > kTrackInset + m_trackLength || m_trackLength <= 0) {
    return m_maximum;
  }
  const int64_t span = static_cast<int64_t>(m_maximum) - m_minimum;
  // With range 0 to 100 and a track of 200, x 55 gives 25. Both directions round down, so a round
  // trip can lose a step: on a track of 90, value 1 maps to x 5, which reads back as 0.
  return m_minimum + static_cast<int>(static_cast<int64_t>(x - kTrackInset) * span / m_trackLength);
}

int CSliderControl::TrackCentreY() const { return height() / 2 + 5; }

bool CSliderControl::ContainsScreenPoint(const QPoint& global) const { return rect().contains(mapFromGlobal(global)); }

void CSliderControl::UpdateTrackLength() {
  if (m_thumbSize > 0) {
    // A width of 210 leaves a track of 200.
    m_trackLength = std::max(0, width() - 2 * kTrackInset);
  }
}

bool CSliderControl::CursorInside() const { return ContainsScreenPoint(GuiEnvironment().Cursor().Pos()); }

void CSliderControl::PaintInto(QPainter& painter) {
  const int w = width();
  const int y0 = TrackCentreY();
  // Stored for mouseMoveEvent and leaveEvent, which compare against it to decide on a repaint.
  m_hover = CursorInside();
  const QColor accent = m_hover || m_dragging ? kHotAccent : kAccent;
  FillPixelRect(painter, CPixelRect(0, 0, w, height()), m_background);

  const auto& track = TrackColours();
  for (int i = 0; i < 5; ++i) {
    FillPixelRect(painter, CPixelRect(0, y0 - 2 + i, w, y0 - 1 + i), track[static_cast<size_t>(i)]);
  }

  FillPixelRect(painter, CPixelRect(0, y0 - 2, 5, y0 + 3), kCapColour);
  FillPixelRect(painter, CPixelRect(1, y0 - 1, 4, y0 + 2), accent);
  FillPixelRect(painter, CPixelRect(w - 5, y0 - 2, w, y0 + 3), kCapColour);
  FillPixelRect(painter, CPixelRect(w - 4, y0 - 1, w - 1, y0 + 2), accent);

  const int span = m_maximum - m_minimum;
  for (int percent = 10; percent <= 90; percent += 10) {
    // With range 0 to 100 and a track of 200, the 30 percent mark is centred on x 65. In a very
    // small range several marks fall on the same spot.
    const int x = ValueToX(m_minimum + span * percent / 100);
    FillPixelRect(painter, CPixelRect(x - 2, y0 - 12, x + 2, y0 - 8), kCapColour);
    FillPixelRect(painter, CPixelRect(x - 1, y0 - 11, x + 1, y0 - 9), accent);
  }

  if (m_trackLength > 0 && m_position >= m_minimum && m_position <= m_maximum) {
    int left = ValueToX(m_position) - m_thumbSize / 2;
    // Keeps the thumb within the track: with a track of 200 and a thumb of 20, the maximum would
    // put left at 195, which becomes 185. If the thumb is longer than the track, the left end
    // wins.
    left = std::max(kTrackInset, std::min(left, kTrackInset + m_trackLength - m_thumbSize));
    const CPixelRect thumb(left, y0 - m_thumbSize / 2, left + m_thumbSize, y0 - m_thumbSize / 2 + m_thumbSize);
    const QPoint cursor = mapFromGlobal(GuiEnvironment().Cursor().Pos());
    const bool hot = m_dragging || thumb.Contains(cursor.x(), cursor.y());
    // The second image serves as the hot one; a strip with a single image uses that for both
    // states.
    m_thumbs.Draw(painter, hot && m_thumbs.Count() > 1 ? 1 : 0, QPoint(thumb.left, thumb.top));
    m_thumbRect = thumb;
  }
}

void CSliderControl::paintEvent(QPaintEvent* /*event*/) {
  QPainter* image = m_offScreen.GetDC();
  if (image == nullptr) {
    return;
  }
  PaintInto(*image);
  QPainter screen(this);
  m_offScreen.DrawTo(screen);
}

void CSliderControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The image takes the new size at the next paint.
  m_offScreen.Release();
  UpdateTrackLength();
}

void CSliderControl::SetFromX(int x) {
  // A value outside the range is refused and the position stays.
  SetSliderPosition(XToValue(x));
  // Called on every pass, even if the value is the same as before.
  OnPositionChanged(m_position);
}

void CSliderControl::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) {
    return;
  }
  // A press outside the track strip starts a drag too, but the position then changes only with the
  // first move.
  m_dragging = true;
  m_lastPress = event->position().toPoint();
  const int y0 = TrackCentreY();
  const CPixelRect trackArea(kTrackInset, y0 - 2, kTrackInset + m_thumbSize + m_trackLength, y0 + 3);
  if (trackArea.Contains(m_lastPress.x(), m_lastPress.y())) {
    SetFromX(m_lastPress.x());
    update();
  }
}

void CSliderControl::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) {
    return;
  }
  m_dragging = false;
  update();
}

void CSliderControl::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  const bool inside = rect().contains(event->position().toPoint());
  if (inside || m_dragging) {
    if (m_dragging) {
      // A drag goes on outside the control, where XToValue holds the value at the nearer end.
      SetFromX(event->position().toPoint().x());
    }
    // Repaints on each move inside, because the thumb's hot state depends on the exact cursor
    // position.
    update();
  } else if (inside != m_hover) {
    update();
  }
}

void CSliderControl::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (m_hover) {
    // The repaint samples the cursor again and so brings m_hover up to date.
    update();
  }
}
