#pragma once
// CFileMagViewDisplay: the magnifier's box in one pane. It breaks the
// magnified row's display text into lines that fit the box
// (CFileMagViewDisplayTextSegment) and paints the framed box with its drop
// shadow over the pane's rows, as the pane's last step of painting. Its
// CFileMagViewManager owns it; the pane only points to it.
//
// Thread safety: GUI thread only, under the pane's line lock.

#include <QColor>
#include <QPainter>
#include <cstdint>
#include <vector>

#include "platform/gui/PixelRect.h"

class CFileMagViewManager;
class CFileViewControl;

// One line of the box: display columns first..last, both included.
struct CFileMagViewDisplayTextSegment {
  int32_t m_firstColumn = 0;
  int32_t m_lastColumn = -1;
};

class CFileMagViewDisplay {
 public:
  static inline const QColor kOutlineColour{0, 0, 255};
  static inline const QColor kLightColour{152, 178, 232};
  static inline const QColor kMiddleColour{97, 137, 220};
  static inline const QColor kDarkColour{52, 103, 209};
  static inline const QColor kCornerColour{120, 120, 120};
  static inline const QColor kShadowColour{70, 70, 70};
  static constexpr int kShadowOpacity = 70;
  static constexpr int kShadowStep = 15;
  static constexpr int kShadowWidth = 4;
  static constexpr int kShadowHeight = 8;
  static constexpr int kShadowInset = 10;
  // A box moved up ends this far above the pane's bottom.
  static constexpr int kBottomGap = 8;

  explicit CFileMagViewDisplay(CFileMagViewManager* manager) : m_manager(manager) {}

  void SetControl(CFileViewControl* control) { m_control = control; }
  [[nodiscard]] CFileViewControl* Control() const { return m_control; }
  // Empty box, no segments.
  void Clear();
  // The segments of the manager's row; false without a control or row.
  bool BuildSegments();
  // The box for lines lines (at least one), from the pane's client area
  // and the row's painted rectangle.
  bool ComputeBox(int32_t lines);
  // Paints the box over the pane; false when it is not shown and active.
  bool Paint(QPainter& painter);

  [[nodiscard]] const CPixelRect& Box() const { return m_box; }
  [[nodiscard]] const std::vector<CFileMagViewDisplayTextSegment>& Segments() const { return m_segments; }
  [[nodiscard]] int32_t SegmentCount() const { return static_cast<int32_t>(m_segments.size()); }
  void SetActive(bool active) { m_active = active ? 1 : 0; }
  [[nodiscard]] bool IsActive() const { return m_active != 0; }
  [[nodiscard]] const QColor& BackgroundColour() const { return m_backgroundColour; }

 private:
  // The height of one line: the row's painted height.
  [[nodiscard]] int32_t LineHeight() const;
  void PaintFrame(QPainter& painter);

  CFileMagViewManager* m_manager;
  CFileViewControl* m_control = nullptr;
  CPixelRect m_box;
  std::vector<CFileMagViewDisplayTextSegment> m_segments;
  QColor m_backgroundColour{255, 255, 255};
  uint8_t m_active = 0;
};
