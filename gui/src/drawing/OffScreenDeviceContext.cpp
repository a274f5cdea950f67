/*
 * Gives a widget an off-screen image to paint into, which DrawTo then copies to the real painter
 * in one step. Create, or the first GetDC, sets up image and painter together. Release ends both
 * but puts the image aside, so that the next Create of equal size and pixel ratio need not
 * allocate.
 */
#include "gui/OffScreenDeviceContext.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/PixelPainting.h"

COffScreenDeviceContext::~COffScreenDeviceContext() { Release(); }

bool COffScreenDeviceContext::Create() {
  Release();
  if (m_target == nullptr) {
    return false;
  }
  const QSize size = m_target->size();
  if (size.isEmpty()) {
    return false;
  }
  const qreal ratio = m_target->devicePixelRatioF();
  // A paint of the same size takes the buffer of the one before.
  if (!m_spare.isNull() && m_spare.size() == size * ratio && m_spare.devicePixelRatio() == ratio) {
    m_image.swap(m_spare);
  } else {
    // The image is sized in device pixels while callers keep using widget units: 200 x 100 at
    // ratio 1.5 gives 300 x 150 pixels.
    m_image = QImage(size * ratio, QImage::Format_ARGB32);
  }
  m_spare = QImage();
  if (m_image.isNull()) {
    return false;
  }
  m_image.setDevicePixelRatio(ratio);
  m_image.fill(m_background);
  m_clientRect = CPixelRect(0, 0, size.width(), size.height());
  m_painter = std::make_unique<QPainter>(&m_image);
  return true;
}

QPainter* COffScreenDeviceContext::GetDC() {
  if (m_painter == nullptr && !Create()) {
    return nullptr;
  }
  return m_painter.get();
}

void COffScreenDeviceContext::Release() {
  if (m_painter != nullptr) {
    // Qt requires painting to end before the paint device is destroyed, so the painter goes before
    // the image.
    m_painter->end();
    m_painter.reset();
  }
  // Kept for the next Create; released as far as callers can see.
  if (!m_image.isNull()) m_spare.swap(m_image);
  m_image = QImage();
}

bool COffScreenDeviceContext::DrawTo(QPainter& painter) const {
  if (m_image.isNull()) {
    return false;
  }
  // The painter keeps drawing into the image, so the copy takes its pixels
  // as they are now.
  painter.drawImage(QPoint(0, 0), m_image);
  return true;
}

bool COffScreenDeviceContext::FillBackground(bool gradient) {
  if (m_painter == nullptr) {
    return false;
  }
  if (!gradient) {
    FillPixelRect(*m_painter, m_clientRect, m_background);
    return true;
  }
  const int height = m_clientRect.Height();
  const int lowest = std::min({m_background.red(), m_background.green(), m_background.blue()});
  // The darkest channel sets the step, so that it nears 255 at the bottom: 155 over 50 rows gives
  // 2 a row and 253 in the last. Brighter channels reach 255 earlier and stay there.
  const double step = static_cast<double>(255 - lowest) / height;
  for (int row = 0; row < height; ++row) {
    const int add = static_cast<int>(std::trunc(row * step));
    const QColor colour(std::min(255, m_background.red() + add), std::min(255, m_background.green() + add),
                        std::min(255, m_background.blue() + add));
    FillPixelRect(*m_painter, CPixelRect(m_clientRect.left, row, m_clientRect.right, row + 1), colour);
  }
  return height > 0;
}

bool COffScreenDeviceContext::BlendRectangle(const CPixelRect& rect, const QColor& colour, int opacityPercent,
                                             int step, bool vertical) {
  if (GetDC() == nullptr || rect.IsEmpty()) {
    return false;
  }
  // 50 percent gives 127 of 255 after truncation.
  const int opacity = static_cast<int>(std::trunc(opacityPercent / 100.0 * 255.0));
  QImage box(rect.Width(), rect.Height(), QImage::Format_RGB32);
  for (int y = 0; y < box.height(); ++y) {
    for (int x = 0; x < box.width(); ++x) {
      const int offset = vertical ? step * (box.height() - (box.height() - 1 - y)) : step * x;
      // Channels wrap past 255 instead of stopping: 250 plus an offset of 10 gives 4.
      box.setPixel(x, y,
                   qRgb((colour.red() + offset) & 0xFF, (colour.green() + offset) & 0xFF,
                        (colour.blue() + offset) & 0xFF));
    }
  }
  m_painter->save();
  m_painter->setOpacity(std::clamp(opacity, 0, 255) / 255.0);
  m_painter->drawImage(QPoint(rect.left, rect.top), box);
  m_painter->restore();
  return true;
}
