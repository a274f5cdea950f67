#pragma once
// CImageMergeManager: the three-way merge of two changed versions of an
// image (the first and the second image) against their common base, pixel
// by pixel. It compares the base with each side (CImageComparisonManager),
// records per pixel which side changed it, where both made the same change
// and where they conflict, and builds the result: the base with each side's
// one-sided changes, grown or shrunk as the sides grew or shrank it, and
// every unresolved conflict painted in the conflict colour. The image merge
// window shows the cells; the project-tree content merge merges image files
// with it, saves the result and keeps the counters and the checksum in the
// merge's control file.
//
// The cell grid covers the largest width and the largest height of the
// three images, rows from the bottom like an image's buffer: the cell of
// (x, y) is x + grid width * (grid height - y - 1).
//
// Cell fields:
//   conflict  1 when the cell is in conflict, else 0
//   kind      the map value of the last side that marked it: 0 untouched,
//             1 added beyond the base, 2 removed (inside the base, outside
//             that side), 3 changed
//   source    where the result pixel comes from: 0 the first image, 1 the
//             second image, 2 unresolved conflict
//
// The manager owns its grid and both comparisons and borrows the three
// images of the last Merge: they must outlive its use of them.
//
// Thread safety: none; an object belongs to the thread that uses it.

#include <cstdint>
#include <vector>

#include "client/engines/CoreImage.h"
#include "client/engines/ImageComparisonManager.h"
#include "foundation/CoreString.h"

struct CImageMergeCell {
  int32_t conflict;
  int32_t kind;
  int32_t source;
};

class CImageMergeManager {
 public:
  // Results of Merge.
  static constexpr int32_t kMerged = 0;
  static constexpr int32_t kNotCompared = 1;     // either comparison was not made
  static constexpr int32_t kNothingToMerge = 2;  // neither side differs from the base; no grid

  // Results of BuildResult and SaveResult.
  static constexpr int32_t kBuilt = 0;
  static constexpr int32_t kNotMerged = 1;     // neither comparison was made (the state after Reset)
  static constexpr int32_t kCannotSave = 3;    // SaveResult only: the file could not be written
  static constexpr int32_t kImageMissing = 4;  // a side of the merge, or the base given, is missing

  // Cell sources.
  static constexpr int32_t kFromFirst = 0;
  static constexpr int32_t kFromSecond = 1;
  static constexpr int32_t kUnresolved = 2;

  // The colour of unresolved conflicts, (255, 20, 20) opaque, in the
  // image's 0xAARRGGBB form.
  static constexpr uint32_t kConflictValue = 0xFFFF1414u;

  CImageMergeManager();
  virtual ~CImageMergeManager();

  CImageMergeManager(const CImageMergeManager&) = delete;
  CImageMergeManager& operator=(const CImageMergeManager&) = delete;

  // Compares base with each side and fills the grid and the counters. The
  // three images are kept (borrowed). kMerged; kNotCompared when either
  // comparison gave kNotCompared; kNothingToMerge when neither side differs
  // from the base. When the grid cannot be allocated nothing is marked and
  // the result is still kMerged. A grid of the size the last merge left is
  // written over rather than allocated again.
  [[nodiscard]] int32_t Merge(const CCoreImage* first, const CCoreImage* base, const CCoreImage* second);
  // Builds the merged image into result from base, which is the base of the
  // last Merge: kBuilt, kNotMerged or kImageMissing (base missing or
  // without pixels, or a side of the last Merge missing); result is
  // untouched unless kBuilt.
  // REQUIRES: result is none of the three images.
  [[nodiscard]] int32_t BuildResult(const CCoreImage* base, CCoreImage& result);
  // Builds the result and saves it at path in the format of formatCode
  // (0 BMP, 1 PNG, 2 JPEG, 3 icon). BuildResult's failure when it fails,
  // else kCannotSave when the file could not be written, else kBuilt.
  // After a build *checksum holds the pixel checksum that a later load of
  // the file gives: for JPEG that of the file loaded back, and it is left
  // as the caller set it when the file was not written or does not load
  // back; for the other formats that of the built image. Untouched when
  // the build fails. checksum may be null.
  [[nodiscard]] int32_t SaveResult(const CCoreImage* base, const CCoreString& path, int32_t formatCode,
                                   uint64_t* checksum);

  // The cell of (x, y); -1 outside the grid or without one.
  [[nodiscard]] int64_t GetCellIndex(int32_t x, int32_t y) const;
  // Frees the grid and zeroes its size and the four counters; true when
  // there was a grid.
  bool ClearCells();
  // Forgets the images, frees the grid, zeroes the counters, resets both
  // comparisons and sets both comparison results to 1.
  void Reset();

  // Base against the first (second) image; borrowed.
  [[nodiscard]] const CImageComparisonManager& GetFirstComparison() const { return m_firstComparison; }
  [[nodiscard]] const CImageComparisonManager& GetSecondComparison() const { return m_secondComparison; }
  [[nodiscard]] int32_t GetFirstComparisonResult() const { return m_firstComparisonResult; }
  [[nodiscard]] int32_t GetSecondComparisonResult() const { return m_secondComparisonResult; }

  // The grid, GetCellIndex's order; null without one.
  [[nodiscard]] const CImageMergeCell* GetCells() const { return m_cells.get(); }
  [[nodiscard]] int32_t GetGridWidth() const { return m_gridWidth; }
  [[nodiscard]] int32_t GetGridHeight() const { return m_gridHeight; }

  // Cells first marked by one side; cells marked by both sides; of those,
  // the ones both changed alike; cells in conflict.
  [[nodiscard]] int32_t GetOneSidedChanges() const { return m_oneSidedChanges; }
  [[nodiscard]] int32_t GetChangedOnBothSides() const { return m_changedOnBothSides; }
  [[nodiscard]] int32_t GetIdenticalOnBothSides() const { return m_identicalOnBothSides; }
  [[nodiscard]] int32_t GetConflicts() const { return m_conflicts; }

 private:
  // Marks the cells of row y (cells, the grid's row) with one side's
  // changes; side is kFromFirst or kFromSecond, comparison the base against
  // that side, columns room for the marked columns of a map row.
  void MarkRow(const CImageComparisonManager& comparison, int32_t side, int32_t y, CImageMergeCell* cells,
               std::vector<int32_t>& columns);
  void MarkCell(CImageMergeCell& cell, int32_t x, int32_t y, int32_t value, int32_t side);
  void MakeConflict(CImageMergeCell& cell);
  // Every cell of columns x1 .. x2 - 1 and rows y1 .. y2 - 1 (optionally
  // only those of kind 3) becomes a conflict; only when some one-sided
  // change exists.
  void MakeRangeConflict(int32_t x1, int32_t x2, int32_t y1, int32_t y2, bool changedOnly);
  // True when a cell of columns x1 .. x2 - 1 and rows y1 .. y2 - 1 is an
  // unresolved conflict.
  [[nodiscard]] bool HasUnresolvedConflict(int32_t x1, int32_t x2, int32_t y1, int32_t y2) const;

  CImageComparisonManager m_firstComparison;
  CImageComparisonManager m_secondComparison;
  int32_t m_firstComparisonResult = CImageComparisonManager::kNotCompared;
  int32_t m_secondComparisonResult = CImageComparisonManager::kNotCompared;
  const CCoreImage* m_firstImage = nullptr;
  const CCoreImage* m_secondImage = nullptr;
  const CCoreImage* m_baseImage = nullptr;
  int32_t m_oneSidedChanges = 0;
  int32_t m_changedOnBothSides = 0;
  int32_t m_identicalOnBothSides = 0;
  int32_t m_conflicts = 0;
  CZeroedArray<CImageMergeCell> m_cells;
  int32_t m_gridWidth = 0;
  int32_t m_gridHeight = 0;
};
