/*
 * Lays out and paints a box over one pane that shows a whole row wrapped onto several lines.
 * BuildSegments cuts the row into column ranges that fit the box's width, ComputeBox places a box
 * tall enough for the given line count, and Paint draws the frame and one range per line through
 * the pane's own PaintRow. Row and line count come from the manager, so boxes in neighbouring
 * panes agree. Paint draws nothing until the display is active and has a box.
 */
#include "client/textcompare/FileMagViewDisplay.h"

#include <algorithm>

#include "client/textcompare/FileMagViewManager.h"
#include "client/textcompare/FileViewControl.h"
#include "platform/gui/PixelPainting.h"

namespace {

// The pane's margins grow by this while the box paints its row.
constexpr int32_t kMarginGrowth = 6;
// BuildSegments and Paint both add this to the text's left edge; the two sums must match, or lines
// would wrap at a different width than they are painted.
constexpr int32_t kTextInset = 5;
constexpr int32_t kContinuationOffset = 30;

}  // namespace

void CFileMagViewDisplay::Clear() {
  m_box = CPixelRect();
  m_segments.clear();
}

int32_t CFileMagViewDisplay::LineHeight() const {
  return m_control != nullptr ? std::max(m_control->GetRowHeight(), 1) : 1;
}

// The height is one row per line plus two spare rows, a pixel per line and 7 more: 3 lines at
// height 16 give 5 * 16 + 3 + 7 = 90. The top sits one row above the shown row, and a box that
// would pass the pane's bottom is moved up with its height unchanged.
bool CFileMagViewDisplay::ComputeBox(int32_t lines) {
  if (m_control == nullptr) return false;
  lines = std::max(lines, 1);
  const CPixelRect client = m_control->ClientRect();
  const CPixelRect row = m_control->GetRowRect(m_manager->Row());
  const int32_t h = LineHeight();
  const int32_t rowTop = row.IsEmpty() ? client.top : row.top;
  CPixelRect box(client.left + 5, std::max(rowTop - h, client.top), client.right - 5, 0);
  box.bottom = box.top + (lines + 2) * h + lines + 7;
  if (box.bottom > client.bottom) {
    const int32_t height = box.Height();
    box.bottom = client.bottom - kBottomGap;
    box.top = box.bottom - height;
  }
  m_box = box;
  return true;
}

bool CFileMagViewDisplay::BuildSegments() {
  m_segments.clear();
  if (m_control == nullptr) return false;
  CCoreLockGuard guard(m_control->LineLock());
  CFileDisplayEntry* entry = m_control->GetEntry(m_manager->Row());
  if (entry == nullptr) return false;
  (void)ComputeBox(1);
  m_control->PrepareFonts();
  (void)m_control->MeasureGutter();
  const auto count = static_cast<int32_t>(entry->GetColumns().size());
  const CPixelRect client = m_control->ClientRect();
  const int32_t textX =
      client.left + m_control->GetLeftMargin() + kMarginGrowth + m_control->GetGutterWidth() + kTextInset;
  const int32_t room = std::max(1, m_box.right - kTextInset - textX);
  int32_t start = 0;
  // Greedy wrap with inclusive ends: a row of 250 columns of which 100 fit at a time becomes 0-99,
  // 100-199 and 200-249. An empty row yields no segment and still succeeds.
  while (start < count) {
    // At least one column a line, so that a line never ends before it starts.
    int32_t end = start + 1;
    while (end < count && m_control->ColumnsWidth(*entry, start, end + 1) <= room) ++end;
    m_segments.push_back(CFileMagViewDisplayTextSegment{start, end - 1});
    start = end;
  }
  return true;
}

void CFileMagViewDisplay::PaintFrame(QPainter& painter) {
  const CPixelRect& b = m_box;
  FillPixelRect(painter, b, m_backgroundColour);
  FramePixelRect(painter, b, kOutlineColour);
  const auto line = [&](int32_t y, const QColor& colour) {
    FillPixelRect(painter, CPixelRect(b.left + 1, y, b.right - 1, y + 1), colour);
  };
  line(b.top, kLightColour);
  line(b.top + 1, kMiddleColour);
  line(b.top + 2, kMiddleColour);
  line(b.top + 3, kDarkColour);
  line(b.top + 4, kDarkColour);
  line(b.bottom - 2, kDarkColour);
  line(b.bottom - 3, kDarkColour);
  line(b.bottom - 4, kMiddleColour);
  line(b.bottom - 5, kLightColour);
  SetPixelAt(painter, b.left, b.top, m_backgroundColour);
  SetPixelAt(painter, b.right - 1, b.top, m_backgroundColour);
  SetPixelAt(painter, b.left, b.bottom - 1, m_backgroundColour);
  SetPixelAt(painter, b.right - 1, b.bottom - 1, kCornerColour);
  // The shadow falls outside the box, as a strip on the right and one below that also covers the
  // corner.
  COffScreenDeviceContext& offScreen = m_control->OffScreen();
  (void)offScreen.BlendRectangle(CPixelRect(b.right, b.top + kShadowInset, b.right + kShadowWidth, b.bottom),
                                 kShadowColour, kShadowOpacity, kShadowStep, false);
  (void)offScreen.BlendRectangle(
      CPixelRect(b.left + kShadowInset, b.bottom, b.right + kShadowWidth, b.bottom + kShadowHeight), kShadowColour,
      kShadowOpacity, kShadowStep, true);
}

bool CFileMagViewDisplay::Paint(QPainter& painter) {
  if (m_control == nullptr || !m_manager->IsShown() || m_active == 0 || m_box.IsEmpty()) return false;
  CCoreLockGuard guard(m_control->LineLock());
  CFileDisplayEntry* entry = m_control->GetEntry(m_manager->Row());
  if (entry == nullptr) return false;
  painter.setFont(m_control->NormalFont());
  PaintFrame(painter);
  const int32_t h = LineHeight();
  const CPixelRect& b = m_box;
  // The row keeps its place in the pane: the box paints it elsewhere.
  const CFileDisplayRect savedRect = entry->GetRect();
  const int32_t savedLeft = entry->GetTextLeft();
  const int32_t savedTop = entry->GetTextTop();
  const int32_t savedLength = entry->GetPaintedLength();
  const int32_t savedColumn = m_control->GetLeftColumn();
  const int32_t leftMargin = m_control->GetLeftMargin();
  const int32_t rightMargin = m_control->GetRightMargin();
  // Segments count columns from the row's start, so the pane's horizontal scroll is set aside
  // while the box paints.
  m_control->SetLeftColumn(0);
  m_control->SetMargins(leftMargin + kMarginGrowth, rightMargin + kMarginGrowth);
  painter.save();
  painter.setClipRect(CPixelRect(b.left + 4, b.top + 4, b.right - 5, b.bottom - 5).ToQRect());
  const QColor rowColour = m_control->RowColour(*entry, m_manager->Row());
  FillPixelRect(painter, CPixelRect(b.left + 5, b.top + h + 5, b.right - 5, b.bottom - h - 5), rowColour);
  const int32_t textX =
      m_control->ClientRect().left + m_control->GetLeftMargin() + m_control->GetGutterWidth() + kTextInset;
  const int32_t lines = std::max(m_manager->LineCount(), 1);
  int32_t y = b.top + h + 5;
  for (int32_t line = 0; line < lines; ++line, y += h) {
    const CPixelRect rowRect(b.left + 5, y, b.right - 5, y + h);
    if (line == 0) {
      const CFileMagViewDisplayTextSegment segment =
          m_segments.empty() ? CFileMagViewDisplayTextSegment{0, -1} : m_segments[0];
      m_control->PaintRow(painter, *entry, rowRect, textX, segment.m_firstColumn, segment.m_lastColumn, true);
      continue;
    }
    FillPixelRect(painter, rowRect, rowColour);
    // The line count is the largest among the panes, so a row with fewer segments here leaves its
    // remaining lines in plain row colour.
    if (line >= SegmentCount() || !entry->HasLine()) continue;
    (void)m_manager->Icons().Draw(painter, 0, QPoint(textX - kTextInset - kContinuationOffset, y));
    const CFileMagViewDisplayTextSegment& segment = m_segments[static_cast<size_t>(line)];
    m_control->PaintRow(painter, *entry, rowRect, textX, segment.m_firstColumn, segment.m_lastColumn, false);
  }
  painter.restore();
  // The saved margins, scroll column and entry geometry go back before the pane paints or
  // hit-tests the row again.
  m_control->SetMargins(leftMargin, rightMargin);
  m_control->SetLeftColumn(savedColumn);
  entry->GetRect() = savedRect;
  entry->SetTextPosition(savedLeft, savedTop);
  entry->SetPaintedLength(savedLength);
  return true;
}
