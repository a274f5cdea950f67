#pragma once
// Colour gradients of the framework: the stop lists behind the selection,
// hot and grey highlights of trees and column views, their expansion to one
// colour per row, the gradient box those rows paint, and the per-row colour
// steps of a two-colour gradient. Used by every control that draws a
// highlight; a plain fill needs none of it (FillPixelRect).
//
// Thread safety: any thread; a painter only on the thread that owns it.

#include <QColor>
#include <QPainter>
#include <vector>

// One row colour of a gradient; a droppable stop may be left out when the
// box is lower than the list is long.
struct CGradientStop {
  QColor colour;
  bool droppable = false;
};

using CGradientStopList = std::vector<CGradientStop>;

// The most rows a gradient is expanded to or drawn over.
inline constexpr int kMaxGradientRows = 1000;

// Appends a stop; true when it was added.
bool AddGradientStop(CGradientStopList& list, const QColor& colour, bool droppable);

// Empties the list; false when it was already empty.
bool ClearGradientStops(CGradientStopList& list);

// Replaces the three lists with the selection, hot (under the mouse) and
// grey (selected without the focus) gradients, 21 stops each, the first
// and the last stop being the frame colour. True when all three hold stops.
bool BuildSelectionGradients(CGradientStopList& selection, CGradientStopList& hot, CGradientStopList& grey);

// One colour per row for a box height rows high: with more stops than rows
// the first surplus droppable stops are left out (and, should too few be
// droppable, the rows end at height); with fewer, the middle stop (index
// n / 2) is repeated before its own row. False, rows empty, for no stops, a
// height below 1 or above kMaxGradientRows.
bool ExpandGradientStops(std::vector<QColor>& rows, const CGradientStopList& stops, int height);

// Paints the gradient box over [left, right) x [top, bottom): the expanded
// rows across the width, the left and right columns and the four pixels
// diagonally inside the corners in the first row's colour, and the four
// corners white. False, painting nothing, for an inactive painter, no
// stops, an empty box or one higher than kMaxGradientRows.
bool DrawGradientBox(QPainter& painter, int left, int top, int right, int bottom, const CGradientStopList& stops);

// Per channel (end - start) / steps; all 0 for steps below 1.
void GetColourSteps(int steps, const QColor& end, const QColor& start, double& redStep, double& greenStep,
                    double& blueStep);

// The colour at row: per channel start + trunc((row - startRow) * step),
// held at the end colour's channel once the step has carried it past it.
[[nodiscard]] QColor GetGradientColour(int row, const QColor& end, const QColor& start, int startRow,
                                       double redStep, double greenStep, double blueStep);
