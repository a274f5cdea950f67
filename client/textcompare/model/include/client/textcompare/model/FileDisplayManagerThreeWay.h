#pragma once
// CFileDisplayManagerThreeWay: the line model of the three-way windows: a
// base text and its two descendants, merged (CFileMergeManager) and aligned
// into three panes, with merge-result numbers and conflict marks on the
// rows. The first text is the first descendant, the second text the second
// descendant; the base has a pane and a colour manager of its own.
//
// Thread safety: as CFileDisplayManager.

#include <cstdint>
#include <vector>

#include "client/engines/FileMergeManager.h"
#include "client/textcompare/model/FileDisplayManager.h"

class CFileDisplayManagerThreeWay : public CFileDisplayManager {
 public:
  CFileDisplayManagerThreeWay();
  ~CFileDisplayManagerThreeWay() override;

  bool Clear() override;
  bool PrepareRows(int32_t firstRow, int32_t lastRow) override;
  void CompareCharactersInRows(int32_t firstRow, int32_t lastRow) override;
  int32_t ComputeLongestLine() override;
  bool LoadColourProfile() override;
  [[nodiscard]] bool IsUnchangedRow(int32_t row) const override;
  // Merges the descendants against base and builds the three panes.
  // kNotBuilt when the merge gave neither 0 nor 2 or a row failed.
  virtual int32_t BuildThreeWay(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& base,
                                CReadOnlyTextFileManager& second);

  [[nodiscard]] CFileDisplayEntry* GetBasePaneEntry(int32_t row) const { return m_basePane.GetAt(row); }
  [[nodiscard]] CFileDisplayEntryManager& GetBasePane() { return m_basePane; }
  [[nodiscard]] CFileColorManager& GetBaseColors() { return m_baseColors; }
  [[nodiscard]] CFileMergeManager& GetMerge() { return m_merge; }
  [[nodiscard]] CReadOnlyTextFileManager* GetBaseText() const { return m_baseText; }

 private:
  struct Counters {
    int32_t base = 0;
    int32_t first = 0;
    int32_t second = 0;
    int32_t row = 0;
  };

  // One row of a result of one side: side 0 with the first comparison's
  // block, side 1 with the second's.
  [[nodiscard]] bool BuildChangeRow(const CFileMergeResultEntry& result, const CFileComparisonResultEntry& block,
                                    int32_t side, Counters& c);
  [[nodiscard]] bool BuildConflictRow(const CFileMergeResultEntry& result, Counters& c);

  CReadOnlyTextFileManager* m_baseText = nullptr;
  CFileMergeManager m_merge;
  CFileDisplayEntryManager m_basePane;
  CFileColorManager m_baseColors;
  // The base row's states while it is compared with the second descendant.
  std::vector<int32_t> m_savedStates;
};
