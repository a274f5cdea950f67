/*
 * Stores the two corners of a selection as given and returns them sorted, leaving the caller's
 * rectangle untouched when nothing is selected.
 */
#include "client/treeimagecompare/ImageViewControlSelectionManager.h"

#include <algorithm>

void CImageViewControlSelectionManager::GetNormalized(CPixelRect& rect) const {
  if (!HasSelection()) return;
  rect = CPixelRect(std::min(m_x1, m_x2), std::min(m_y1, m_y2), std::max(m_x1, m_x2), std::max(m_y1, m_y2));
}

void CImageViewControlSelectionManager::Set(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  m_x1 = x1;
  m_y1 = y1;
  m_x2 = x2;
  m_y2 = y2;
}
