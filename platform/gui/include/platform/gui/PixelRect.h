#pragma once
// A rectangle of pixels whose right and bottom edges are exclusive, as every
// rectangle of the windows' code counts: width is right - left. Used where
// code computes placement and painting; QRect, whose right() and bottom()
// are inclusive, appears only at the edge through ToQRect and FromQRect.
//
// Thread safety: a value type; any thread.

#include <QRect>

class CPixelRect {
 public:
  constexpr CPixelRect() = default;
  constexpr CPixelRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

  // QRect(left, top, width, height): the same pixels.
  [[nodiscard]] QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
  [[nodiscard]] static CPixelRect FromQRect(const QRect& rect) {
    return CPixelRect(rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height());
  }

  [[nodiscard]] constexpr int Width() const { return right - left; }
  [[nodiscard]] constexpr int Height() const { return bottom - top; }
  // True when the rectangle holds no pixel.
  [[nodiscard]] constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  // True for a pixel inside; the right and bottom edges are outside.
  [[nodiscard]] constexpr bool Contains(int x, int y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  constexpr void Offset(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  // Grows each side by dx and dy; negative values shrink.
  constexpr void Inflate(int dx, int dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }

  friend constexpr bool operator==(const CPixelRect&, const CPixelRect&) = default;

  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
