/*
 * Paints lines, frames, ellipses, polygons and rounded rectangles out of filled rectangles and
 * single pixels, so that the code here decides which pixels are covered and not QPainter's own
 * line and shape drawing. Rectangles include their left and top edge and exclude right and bottom.
 * Shapes are broken into horizontal runs for FillPixelRect or dots for SetPixelAt, and the frame
 * and the fill of a rounded rectangle share one corner arc.
 */
#include "platform/gui/PixelPainting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using CornerArc = std::vector<std::vector<bool>>;

// The pixels of the top-left corner's arc ([dy][dx], both below the
// radius), made symmetric under swapping x and y so that the arc looks the
// same along both sides; the other corners are its mirror images.
CornerArc MakeCornerArc(int radius) {
  std::vector<int> raw(radius);
  for (int dy = 0; dy < radius; ++dy) {
    const double fromCentre = radius - dy - 0.5;
    // Finds where the circle crosses the height of the row's pixel centres. For radius 4 the rows
    // start at 2, 0, 0, 0.
    raw[dy] = static_cast<int>(std::lround(radius - std::sqrt(radius * radius - fromCentre * fromCentre) - 0.5));
    raw[dy] = std::clamp(raw[dy], 0, radius - 1);
  }
  std::vector<std::vector<bool>> arc(radius, std::vector<bool>(radius, false));
  for (int dy = 0; dy < radius; ++dy) {
    // Each row reaches over to where the row above began, so the arc has no gaps.
    const int last = dy == 0 ? radius - 1 : std::max(raw[dy], raw[dy - 1] - 1);
    for (int dx = raw[dy]; dx <= last; ++dx) {
      arc[dy][dx] = true;
      arc[dx][dy] = true;
    }
  }
  return arc;
}

// The smallest offset from the side of each row of the arc.
std::vector<int> CornerInsets(const CornerArc& arc) {
  const int radius = static_cast<int>(arc.size());
  std::vector<int> insets(radius, radius - 1);
  for (int dy = 0; dy < radius; ++dy) {
    for (int dx = 0; dx < radius; ++dx) {
      if (arc[dy][dx]) {
        insets[dy] = dx;
        break;
      }
    }
  }
  return insets;
}

int CornerRadius(const CPixelRect& rect, int cornerDiameter) {
  // Half the width and height are the limit, so corners cannot overlap: a 10 by 6 rectangle with a
  // diameter of 20 gets radius 3. Below 1, the callers draw square corners.
  return std::min({cornerDiameter / 2, rect.Width() / 2, rect.Height() / 2});
}

}  // namespace

void FillPixelRect(QPainter& painter, const CPixelRect& rect, const QColor& colour) {
  if (!rect.IsEmpty()) {
    painter.fillRect(rect.ToQRect(), colour);
  }
}

void FramePixelRect(QPainter& painter, const CPixelRect& rect, const QColor& colour, int width) {
  if (rect.IsEmpty() || width <= 0) {
    return;
  }
  // Capped at half the size, rounded up, so that a thick frame fills the rectangle without leaving
  // it. At 5 by 5 with a width of 9, w is 3; the top and bottom bars meet in the middle row and
  // nothing is left for the sides.
  const int w = std::min({width, (rect.Width() + 1) / 2, (rect.Height() + 1) / 2});
  FillPixelRect(painter, CPixelRect(rect.left, rect.top, rect.right, rect.top + w), colour);
  FillPixelRect(painter, CPixelRect(rect.left, rect.bottom - w, rect.right, rect.bottom), colour);
  FillPixelRect(painter, CPixelRect(rect.left, rect.top + w, rect.left + w, rect.bottom - w), colour);
  FillPixelRect(painter, CPixelRect(rect.right - w, rect.top + w, rect.right, rect.bottom - w), colour);
}

void SetPixelAt(QPainter& painter, int x, int y, const QColor& colour) {
  painter.fillRect(QRect(x, y, 1, 1), colour);
}

namespace {

// Visits the pixels of a line up to (x2, y2), the end point not included,
// with their index along the line.
template <typename Plot>
void WalkPixelLine(int x1, int y1, int x2, int y2, Plot plot) {
  // This is Bresenham's algorithm with dy kept negative, so one error term serves all directions.
  // From (0, 0) to (3, 1) the error starts at 2 and the pixels are (0, 0), (1, 0) and (2, 1).
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : (x1 > x2 ? -1 : 0);
  const int sy = y1 < y2 ? 1 : (y1 > y2 ? -1 : 0);
  int error = dx + dy;
  int x = x1;
  int y = y1;
  int index = 0;
  while (x != x2 || y != y2) {
    plot(x, y, index++);
    const int doubled = 2 * error;
    if (doubled >= dy) {
      error += dy;
      x += sx;
    }
    if (doubled <= dx) {
      error += dx;
      y += sy;
    }
  }
}

bool InsideEllipse(const CPixelRect& rect, int x, int y) {
  const double rx = rect.Width() / 2.0;
  const double ry = rect.Height() / 2.0;
  if (rx <= 0 || ry <= 0) {
    return false;
  }
  // The half added tests the pixel's centre, scaled so that the ellipse becomes the unit circle.
  const double nx = (x + 0.5 - (rect.left + rx)) / rx;
  const double ny = (y + 0.5 - (rect.top + ry)) / ry;
  return nx * nx + ny * ny <= 1.0;
}

}  // namespace

void DrawPixelLine(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& colour) {
  if (x1 == x2 && y1 == y2) {
    return;
  }
  if (y1 == y2) {
    // Leaves out the end point in both directions, as WalkPixelLine does: from 2 to 5 it fills 2
    // to 4, and from 5 to 2 it fills 3 to 5.
    FillPixelRect(painter, CPixelRect(std::min(x1, x2 + 1), y1, std::max(x1 + 1, x2), y1 + 1), colour);
    return;
  }
  if (x1 == x2) {
    FillPixelRect(painter, CPixelRect(x1, std::min(y1, y2 + 1), x1 + 1, std::max(y1 + 1, y2)), colour);
    return;
  }
  WalkPixelLine(x1, y1, x2, y2, [&](int x, int y, int) { SetPixelAt(painter, x, y, colour); });
}

void DrawPixelDashDotLine(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& colour) {
  constexpr int kPeriod = 24;
  WalkPixelLine(x1, y1, x2, y2, [&](int x, int y, int index) {
    // Each period has 9 pixels on, 6 off, 3 on and 6 off. The index counts steps and not distance,
    // so dashes on a diagonal come out longer.
    const int phase = index % kPeriod;
    if (phase < 9 || (phase >= 15 && phase < 18)) {
      SetPixelAt(painter, x, y, colour);
    }
  });
}

void FillPixelEllipse(QPainter& painter, const CPixelRect& rect, const QColor& colour) {
  // A frame as wide as the longer side leaves no inner ellipse, so the whole shape is filled.
  FramePixelEllipse(painter, rect, colour, std::max(rect.Width(), rect.Height()));
}

void FramePixelEllipse(QPainter& painter, const CPixelRect& rect, const QColor& colour, int width) {
  if (rect.IsEmpty() || width <= 0) {
    return;
  }
  const CPixelRect inner(rect.left + width, rect.top + width, rect.right - width, rect.bottom - width);
  for (int y = rect.top; y < rect.bottom; ++y) {
    int runStart = -1;
    for (int x = rect.left; x <= rect.right; ++x) {
      // A pixel belongs to the ring if its centre is inside the outer ellipse and not inside the
      // inner one.
      const bool set = x < rect.right && InsideEllipse(rect, x, y) && (inner.IsEmpty() || !InsideEllipse(inner, x, y));
      if (set && runStart < 0) {
        runStart = x;
      } else if (!set && runStart >= 0) {
        FillPixelRect(painter, CPixelRect(runStart, y, x, y + 1), colour);
        runStart = -1;
      }
    }
  }
}

void FillPixelPolygon(QPainter& painter, const std::vector<QPoint>& points, const QColor& colour) {
  if (points.size() < 3) {
    return;
  }
  int top = points.front().y();
  int bottom = top;
  for (const QPoint& point : points) {
    top = std::min(top, point.y());
    bottom = std::max(bottom, point.y());
  }
  std::vector<double> crossings;
  for (int y = top; y < bottom; ++y) {
    // Corners have whole coordinates, so a scan line at a half never passes through one.
    // Horizontal edges are skipped below, and a closed outline gives an even number of crossings.
    const double cy = y + 0.5;
    crossings.clear();
    for (size_t i = 0; i < points.size(); ++i) {
      const QPoint& a = points[i];
      const QPoint& b = points[(i + 1) % points.size()];
      if ((a.y() <= cy) == (b.y() <= cy)) {
        continue;
      }
      crossings.push_back(a.x() + (cy - a.y()) * (b.x() - a.x()) / static_cast<double>(b.y() - a.y()));
    }
    std::sort(crossings.begin(), crossings.end());
    // Sorted crossings are filled in pairs, so areas enclosed twice stay empty.
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      // Pixel centres in [from, to): a centre on the right edge stays out.
      const int from = static_cast<int>(std::ceil(crossings[i] - 0.5));
      const int to = static_cast<int>(std::ceil(crossings[i + 1] - 0.5));
      FillPixelRect(painter, CPixelRect(from, y, to, y + 1), colour);
    }
  }
}

void FrameRoundPixelRect(QPainter& painter, const CPixelRect& rect, const QColor& colour, int cornerDiameter) {
  if (rect.IsEmpty()) {
    return;
  }
  const int r = CornerRadius(rect, cornerDiameter);
  if (r < 1) {
    FramePixelRect(painter, rect, colour);
    return;
  }
  const CornerArc arc = MakeCornerArc(r);
  // The straight sides stop r pixels short of each corner, and the arc fills that gap.
  FillPixelRect(painter, CPixelRect(rect.left + r, rect.top, rect.right - r, rect.top + 1), colour);
  FillPixelRect(painter, CPixelRect(rect.left + r, rect.bottom - 1, rect.right - r, rect.bottom), colour);
  FillPixelRect(painter, CPixelRect(rect.left, rect.top + r, rect.left + 1, rect.bottom - r), colour);
  FillPixelRect(painter, CPixelRect(rect.right - 1, rect.top + r, rect.right, rect.bottom - r), colour);
  for (int dy = 0; dy < r; ++dy) {
    for (int dx = 0; dx < r; ++dx) {
      if (!arc[dy][dx]) {
        continue;
      }
      SetPixelAt(painter, rect.left + dx, rect.top + dy, colour);
      // The extra 1 is needed because right and bottom lie just outside the rectangle; with dx 0
      // this is its last column.
      SetPixelAt(painter, rect.right - 1 - dx, rect.top + dy, colour);
      SetPixelAt(painter, rect.left + dx, rect.bottom - 1 - dy, colour);
      SetPixelAt(painter, rect.right - 1 - dx, rect.bottom - 1 - dy, colour);
    }
  }
}

void FillRoundPixelRect(QPainter& painter, const CPixelRect& rect, const QColor& colour, int cornerDiameter) {
  if (rect.IsEmpty()) {
    return;
  }
  const int r = CornerRadius(rect, cornerDiameter);
  if (r < 1) {
    FillPixelRect(painter, rect, colour);
    return;
  }
  // The insets come from the arc that FrameRoundPixelRect draws, so with the same rectangle and
  // diameter the fill reaches exactly to the outer edge of the frame.
  const std::vector<int> insets = CornerInsets(MakeCornerArc(r));
  for (int dy = 0; dy < r; ++dy) {
    FillPixelRect(painter, CPixelRect(rect.left + insets[dy], rect.top + dy, rect.right - insets[dy], rect.top + dy + 1),
                  colour);
    FillPixelRect(painter,
                  CPixelRect(rect.left + insets[dy], rect.bottom - 1 - dy, rect.right - insets[dy], rect.bottom - dy),
                  colour);
  }
  // The radius is at most half the height, so this middle band does not overlap the corner rows
  // and may be empty.
  FillPixelRect(painter, CPixelRect(rect.left, rect.top + r, rect.right, rect.bottom - r), colour);
}

void DrawDottedFocusRect(QPainter& painter, const CPixelRect& rect, const QColor& colour) {
  if (rect.IsEmpty()) {
    return;
  }
  const auto dot = [&](int x, int y) {
    // Counts from the rectangle's own corner, so the top-left pixel has a dot and the pattern
    // moves with the rectangle.
    if (((x - rect.left) + (y - rect.top)) % 2 == 0) {
      SetPixelAt(painter, x, y, colour);
    }
  };
  // Only the frame's own pixels are visited: a pane paints it every time.
  for (int y = rect.top; y < rect.bottom; ++y) {
    if (y == rect.top || y == rect.bottom - 1) {
      for (int x = rect.left; x < rect.right; ++x) {
        dot(x, y);
      }
      continue;
    }
    dot(rect.left, y);
    // In a rectangle one pixel wide both sides are the same column, which must not be painted
    // twice.
    if (rect.right - 1 != rect.left) {
      dot(rect.right - 1, y);
    }
  }
}
