#pragma once
// CFileMergeResultEntry: one entry of a three-way text merge, made and owned
// by its CFileMergeManager: a change of one descendant that the merge takes
// over, or an overlap of changes of both descendants (a conflict). The merge
// editor shows and edits entries; the merged text output writes them.
//
// Side 0 is the first descendant's change, side 1 the second's, side 2 both
// (a conflict whose changes differ). An identical conflict (both sides made
// the same change) has side 0 or 1: the side whose lines are taken.
//
// Every query answers 0, -1 or null when the entry has no owner or lacks the
// block it needs.
//
// Thread safety: belongs to its manager's thread.

#include <cstdint>

#include "client/engines/FileComparisonResultEntry.h"

class CFileMergeManager;
class CReadOnlyTextFileLineEntry;

class CFileMergeResultEntry {
 public:
  static constexpr int32_t kFirstSide = 0;
  static constexpr int32_t kSecondSide = 1;
  static constexpr int32_t kBothSides = 2;

  // Number -1, side 0, no conflict, merged lines and descendant ends -1, no
  // blocks, no owner, not identical.
  CFileMergeResultEntry();
  virtual ~CFileMergeResultEntry();

  CFileMergeResultEntry(const CFileMergeResultEntry&) = delete;
  CFileMergeResultEntry& operator=(const CFileMergeResultEntry&) = delete;

  [[nodiscard]] int32_t GetNumber() const { return m_number; }
  void SetNumber(int32_t number) { m_number = number; }
  [[nodiscard]] int32_t GetSide() const { return m_side; }
  void SetSide(int32_t side) { m_side = side; }
  [[nodiscard]] bool IsConflict() const { return m_conflict != 0; }
  void SetConflict(bool conflict) { m_conflict = conflict ? 1 : 0; }
  [[nodiscard]] bool IsIdentical() const { return m_identical != 0; }
  void SetIdentical(bool identical) { m_identical = identical ? 1 : 0; }
  // The lines of the merged text that the entry occupies.
  [[nodiscard]] int32_t GetMergedFirstLine() const { return m_mergedFirstLine; }
  [[nodiscard]] int32_t GetMergedLastLine() const { return m_mergedLastLine; }
  void SetMergedLines(int32_t first, int32_t last) {
    m_mergedFirstLine = first;
    m_mergedLastLine = last;
  }
  // Block numbers in the first and second comparison; -1 for none.
  [[nodiscard]] int32_t GetFirstBlockNumber() const { return m_firstBlock; }
  [[nodiscard]] int32_t GetSecondBlockNumber() const { return m_secondBlock; }
  void SetBlockNumbers(int32_t first, int32_t second) {
    m_firstBlock = first;
    m_secondBlock = second;
  }
  // The last line of the entry's region in each descendant.
  [[nodiscard]] int32_t GetFirstDescendantEnd() const { return m_firstDescendantEnd; }
  [[nodiscard]] int32_t GetSecondDescendantEnd() const { return m_secondDescendantEnd; }
  void SetDescendantEnds(int32_t first, int32_t second) {
    m_firstDescendantEnd = first;
    m_secondDescendantEnd = second;
  }
  // Borrowed; null when none.
  [[nodiscard]] CFileMergeManager* GetOwner() const { return m_owner; }
  void SetOwner(CFileMergeManager* owner) { m_owner = owner; }

  // The blocks named by the entry, borrowed from the owner's comparisons.
  [[nodiscard]] CFileComparisonResultEntry* GetFirstComparisonBlock() const;
  [[nodiscard]] CFileComparisonResultEntry* GetSecondComparisonBlock() const;
  // The block of the entry's side: the second comparison's for side 1, else
  // the first's.
  [[nodiscard]] CFileComparisonResultEntry* GetBlock() const;
  // Kinds of those blocks; -1 without the block.
  [[nodiscard]] int32_t GetBlockKind() const;
  [[nodiscard]] int32_t GetFirstBlockKind() const;
  [[nodiscard]] int32_t GetSecondBlockKind() const;

  // Base lines covered: side 0 (1) the first (second) block's first-text
  // line count, side 2 the lines from the earlier first start to the later
  // first end.
  [[nodiscard]] int32_t GetBaseLineCount() const;
  // The block's second-text line count, grown by the lines by which the
  // descendant end lies beyond the block's second end.
  [[nodiscard]] int32_t GetFirstDescendantLineCount() const;
  [[nodiscard]] int32_t GetSecondDescendantLineCount() const;
  // Merged last - merged first + 1; 0 while either is negative.
  [[nodiscard]] int32_t GetMergedLineCount() const;
  // The height of the entry in a three-pane display.
  [[nodiscard]] int32_t GetDisplayLineCount() const;

  [[nodiscard]] bool IsIdenticalConflict() const { return IsConflict() && IsIdentical(); }
  // A conflict of two added blocks.
  [[nodiscard]] bool IsDoubleInsertion() const;
  // A conflict of one added and one removed block.
  [[nodiscard]] bool IsInsertDeleteConflict() const;
  // An insert/delete conflict whose first block is the added one.
  [[nodiscard]] bool IsFirstSideInsertion() const;
  // For an insert/delete conflict, the added block; else null.
  [[nodiscard]] CFileComparisonResultEntry* GetInsertingBlock() const;
  // The inserting descendant's line where the conflict region starts (never
  // below 0); -1 when not an insert/delete conflict.
  [[nodiscard]] int32_t GetInsertDeleteStartLine() const;
  // GetBaseLineCount plus the added block's second-text line count.
  [[nodiscard]] int32_t GetInsertDeleteLineCount() const;

  // The first line of the entry's side in its descendant (the first
  // descendant's for side 2); null when missing.
  [[nodiscard]] CReadOnlyTextFileLineEntry* GetFirstLineRecord() const;
  // The first (second) descendant's line at index, for entries of side 0 or
  // 2 (1 or 2); null otherwise.
  [[nodiscard]] CReadOnlyTextFileLineEntry* GetFirstDescendantLine(int32_t index) const;
  [[nodiscard]] CReadOnlyTextFileLineEntry* GetSecondDescendantLine(int32_t index) const;

 private:
  // How far the descendant end lies beyond the block's second end; 0 when
  // not beyond.
  [[nodiscard]] static int32_t Extension(const CFileComparisonResultEntry* block, int32_t descendantEnd);

  int32_t m_number = -1;
  int32_t m_side = kFirstSide;
  int32_t m_conflict = 0;
  int32_t m_mergedFirstLine = -1;
  int32_t m_mergedLastLine = -1;
  int32_t m_firstBlock = -1;
  int32_t m_secondBlock = -1;
  int32_t m_firstDescendantEnd = -1;
  int32_t m_secondDescendantEnd = -1;
  CFileMergeManager* m_owner = nullptr;
  uint8_t m_identical = 0;
};
