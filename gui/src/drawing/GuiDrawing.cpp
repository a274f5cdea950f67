/*
 * Measures text and fills, frames or edges rectangles through a painter the caller has already
 * begun. With an inactive painter the measuring functions answer zero or "fits", and the drawing
 * functions draw nothing and return false. The three edge functions share DrawEdges and differ
 * just in which horizontal line takes the colour.
 */
#include "gui/GuiDrawing.h"

#include <QWidget>

#include "platform/gui/PixelPainting.h"

namespace {

enum class EEdgeLines { kBoth, kTop, kBottom };

bool DrawEdges(QPainter& painter, const QWidget* window, const QColor& colour, EEdgeLines lines) {
  if (window == nullptr || !painter.isActive()) {
    return false;
  }
  const int width = window->width();
  const int height = window->height();
  const QColor white(255, 255, 255);
  // The sides are white whatever the mode. They come first, so that the full-width top line drawn
  // below covers their upper ends.
  FillPixelRect(painter, CPixelRect(0, 0, 1, height - 1), white);
  FillPixelRect(painter, CPixelRect(width - 1, 0, width, height - 1), white);
  const CPixelRect top(0, 0, width, 1);
  const CPixelRect bottom(0, height - 1, width, height);
  FillPixelRect(painter, top, lines == EEdgeLines::kBottom ? white : colour);
  FillPixelRect(painter, bottom, lines == EEdgeLines::kTop ? white : colour);
  return true;
}

}  // namespace

int GetTextWidth(QPainter& painter, const QString& text) {
  if (!painter.isActive() || text.isEmpty()) {
    return 0;
  }
  // The advance is the distance to where the next character would start, which can differ from the
  // width of the visible ink.
  return painter.fontMetrics().horizontalAdvance(text);
}

int GetCharWidth(QPainter& painter, QChar character) {
  if (!painter.isActive()) {
    return 0;
  }
  return painter.fontMetrics().horizontalAdvance(character);
}

bool TextFitsWidth(QPainter& painter, const QString& text, const CPixelRect& rect, int margin) {
  if (text.isEmpty() || !painter.isActive()) {
    return true;
  }
  // margin is taken once from the whole width, not from each side: a 100 pixel rectangle with
  // margin 10 holds text up to 90.
  return GetTextWidth(painter, text) <= rect.Width() - margin;
}

bool FillSolidRectangle(QPainter& painter, int left, int top, int right, int bottom, const QColor& colour) {
  if (!painter.isActive()) {
    return false;
  }
  FillPixelRect(painter, CPixelRect(left, top, right, bottom), colour);
  return true;
}

bool DrawWindowFrame(QPainter& painter, const QWidget* window, const QColor& colour, int penWidth) {
  if (window == nullptr || !painter.isActive() || penWidth < 1) {
    return false;
  }
  FramePixelRect(painter, CPixelRect(0, 0, window->width(), window->height()), colour, penWidth);
  return true;
}

bool DrawWindowEdges(QPainter& painter, const QWidget* window, const QColor& colour) {
  return DrawEdges(painter, window, colour, EEdgeLines::kBoth);
}

bool DrawWindowEdgesWithTopLine(QPainter& painter, const QWidget* window, const QColor& colour) {
  return DrawEdges(painter, window, colour, EEdgeLines::kTop);
}

bool DrawWindowEdgesWithBottomLine(QPainter& painter, const QWidget* window, const QColor& colour) {
  return DrawEdges(painter, window, colour, EEdgeLines::kBottom);
}
