#include "client/engines/ImageComparisonManager.h"

#include <algorithm>

#include "ImageMapWalk.h"

namespace {

// Marks with value each pixel of an image of the given extent that lies at
// or beyond limit's width, then each at or beyond limit's height; returns
// how many of them were unmarked before, so that the corner beyond both
// edges counts once.
int32_t MarkBeyond(int32_t* map, ImageExtent extent, ImageExtent limit, int32_t value) {
  int32_t marked = 0;
  const auto mark = [&](int32_t* element) {
    if (*element == CImageComparisonManager::kSame) ++marked;
    *element = value;
  };
  if (limit.width < extent.width) {
    for (int32_t y = 0; y < extent.height; ++y) {
      int32_t* row = map + MapRowOffset(extent, y);
      for (int32_t x = limit.width; x < extent.width; ++x) mark(row + x);
    }
  }
  for (int32_t y = limit.height; y < extent.height; ++y) {
    int32_t* row = map + MapRowOffset(extent, y);
    for (int32_t x = 0; x < extent.width; ++x) mark(row + x);
  }
  return marked;
}

// Marks the elements of one row of the common area whose values differ;
// returns their count. Runs of equal values are passed over a block at a
// time without touching the maps, so pages of equal areas stay unwritten.
int32_t MarkChangedRow(const uint32_t* first, const uint32_t* second, int32_t* firstMap, int32_t* secondMap,
                       int32_t count) {
  constexpr int32_t kBlock = 16;
  int32_t changed = 0;
  int32_t x = 0;
  const auto markFrom = [&](int32_t start, int32_t end) {
    for (int32_t i = start; i < end; ++i) {
      if (first[i] != second[i]) {
        firstMap[i] = CImageComparisonManager::kChanged;
        secondMap[i] = CImageComparisonManager::kChanged;
        ++changed;
      }
    }
  };
  for (; x + kBlock <= count; x += kBlock) {
    uint32_t differing = 0;
    for (int32_t i = 0; i < kBlock; ++i) differing |= first[x + i] ^ second[x + i];
    if (differing != 0) markFrom(x, x + kBlock);
  }
  markFrom(x, count);
  return changed;
}

}  // namespace

CImageComparisonManager::CImageComparisonManager() = default;

CImageComparisonManager::~CImageComparisonManager() {
  Reset();
  m_firstImage = nullptr;
  m_secondImage = nullptr;
}

bool CImageComparisonManager::Reset() {
  const bool had = m_firstMap != nullptr || m_secondMap != nullptr;
  m_firstMap.reset();
  m_secondMap.reset();
  m_firstMapLength = 0;
  m_secondMapLength = 0;
  m_firstDiffers = false;
  m_secondDiffers = false;
  m_firstDifferent = 0;
  m_firstOnly = 0;
  m_firstChanged = 0;
  m_secondDifferent = 0;
  m_secondOnly = 0;
  m_secondChanged = 0;
  return had;
}

int32_t CImageComparisonManager::Compare(const CCoreImage* first, const CCoreImage* second) {
  (void)Reset();
  m_firstImage = first;
  m_secondImage = second;
  const ImageExtent firstExtent = ImageExtentOf(first);
  const ImageExtent secondExtent = ImageExtentOf(second);

  if (first != nullptr && second != nullptr) {
    const int64_t firstCount = int64_t{firstExtent.width} * firstExtent.height;
    const int64_t secondCount = int64_t{secondExtent.width} * secondExtent.height;
    m_firstMap = AllocateZeroedArray<int32_t>(firstCount);
    if (m_firstMap != nullptr) m_firstMapLength = firstCount;
    m_secondMap = AllocateZeroedArray<int32_t>(secondCount);
    if (m_secondMap != nullptr) m_secondMapLength = secondCount;
  }

  if (m_secondMap != nullptr) {
    m_secondOnly = MarkBeyond(m_secondMap.get(), secondExtent, firstExtent, kOutsideFirst);
    m_secondDifferent = m_secondOnly;
    m_secondDiffers = m_secondOnly > 0;
  }
  if (m_firstMap != nullptr) {
    m_firstOnly = MarkBeyond(m_firstMap.get(), firstExtent, secondExtent, kOutsideSecond);
    m_firstDifferent = m_firstOnly;
    m_firstDiffers = m_firstOnly > 0;
  }

  const int32_t commonWidth = std::min(firstExtent.width, secondExtent.width);
  const int32_t commonHeight = std::min(firstExtent.height, secondExtent.height);
  if (m_firstMap != nullptr && m_secondMap != nullptr && commonWidth > 0 && commonHeight > 0) {
    const uint32_t* firstPixels = first->GetPixelBuffer();
    const uint32_t* secondPixels = second->GetPixelBuffer();
    int32_t changed = 0;
    for (int32_t y = 0; y < commonHeight; ++y) {
      const int64_t firstRow = MapRowOffset(firstExtent, y);
      const int64_t secondRow = MapRowOffset(secondExtent, y);
      changed += MarkChangedRow(firstPixels + firstRow, secondPixels + secondRow, m_firstMap.get() + firstRow,
                                m_secondMap.get() + secondRow, commonWidth);
    }
    m_firstChanged = changed;
    m_secondChanged = changed;
    m_firstDifferent += changed;
    m_secondDifferent += changed;
    if (changed > 0) {
      m_firstDiffers = true;
      m_secondDiffers = true;
    }
  }
  return m_firstMapLength == 0 ? kNotCompared : kCompared;
}
