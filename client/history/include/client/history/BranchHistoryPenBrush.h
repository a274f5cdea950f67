#pragma once
// CBranchHistoryPenBrush: the pen and brush cache of one branch history
// view. The strokes ask it for a pen and brush before they draw and draw
// with what it holds; the view calls Release after every drawing pass.
// The fill flag is compared with the rest, so a filled shape after a hollow
// one of the same colour and width is filled.
//
// Thread safety: GUI thread only.

#include <QBrush>
#include <QPen>
#include <cstdint>

class CBranchHistoryEntityHost;

class CBranchHistoryPenBrush {
 public:
  static constexpr int32_t kStyleSolid = 0;
  static constexpr int32_t kStyleDashDot = 1;

  explicit CBranchHistoryPenBrush(CBranchHistoryEntityHost* host) : m_host(host) {}

  // False when the view has no working painter. Otherwise sets the
  // painter's pen and brush for the style, width, colour (red in the low
  // byte) and fill, remembering the painter's own for Release.
  [[nodiscard]] bool Select(int32_t style, int32_t width, uint32_t color, bool filled);
  // Gives the painter back its own pen and brush and forgets the current.
  void Release();

  [[nodiscard]] bool HasPen() const { return m_hasPen; }
  [[nodiscard]] int32_t GetStyle() const { return m_style; }
  [[nodiscard]] int32_t GetWidth() const { return m_width; }
  [[nodiscard]] uint32_t GetColor() const { return m_color; }
  [[nodiscard]] bool IsFilled() const { return m_filled; }

 private:
  CBranchHistoryEntityHost* m_host;
  bool m_hasPen = false;
  int32_t m_style = 0;
  int32_t m_width = 0;
  uint32_t m_color = 0;
  bool m_filled = false;
  QPen m_replacedPen;
  QBrush m_replacedBrush;
};
