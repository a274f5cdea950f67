/*
 * Finds the contribution records and merge results that belong to an edit control, and keeps the
 * resolution chosen for a number. Lookups go through the control's host at call time, to the
 * control file entry for records and to the three-way model for results, so a missing link gives
 * null, false or zero. A walk starts with the matching First call, and a walk over results is
 * closed with EndResultIteration.
 */
#include "client/textcompare/model/FileEditContributionManager.h"

#include "client/textcompare/model/FileMergeEditModel.h"
#include "client/textcompare/model/MergeContributionFlags.h"

CMergeControlFileEntry* CFileEditContributionManager::Entry() const {
  CFileMergeEditModelHost* host = m_editControl != nullptr ? m_editControl->GetHost() : nullptr;
  return host != nullptr ? host->FindControlFileEntry() : nullptr;
}

// Starts a walk with the single m_cursor, so a second walk started inside the first would move it
// too. The cursor is an iterator into the entry's container: the record it stands on must not be
// erased during the walk.
CMergeControlEntryFileContribution* CFileEditContributionManager::GetFirstContribution() {
  CMergeControlFileEntry* entry = Entry();
  if (entry == nullptr) return nullptr;
  m_iterating = true;
  m_cursor = entry->m_contributions.begin();
  return m_cursor != entry->m_contributions.end() ? m_cursor->second : nullptr;
}

// Returns null before a walk has started. At the end the cursor is left where it is, so further
// calls keep returning null and do not step past the end.
CMergeControlEntryFileContribution* CFileEditContributionManager::GetNextContribution() {
  CMergeControlFileEntry* entry = Entry();
  if (entry == nullptr || !m_iterating || m_cursor == entry->m_contributions.end()) return nullptr;
  ++m_cursor;
  return m_cursor != entry->m_contributions.end() ? m_cursor->second : nullptr;
}

CMergeControlEntryFileContribution* CFileEditContributionManager::GetContribution(int32_t number) const {
  CMergeControlFileEntry* entry = Entry();
  return entry != nullptr ? entry->GetContribution(number) : nullptr;
}

CMergeControlEntryFileContribution* CFileEditContributionManager::GetContributionOfRow(
    const CFileDisplayEntry& row) const {
  return row.GetContribution() == -1 ? nullptr : GetContribution(row.GetContribution());
}

CFileMergeResultEntry* CFileEditContributionManager::GetFirstResult() {
  CFileMergeEditModelHost* host = m_editControl != nullptr ? m_editControl->GetHost() : nullptr;
  CFileDisplayManagerThreeWay* model = host != nullptr ? host->GetThreeWayModel() : nullptr;
  return model != nullptr ? model->GetMerge().GetFirstResult() : nullptr;
}

CFileMergeResultEntry* CFileEditContributionManager::GetNextResult() {
  CFileMergeEditModelHost* host = m_editControl != nullptr ? m_editControl->GetHost() : nullptr;
  CFileDisplayManagerThreeWay* model = host != nullptr ? host->GetThreeWayModel() : nullptr;
  return model != nullptr ? model->GetMerge().GetNextResult() : nullptr;
}

void CFileEditContributionManager::EndResultIteration() {
  CFileMergeEditModelHost* host = m_editControl != nullptr ? m_editControl->GetHost() : nullptr;
  CFileDisplayManagerThreeWay* model = host != nullptr ? host->GetThreeWayModel() : nullptr;
  if (model != nullptr) model->GetMerge().EndResultIteration();
}

// Accepts a number known either as a merge result or as a record; for others nothing is stored and
// false is returned. Storing 0 has the same effect as no choice, because GetResolution gives 0 for
// unknown numbers.
bool CFileEditContributionManager::SetResolution(int32_t number, int32_t value) {
  CFileMergeEditModelHost* host = m_editControl != nullptr ? m_editControl->GetHost() : nullptr;
  CFileDisplayManagerThreeWay* model = host != nullptr ? host->GetThreeWayModel() : nullptr;
  const bool hasResult = model != nullptr && model->GetMerge().GetResult(number) != nullptr;
  const bool hasRecord = GetContribution(number) != nullptr;
  if (hasResult || hasRecord) m_resolutions[number] = value;
  return hasResult || hasRecord;
}

int32_t CFileEditContributionManager::GetResolution(int32_t number) const {
  const auto found = m_resolutions.find(number);
  return found != m_resolutions.end() ? found->second : 0;
}

// With results 1, 2 and 3 and stored values 0 for 1 and 4 for 2, the count is 2: result 1 holds
// zero and result 3 has no value. It uses the merge's own iteration, so it must not be called
// inside another walk over the results.
int32_t CFileEditContributionManager::CountUnresolvedResults() {
  int32_t count = 0;
  for (CFileMergeResultEntry* result = GetFirstResult(); result != nullptr; result = GetNextResult()) {
    if (GetResolution(result->GetNumber()) == 0) ++count;
  }
  EndResultIteration();
  return count;
}

// Looks at the row's own contribution; ones that the row carries as deletion marks are not asked.
bool CFileEditContributionManager::RowContributionEdited(const CFileDisplayEntry& row) const {
  const CMergeControlEntryFileContribution* record = GetContributionOfRow(row);
  return record != nullptr && CMergeContributionFlags::IsEdited(*record);
}

bool CFileEditContributionManager::RowListContains(const CFileMergeEditControlMapEntry& list,
                                                   const CFileDisplayEntry& entry) {
  return list.m_rows.count(entry.GetSerialNumber()) != 0;
}

bool CFileEditContributionManager::ClearRowList(CFileMergeEditControlMapEntry& list) {
  const bool had = !list.m_rows.empty();
  list.m_rows.clear();
  return had;
}

// Takes the contribution off the rows but leaves them in the list, while ClearRowList empties the
// list and leaves the rows alone.
bool CFileEditContributionManager::ResetRowContributions(CFileMergeEditControlMapEntry& list) {
  for (auto& [serial, row] : list.m_rows) row->SetContribution(-1);
  return !list.m_rows.empty();
}
