/*
 * Cuts horizontal strips into ARGB images of one width, which are then drawn or made into icons by
 * index. An index out of range gives a null image or false.
 */
#include "platform/gui/ImageStrip.h"

#include <QPixmap>

CImageStrip::CImageStrip(const QImage& strip, int imageWidth) : m_imageWidth(imageWidth) { Add(strip); }

void CImageStrip::Add(const QImage& strip) {
  if (m_imageWidth <= 0 || strip.isNull()) {
    return;
  }
  const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
  // A remainder narrower than one image is dropped: a strip of 50 pixels with a width of 16 gives
  // three images, at 0, 16 and 32. Images of a further strip continue the numbering.
  for (int x = 0; x + m_imageWidth <= argb.width(); x += m_imageWidth) {
    m_images.push_back(argb.copy(x, 0, m_imageWidth, argb.height()));
  }
}

QImage CImageStrip::Image(int index) const {
  return index >= 0 && index < Count() ? m_images[static_cast<size_t>(index)] : QImage();
}

bool CImageStrip::Draw(QPainter& painter, int index, const QPoint& point) const {
  if (index < 0 || index >= Count()) {
    return false;
  }
  painter.drawImage(point, m_images[static_cast<size_t>(index)]);
  return true;
}

QIcon CImageStrip::Icon(const CImageStrip& normal, const CImageStrip& hot, const CImageStrip& disabled, int index) {
  QIcon icon;
  const std::pair<const CImageStrip*, QIcon::Mode> modes[] = {
      {&normal, QIcon::Normal}, {&hot, QIcon::Active}, {&disabled, QIcon::Disabled}};
  for (const auto& [strip, mode] : modes) {
    const QImage image = strip->Image(index);
    // A mode without an image is left out, and QIcon then derives it from the pixmaps it has.
    if (!image.isNull()) {
      icon.addPixmap(QPixmap::fromImage(image), mode);
    }
  }
  return icon;
}
