/*
 * Combines two images into one composite, marks their differences in it and maps its pixels to
 * zoomed cells on screen. Init compares the images, sizes the composite and allocates one state
 * per pixel; Render then only records the settings, and rows are drawn when a getter asks for
 * them. RenderRows blends the images, then paints marks and the uncovered corner, writing pixel
 * and state together. Layout must run before GetCellRect or HitTest can answer, and resizing the
 * composite makes the layout invalid again. The source images are held by address and read during
 * late drawing, so they must stay alive until Clear.
 */
#include "client/treeimagecompare/ImageDisplayManager.h"

#include <algorithm>

#include "client/engines/CoreImagePixel.h"

namespace {

// Number of marks tested together in PaintMarkedPixels; the last block of a row may be shorter.
constexpr int32_t kMarkBlock = 16;

// Turns a colour reference into the value a pixel stores, so that painting can write straight into
// the buffer.
uint32_t ValueOf(uint32_t colorRef) {
  CCoreImagePixel pixel;
  pixel.SetColorRef(colorRef);
  return pixel.GetValue();
}

}  // namespace

CImageDisplayManager::CImageDisplayManager() { Reset(); }

// The qualified call names this class's version: by now a derived part is already destroyed.
CImageDisplayManager::~CImageDisplayManager() { CImageDisplayManager::Clear(); }

// Returns the comparison's result unchanged. Only 0 and 2 lead to a composite and a render; with
// another result the old composite stays, although the image pointers have already been replaced.
int32_t CImageDisplayManager::InitTwoWay(const CCoreImage* a, const CCoreImage* b) {
  m_pImageA = a;
  m_pImageB = b;
  const int32_t result = m_comparison.Compare(a, b);
  if (result == 0 || result == 2) {
    // Drops the layout and pending rows even if SizeComposite then gives up early.
    InvalidateComposite();
    // A failed state allocation does not stop the drawing, since PaintIndex skips the states when
    // there are none.
    if (SizeComposite()) (void)AllocateStates();
    (void)SetTransparency(50);
    (void)Render();
  }
  return result;
}

// Shows one image by copying it into the composite. No render is scheduled, so the copy is what
// the getters return. Gives 1 for a null or invalid image, before anything is changed, and 0
// otherwise.
int32_t CImageDisplayManager::InitSingle(const CCoreImage* a) {
  if (a == nullptr || !a->IsValid()) return 1;
  m_pImageA = a;
  m_bShowImages = true;
  m_bShowChanges = false;
  InvalidateComposite();
  m_composite.CopyFrom(*a);
  (void)AllocateStates();
  (void)SetTransparency(100);
  return 0;
}

// Returns whether states were allocated. Pending rows are cancelled before the image pointers go,
// because drawing a row dereferences them.
bool CImageDisplayManager::Clear() {
  const bool hadStates = FreeStates();
  InvalidateComposite();
  (void)m_composite.FreePixels();
  (void)m_comparison.Reset();
  m_pImageA = nullptr;
  m_pImageB = nullptr;
  Reset();
  return hadStates;
}

bool CImageDisplayManager::SetTransparency(int32_t position) {
  // The cast turns a negative position into a huge number, so one test rejects both ends.
  if (static_cast<uint32_t>(position) > 100) return false;
  // The fractions are cut off: position 25 gives 191 for A and 63 for B, and 50 gives 127 for
  // both. A later Render call is needed for the new weights to show.
  m_nAlphaA = static_cast<int32_t>((100 - position) / 100.0 * 255);
  m_nAlphaB = static_cast<int32_t>(position / 100.0 * 255);
  return true;
}

// Records where the cells lie for GetCellRect and HitTest. It fails without a valid composite or
// with a zoom below 1, and then leaves the previous layout in place.
bool CImageDisplayManager::Layout(const CPixelRect& rect, int32_t inset) {
  if (!m_composite.IsValid()) return false;
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  if (!GetCellSize(&cellWidth, &cellHeight) || !GetVisibleCellCount(rect, &columns, &rows)) return false;
  m_lastCell = QPoint(0, 0);
  m_layoutValid = true;
  m_layoutRect = rect;
  m_layoutInset = inset;
  // The origin is copied, so cell positions keep matching this layout if m_origin moves before the
  // next one.
  m_layoutOrigin = m_origin;
  m_layoutCellWidth = cellWidth;
  m_layoutCellHeight = cellHeight;
  // Pixels left of or above the composite get no cell, nor do those past it.
  const int64_t endX = std::min<int64_t>(int64_t{m_origin.x()} + columns, m_composite.GetWidth());
  // The end is exclusive and cut at the composite. With origin 10, 20 visible rows and a height of
  // 25, it is 25 and the last row is 24.
  const int64_t endY = std::min<int64_t>(int64_t{m_origin.y()} + rows, m_composite.GetHeight());
  m_layoutEndX = static_cast<int32_t>(endX);
  m_layoutEndY = static_cast<int32_t>(endY);
  const int32_t firstX = std::max(m_origin.x(), 0);
  const int32_t firstY = std::max(m_origin.y(), 0);
  // If no pixel is in view, the last cell stays at (0, 0) as set above.
  if (firstX < m_layoutEndX && firstY < m_layoutEndY) m_lastCell = QPoint(m_layoutEndX - 1, m_layoutEndY - 1);
  return true;
}

// Draws nothing yet. The result comes from RenderPaints, which works out whether drawing the rows
// will paint something.
bool CImageDisplayManager::Render() {
  if (!m_composite.IsValid() || m_pImageA == nullptr || m_pImageB == nullptr) return false;
  CRenderSettings settings;
  settings.alphaA = m_nAlphaA;
  settings.alphaB = m_nAlphaB;
  settings.showImages = m_bShowImages;
  settings.showChanges = m_bShowChanges;
  ScheduleRender(settings);
  return RenderPaints();
}

// Takes a copy of the settings, so rows drawn later still match this render even if the flags or
// weights change meanwhile. Every row is flagged as undrawn.
void CImageDisplayManager::ScheduleRender(const CRenderSettings& settings) {
  CompositeChanged();
  m_render = settings;
  m_rowRendered.assign(static_cast<size_t>(m_composite.GetHeight()), 0);
  m_renderPending = true;
}

// Must stay in step with RenderRows, since it answers for rows not drawn yet.
bool CImageDisplayManager::RenderPaints() const {
  const CCoreImage& a = *m_pImageA;
  const CCoreImage& b = *m_pImageB;
  if (m_render.showImages && (a.IsValid() || b.IsValid())) return true;
  if (!m_render.showChanges) return false;
  if (m_comparison.FirstDiffers() || m_comparison.SecondDiffers()) return true;
  // A corner outside both images exists only if one is wider and the other taller. Sizes 100x50
  // and 80x70 leave columns 80 to 99 of rows 50 to 69 uncovered.
  return (a.GetWidth() > b.GetWidth() && b.GetHeight() > a.GetHeight()) ||
         (b.GetWidth() > a.GetWidth() && a.GetHeight() > b.GetHeight());
}

// Draws rows firstRow up to but not including endRow. The order matters: marks and the corner
// overwrite the blended picture, so they come after it.
bool CImageDisplayManager::RenderRows(int32_t firstRow, int32_t endRow) {
  bool painted = false;
  if (m_render.showImages) {
    painted = BlendImageRows(*m_pImageA, *m_pImageB, m_composite, m_render.alphaA, m_render.alphaB, firstRow, endRow);
  }
  // Without a blend the rows are cleared, so no pixels of an earlier render remain. FillRect is
  // given the last column and row, hence the - 1.
  if (!painted) (void)m_composite.FillRect(0, firstRow, m_composite.GetWidth() - 1, endRow - 1, CCoreImagePixel());
  if (!m_render.showChanges) return painted;
  const CCoreImage& a = *m_pImageA;
  const CCoreImage& b = *m_pImageB;
  // The first map supplies deleted and changed pixels, the second only added ones, so a changed
  // pixel is not painted twice.
  if (m_comparison.FirstDiffers() && m_comparison.GetFirstMap() != nullptr && a.IsValid()) {
    painted = PaintMarkedPixels(m_comparison.GetFirstMap(), a, false, true, true, firstRow, endRow) || painted;
  }
  if (m_comparison.SecondDiffers() && m_comparison.GetSecondMap() != nullptr && b.IsValid()) {
    painted = PaintMarkedPixels(m_comparison.GetSecondMap(), b, true, false, false, firstRow, endRow) || painted;
  }
  const int32_t top = std::max(firstRow, 0);
  if (a.GetWidth() > b.GetWidth() && b.GetHeight() > a.GetHeight()) {
    // The corner is cut to the requested rows; if none of it lies there, PaintOutsideRect returns
    // false.
    painted =
        PaintOutsideRect(b.GetWidth(), std::max(a.GetHeight(), top), a.GetWidth(), std::min(b.GetHeight(), endRow)) ||
        painted;
  } else if (b.GetWidth() > a.GetWidth() && a.GetHeight() > b.GetHeight()) {
    painted =
        PaintOutsideRect(a.GetWidth(), std::max(b.GetHeight(), top), b.GetWidth(), std::min(a.GetHeight(), endRow)) ||
        painted;
  }
  return painted;
}

// Draws those rows in the range that the current render has not drawn yet. The range is clamped
// first, because it indexes m_rowRendered.
void CImageDisplayManager::EnsureRendered(int32_t firstRow, int32_t endRow) {
  if (!m_renderPending || !m_composite.IsValid()) return;
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, m_composite.GetHeight());
  // Runs of undrawn rows at a time, so that each run blends in one pass.
  int32_t y = firstRow;
  while (y < endRow) {
    if (m_rowRendered[static_cast<size_t>(y)] != 0) {
      ++y;
      continue;
    }
    // If rows 0 to 9 are drawn and 5 to 20 are asked for, 5 to 9 are stepped over and 10 to 19 go
    // in one pass.
    int32_t end = y;
    while (end < endRow && m_rowRendered[static_cast<size_t>(end)] == 0) ++end;
    (void)RenderRows(y, end);
    // Flagged even if RenderRows painted nothing, or the rows would be drawn again on each
    // request.
    std::fill(m_rowRendered.begin() + y, m_rowRendered.begin() + end, uint8_t{1});
    y = end;
  }
}

CCoreImage& CImageDisplayManager::GetComposite() {
  EnsureRendered(0, m_composite.GetHeight());
  return m_composite;
}

const CCoreImage& CImageDisplayManager::GetComposite() const {
  // Drawing the pending rows is reading them: the composite is what Render
  // asked for either way.
  const_cast<CImageDisplayManager*>(this)->EnsureRendered(0, m_composite.GetHeight());
  return m_composite;
}

// Returns the whole composite, but only the requested rows are sure to be drawn.
const CCoreImage& CImageDisplayManager::GetCompositeRows(int32_t firstRow, int32_t endRow) const {
  const_cast<CImageDisplayManager*>(this)->EnsureRendered(firstRow, endRow);
  return m_composite;
}

// States are written while rows are drawn, so pending rows must be finished before the array is
// read.
const int32_t* CImageDisplayManager::GetStates() const {
  (void)GetComposite();
  return m_pStates.get();
}

const int32_t* CImageDisplayManager::GetStateRows(int32_t firstRow, int32_t endRow) const {
  (void)GetCompositeRows(firstRow, endRow);
  return m_pStates.get();
}

// Gives the cell of a composite pixel, with right and bottom exclusive. With left edge 0, inset 2,
// origin 10 and cell width 5, x = 12 spans 12 to 17. Pixels outside the layout give false and a
// rectangle of -1s.
bool CImageDisplayManager::GetCellRect(int32_t x, int32_t y, CPixelRect* rect) const {
  *rect = CPixelRect(-1, -1, -1, -1);
  if (!m_layoutValid || x < 0 || y < 0 || x < m_layoutOrigin.x() || y < m_layoutOrigin.y() || x >= m_layoutEndX ||
      y >= m_layoutEndY) {
    return false;
  }
  const int32_t left = m_layoutRect.left + m_layoutInset + (x - m_layoutOrigin.x()) * m_layoutCellWidth;
  const int32_t top = m_layoutRect.top + m_layoutInset + (y - m_layoutOrigin.y()) * m_layoutCellHeight;
  *rect = CPixelRect(left, top, left + m_layoutCellWidth, top + m_layoutCellHeight);
  return true;
}

// The grid takes one extra screen pixel per cell: zoom 8 gives 9 with a grid and 8 without.
bool CImageDisplayManager::GetCellSize(int32_t* width, int32_t* height) const {
  if (m_nZoom < 1) return false;
  *width = m_nZoom + (HasGrid() ? 1 : 0);
  *height = *width;
  return true;
}

bool CImageDisplayManager::GetVisibleCellCount(const CPixelRect& rect, int32_t* columns, int32_t* rows) const {
  *columns = 0;
  *rows = 0;
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  if (!GetCellSize(&cellWidth, &cellHeight) || cellWidth == 0 || cellHeight == 0) return false;
  // A partly visible cell counts as one: 100 pixels with cells of 9 give (100 + 8) / 9 = 12. The
  // 64-bit sum cannot overflow.
  const auto roundUp = [](int32_t length, int32_t cell) {
    return length <= 0 ? 0 : static_cast<int32_t>((int64_t{length} + cell - 1) / cell);
  };
  *columns = roundUp(rect.Width(), cellWidth);
  *rows = roundUp(rect.Height(), cellHeight);
  return true;
}

// Returns -1 if the pixel is outside the composite or there are no states.
int32_t CImageDisplayManager::GetPixelState(int32_t x, int32_t y) const {
  (void)GetCompositeRows(y, y + 1);
  const int32_t index = m_composite.GetPixelIndex(x, y);
  if (index < 0 || m_pStates == nullptr || index >= m_stateCount) return -1;
  return m_pStates[static_cast<size_t>(index)];
}

bool CImageDisplayManager::SetPixelState(int32_t x, int32_t y, int32_t state) {
  // The row is drawn first, since drawing it later could overwrite the state set here. The pixel's
  // colour is not touched.
  EnsureRendered(y, y + 1);
  const int32_t index = m_composite.GetPixelIndex(x, y);
  if (index < 0 || m_pStates == nullptr || index >= m_stateCount) return false;
  m_pStates[static_cast<size_t>(index)] = state;
  return true;
}

// Finds the row along the first visible column, then the column within that row. Search limits
// come from rect and the current origin, cell positions from the last Layout, so both must
// describe the same view. On failure x and y stay -1.
bool CImageDisplayManager::HitTest(const QPoint& point, const CPixelRect& rect, int32_t* x, int32_t* y) const {
  *x = -1;
  *y = -1;
  if (!m_layoutValid || point.x() < 0 || point.y() < 0 || m_origin.x() < 0 || m_origin.y() < 0) return false;
  int32_t columns = 0;
  int32_t rows = 0;
  if (!GetVisibleCellCount(rect, &columns, &rows)) return false;
  const int64_t endX = std::min<int64_t>(int64_t{m_origin.x()} + columns, m_composite.GetWidth());
  const int64_t endY = std::min<int64_t>(int64_t{m_origin.y()} + rows, m_composite.GetHeight());
  const int32_t row = FindRowInColumn(point, m_origin.y(), static_cast<int32_t>(endY - 1), m_origin.x());
  if (row < 0) return false;
  const int32_t column = FindColumnInRow(point, row, m_origin.x(), static_cast<int32_t>(endX - 1));
  if (column < 0) return false;
  *x = column;
  *y = row;
  return true;
}

// Binary search, which relies on cells moving down the screen as the row grows. The bottom edge
// belongs to the next cell: with cells 10 high starting at 0, y = 20 is row 2. A point in the
// inset or past the last row gives -1.
int32_t CImageDisplayManager::FindRowInColumn(const QPoint& point, int32_t low, int32_t high, int32_t column) const {
  while (low <= high) {
    const int32_t middle = static_cast<int32_t>((int64_t{low} + high) / 2);
    if (m_composite.GetPixelIndex(column, middle) < 0) return -1;
    CPixelRect cell;
    (void)GetCellRect(column, middle, &cell);
    if (point.y() < cell.top) {
      high = middle - 1;
    } else if (point.y() < cell.bottom) {
      return middle;
    } else {
      low = middle + 1;
    }
  }
  return -1;
}

// The same search across one row, with the right edge belonging to the next column.
int32_t CImageDisplayManager::FindColumnInRow(const QPoint& point, int32_t row, int32_t low, int32_t high) const {
  while (low <= high) {
    const int32_t middle = static_cast<int32_t>((int64_t{low} + high) / 2);
    if (m_composite.GetPixelIndex(middle, row) < 0) return -1;
    CPixelRect cell;
    (void)GetCellRect(middle, row, &cell);
    if (point.x() < cell.left) {
      high = middle - 1;
    } else if (point.x() < cell.right) {
      return middle;
    } else {
      low = middle + 1;
    }
  }
  return -1;
}

// Restores display settings only; the pixels, states and layout are left to Clear.
void CImageDisplayManager::Reset() {
  m_strTitle = CCoreString();
  m_nAlphaA = 255;
  m_nAlphaB = 255;
  m_nZoom = 1;
  m_origin = QPoint(0, 0);
  m_lastCell = QPoint(0, 0);
  m_bShowImages = true;
  m_bShowChanges = true;
}

bool CImageDisplayManager::SizeComposite() {
  if (m_pImageA == nullptr || m_pImageB == nullptr) return false;
  InvalidateComposite();
  // Takes the larger width and height separately, so 100x50 and 80x70 give 100x70, which neither
  // image fills.
  return m_composite.Create(std::max(m_pImageA->GetWidth(), m_pImageB->GetWidth()),
                            std::max(m_pImageA->GetHeight(), m_pImageB->GetHeight()));
}

// The count must follow the composite's size, so this runs after the composite is created. On
// failure there is no array and the count is 0.
bool CImageDisplayManager::AllocateStates() {
  (void)FreeStates();
  if (!m_composite.IsValid()) return false;
  const int64_t count = int64_t{m_composite.GetWidth()} * m_composite.GetHeight();
  m_pStates = AllocateZeroedArray<int32_t>(count);
  if (m_pStates == nullptr) return false;
  m_stateCount = count;
  return true;
}

bool CImageDisplayManager::FreeStates() {
  const bool had = m_pStates != nullptr;
  m_pStates.reset();
  m_stateCount = 0;
  return had;
}

// Marks 1, 2 and 3 stand for added, deleted and changed, and the three flags choose which are
// painted. The map must have the same size as image.
bool CImageDisplayManager::PaintMarkedPixels(const int32_t* marks, const CCoreImage& image, bool added, bool deleted,
                                             bool changed, int32_t firstRow, int32_t endRow) {
  if (marks == nullptr || !image.IsValid() || !m_composite.IsValid()) return false;
  const uint32_t colours[4] = {0, ValueOf(kAddedColour), ValueOf(kDeletedColour), ValueOf(kChangedColour)};
  const bool wanted[4] = {false, added, deleted, changed};
  const int32_t width = std::min(image.GetWidth(), m_composite.GetWidth());
  const int32_t height = std::min({image.GetHeight(), m_composite.GetHeight(), endRow});
  bool painted = false;
  for (int32_t y = std::max(firstRow, 0); y < height; ++y) {
    // Both buffers run bottom-up, each from its own height.
    const int32_t* markRow = marks + static_cast<int64_t>(image.GetPixelIndex(0, y));
    const int64_t compositeRow = m_composite.GetPixelIndex(0, y);
    for (int32_t x = 0; x < width; x += kMarkBlock) {
      // Most of a map is 0: a block without marks is passed in one test.
      const int32_t end = std::min(x + kMarkBlock, width);
      int32_t any = 0;
      for (int32_t k = x; k < end; ++k) any |= markRow[k];
      if (any == 0) continue;
      for (int32_t k = x; k < end; ++k) {
        const int32_t mark = markRow[k];
        // The range test comes before wanted is indexed, as that table has only four entries.
        if (mark < 1 || mark > 3 || !wanted[mark]) continue;
        PaintIndex(compositeRow + k, colours[mark], mark);
        painted = true;
      }
    }
  }
  return painted;
}

// The right and bottom limits are exclusive. An area that is empty after clamping paints nothing
// and returns false.
bool CImageDisplayManager::PaintOutsideRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, m_composite.GetWidth());
  y2 = std::min(y2, m_composite.GetHeight());
  if (x1 >= x2 || y1 >= y2) return false;
  const uint32_t colour = ValueOf(kOutsideColour);
  for (int32_t y = y1; y < y2; ++y) {
    const int64_t row = m_composite.GetPixelIndex(0, y);
    for (int32_t x = x1; x < x2; ++x) PaintIndex(row + x, colour, kStateOutside);
  }
  return true;
}

// Keeps colour and state in step. The index is not checked against the pixel buffer, so callers
// clamp their loops first.
void CImageDisplayManager::PaintIndex(int64_t index, uint32_t value, int32_t state) {
  m_composite.GetPixelBuffer()[index] = value;
  if (m_pStates != nullptr && index < m_stateCount) m_pStates[static_cast<size_t>(index)] = state;
}

// The pending flag must fall together with the row flags: EnsureRendered would otherwise index an
// empty vector. Hit tests fail until the next Layout.
void CImageDisplayManager::InvalidateComposite() {
  m_layoutValid = false;
  m_renderPending = false;
  m_rowRendered.clear();
  CompositeChanged();
}
