#include "client/engines/ImageMergeManager.h"

#include <algorithm>
#include <utility>

#include "ImageMapWalk.h"
#include "client/engines/CoreImageFormat.h"
#include "client/engines/ImageFileFunctions.h"

namespace {

bool ValueAt(const CCoreImage* image, int32_t x, int32_t y, uint32_t* value) {
  if (image == nullptr) return false;
  const int32_t index = image->GetPixelIndex(x, y);
  if (index < 0) return false;
  *value = image->GetPixelBuffer()[index];
  return true;
}

// Widens, then heightens, result to a side that grew beyond the base and
// beyond result, bringing in the side's new columns and rows.
void GrowFor(const CCoreImage* side, ImageExtent base, CCoreImage& result) {
  const ImageExtent extent = ImageExtentOf(side);
  if (extent.width > base.width && extent.width > result.GetWidth()) {
    const int32_t oldWidth = result.GetWidth();
    if (result.Resize(extent.width, result.GetHeight(), CCoreImagePixel())) {
      result.CopyRectFrom(*side, oldWidth, 0, extent.width - oldWidth, extent.height, oldWidth, 0);
    }
  }
  if (extent.height > base.height && extent.height > result.GetHeight()) {
    const int32_t oldHeight = result.GetHeight();
    if (result.Resize(result.GetWidth(), extent.height, CCoreImagePixel())) {
      result.CopyRectFrom(*side, 0, oldHeight, extent.width, extent.height - oldHeight, 0, oldHeight);
    }
  }
}

}  // namespace

CImageMergeManager::CImageMergeManager() = default;

CImageMergeManager::~CImageMergeManager() { Reset(); }

void CImageMergeManager::Reset() {
  m_firstImage = nullptr;
  m_secondImage = nullptr;
  m_baseImage = nullptr;
  (void)ClearCells();
  (void)m_firstComparison.Reset();
  (void)m_secondComparison.Reset();
  m_firstComparisonResult = CImageComparisonManager::kNotCompared;
  m_secondComparisonResult = CImageComparisonManager::kNotCompared;
}

bool CImageMergeManager::ClearCells() {
  const bool had = m_cells != nullptr;
  m_cells.reset();
  m_gridWidth = 0;
  m_gridHeight = 0;
  m_oneSidedChanges = 0;
  m_changedOnBothSides = 0;
  m_identicalOnBothSides = 0;
  m_conflicts = 0;
  return had;
}

int64_t CImageMergeManager::GetCellIndex(int32_t x, int32_t y) const {
  if (m_cells == nullptr || x < 0 || y < 0 || x >= m_gridWidth || y >= m_gridHeight) return -1;
  return x + int64_t{m_gridWidth} * (m_gridHeight - y - 1);
}

const CImageMergeCell* CImageMergeManager::CellAt(int32_t x, int32_t y) const {
  const int64_t index = GetCellIndex(x, y);
  return index < 0 ? nullptr : &m_cells[index];
}

int32_t CImageMergeManager::Merge(const CCoreImage* first, const CCoreImage* base, const CCoreImage* second) {
  (void)ClearCells();
  m_firstImage = first;
  m_baseImage = base;
  m_secondImage = second;
  m_firstComparisonResult = m_firstComparison.Compare(base, first);
  m_secondComparisonResult = m_secondComparison.Compare(base, second);
  if (m_firstComparisonResult == CImageComparisonManager::kNotCompared ||
      m_secondComparisonResult == CImageComparisonManager::kNotCompared) {
    return kNotCompared;
  }
  if (!m_firstComparison.FirstDiffers() && !m_firstComparison.SecondDiffers() && !m_secondComparison.FirstDiffers() &&
      !m_secondComparison.SecondDiffers()) {
    return kNothingToMerge;
  }

  const ImageExtent firstExtent = ImageExtentOf(first);
  const ImageExtent baseExtent = ImageExtentOf(base);
  const ImageExtent secondExtent = ImageExtentOf(second);
  const int32_t gridWidth = std::max({firstExtent.width, baseExtent.width, secondExtent.width});
  const int32_t gridHeight = std::max({firstExtent.height, baseExtent.height, secondExtent.height});
  m_cells = AllocateZeroedArray<CImageMergeCell>(int64_t{gridWidth} * gridHeight);
  if (m_cells == nullptr) return kMerged;
  m_gridWidth = gridWidth;
  m_gridHeight = gridHeight;

  MarkSide(m_firstComparison, kFromFirst);
  MarkSide(m_secondComparison, kFromSecond);

  // One side cut the base where the other grew it: what the one removed
  // cannot be placed beside what the other added.
  const auto oppositeWays = [&](int32_t a, int32_t b, int32_t baseSize) {
    return (a < baseSize && b > baseSize) || (b < baseSize && a > baseSize);
  };
  if (oppositeWays(firstExtent.width, secondExtent.width, baseExtent.width)) {
    MakeRangeConflict(std::min(firstExtent.width, secondExtent.width), baseExtent.width, 0, baseExtent.height, false);
  }
  if (oppositeWays(firstExtent.height, secondExtent.height, baseExtent.height)) {
    MakeRangeConflict(0, baseExtent.width, std::min(firstExtent.height, secondExtent.height), baseExtent.height, false);
  }

  // Changes inside an area that a side removed.
  if (firstExtent.width < baseExtent.width) {
    MakeRangeConflict(firstExtent.width, baseExtent.width, 0, baseExtent.height, true);
  } else if (secondExtent.width < baseExtent.width) {
    MakeRangeConflict(secondExtent.width, baseExtent.width, 0, baseExtent.height, true);
  }
  if (firstExtent.height < baseExtent.height) {
    MakeRangeConflict(0, baseExtent.width, firstExtent.height, baseExtent.height, true);
  } else if (secondExtent.height < baseExtent.height) {
    MakeRangeConflict(0, baseExtent.width, secondExtent.height, baseExtent.height, true);
  }
  return kMerged;
}

void CImageMergeManager::MarkSide(const CImageComparisonManager& comparison, int32_t side) {
  // The counters tell whether a map holds any value of interest at all:
  // values 1 and 3 in the side's map, value 2 in the base's.
  const int32_t* sideMap = comparison.GetSecondMap();
  if (comparison.SecondDiffers() && sideMap != nullptr && comparison.GetSecondDifferent() > 0) {
    ForEachMarkedElement(sideMap, ImageExtentOf(comparison.GetSecondImage()), [&](int32_t x, int32_t y, int32_t value) {
      const int64_t index = GetCellIndex(x, y);
      if (index >= 0) MarkCell(m_cells[index], x, y, value, side);
    });
  }
  const int32_t* baseMap = comparison.GetFirstMap();
  if (comparison.FirstDiffers() && baseMap != nullptr && comparison.GetFirstOnly() > 0) {
    ForEachMarkedElement(baseMap, ImageExtentOf(comparison.GetFirstImage()), [&](int32_t x, int32_t y, int32_t value) {
      if (value != CImageComparisonManager::kOutsideSecond) return;
      const int64_t index = GetCellIndex(x, y);
      if (index >= 0) MarkCell(m_cells[index], x, y, value, side);
    });
  }
}

void CImageMergeManager::MarkCell(CImageMergeCell& cell, int32_t x, int32_t y, int32_t value, int32_t side) {
  enum class Outcome { kNothing, kOneSided, kIdentical, kConflict };
  Outcome outcome = Outcome::kNothing;
  const int32_t existing = cell.kind;
  if (value == CImageComparisonManager::kOutsideFirst || value == CImageComparisonManager::kChanged) {
    if (existing == value) {
      uint32_t firstValue = 0;
      uint32_t secondValue = 0;
      if (ValueAt(m_firstImage, x, y, &firstValue) && ValueAt(m_secondImage, x, y, &secondValue)) {
        outcome = firstValue == secondValue ? Outcome::kIdentical : Outcome::kConflict;
      }
    } else if (existing == CImageComparisonManager::kSame) {
      outcome = Outcome::kOneSided;
    } else if (existing == CImageComparisonManager::kOutsideSecond) {
      outcome = Outcome::kConflict;
    }
  } else if (value == CImageComparisonManager::kOutsideSecond) {
    if (existing == CImageComparisonManager::kSame) {
      outcome = Outcome::kOneSided;
    } else if (existing != CImageComparisonManager::kOutsideSecond) {
      outcome = Outcome::kConflict;
    }
  }
  cell.kind = value;
  switch (outcome) {
    case Outcome::kNothing:
      break;
    case Outcome::kOneSided:
      cell.conflict = 0;
      cell.source = side;
      ++m_oneSidedChanges;
      break;
    case Outcome::kIdentical:
      cell.source = kFromFirst;
      ++m_changedOnBothSides;
      ++m_identicalOnBothSides;
      break;
    case Outcome::kConflict:
      MakeConflict(cell);
      break;
  }
}

void CImageMergeManager::MakeConflict(CImageMergeCell& cell) {
  cell.conflict = 1;
  cell.source = kUnresolved;
  ++m_changedOnBothSides;
  ++m_conflicts;
}

void CImageMergeManager::MakeRangeConflict(int32_t x1, int32_t x2, int32_t y1, int32_t y2, bool changedOnly) {
  if (m_oneSidedChanges == 0 || m_cells == nullptr) return;
  for (int32_t y = std::max(y1, 0); y < std::min(y2, m_gridHeight); ++y) {
    for (int32_t x = std::max(x1, 0); x < std::min(x2, m_gridWidth); ++x) {
      CImageMergeCell& cell = m_cells[GetCellIndex(x, y)];
      if (cell.conflict != 0) continue;
      if (changedOnly && cell.kind != CImageComparisonManager::kChanged) continue;
      MakeConflict(cell);
    }
  }
}

bool CImageMergeManager::HasUnresolvedConflict(int32_t x1, int32_t x2, int32_t y1, int32_t y2) const {
  if (m_cells == nullptr) return false;
  for (int32_t y = std::max(y1, 0); y < std::min(y2, m_gridHeight); ++y) {
    for (int32_t x = std::max(x1, 0); x < std::min(x2, m_gridWidth); ++x) {
      const CImageMergeCell& cell = m_cells[GetCellIndex(x, y)];
      if (cell.conflict == 1 && cell.source == kUnresolved) return true;
    }
  }
  return false;
}

int32_t CImageMergeManager::BuildResult(const CCoreImage* base, CCoreImage& result) {
  if (m_firstComparisonResult == CImageComparisonManager::kNotCompared &&
      m_secondComparisonResult == CImageComparisonManager::kNotCompared) {
    return kNotMerged;
  }
  if (m_firstImage == nullptr || m_secondImage == nullptr || base == nullptr || !base->IsValid()) {
    return kImageMissing;
  }
  const ImageExtent baseExtent = ImageExtentOf(base);
  result.CopyFrom(*base);

  GrowFor(m_secondImage, baseExtent, result);
  GrowFor(m_firstImage, baseExtent, result);

  // A side that cut the base is followed unless the cut would drop an
  // unresolved conflict.
  for (const CCoreImage* side : {m_secondImage, m_firstImage}) {
    const ImageExtent extent = ImageExtentOf(side);
    if (extent.width < baseExtent.width && extent.width < result.GetWidth() &&
        !HasUnresolvedConflict(extent.width, result.GetWidth(), 0, result.GetHeight())) {
      (void)result.Resize(extent.width, result.GetHeight(), CCoreImagePixel());
    }
    if (extent.height < baseExtent.height && extent.height < result.GetHeight() &&
        !HasUnresolvedConflict(0, result.GetWidth(), extent.height, result.GetHeight())) {
      (void)result.Resize(result.GetWidth(), extent.height, CCoreImagePixel());
    }
  }

  // A cell of kind 3 whose source is a side was marked 3 from that side's
  // map, so the side's changed pixels are the only ones to look at.
  if (m_cells != nullptr) {
    const std::pair<const CImageComparisonManager*, int32_t> sides[] = {{&m_secondComparison, kFromSecond},
                                                                        {&m_firstComparison, kFromFirst}};
    for (const auto& [comparison, source] : sides) {
      const CCoreImage* side = comparison->GetSecondImage();
      if (comparison->GetSecondMap() == nullptr || comparison->GetSecondChanged() == 0) continue;
      ForEachMarkedElement(comparison->GetSecondMap(), ImageExtentOf(side), [&](int32_t x, int32_t y, int32_t value) {
        if (value != CImageComparisonManager::kChanged) return;
        const CImageMergeCell* cell = CellAt(x, y);
        if (cell == nullptr || cell->conflict != 0 || cell->kind != CImageComparisonManager::kChanged ||
            cell->source != source) {
          return;
        }
        uint32_t value32 = 0;
        if (ValueAt(side, x, y, &value32)) {
          (void)result.SetPixel(x, y, CCoreImagePixel::FromValue(value32));
        }
      });
    }
  }

  if (m_cells != nullptr && m_conflicts > 0 && result.IsValid()) {
    const ImageExtent resultExtent = ImageExtentOf(&result);
    uint32_t* pixels = result.GetPixelBuffer();
    const int32_t width = std::min(resultExtent.width, m_gridWidth);
    const int32_t height = std::min(resultExtent.height, m_gridHeight);
    for (int32_t y = 0; y < height; ++y) {
      const CImageMergeCell* cells = m_cells.get() + GetCellIndex(0, y);
      uint32_t* row = pixels + MapRowOffset(resultExtent, y);
      for (int32_t x = 0; x < width; ++x) {
        if (cells[x].conflict == 0) continue;
        if (cells[x].source == kFromFirst) {
          (void)ValueAt(m_firstImage, x, y, &row[x]);
        } else if (cells[x].source == kUnresolved) {
          row[x] = kConflictValue;
        }
      }
    }
  }
  return kBuilt;
}

int32_t CImageMergeManager::SaveResult(const CCoreImage* base, const CCoreString& path, int32_t formatCode,
                                       uint64_t* checksum) {
  CCoreImage result;
  const int32_t built = BuildResult(base, result);
  if (built != kBuilt) return built;
  const bool saved = SaveImageFile(result, path, formatCode);
  if (checksum != nullptr) {
    if (formatCode != kImageFormatJPEG) {
      *checksum = result.GetPixelChecksum();
    } else if (saved) {
      // JPEG is lossy: what a later load gives is what counts.
      CCoreImage loaded;
      if (LoadImageFile(loaded, path)) *checksum = loaded.GetPixelChecksum();
    }
  }
  return saved ? kBuilt : kCannotSave;
}
