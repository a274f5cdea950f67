#pragma once
// A row of equally wide images cut from one strip picture: the image lists
// of toolbars, trees and buttons. Images are numbered from 0, left to right;
// a remainder narrower than one image is ignored.
//
// Thread safety: a value type; Draw on the painter's thread, Icon on the
// GUI thread.

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <vector>

class CImageStrip {
 public:
  CImageStrip() = default;
  // REQUIRES: imageWidth > 0.
  CImageStrip(const QImage& strip, int imageWidth);

  // Appends the images of strip, cut at this strip's image width (the
  // strip's own height counts).
  void Add(const QImage& strip);

  [[nodiscard]] int Count() const { return static_cast<int>(m_images.size()); }
  [[nodiscard]] int ImageWidth() const { return m_imageWidth; }
  // The image; null out of range.
  [[nodiscard]] QImage Image(int index) const;
  // Draws image index with its top-left at point; false, drawing nothing,
  // for an index out of range.
  bool Draw(QPainter& painter, int index, const QPoint& point) const;

  // One icon of image index from three strips: Normal, Active (hot) and
  // Disabled modes; a strip without that image leaves its mode to Qt.
  [[nodiscard]] static QIcon Icon(const CImageStrip& normal, const CImageStrip& hot, const CImageStrip& disabled,
                                  int index);

 private:
  int m_imageWidth = 0;
  std::vector<QImage> m_images;
};
