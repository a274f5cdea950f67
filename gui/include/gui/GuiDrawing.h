#pragma once
// Measuring text and drawing boxes, window frames and window edges for the
// framework's controls. A window frame or edge is drawn from the widget's
// paintEvent over its whole rectangle; a widget with a border keeps its
// children off it with contents margins.
//
// Thread safety: on the painter's thread; the window functions on the GUI
// thread.

#include <QColor>
#include <QPainter>
#include <QString>

#include "platform/gui/PixelRect.h"

class QWidget;

// The text's width in the painter's font; 0 for an inactive painter or an
// empty text.
[[nodiscard]] int GetTextWidth(QPainter& painter, const QString& text);
// One character's width; 0 for an inactive painter.
[[nodiscard]] int GetCharWidth(QPainter& painter, QChar character);
// True for an empty text, an inactive painter, or a text at most the
// rectangle's width minus margin wide.
[[nodiscard]] bool TextFitsWidth(QPainter& painter, const QString& text, const CPixelRect& rect, int margin);

// Fills [left, right) x [top, bottom) with colour; false for an inactive
// painter.
bool FillSolidRectangle(QPainter& painter, int left, int top, int right, int bottom, const QColor& colour);

// The outer penWidth rings of the window's whole rectangle in colour.
// False for a null window, an inactive painter or a width below 1.
bool DrawWindowFrame(QPainter& painter, const QWidget* window, const QColor& colour, int penWidth);

// White left and right edges (top row to the row above the bottom one),
// then the top and bottom lines in colour across the whole width. The two
// variants draw only one coloured line and a white one in place of the
// other. False for a null window or an inactive painter.
bool DrawWindowEdges(QPainter& painter, const QWidget* window, const QColor& colour);
bool DrawWindowEdgesWithTopLine(QPainter& painter, const QWidget* window, const QColor& colour);
bool DrawWindowEdgesWithBottomLine(QPainter& painter, const QWidget* window, const QColor& colour);
