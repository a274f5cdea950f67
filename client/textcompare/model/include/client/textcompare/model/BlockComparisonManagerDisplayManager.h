#pragma once
// The step comparison of the block tracking: the rows of an older and a
// newer version of one step (a CFileDisplayManager), with four maps between
// their lines and the rows: older line -> row, newer line -> row, row ->
// older line and row -> newer line. CBlockComparisonManager owns one and
// rebuilds it for every step.
//
// Thread safety: the thread of the walk.

#include <cstdint>
#include <vector>

#include "client/textcompare/model/FileDisplayManager.h"

// 32-bit values with their count; a lookup outside gives -1.
class CBlockComparisonDynamicArray {
 public:
  void Reset(int32_t count) { m_values.assign(static_cast<size_t>(count < 0 ? 0 : count), -1); }
  void Clear() { m_values.clear(); }
  [[nodiscard]] int32_t GetCount() const { return static_cast<int32_t>(m_values.size()); }
  [[nodiscard]] int32_t Get(int32_t index) const {
    return index >= 0 && index < GetCount() ? m_values[static_cast<size_t>(index)] : -1;
  }
  // False outside the array.
  bool Set(int32_t index, int32_t value) {
    if (index < 0 || index >= GetCount()) return false;
    m_values[static_cast<size_t>(index)] = value;
    return true;
  }

 private:
  std::vector<int32_t> m_values;
};

class CBlockComparisonManagerDisplayManager : public CFileDisplayManager {
 public:
  // Clears, compares the texts and builds the four maps; false when the
  // comparison or a map failed (a block of an unknown kind, an unchanged
  // run outside the maps). Both texts are borrowed until the next ClearStep.
  bool CompareStep(CReadOnlyTextFileManager& older, CReadOnlyTextFileManager& newer);
  // The rows of the compared step, built on first use. False when they
  // cannot be built. The block tracking needs only the types and the
  // character detail below, which cost no rows.
  bool EnsureRows();
  // The type the row has in the older (first) and newer (second) pane, as
  // the two-way rows would have it; kNoLine outside the rows.
  [[nodiscard]] EFileDisplayRowType GetOlderRowType(int32_t row) const;
  [[nodiscard]] EFileDisplayRowType GetNewerRowType(int32_t row) const;
  // The character comparison of a changed row whose two lines exist, given
  // to target (the newer line's row elsewhere) record by record; false when
  // there is nothing to give or the counts differ.
  bool CopyRowCharacters(int32_t row, CFileDisplayEntry& target);
  // Rows, comparison and maps emptied.
  void ClearStep();

  // The rows the maps describe.
  [[nodiscard]] int32_t GetStepRowCount() const { return m_rowToOlder.GetCount(); }
  [[nodiscard]] const CBlockComparisonDynamicArray& OlderToRow() const { return m_olderToRow; }
  [[nodiscard]] const CBlockComparisonDynamicArray& NewerToRow() const { return m_newerToRow; }
  [[nodiscard]] const CBlockComparisonDynamicArray& RowToOlder() const { return m_rowToOlder; }
  [[nodiscard]] const CBlockComparisonDynamicArray& RowToNewer() const { return m_rowToNewer; }

 protected:
  // The maps of the rows built; false as CompareStep.
  [[nodiscard]] bool BuildMaps();

 private:
  // count lines of each side from its counter, from row on, one to one.
  [[nodiscard]] bool MapUnchanged(int32_t olderCount, int32_t newerCount, int32_t* older, int32_t* newer,
                                  int32_t* row);

  CBlockComparisonDynamicArray m_olderToRow;
  CBlockComparisonDynamicArray m_newerToRow;
  CBlockComparisonDynamicArray m_rowToOlder;
  CBlockComparisonDynamicArray m_rowToNewer;
  // Per row: the older and the newer pane's type.
  std::vector<EFileDisplayRowType> m_olderTypes;
  std::vector<EFileDisplayRowType> m_newerTypes;
};
