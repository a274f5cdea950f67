/*
 * Paints boxes with a vertical gradient held as a short list of colour stops, one stop per pixel
 * row at the natural height. BuildSelectionGradients fills three such lists from constant tables,
 * ExpandGradientStops fits a list to a box height by dropping or repeating stops, and
 * DrawGradientBox paints the rows and a frame over them. GetColourSteps and GetGradientColour are
 * a separate pair that computes a linear gradient row by row.
 */
#include "gui/GradientDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "platform/gui/PixelPainting.h"

namespace {

// Stored as the windows give them (0x00BBGGRR); the droppable flag is bit 31.
constexpr uint32_t kDrop = 0x80000000U;

constexpr std::array<uint32_t, 21> kSelectionTable = {
    0xDDAC84, 0xFEF7F1, 0xFEF4EB, 0xFEF3EA, 0xFEF2E8 | kDrop, 0xFEF1E7, 0xFEF1E5 | kDrop,
    0xFEEFE3, 0xFEEEE2, 0xFEEDDF | kDrop, 0xFEECDD, 0xFEEBDB, 0xFEE9D9 | kDrop, 0xFEE8D6,
    0xFEE7D4 | kDrop, 0xFEE6D3, 0xFEE5D1, 0xFEE5D0 | kDrop, 0xFEE4CF, 0xFEEDDE, 0xDDAC84};
constexpr std::array<uint32_t, 21> kHotTable = {
    0xFBD6B8, 0xFEFDFC, 0xFDFBFA, 0xFDFBF9, 0xFDFBF9 | kDrop, 0xFDFAF8, 0xFDFAF7,
    0xFDF9F6 | kDrop, 0xFDF9F5, 0xFDF8F3, 0xFDF7F3 | kDrop, 0xFDF7F1, 0xFDF6F0 | kDrop, 0xFDF5EF,
    0xFDF5EE, 0xFDF4ED | kDrop, 0xFDF4EC, 0xFDF3EB, 0xFDF3EB | kDrop, 0xFDF7F2, 0xFBD6B8};
constexpr std::array<uint32_t, 21> kGreyTable = {
    0xA5A5A5, 0xF6F6F6, 0xF2F2F2, 0xF1F1F1, 0xF0F0F0, 0xEFEFEF | kDrop, 0xEEEEEE,
    0xEDEDED | kDrop, 0xECECEC, 0xEAEAEA, 0xE9E9E9 | kDrop, 0xE8E8E8, 0xE6E6E6, 0xE5E5E5,
    0xE3E3E3 | kDrop, 0xE3E3E3, 0xE1E1E1, 0xE1E1E1 | kDrop, 0xE0E0E0 | kDrop, 0xEAEAEA, 0xA5A5A5};

using CStopTable = std::array<CGradientStop, 21>;

CStopTable ToStops(const std::array<uint32_t, 21>& table) {
  CStopTable stops;
  for (size_t i = 0; i < table.size(); ++i) {
    const uint32_t value = table[i];
    // The lowest byte is red: 0x00112233 becomes red 0x33, green 0x22, blue 0x11. The flag in bit
    // 31 lies outside all three masks.
    stops[i].colour = QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                             static_cast<int>((value >> 16) & 0xFF));
    stops[i].droppable = (value & kDrop) != 0;
  }
  return stops;
}

// The tables as colours, converted once.
const std::array<CStopTable, 3>& SelectionTables() {
  static const std::array<CStopTable, 3> tables = {ToStops(kSelectionTable), ToStops(kHotTable),
                                                   ToStops(kGreyTable)};
  return tables;
}

void FillList(CGradientStopList& list, const CStopTable& table) {
  list.assign(table.begin(), table.end());
}

int GradientChannel(int row, int end, int start, int startRow, double step) {
  // Truncation goes towards zero, so both directions lag a little behind: start 10 with step -2.5,
  // three rows on, gives 10 - 7 = 3. Only the end side is clamped, so row must not lie before
  // startRow.
  const int value = start + static_cast<int>(std::trunc((row - startRow) * step));
  if ((step > 0 && value > end) || (step < 0 && value < end)) {
    return end;
  }
  return value;
}

}  // namespace

bool AddGradientStop(CGradientStopList& list, const QColor& colour, bool droppable) {
  list.push_back(CGradientStop{colour, droppable});
  return true;
}

bool ClearGradientStops(CGradientStopList& list) {
  const bool hadStops = !list.empty();
  list.clear();
  return hadStops;
}

bool BuildSelectionGradients(CGradientStopList& selection, CGradientStopList& hot, CGradientStopList& grey) {
  const auto& tables = SelectionTables();
  FillList(selection, tables[0]);
  FillList(hot, tables[1]);
  FillList(grey, tables[2]);
  return !selection.empty() && !hot.empty() && !grey.empty();
}

// Fills rows from top to bottom. Stops A B C D E with B and D droppable give A C D E for height 4,
// and A B C C C D E for height 7, as the middle stop takes up the two extra rows. On false, rows
// is left empty.
bool ExpandGradientStops(std::vector<QColor>& rows, const CGradientStopList& stops, int height) {
  rows.clear();
  if (stops.empty() || height < 1 || height > kMaxGradientRows) {
    return false;
  }
  const int count = static_cast<int>(stops.size());
  int toDrop = count > height ? count - height : 0;
  const int repeatIndex = count / 2;
  const int repeats = count < height ? height - count : 0;
  rows.reserve(static_cast<size_t>(height));
  // Droppable stops go from the top down until enough are gone; if they run out first, the size
  // test cuts the list off at the bottom.
  for (int i = 0; i < count && static_cast<int>(rows.size()) < height; ++i) {
    const CGradientStop& stop = stops[static_cast<size_t>(i)];
    if (toDrop > 0 && stop.droppable) {
      --toDrop;
      continue;
    }
    if (i == repeatIndex) {
      rows.insert(rows.end(), static_cast<size_t>(repeats), stop.colour);
    }
    rows.push_back(stop.colour);
  }
  return true;
}

// right and bottom are exclusive. The sizes are checked before a pixel is touched, so false means
// that nothing was drawn.
bool DrawGradientBox(QPainter& painter, int left, int top, int right, int bottom, const CGradientStopList& stops) {
  const int width = right - left;
  const int height = bottom - top;
  if (!painter.isActive() || stops.empty() || width < 1 || height < 1 || height > kMaxGradientRows) {
    return false;
  }
  std::vector<QColor> rows;
  if (!ExpandGradientStops(rows, stops, height)) {
    return false;
  }
  // Too few droppable stops can leave fewer rows than the box; the last row
  // then carries on to the bottom.
  for (int y = 0; y < height; ++y) {
    const QColor& colour = rows[static_cast<size_t>(std::min(y, static_cast<int>(rows.size()) - 1))];
    FillPixelRect(painter, CPixelRect(left, top + y, right, top + y + 1), colour);
  }
  const QColor frame = rows.front();
  // The sides stop above the last row, which keeps its gradient colour. The four inner pixels and
  // the white corners, set last because the side lines cover the upper corners, make the box look
  // rounded.
  FillPixelRect(painter, CPixelRect(left, top, left + 1, bottom - 1), frame);
  FillPixelRect(painter, CPixelRect(right - 1, top, right, bottom - 1), frame);
  SetPixelAt(painter, left + 1, top + 1, frame);
  SetPixelAt(painter, right - 2, top + 1, frame);
  SetPixelAt(painter, left + 1, bottom - 2, frame);
  SetPixelAt(painter, right - 2, bottom - 2, frame);
  const QColor white(255, 255, 255);
  SetPixelAt(painter, left, top, white);
  SetPixelAt(painter, right - 1, top, white);
  SetPixelAt(painter, left, bottom - 1, white);
  SetPixelAt(painter, right - 1, bottom - 1, white);
  return true;
}

void GetColourSteps(int steps, const QColor& end, const QColor& start, double& redStep, double& greenStep,
                    double& blueStep) {
  // Fewer than one step gives a flat colour instead of a division by zero. Otherwise, going from
  // 50 to 250 in 100 steps gives 2.0 per row.
  if (steps < 1) {
    redStep = greenStep = blueStep = 0.0;
    return;
  }
  redStep = static_cast<double>(end.red() - start.red()) / steps;
  greenStep = static_cast<double>(end.green() - start.green()) / steps;
  blueStep = static_cast<double>(end.blue() - start.blue()) / steps;
}

QColor GetGradientColour(int row, const QColor& end, const QColor& start, int startRow, double redStep,
                         double greenStep, double blueStep) {
  return QColor(GradientChannel(row, end.red(), start.red(), startRow, redStep),
                GradientChannel(row, end.green(), start.green(), startRow, greenStep),
                GradientChannel(row, end.blue(), start.blue(), startRow, blueStep));
}
