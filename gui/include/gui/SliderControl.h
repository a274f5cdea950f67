#pragma once
// A horizontal slider: a track, end caps, ticks at every tenth of the range
// and a thumb drawn from two square images (normal and hot), painted into
// its off-screen image. Derived sliders hear of changes through
// OnPositionChanged. Positions map onto the track from the minimum: the
// thumb of the minimum lies at the track's left end and the maximum's at its
// right end.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QPoint>
#include <QWidget>

#include "gui/OffScreenDeviceContext.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/PixelRect.h"

class CSliderControl : public QWidget {
  Q_OBJECT

 public:
  CSliderControl();
  ~CSliderControl() override;

  // Makes the slider a child of parent, named by id. False for a null parent.
  virtual bool Create(QWidget* parent, int id);
  // Thumb images from picture bitmapId, each size x size: image 0 normal,
  // image 1 hot. False when either is below 1 or the picture is missing.
  virtual bool LoadThumbImages(int bitmapId, int size);
  // The same from images at hand.
  bool SetThumbImages(const CImageStrip& images, int size);
  // Accepted only when 0 <= minimum < maximum.
  virtual bool SetRange(int minimum, int maximum);
  // Accepted only within the range.
  virtual bool SetSliderPosition(int position);
  // A press or a drag set the position (or tried to); nothing here.
  virtual void OnPositionChanged(int position);

  [[nodiscard]] int Minimum() const { return m_minimum; }
  [[nodiscard]] int Maximum() const { return m_maximum; }
  [[nodiscard]] int Position() const { return m_position; }
  [[nodiscard]] int TrackLength() const { return m_trackLength; }
  [[nodiscard]] int ControlId() const { return m_id; }
  [[nodiscard]] const CPixelRect& ThumbRect() const { return m_thumbRect; }

  // The x of value on the track; 0 for a value outside the range.
  [[nodiscard]] int ValueToX(int value) const;
  // The value at x: the minimum at or left of the track's start, the
  // maximum right of its end.
  [[nodiscard]] int XToValue(int x) const;
  // The track's centre line.
  [[nodiscard]] int TrackCentreY() const;
  // True when the global point lies on the slider.
  [[nodiscard]] bool ContainsScreenPoint(const QPoint& global) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void PaintInto(QPainter& painter);
  void SetFromX(int x);
  [[nodiscard]] bool CursorInside() const;
  void UpdateTrackLength();

  QWidget* m_parent = nullptr;
  int m_id = 100;
  bool m_dragging = false;
  QColor m_background;
  COffScreenDeviceContext m_offScreen;
  QPoint m_lastPress;
  int m_minimum = 1;
  int m_maximum = 100;
  int m_position = 1;
  bool m_hover = false;
  int m_thumbSize = 0;
  int m_trackLength = 0;
  CImageStrip m_thumbs;
  CPixelRect m_thumbRect;
};
