#pragma once
// CImageDisplayManagerThreeWay: the display manager of the three-way image
// windows. It merges the source (A) and the target (B) against their base
// (CImageMergeManager), cross-fades along source -> base -> target, paints
// what each side changed against the base and, in red, the unresolved
// conflicts of the merge. The images are borrowed, as in the base class.
//
// Thread safety: none; GUI thread only.

#include <cstdint>

#include "client/engines/ImageMergeManager.h"
#include "client/treeimagecompare/ImageDisplayManager.h"

class CImageDisplayManagerThreeWay : public CImageDisplayManager {
 public:
  CImageDisplayManagerThreeWay();
  ~CImageDisplayManagerThreeWay() override;

  // Also resets the merge and drops the base image.
  bool Clear() override;
  // Position 0 shows the source, 50 the base, 100 the target, and between
  // them a cross-fade of the two neighbours. False, the weights unchanged,
  // outside 0 .. 100.
  [[nodiscard]] bool SetTransparency(int32_t position) override;
  // Needs the composite and all three images.
  bool Render() override;
  // The maximum width and height of the three images.
  bool SizeComposite() override;
  // Also base weight 255 and conflicts shown.
  void Reset() override;

  [[nodiscard]] const CCoreImage* GetBaseImage() const { return m_pBaseImage; }
  void SetBaseImage(const CCoreImage* image) { m_pBaseImage = image; }
  // Merges a and b against base; when that gives 0 or 2: composite, states,
  // transparency 50 and Render. Returns the merge's result (0 merged, 1 not
  // compared, 2 nothing to merge).
  [[nodiscard]] virtual int32_t InitThreeWay(const CCoreImage* a, const CCoreImage* base, const CCoreImage* b);
  [[nodiscard]] const CImageMergeManager& GetMerge() const { return m_merge; }
  [[nodiscard]] int32_t GetAlphaBase() const { return m_nAlphaBase; }
  void SetAlphaBase(int32_t alpha) { m_nAlphaBase = alpha; }
  // Paints every composite pixel whose merge cell is an unresolved conflict
  // in (255, 20, 20), states unchanged. False without composite, cells or
  // any changed pixel in the merge.
  virtual bool PaintConflicts();
  // The marks of both images of comparison (its first image the base);
  // false when neither has marks or an image is missing.
  virtual bool PaintComparison(const CImageComparisonManager& comparison);
  // Every pixel of image with mark 1, 2 or 3 in green, blue or orange, with
  // its state; true when any was painted.
  virtual bool PaintMarks(const int32_t* marks, const CCoreImage& image);
  // State 4 for the corner that neither side covers when both outgrow the
  // base; true when painted.
  virtual bool PaintOutside(const CCoreImage& a, const CCoreImage& base, const CCoreImage& b);

  // Set by the window's display-mode commands.
  bool m_bShowConflicts = true;

 protected:
  bool RenderRows(int32_t firstRow, int32_t endRow) override;
  [[nodiscard]] bool RenderPaints() const override;
  // The Paint operations over rows firstRow .. endRow - 1 only.
  bool PaintComparisonRows(const CImageComparisonManager& comparison, int32_t firstRow, int32_t endRow);
  bool PaintOutsideRows(const CCoreImage& a, const CCoreImage& base, const CCoreImage& b, int32_t firstRow,
                        int32_t endRow);
  bool PaintConflictRows(int32_t firstRow, int32_t endRow);

  const CCoreImage* m_pBaseImage = nullptr;
  CImageMergeManager m_merge;
  int32_t m_nAlphaBase = 255;
};
