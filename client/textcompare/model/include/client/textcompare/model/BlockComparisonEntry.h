#pragma once
// CBlockComparisonEntry: one recorded step of the block tracking: the
// block's rows after the step (its display's second pane) over a copy of the
// newer version's text, the two version numbers (the same number twice for
// the first entry) and the count of rows the step modified. Made and
// deleted by CBlockComparisonManager; the block comparison window shows
// them one at a time.
//
// Thread safety: the thread of the walk, then the GUI thread.

#include <cstdint>

#include "client/textcompare/model/FileDisplayManager.h"
#include "foundation/ReadOnlyTextFileManager.h"

class CBlockComparisonManager;
class CBlockComparisonManagerDisplayManager;

// The rows of one entry, in its second pane; the first pane stays empty.
class CBlockComparisonEntryDisplayManager : public CFileDisplayManager {
 public:
  // The block as it stands: count unchanged rows of text from line first.
  bool AppendBlock(CReadOnlyTextFileManager& text, int32_t first, int32_t count);
  // Rows firstRow..lastRow of the step, typed as its newer pane and
  // standing for the newer lines (text is the copy of the newer version);
  // the modified rows counted into *modified. False when a row could not
  // be made.
  bool AppendStepRows(CBlockComparisonManagerDisplayManager& step, CReadOnlyTextFileManager& text, int32_t firstRow,
                      int32_t lastRow, int32_t* modified);
  // Every row that is not Unchanged stays visible with two rows on each
  // side; the rest become hidden blocks.
  void MarkVisibleRows();
  [[nodiscard]] int32_t GetRowCount() const { return m_secondPane.GetCount(); }
};

class CBlockComparisonEntry {
 public:
  CBlockComparisonEntry() = default;
  virtual ~CBlockComparisonEntry() = default;
  CBlockComparisonEntry(const CBlockComparisonEntry&) = delete;
  CBlockComparisonEntry& operator=(const CBlockComparisonEntry&) = delete;

  int32_t m_nIndex = 0;
  CBlockComparisonManager* m_pOwner = nullptr;
  int32_t m_nOlderVersion = 0;
  int32_t m_nNewerVersion = 0;
  CBlockComparisonEntryDisplayManager m_display;
  CReadOnlyTextFileManager m_text;
  int32_t m_nModifiedRows = 0;
};
