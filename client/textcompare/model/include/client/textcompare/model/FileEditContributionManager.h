#pragma once
// CFileEditContributionManager: the merge editor's access to the merged
// file's contribution records (the control-file entry its host gives) and
// to the merge results of the host's three-way model, with the resolution
// of each result, which the engine's results do not keep. Embedded in
// CFileMergeEditModel.
//
// Thread safety: the user-interface thread.

#include <cstdint>
#include <map>

#include "client/engines/FileMergeResultEntry.h"
#include "client/engines/MergeControlEntries.h"

class CFileDisplayEntry;
class CFileMergeEditModel;
struct CFileMergeEditControlMapEntry;

class CFileEditContributionManager {
 public:
  explicit CFileEditContributionManager(CFileMergeEditModel* editControl) : m_editControl(editControl) {}

  // The records in number order; null at the end or without an entry.
  // Every GetFirstContribution needs its EndContributionIteration.
  [[nodiscard]] CMergeControlEntryFileContribution* GetFirstContribution();
  [[nodiscard]] CMergeControlEntryFileContribution* GetNextContribution();
  void EndContributionIteration() { m_iterating = false; }
  // Null when none.
  [[nodiscard]] CMergeControlEntryFileContribution* GetContribution(int32_t number) const;
  [[nodiscard]] CMergeControlEntryFileContribution* GetContributionOfRow(const CFileDisplayEntry& row) const;
  // The merge results of the host's three-way model; null at the end.
  [[nodiscard]] CFileMergeResultEntry* GetFirstResult();
  [[nodiscard]] CFileMergeResultEntry* GetNextResult();
  void EndResultIteration();
  // Stores value as the resolution of the result and of the record with
  // that number; true when either exists.
  bool SetResolution(int32_t number, int32_t value);
  [[nodiscard]] int32_t GetResolution(int32_t number) const;
  // Results whose resolution is 0.
  [[nodiscard]] int32_t CountUnresolvedResults();
  // The edited flag of the row's record; false without one.
  [[nodiscard]] bool RowContributionEdited(const CFileDisplayEntry& row) const;

  // A row with the entry's serial number is in the list.
  [[nodiscard]] static bool RowListContains(const CFileMergeEditControlMapEntry& list, const CFileDisplayEntry& entry);
  // Empties it; false when it was empty.
  static bool ClearRowList(CFileMergeEditControlMapEntry& list);
  // Contribution -1 on every listed row; false when empty.
  static bool ResetRowContributions(CFileMergeEditControlMapEntry& list);

 private:
  [[nodiscard]] CMergeControlFileEntry* Entry() const;

  CFileMergeEditModel* m_editControl;
  std::map<int32_t, CMergeControlEntryFileContribution*>::const_iterator m_cursor;
  bool m_iterating = false;
  std::map<int32_t, int32_t> m_resolutions;
};
