/*
 * Compares two texts and lines them up in common rows, so that a line of one side can be traced to
 * its partner on the other. CompareStep runs the comparison and BuildMaps turns its result blocks
 * into four maps, older and newer line to row and back, plus a row type for each side. The maps
 * and types describe the last step only and are dropped by ClearStep. CopyRowCharacters also reads
 * the two compared texts, so these must still be there when it is called.
 */
#include "client/textcompare/model/BlockComparisonManagerDisplayManager.h"

#include <algorithm>

#include "client/engines/FileComparisonResultEntry.h"

void CBlockComparisonManagerDisplayManager::ClearStep() {
  (void)Clear();
  m_olderToRow.Clear();
  m_newerToRow.Clear();
  m_rowToOlder.Clear();
  m_rowToNewer.Clear();
  m_olderTypes.clear();
  m_newerTypes.clear();
}

// Starts from an empty state, and a failure in BuildMaps clears it again, so half-built maps are
// not left for callers to read.
bool CBlockComparisonManagerDisplayManager::CompareStep(CReadOnlyTextFileManager& older,
                                                        CReadOnlyTextFileManager& newer) {
  ClearStep();
  if (Compare(older, newer) != CFileComparisonManager::kCompared) return false;
  if (BuildMaps()) return true;
  ClearStep();
  return false;
}

// Display rows are built on demand; the maps alone are enough for callers that only need
// positions.
bool CBlockComparisonManagerDisplayManager::EnsureRows() {
  if (m_firstPane.GetCount() > 0 || m_secondPane.GetCount() > 0) return true;
  return GetStepRowCount() > 0 && BuildDisplayLines() == kBuilt;
}

bool CBlockComparisonManagerDisplayManager::MapUnchanged(int32_t olderCount, int32_t newerCount, int32_t* older,
                                                         int32_t* newer, int32_t* row) {
  for (int32_t i = 0; i < olderCount; ++i) {
    if (!m_olderToRow.Set(*older, *row + i) || !m_rowToOlder.Set(*row + i, *older)) return false;
    ++*older;
  }
  for (int32_t i = 0; i < newerCount; ++i) {
    if (!m_newerToRow.Set(*newer, *row + i) || !m_rowToNewer.Set(*row + i, *newer)) return false;
    ++*newer;
  }
  *row += std::min(olderCount, newerCount);
  return true;
}

bool CBlockComparisonManagerDisplayManager::BuildMaps() {
  using Block = CFileComparisonResultEntry;
  const int32_t olderLines = m_firstText != nullptr ? m_firstText->GetLineCount() : 0;
  const int32_t newerLines = m_secondText != nullptr ? m_secondText->GetLineCount() : 0;
  CFileComparisonManager& comparison = GetComparison();
  // Older lines have a row each, removed ones included, so only added lines and the surplus of
  // changed blocks come on top. Ten older lines, an added block of 4 and a change from 2 lines to
  // 5 give 10 + 4 + 3 = 17 rows.
  int32_t rows = olderLines;
  for (Block* block = comparison.GetFirstResult(); block != nullptr; block = comparison.GetNextResult()) {
    if (block->GetKind() == Block::kAdded) rows += block->GetSecondLineCount();
    if (block->GetKind() == Block::kChanged) {
      rows += std::max(0, block->GetSecondLineCount() - block->GetFirstLineCount());
    }
  }
  comparison.EndResultIteration();
  m_olderToRow.Reset(std::max(olderLines, newerLines));
  m_newerToRow.Reset(std::max(olderLines, newerLines));
  m_rowToOlder.Reset(rows);
  m_rowToNewer.Reset(rows);
  m_olderTypes.assign(static_cast<size_t>(rows), EFileDisplayRowType::kUnchanged);
  m_newerTypes.assign(static_cast<size_t>(rows), EFileDisplayRowType::kUnchanged);

  int32_t older = 0;
  int32_t newer = 0;
  int32_t row = 0;
  bool ok = true;
  for (Block* block = comparison.GetFirstResult(); block != nullptr && ok; block = comparison.GetNextResult()) {
    ok = MapUnchanged(block->GetFirstStart() - older, block->GetSecondStart() - newer, &older, &newer, &row);
    const int32_t blockRows = block->GetKind() == Block::kAdded     ? block->GetSecondLineCount()
                              : block->GetKind() == Block::kRemoved ? block->GetFirstLineCount()
                                                                    : block->GetLineCount();
    for (int32_t i = 0; i < blockRows && ok; ++i, ++row) {
      // In a changed block a side takes part until its own lines run out. When 2 lines become 5,
      // the first two rows pair up and later ones have a newer line only. Both sides still get the
      // type kChanged there, so the type alone does not prove that a row has two lines.
      const bool olderSide = block->GetKind() == Block::kRemoved ||
                             (block->GetKind() == Block::kChanged && older <= block->GetFirstEnd());
      const bool newerSide = block->GetKind() == Block::kAdded ||
                             (block->GetKind() == Block::kChanged && newer <= block->GetSecondEnd());
      if (block->GetKind() != Block::kAdded && block->GetKind() != Block::kRemoved &&
          block->GetKind() != Block::kChanged) {
        ok = false;
        break;
      }
      if (olderSide && m_olderToRow.Set(older, row) && m_rowToOlder.Set(row, older)) ++older;
      if (newerSide && m_newerToRow.Set(newer, row) && m_rowToNewer.Set(row, newer)) ++newer;
      if (row >= 0 && row < static_cast<int32_t>(m_olderTypes.size())) {
        using Type = EFileDisplayRowType;
        const auto at = static_cast<size_t>(row);
        m_olderTypes[at] = block->GetKind() == Block::kAdded     ? Type::kNoLine
                           : block->GetKind() == Block::kRemoved ? Type::kDeleted
                                                                 : Type::kChanged;
        m_newerTypes[at] = block->GetKind() == Block::kAdded     ? Type::kAdded
                           : block->GetKind() == Block::kRemoved ? Type::kNoLine
                                                                 : Type::kChanged;
      }
    }
  }
  // Ends the iteration before ok is tested, so a failed pass closes it too.
  comparison.EndResultIteration();
  if (!ok) return false;
  // Equal lines after the last block belong to no block and are paired here; their rows keep the
  // type kUnchanged.
  const int32_t left = std::max(olderLines - older, newerLines - newer);
  for (int32_t i = 0; i < left; ++i, ++row) {
    if (older < olderLines && m_olderToRow.Set(older, row) && m_rowToOlder.Set(row, older)) ++older;
    if (newer < newerLines && m_newerToRow.Set(newer, row) && m_rowToNewer.Set(row, newer)) ++newer;
  }
  return true;
}

// A row outside the step reads as kNoLine, the same as a gap on this side.
EFileDisplayRowType CBlockComparisonManagerDisplayManager::GetOlderRowType(int32_t row) const {
  return row >= 0 && row < static_cast<int32_t>(m_olderTypes.size()) ? m_olderTypes[static_cast<size_t>(row)]
                                                                      : EFileDisplayRowType::kNoLine;
}

EFileDisplayRowType CBlockComparisonManagerDisplayManager::GetNewerRowType(int32_t row) const {
  return row >= 0 && row < static_cast<int32_t>(m_newerTypes.size()) ? m_newerTypes[static_cast<size_t>(row)]
                                                                      : EFileDisplayRowType::kNoLine;
}

// Gives the target the character marks of the newer line. The target must already hold that line,
// as the records are copied by position and a different character count is refused. A changed row
// with a line on one side only has nothing to compare and returns false.
bool CBlockComparisonManagerDisplayManager::CopyRowCharacters(int32_t row, CFileDisplayEntry& target) {
  const int32_t olderLine = m_rowToOlder.Get(row);
  const int32_t newerLine = m_rowToNewer.Get(row);
  if (GetNewerRowType(row) != EFileDisplayRowType::kChanged || olderLine < 0 || newerLine < 0 ||
      m_firstText == nullptr || m_secondText == nullptr) {
    return false;
  }
  // The two lines as a pair of rows of their own, compared as the panes
  // would compare them.
  auto older = NewEntry(EFileDisplayRowType::kChanged, -1, false, false, false, -1, kFirstPane);
  auto newer = NewEntry(EFileDisplayRowType::kChanged, -1, false, false, false, -1, kFirstPane);
  older->GetLine().FillFromRecord(m_firstText->GetLineRecord(olderLine));
  newer->GetLine().FillFromRecord(m_secondText->GetLineRecord(newerLine));
  (void)CompareLineCharacters(*older, *newer, 1, 2);
  const CharacterRecord* from = newer->GetCharacterInfo();
  // The target's records, made with their initial values on first use.
  CharacterRecord* to = target.GetCharacterInfo();
  if (from == nullptr || to == nullptr || target.GetCharacterCount() != newer->GetCharacterCount()) return false;
  for (int32_t i = 0; i < target.GetCharacterCount(); ++i) to[i] = from[i];
  return true;
}
