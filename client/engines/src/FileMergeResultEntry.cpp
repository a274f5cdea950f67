/*
 * Answers questions about one region of a three-way merge by looking up its blocks in the owner's
 * two comparisons on each call, using stored indexes. In both comparisons the first text is the
 * base and the second a descendant, so a block's first range counts base lines and its second
 * range descendant lines. The side decides whether one block or both take part. A missing owner or
 * a negative index yields a null block, which the counts turn into 0 and the block kinds into -1.
 * CFileMergeManager uses these counts and start lines to edit the merged text.
 */
#include "client/engines/FileMergeResultEntry.h"

#include <algorithm>
#include <cstdlib>

#include "client/engines/FileMergeManager.h"

namespace {

bool IsAddedOrRemoved(int32_t kind) {
  return kind == CFileComparisonResultEntry::kAdded || kind == CFileComparisonResultEntry::kRemoved;
}

}  // namespace

CFileMergeResultEntry::CFileMergeResultEntry() = default;

CFileMergeResultEntry::~CFileMergeResultEntry() = default;

CFileComparisonResultEntry* CFileMergeResultEntry::GetFirstComparisonBlock() const {
  if (m_owner == nullptr || m_firstBlock < 0) return nullptr;
  return m_owner->GetFirstComparison().GetResult(m_firstBlock);
}

CFileComparisonResultEntry* CFileMergeResultEntry::GetSecondComparisonBlock() const {
  if (m_owner == nullptr || m_secondBlock < 0) return nullptr;
  return m_owner->GetSecondComparison().GetResult(m_secondBlock);
}

// An entry for both sides yields the first comparison's block, so conflict code has to fetch the
// second one itself.
CFileComparisonResultEntry* CFileMergeResultEntry::GetBlock() const {
  return m_side == kSecondSide ? GetSecondComparisonBlock() : GetFirstComparisonBlock();
}

int32_t CFileMergeResultEntry::GetBlockKind() const {
  const CFileComparisonResultEntry* block = GetBlock();
  return block == nullptr ? -1 : block->GetKind();
}

int32_t CFileMergeResultEntry::GetFirstBlockKind() const {
  const CFileComparisonResultEntry* block = GetFirstComparisonBlock();
  return block == nullptr ? -1 : block->GetKind();
}

int32_t CFileMergeResultEntry::GetSecondBlockKind() const {
  const CFileComparisonResultEntry* block = GetSecondComparisonBlock();
  return block == nullptr ? -1 : block->GetKind();
}

int32_t CFileMergeResultEntry::GetBaseLineCount() const {
  const CFileComparisonResultEntry* first = GetFirstComparisonBlock();
  const CFileComparisonResultEntry* second = GetSecondComparisonBlock();
  switch (m_side) {
    case kFirstSide:
      return first == nullptr ? 0 : first->GetFirstLineCount();
    case kSecondSide:
      return second == nullptr ? 0 : second->GetFirstLineCount();
    default:
      if (first == nullptr || second == nullptr) return 0;
      // Both sides are written for the base lines of both blocks, so all of
      // them are replaced, also where the blocks start or end apart.
      return std::max(first->GetFirstEnd(), second->GetFirstEnd()) -
             std::min(first->GetFirstStart(), second->GetFirstStart()) + 1;
  }
}

int32_t CFileMergeResultEntry::Extension(const CFileComparisonResultEntry* block, int32_t descendantEnd) {
  if (block == nullptr || descendantEnd <= block->GetSecondEnd()) return 0;
  return descendantEnd - block->GetSecondEnd();
}

int32_t CFileMergeResultEntry::GetFirstDescendantLineCount() const {
  const CFileComparisonResultEntry* block = GetFirstComparisonBlock();
  if (block == nullptr) return 0;
  return block->GetSecondLineCount() + Extension(block, m_firstDescendantEnd);
}

int32_t CFileMergeResultEntry::GetSecondDescendantLineCount() const {
  const CFileComparisonResultEntry* block = GetSecondComparisonBlock();
  if (block == nullptr) return 0;
  return block->GetSecondLineCount() + Extension(block, m_secondDescendantEnd);
}

// A negative bound means there are no merged lines; otherwise both bounds are inclusive, so 5 to 7
// counts 3.
int32_t CFileMergeResultEntry::GetMergedLineCount() const {
  if (m_mergedFirstLine < 0 || m_mergedLastLine < 0) return 0;
  return m_mergedLastLine - m_mergedFirstLine + 1;
}

// Height needed to show the entry, with both sides starting at the earlier base line. The later
// side is padded by the distance: starts 10 and 12 with heights 4 and 3 and no extensions give 4
// and 5, so the result is 5.
int32_t CFileMergeResultEntry::GetDisplayLineCount() const {
  if (m_side != kBothSides) {
    const CFileComparisonResultEntry* block = GetBlock();
    return block == nullptr ? 0 : block->GetLineCount();
  }
  const CFileComparisonResultEntry* first = GetFirstComparisonBlock();
  const CFileComparisonResultEntry* second = GetSecondComparisonBlock();
  if (first == nullptr || second == nullptr) return 0;
  int32_t firstHeight = first->GetLineCount() + Extension(first, m_firstDescendantEnd);
  int32_t secondHeight = second->GetLineCount() + Extension(second, m_secondDescendantEnd);
  if (first->GetFirstStart() > second->GetFirstStart()) firstHeight += first->GetFirstStart() - second->GetFirstStart();
  if (second->GetFirstStart() > first->GetFirstStart()) {
    secondHeight += second->GetFirstStart() - first->GetFirstStart();
  }
  return std::max(firstHeight, secondHeight);
}

bool CFileMergeResultEntry::IsDoubleInsertion() const {
  return IsConflict() && GetFirstBlockKind() == CFileComparisonResultEntry::kAdded &&
         GetSecondBlockKind() == CFileComparisonResultEntry::kAdded;
}

// One side added lines while the other removed some; the kinds must differ, so two insertions or
// two removals don't qualify.
bool CFileMergeResultEntry::IsInsertDeleteConflict() const {
  if (!IsConflict()) return false;
  const int32_t first = GetFirstBlockKind();
  const int32_t second = GetSecondBlockKind();
  return first != second && IsAddedOrRemoved(first) && IsAddedOrRemoved(second);
}

bool CFileMergeResultEntry::IsFirstSideInsertion() const {
  return IsInsertDeleteConflict() && GetFirstBlockKind() == CFileComparisonResultEntry::kAdded;
}

CFileComparisonResultEntry* CFileMergeResultEntry::GetInsertingBlock() const {
  if (!IsInsertDeleteConflict()) return nullptr;
  return IsFirstSideInsertion() ? GetFirstComparisonBlock() : GetSecondComparisonBlock();
}

int32_t CFileMergeResultEntry::GetInsertDeleteStartLine() const {
  const CFileComparisonResultEntry* inserting = GetInsertingBlock();
  if (inserting == nullptr) return -1;
  const CFileComparisonResultEntry* other =
      IsFirstSideInsertion() ? GetSecondComparisonBlock() : GetFirstComparisonBlock();
  const int32_t distance = std::abs(inserting->GetFirstStart() - other->GetFirstStart());
  return std::max(0, inserting->GetSecondStart() - distance);
}

// The inserting descendant's version holds the base lines as well as the new ones. ApplyConflict
// deletes the base lines first and writes them back from there, so both counts are added: 4 base
// lines and 2 inserted ones make 6.
int32_t CFileMergeResultEntry::GetInsertDeleteLineCount() const {
  const CFileComparisonResultEntry* inserting = GetInsertingBlock();
  if (inserting == nullptr) return 0;
  return GetBaseLineCount() + inserting->GetSecondLineCount();
}

// For an entry of both sides this is the first descendant's line; only a second-side entry reads
// from the second descendant.
CReadOnlyTextFileLineEntry* CFileMergeResultEntry::GetFirstLineRecord() const {
  if (m_side == kSecondSide) {
    const CFileComparisonResultEntry* block = GetSecondComparisonBlock();
    return block == nullptr ? nullptr : GetSecondDescendantLine(block->GetSecondStart());
  }
  const CFileComparisonResultEntry* block = GetFirstComparisonBlock();
  return block == nullptr ? nullptr : GetFirstDescendantLine(block->GetSecondStart());
}

// Refuses entries that belong to the second side alone, just as the method below refuses
// first-side ones; an entry for both sides can read from either descendant.
CReadOnlyTextFileLineEntry* CFileMergeResultEntry::GetFirstDescendantLine(int32_t index) const {
  if (m_owner == nullptr || m_side == kSecondSide || m_owner->GetFirstDescendant() == nullptr) return nullptr;
  return m_owner->GetFirstDescendant()->GetLineRecord(index);
}

CReadOnlyTextFileLineEntry* CFileMergeResultEntry::GetSecondDescendantLine(int32_t index) const {
  if (m_owner == nullptr || m_side == kFirstSide || m_owner->GetSecondDescendant() == nullptr) return nullptr;
  return m_owner->GetSecondDescendant()->GetLineRecord(index);
}
