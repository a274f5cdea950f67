/*
 * Fills the second pane with consecutive lines of a text or with rows taken over from a comparison
 * step, then marks the rows to show. The marking reads the row types in that pane, so the rows
 * must be there first.
 */
#include "client/textcompare/model/BlockComparisonEntry.h"

#include <algorithm>

#include "client/textcompare/model/BlockComparisonManagerDisplayManager.h"

bool CBlockComparisonEntryDisplayManager::AppendBlock(CReadOnlyTextFileManager& text, int32_t first, int32_t count) {
  m_secondText = &text;
  int32_t counter = first;
  return AppendLines(m_secondPane, &text, 0, &counter, count);
}

bool CBlockComparisonEntryDisplayManager::AppendStepRows(CBlockComparisonManagerDisplayManager& step,
                                                         CReadOnlyTextFileManager& text, int32_t firstRow,
                                                         int32_t lastRow, int32_t* modified) {
  using Type = EFileDisplayRowType;
  m_secondText = &text;
  int32_t at = 0;
  for (int32_t row = firstRow; row <= lastRow; ++row, ++at) {
    Type type = step.GetNewerRowType(row);
    // A row missing on the newer side but deleted on the older one becomes deleted, and so counts
    // as modified below.
    if (type == Type::kNoLine && step.GetOlderRowType(row) == Type::kDeleted) type = Type::kDeleted;
    int32_t line = step.RowToNewer().Get(row);
    if (!AddRow(m_secondPane, &text, at, line >= 0 ? &line : nullptr, type, -1, false, false, false, -1,
                kFirstPane)) {
      return false;
    }
    // Adds to the caller's count without resetting it; after a failed AddRow the rows counted so
    // far remain.
    if (type != Type::kUnchanged) ++*modified;
  }
  return true;
}

void CBlockComparisonEntryDisplayManager::MarkVisibleRows() {
  const int32_t rows = GetRowCount();
  m_visibleRows.assign(static_cast<size_t>(rows), 0);
  for (int32_t row = 0; row < rows; ++row) {
    const CFileDisplayEntry* entry = m_secondPane.GetAt(row);
    if (entry != nullptr && entry->GetType() == EFileDisplayRowType::kUnchanged) continue;
    // Two rows of context on each side, clipped to the pane: of 10 rows, a change in row 1 marks
    // rows 0 to 3.
    for (int32_t r = std::max(0, row - 2); r <= std::min(rows - 1, row + 2); ++r) {
      m_visibleRows[static_cast<size_t>(r)] = 1;
    }
  }
  BuildHiddenBlocks(rows);
}
