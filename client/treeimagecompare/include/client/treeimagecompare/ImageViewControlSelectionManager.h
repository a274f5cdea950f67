#pragma once
// CImageViewControlSelectionManager: the rectangular pixel selection of an
// image pane (CImageViewControl): the composite pixel where the selection
// started and the one it was extended to, -1 in all four without one.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "platform/gui/PixelRect.h"

class CImageViewControl;

class CImageViewControlSelectionManager {
 public:
  CImageViewControlSelectionManager() = default;
  virtual ~CImageViewControlSelectionManager() = default;

  // None of the four corners is -1.
  [[nodiscard]] bool HasSelection() const { return m_x1 != -1 && m_y1 != -1 && m_x2 != -1 && m_y2 != -1; }
  // rect's left, top, right and bottom become the corner pixels, ordered
  // and both included; rect is untouched without a selection.
  void GetNormalized(CPixelRect& rect) const;
  void Set(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Clear() { Set(-1, -1, -1, -1); }

  CImageViewControl* m_pOwner = nullptr;
  int32_t m_x1 = -1;
  int32_t m_y1 = -1;
  int32_t m_x2 = -1;
  int32_t m_y2 = -1;
};
