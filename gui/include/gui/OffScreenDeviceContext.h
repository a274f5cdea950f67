#pragma once
// The off-screen image behind every owner-drawn control and view: an ARGB32
// image of the target widget's client size at its device pixel ratio, with
// its own painter. The owner paints into it and its paintEvent copies it to
// the screen in one DrawTo. Held by value by its owner.
//
// Thread safety: GUI thread only (it reads the target widget).

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/gui/PixelRect.h"

class COffScreenDeviceContext {
 public:
  COffScreenDeviceContext() = default;
  virtual ~COffScreenDeviceContext();

  COffScreenDeviceContext(const COffScreenDeviceContext&) = delete;
  COffScreenDeviceContext& operator=(const COffScreenDeviceContext&) = delete;

  // The widget whose client size the image takes; not owned.
  void SetTargetWindow(QWidget* window) { m_target = window; }
  [[nodiscard]] QWidget* TargetWindow() const { return m_target; }
  void SetBackgroundColour(const QColor& colour) { m_background = colour; }
  [[nodiscard]] const QColor& BackgroundColour() const { return m_background; }

  // Releases any image, then makes one of the target's client size. False
  // without a target or for an empty client size.
  bool Create();
  // The image's painter, making the image on first use; null when Create
  // fails. Owned by this object; valid until Release.
  [[nodiscard]] QPainter* GetDC();
  [[nodiscard]] bool IsValid() const { return m_painter != nullptr; }
  // Ends the painter and drops the image; nothing without one.
  void Release();

  // The client rectangle taken at creation.
  [[nodiscard]] const CPixelRect& ClientRect() const { return m_clientRect; }
  // The image as painted so far; null without one.
  [[nodiscard]] const QImage& Image() const { return m_image; }
  // Copies the image to painter at the origin; false without an image.
  bool DrawTo(QPainter& painter) const;

  // Fills the client rectangle with the background colour, or with the
  // gradient flag from it at the top towards white at the bottom. False
  // without an image.
  bool FillBackground(bool gradient);
  // Blends a box of colour over rect at opacityPercent, its channels
  // stepping by step per row from the bottom (vertical) or per column
  // from the left, modulo 256. Makes the image when missing; false without
  // one or for an empty rect.
  bool BlendRectangle(const CPixelRect& rect, const QColor& colour, int opacityPercent, int step, bool vertical);

 private:
  QPointer<QWidget> m_target;
  QImage m_image;
  // The last released buffer, for a Create of the same size.
  QImage m_spare;
  std::unique_ptr<QPainter> m_painter;
  CPixelRect m_clientRect;
  QColor m_background = QColor(255, 255, 255);
};
