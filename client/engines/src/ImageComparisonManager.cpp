#include "client/engines/ImageComparisonManager.h"

#include <algorithm>
#include <utility>

#include "ImageMapWalk.h"

namespace {

// Marks with value each element of a map of the given extent whose pixel
// lies at or beyond limit's width or height, each once (the corner beyond
// both edges too), and returns their count. Every such element is written,
// so the map may hold old values there.
int32_t MarkBeyond(int32_t* map, ImageExtent extent, ImageExtent limit, int32_t value) {
  int64_t marked = 0;
  const int32_t rowsBeside = std::min(extent.height, limit.height);
  if (limit.width < extent.width) {
    for (int32_t y = 0; y < rowsBeside; ++y) {
      int32_t* row = map + MapRowOffset(extent, y);
      std::fill(row + limit.width, row + extent.width, value);
      marked += extent.width - limit.width;
    }
  }
  for (int32_t y = limit.height; y < extent.height; ++y) {
    int32_t* row = map + MapRowOffset(extent, y);
    std::fill(row, row + extent.width, value);
    marked += extent.width;
  }
  return static_cast<int32_t>(marked);
}

// True when the count values from first and from second on are equal; a
// plain loop, so that the compiler can do it a vector at a time.
bool SameValues(const uint32_t* first, const uint32_t* second, int32_t count) {
  uint32_t differing = 0;
  for (int32_t i = 0; i < count; ++i) differing |= first[i] ^ second[i];
  return differing == 0;
}

// Marks the elements of one row of the common area whose values differ and
// returns their count. Maps that may hold old values are written whole, in
// one pass without branches; in fresh (zeroed) maps runs of equal values
// are passed over a block at a time without writing, so that the pages of
// equal areas stay untouched.
int32_t MarkChangedRow(const uint32_t* first, const uint32_t* second, int32_t* firstMap, int32_t* secondMap,
                       int32_t count, bool writeEqual) {
  int32_t changed = 0;
  if (writeEqual) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t differs = first[i] != second[i] ? 1 : 0;
      firstMap[i] = differs * CImageComparisonManager::kChanged;
      secondMap[i] = differs * CImageComparisonManager::kChanged;
      changed += differs;
    }
    return changed;
  }
  const auto markFrom = [&](int32_t start, int32_t end) {
    for (int32_t i = start; i < end; ++i) {
      if (first[i] != second[i]) {
        firstMap[i] = CImageComparisonManager::kChanged;
        secondMap[i] = CImageComparisonManager::kChanged;
        ++changed;
      }
    }
  };
  constexpr int32_t kBlock = 16;
  int32_t x = 0;
  for (; x + kBlock <= count; x += kBlock) {
    if (!SameValues(first + x, second + x, kBlock)) markFrom(x, x + kBlock);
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
  CZeroedArray<int32_t> firstKept = std::move(m_firstMap);
  CZeroedArray<int32_t> secondKept = std::move(m_secondMap);
  const int64_t firstKeptLength = m_firstMapLength;
  const int64_t secondKeptLength = m_secondMapLength;
  Reset();
  m_firstImage = first;
  m_secondImage = second;
  const ImageExtent firstExtent = ImageExtentOf(first);
  const ImageExtent secondExtent = ImageExtentOf(second);

  // A map kept from the last comparison is written over whole; it is
  // zeroed first only where the common area will not be compared.
  bool firstReused = false;
  bool secondReused = false;
  if (first != nullptr && second != nullptr) {
    const int64_t firstCount = int64_t{firstExtent.width} * firstExtent.height;
    const int64_t secondCount = int64_t{secondExtent.width} * secondExtent.height;
    m_firstMap = ReuseOrAllocateArray(std::move(firstKept), firstKeptLength, firstCount, &firstReused);
    if (m_firstMap != nullptr) m_firstMapLength = firstCount;
    m_secondMap = ReuseOrAllocateArray(std::move(secondKept), secondKeptLength, secondCount, &secondReused);
    if (m_secondMap != nullptr) m_secondMapLength = secondCount;
  }
  const int32_t commonWidth = std::min(firstExtent.width, secondExtent.width);
  const int32_t commonHeight = std::min(firstExtent.height, secondExtent.height);
  const bool compareCommon = m_firstMap != nullptr && m_secondMap != nullptr && commonWidth > 0 && commonHeight > 0;
  if (!compareCommon) {
    if (firstReused) std::fill(m_firstMap.get(), m_firstMap.get() + m_firstMapLength, kSame);
    if (secondReused) std::fill(m_secondMap.get(), m_secondMap.get() + m_secondMapLength, kSame);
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

  if (compareCommon) {
    const uint32_t* firstPixels = first->GetPixelBuffer();
    const uint32_t* secondPixels = second->GetPixelBuffer();
    int32_t changed = 0;
    for (int32_t y = 0; y < commonHeight; ++y) {
      const int64_t firstRow = MapRowOffset(firstExtent, y);
      const int64_t secondRow = MapRowOffset(secondExtent, y);
      changed += MarkChangedRow(firstPixels + firstRow, secondPixels + secondRow, m_firstMap.get() + firstRow,
                                m_secondMap.get() + secondRow, commonWidth, firstReused || secondReused);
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
