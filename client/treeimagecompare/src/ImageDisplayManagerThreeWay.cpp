/*
 * Extends the composite to three images: two sides and their common base. InitThreeWay runs the
 * merge, sizes the composite for the largest of the three and schedules a render; the base class
 * then draws rows on demand through the RenderRows here. One slider fades from the first side
 * through the base to the second, so at most two images are blended. Over that come the marks of
 * both comparisons, the uncovered corner and, last, the open conflicts. The public painting calls
 * finish the pending rows before they add their own marks.
 */
#include "client/treeimagecompare/ImageDisplayManagerThreeWay.h"

#include <algorithm>

// The qualified call spells out that this class's Reset runs, which also covers the base class's
// settings.
CImageDisplayManagerThreeWay::CImageDisplayManagerThreeWay() { CImageDisplayManagerThreeWay::Reset(); }

CImageDisplayManagerThreeWay::~CImageDisplayManagerThreeWay() { CImageDisplayManagerThreeWay::Clear(); }

// The base class releases the composite and states; the Reset after it restores the settings that
// only this class has. The result tells whether states existed.
bool CImageDisplayManagerThreeWay::Clear() {
  m_merge.Reset();
  m_pBaseImage = nullptr;
  const bool hadStates = CImageDisplayManager::Clear();
  CImageDisplayManagerThreeWay::Reset();
  return hadStates;
}

// Position 0 shows only A, 50 only the base and 100 only B. Position 25 gives A and base 127 each,
// and 75 gives base and B 127 each. Values outside 0 to 100 are refused without a change.
bool CImageDisplayManagerThreeWay::SetTransparency(int32_t position) {
  if (static_cast<uint32_t>(position) > 100) return false;
  if (position == 50) {
    m_nAlphaA = 0;
    m_nAlphaBase = 255;
    m_nAlphaB = 0;
  } else if (position < 50) {
    m_nAlphaA = static_cast<int32_t>((50 - position) / 50.0 * 255);
    m_nAlphaBase = static_cast<int32_t>(position / 50.0 * 255);
    m_nAlphaB = 0;
  } else {
    m_nAlphaA = 0;
    m_nAlphaBase = static_cast<int32_t>((100 - position) / 50.0 * 255);
    m_nAlphaB = static_cast<int32_t>((position - 50) / 50.0 * 255);
  }
  return true;
}

// Needs the base image as well as both sides, because the late drawing dereferences all three.
bool CImageDisplayManagerThreeWay::Render() {
  if (!m_composite.IsValid() || m_pImageA == nullptr || m_pImageB == nullptr || m_pBaseImage == nullptr) return false;
  CRenderSettings settings;
  settings.alphaA = m_nAlphaA;
  settings.alphaB = m_nAlphaB;
  settings.alphaBase = m_nAlphaBase;
  settings.showImages = m_bShowImages;
  settings.showChanges = m_bShowChanges;
  settings.showConflicts = m_bShowConflicts;
  ScheduleRender(settings);
  return RenderPaints();
}

// Answers for rows not drawn yet. Shown images count as painting at once; otherwise a comparison
// with differences or a conflict count above zero is needed.
bool CImageDisplayManagerThreeWay::RenderPaints() const {
  if (m_render.showImages) return true;
  if (m_render.showChanges) {
    for (const CImageComparisonManager* comparison : {&m_merge.GetFirstComparison(), &m_merge.GetSecondComparison()}) {
      if (comparison->GetFirstImage() != nullptr && comparison->GetSecondImage() != nullptr &&
          (comparison->FirstDiffers() || comparison->SecondDiffers())) {
        return true;
      }
    }
  }
  return m_render.showConflicts && m_merge.GetCells() != nullptr && m_merge.GetConflicts() > 0;
}

bool CImageDisplayManagerThreeWay::RenderRows(int32_t firstRow, int32_t endRow) {
  bool painted = false;
  if (m_render.showImages) {
    // A and the base are blended only if A has weight and B has none. Every other case takes the
    // base and B, including position 50, where B's weight is 0 and the base stands alone.
    painted = m_render.alphaA != 0 && m_render.alphaB == 0
                  ? BlendImageRows(*m_pImageA, *m_pBaseImage, m_composite, m_render.alphaA, m_render.alphaBase,
                                   firstRow, endRow)
                  : BlendImageRows(*m_pBaseImage, *m_pImageB, m_composite, m_render.alphaBase, m_render.alphaB,
                                   firstRow, endRow);
  }
  // Clears what an earlier render left in these rows if no images were blended.
  if (!painted) (void)m_composite.FillRect(0, firstRow, m_composite.GetWidth() - 1, endRow - 1, CCoreImagePixel());
  if (m_render.showChanges) {
    painted = PaintComparisonRows(m_merge.GetFirstComparison(), firstRow, endRow) || painted;
    painted = PaintComparisonRows(m_merge.GetSecondComparison(), firstRow, endRow) || painted;
    painted = PaintOutsideRows(*m_pImageA, *m_pBaseImage, *m_pImageB, firstRow, endRow) || painted;
  }
  // Conflicts come last so that change marks cannot cover them.
  if (m_render.showConflicts) painted = PaintConflictRows(firstRow, endRow) || painted;
  return painted;
}

// Width and height are chosen separately: 80x50, 50x50 and 50x70 give 80x70. Returns false if one
// of the images is missing.
bool CImageDisplayManagerThreeWay::SizeComposite() {
  if (m_pImageA == nullptr || m_pImageB == nullptr || m_pBaseImage == nullptr) return false;
  InvalidateComposite();
  const int32_t width = std::max({m_pImageA->GetWidth(), m_pBaseImage->GetWidth(), m_pImageB->GetWidth()});
  const int32_t height = std::max({m_pImageA->GetHeight(), m_pBaseImage->GetHeight(), m_pImageB->GetHeight()});
  return m_composite.Create(width, height);
}

void CImageDisplayManagerThreeWay::Reset() {
  CImageDisplayManager::Reset();
  m_nAlphaBase = 255;
  m_bShowConflicts = true;
}

// Returns the merge's result as it is. Only kMerged and kNothingToMerge build a composite; the
// three image pointers are stored in either case and must outlive the rows drawn from them.
int32_t CImageDisplayManagerThreeWay::InitThreeWay(const CCoreImage* a, const CCoreImage* base, const CCoreImage* b) {
  m_pImageA = a;
  m_pBaseImage = base;
  m_pImageB = b;
  const int32_t result = m_merge.Merge(a, base, b);
  if (result == CImageMergeManager::kMerged || result == CImageMergeManager::kNothingToMerge) {
    if (SizeComposite()) (void)AllocateStates();
    (void)SetTransparency(50);
    (void)Render();
  }
  return result;
}

// Pending rows are drawn first, because drawing them later would paint over the conflicts.
bool CImageDisplayManagerThreeWay::PaintConflicts() {
  EnsureRendered(0, m_composite.GetHeight());
  return PaintConflictRows(0, m_composite.GetHeight());
}

// Paints unresolved conflicts within the given rows and returns whether there were some.
bool CImageDisplayManagerThreeWay::PaintConflictRows(int32_t firstRow, int32_t endRow) {
  const CImageMergeCell* cells = m_merge.GetCells();
  if (!m_composite.IsValid() || cells == nullptr) return false;
  // With no changes and no conflicts counted, the cells need not be scanned.
  if (m_merge.GetOneSidedChanges() <= 0 && m_merge.GetChangedOnBothSides() <= 0 && m_merge.GetConflicts() <= 0) {
    return false;
  }
  // The composite and the merge grid may differ in size, so only their common part is walked. Each
  // has its own row index.
  const int32_t width = std::min(m_composite.GetWidth(), m_merge.GetGridWidth());
  const int32_t height = std::min({m_composite.GetHeight(), m_merge.GetGridHeight(), endRow});
  uint32_t* pixels = m_composite.GetPixelBuffer();
  bool painted = false;
  for (int32_t y = std::max(firstRow, 0); y < height; ++y) {
    const CImageMergeCell* row = cells + m_merge.GetCellIndex(0, y);
    uint32_t* target = pixels + m_composite.GetPixelIndex(0, y);
    for (int32_t x = 0; x < width; ++x) {
      // A conflict for which a source has been chosen keeps its picture. Only the pixel is
      // written; its state stays as the change marks left it.
      if (row[x].conflict == 1 && row[x].source == CImageMergeManager::kUnresolved) {
        target[x] = CImageMergeManager::kConflictValue;
        painted = true;
      }
    }
  }
  return painted;
}

// Finishes the pending rows for the same reason as PaintConflicts, then marks the full height.
bool CImageDisplayManagerThreeWay::PaintComparison(const CImageComparisonManager& comparison) {
  EnsureRendered(0, m_composite.GetHeight());
  return PaintComparisonRows(comparison, 0, m_composite.GetHeight());
}

// Unlike the two-way view, this paints all three kinds of mark from both maps. Where the maps mark
// the same pixel, the second one wins.
bool CImageDisplayManagerThreeWay::PaintComparisonRows(const CImageComparisonManager& comparison, int32_t firstRow,
                                                       int32_t endRow) {
  const CCoreImage* first = comparison.GetFirstImage();
  const CCoreImage* second = comparison.GetSecondImage();
  if (first == nullptr || second == nullptr) return false;
  if (!comparison.FirstDiffers() && !comparison.SecondDiffers()) return false;
  bool painted = false;
  if (comparison.FirstDiffers()) {
    painted = PaintMarkedPixels(comparison.GetFirstMap(), *first, true, true, true, firstRow, endRow) || painted;
  }
  if (comparison.SecondDiffers()) {
    painted = PaintMarkedPixels(comparison.GetSecondMap(), *second, true, true, true, firstRow, endRow) || painted;
  }
  return painted;
}

// Draws the pending rows first, so that these marks stay on top.
bool CImageDisplayManagerThreeWay::PaintMarks(const int32_t* marks, const CCoreImage& image) {
  EnsureRendered(0, m_composite.GetHeight());
  return PaintMarkedPixels(marks, image, true, true, true, 0, m_composite.GetHeight());
}

bool CImageDisplayManagerThreeWay::PaintOutside(const CCoreImage& a, const CCoreImage& base, const CCoreImage& b) {
  EnsureRendered(0, m_composite.GetHeight());
  return PaintOutsideRows(a, base, b, 0, m_composite.GetHeight());
}

// Paints the corner that neither side reaches. With a base of 50x50, a side of 80x50 and one of
// 50x70, it is columns 50 to 79 of rows 50 to 69.
bool CImageDisplayManagerThreeWay::PaintOutsideRows(const CCoreImage& a, const CCoreImage& base, const CCoreImage& b,
                                                    int32_t firstRow, int32_t endRow) {
  const bool aOutgrows = a.GetWidth() > base.GetWidth() || a.GetHeight() > base.GetHeight();
  const bool bOutgrows = b.GetWidth() > base.GetWidth() || b.GetHeight() > base.GetHeight();
  const bool wider = a.GetWidth() > base.GetWidth() || b.GetWidth() > base.GetWidth();
  const bool taller = a.GetHeight() > base.GetHeight() || b.GetHeight() > base.GetHeight();
  // Both sides must outgrow the base, and between them in both directions; otherwise there is no
  // such corner.
  if (!aOutgrows || !bOutgrows || !wider || !taller) return false;
  const int32_t x1 = std::min(a.GetWidth(), b.GetWidth());
  const int32_t x2 = std::max(a.GetWidth(), b.GetWidth());
  const int32_t y1 = std::min(a.GetHeight(), b.GetHeight());
  const int32_t y2 = std::max(a.GetHeight(), b.GetHeight());
  // An image that is both the widest and the tallest covers the corner.
  const bool aCovers = a.GetWidth() == x2 && a.GetHeight() == y2;
  const bool bCovers = b.GetWidth() == x2 && b.GetHeight() == y2;
  // With sides of 80x70 and 60x60 the first reaches both maxima, so no pixel is left over.
  if (aCovers || bCovers) return false;
  // Cutting to the requested rows may leave nothing, which gives false.
  return PaintOutsideRect(x1, std::max(y1, firstRow), x2, std::min(y2, endRow));
}
