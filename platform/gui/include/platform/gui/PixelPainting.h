#pragma once
// Pixel-exact painting for every control: rectangles, frames, lines, round
// frames and the dotted focus frame, all drawn with fillRect so that each
// touches exactly the pixels the windows' code counts (QPainter's own
// drawRect covers one more row and column, drawLine includes its end point,
// and a non-antialiased rounded rectangle is lopsided).
//
// Thread safety: on the thread that owns the painter; a painter on a QImage
// may be used on any thread.

#include <QColor>
#include <QPainter>
#include <QPoint>
#include <vector>

#include "platform/gui/PixelRect.h"

// Fills exactly the rectangle.
void FillPixelRect(QPainter& painter, const CPixelRect& rect, const QColor& colour);

// Fills the outer width rings inside the rectangle.
void FramePixelRect(QPainter& painter, const CPixelRect& rect, const QColor& colour, int width = 1);

// A line from (x1, y1) up to (x2, y2), the end point not included.
// Horizontal, vertical and any other slope (Bresenham) lines are drawn.
void DrawPixelLine(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& colour);

void SetPixelAt(QPainter& painter, int x, int y, const QColor& colour);

// A one-pixel frame with quarter-circle corners of the given diameter; the
// four corners are mirror images of one another and the corner pixel of the
// rectangle itself is never set. A diameter below 2 gives a plain frame.
void FrameRoundPixelRect(QPainter& painter, const CPixelRect& rect, const QColor& colour, int cornerDiameter);

// The inside of the same round frame, frame included.
void FillRoundPixelRect(QPainter& painter, const CPixelRect& rect, const QColor& colour, int cornerDiameter);

// Every other pixel of the rectangle's outer ring, from the top-left.
void DrawDottedFocusRect(QPainter& painter, const CPixelRect& rect, const QColor& colour);

// The ellipse inscribed in the rectangle (right and bottom edges excluded):
// a pixel belongs to it when its centre lies inside. The hollow form sets
// the pixels inside the ellipse and outside the one inscribed in the
// rectangle deflated by width on every side.
void FillPixelEllipse(QPainter& painter, const CPixelRect& rect, const QColor& colour);
void FramePixelEllipse(QPainter& painter, const CPixelRect& rect, const QColor& colour, int width = 1);

// The inside of the closed polygon by pixel centres (even-odd rule), a
// pixel whose centre lies on a right or bottom edge left out; fewer than
// three points fill nothing.
void FillPixelPolygon(QPainter& painter, const std::vector<QPoint>& points, const QColor& colour);

// DrawPixelLine's pixels in a dash-dot pattern of 9 set, 6 clear, 3 set,
// 6 clear, counted from (x1, y1).
void DrawPixelDashDotLine(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& colour);
