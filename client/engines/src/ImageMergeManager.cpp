#include "client/engines/ImageMergeManager.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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

constexpr int32_t kZeroBlock = 16;
// A cell is three int32 values and nothing else.
constexpr int32_t kCellValues = 3;
static_assert(sizeof(CImageMergeCell) == kCellValues * sizeof(int32_t));

}  // namespace

CImageMergeManager::CImageMergeManager() = default;

CImageMergeManager::~CImageMergeManager() { Reset(); }

void CImageMergeManager::Reset() {
  m_firstImage = nullptr;
  m_secondImage = nullptr;
  m_baseImage = nullptr;
  ClearCells();
  m_firstComparison.Reset();
  m_secondComparison.Reset();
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

int32_t CImageMergeManager::Merge(const CCoreImage* first, const CCoreImage* base, const CCoreImage* second) {
  CZeroedArray<CImageMergeCell> keptCells = std::move(m_cells);
  const int64_t keptCount = int64_t{m_gridWidth} * m_gridHeight;
  ClearCells();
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
  bool reused = false;
  m_cells = ReuseOrAllocateArray(std::move(keptCells), keptCount, int64_t{gridWidth} * gridHeight, &reused);
  if (m_cells == nullptr) return kMerged;
  m_gridWidth = gridWidth;
  m_gridHeight = gridHeight;

  // Row by row, the first side's marks before the second's: in every cell
  // the same order as a pass over each side, while the row's cells stay in
  // the cache from the moment a kept grid's row is cleared.
  std::vector<int32_t> columns;
  for (int32_t y = 0; y < gridHeight; ++y) {
    CImageMergeCell* row = m_cells.get() + GetCellIndex(0, y);
    if (reused) std::memset(static_cast<void*>(row), 0, sizeof(CImageMergeCell) * static_cast<size_t>(gridWidth));
    MarkRow(m_firstComparison, kFromFirst, y, row, columns);
    MarkRow(m_secondComparison, kFromSecond, y, row, columns);
  }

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

void CImageMergeManager::MarkRow(const CImageComparisonManager& comparison, int32_t side, int32_t y,
                                 CImageMergeCell* cells, std::vector<int32_t>& columns) {
  // The counters tell whether a map holds any value of interest at all:
  // values 1 and 3 in the side's map, value 2 in the base's.
  const ImageExtent sideExtent = ImageExtentOf(comparison.GetSecondImage());
  if (comparison.SecondDiffers() && comparison.GetSecondMap() != nullptr && comparison.GetSecondDifferent() > 0 &&
      y < sideExtent.height) {
    const int32_t* row = MapRow(comparison.GetSecondMap(), sideExtent, y);
    CollectMarkedColumns(row, sideExtent.width, columns);
    for (const int32_t x : columns) MarkCell(cells[x], x, y, row[x], side);
  }
  const ImageExtent baseExtent = ImageExtentOf(comparison.GetFirstImage());
  if (comparison.FirstDiffers() && comparison.GetFirstMap() != nullptr && comparison.GetFirstOnly() > 0 &&
      y < baseExtent.height) {
    const int32_t* row = MapRow(comparison.GetFirstMap(), baseExtent, y);
    CollectMarkedColumns(row, baseExtent.width, columns);
    for (const int32_t x : columns) {
      if (row[x] == CImageComparisonManager::kOutsideSecond) MarkCell(cells[x], x, y, row[x], side);
    }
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

  // The steps that take pixels: each side's one-sided changes (the
  // second's, then the first's, which include the changes both sides made
  // alike), then the conflicts, each cell of the first side's pixel or of
  // the conflict colour. A cell takes part in one of them at most, so one
  // pass over the cells does them all.
  if (m_cells != nullptr && result.IsValid()) {
    struct Pending {
      int32_t x;
      const uint32_t* from;  // null: the conflict colour
    };
    std::vector<Pending> pending;
    const ImageExtent resultExtent = ImageExtentOf(&result);
    uint32_t* pixels = result.GetPixelBuffer();
    const int32_t width = std::min(resultExtent.width, m_gridWidth);
    const int32_t height = std::min(resultExtent.height, m_gridHeight);
    const ImageExtent firstExtent = ImageExtentOf(m_firstImage);
    const ImageExtent secondExtent = ImageExtentOf(m_secondImage);
    // A side's row y, or null when the side has no such row.
    const auto sideRow = [](const CCoreImage* side, ImageExtent extent, int32_t y) -> const uint32_t* {
      return y < extent.height ? side->GetPixelBuffer() + MapRowOffset(extent, y) : nullptr;
    };
    // The pixels a row takes lie far apart: they are all fetched before the
    // first is written, so that the reads overlap.
    const auto take = [&](const uint32_t* from, int32_t fromWidth, int32_t x) {
      if (from == nullptr || x >= fromWidth) return;
      __builtin_prefetch(from + x);
      pending.push_back(Pending{x, from + x});
    };
    for (int32_t y = 0; y < height; ++y) {
      const CImageMergeCell* cells = m_cells.get() + GetCellIndex(0, y);
      uint32_t* row = pixels + MapRowOffset(resultExtent, y);
      const uint32_t* firstRow = sideRow(m_firstImage, firstExtent, y);
      const uint32_t* secondRow = sideRow(m_secondImage, secondExtent, y);
      pending.clear();
      // Most cells were never marked and are all zero: a block of them is
      // passed over at once.
      for (int32_t blockStart = 0; blockStart < width; blockStart += kZeroBlock) {
        const int32_t blockEnd = std::min(blockStart + kZeroBlock, width);
        if (blockEnd - blockStart == kZeroBlock && AllZero(cells + blockStart, kZeroBlock * kCellValues)) continue;
        for (int32_t x = blockStart; x < blockEnd; ++x) {
          const CImageMergeCell& cell = cells[x];
          if (cell.conflict != 0) {
            if (cell.source == kFromFirst) {
              take(firstRow, firstExtent.width, x);
            } else if (cell.source == kUnresolved) {
              pending.push_back(Pending{x, nullptr});
            }
          } else if (cell.kind == CImageComparisonManager::kChanged) {
            if (cell.source == kFromSecond) {
              take(secondRow, secondExtent.width, x);
            } else if (cell.source == kFromFirst) {
              take(firstRow, firstExtent.width, x);
            }
          }
        }
      }
      for (const Pending& p : pending) {
        __builtin_prefetch(row + p.x, 1);
      }
      for (const Pending& p : pending) row[p.x] = p.from == nullptr ? kConflictValue : *p.from;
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
