// The facade's forwarding of the label, rename, move, branch and merge
// queries, the project counters, the stored texts and the change-set
// links of the entity file manager.
#include "storage/CoreDBDataManager.h"

// This facade adds no check of its own: both output pointers reach the file manager as given, and
// its answer is returned unchanged.
bool CCoreDBDataManager::FindBranchSideRecord(int64_t projectId, CCoreDBBranchRecord* record, int64_t* branchId) {
  return m_fileManager.FindBranchSideRecord(projectId, record, branchId);
}

bool CCoreDBDataManager::HasBranchRecords(int64_t projectId) { return m_fileManager.HasBranchRecords(projectId); }

bool CCoreDBDataManager::HasBranchOutsideTree(int64_t projectId) {
  return m_fileManager.HasBranchOutsideTree(projectId);
}

bool CCoreDBDataManager::IsBranchBase(int64_t projectId) { return m_fileManager.IsBranchBase(projectId); }

bool CCoreDBDataManager::IsBranch(int64_t projectId) { return m_fileManager.IsBranch(projectId); }

// The result is an id, not a success flag, so whatever value the file manager uses for "no base"
// reaches the caller as it is.
int64_t CCoreDBDataManager::GetBranchBaseProjectId(int64_t projectId) {
  return m_fileManager.GetBranchBaseProjectId(projectId);
}

// One call fills two outputs, the rename record and the old name, and a single bool answers for
// both.
bool CCoreDBDataManager::GetRenameAndName(int64_t renameId, CCoreDBRenameRecord* record, CCoreString* oldName) {
  return m_fileManager.GetRenameAndName(renameId, record, oldName);
}

bool CCoreDBDataManager::GetUnbasedData(int64_t entityId, int64_t branchRootId, CCoreDBUnbasedRecord* record) {
  return m_fileManager.GetUnbasedData(entityId, branchRootId, record);
}

bool CCoreDBDataManager::ReadProjectCounters(int64_t projectId, CCoreDBAccumulationRecord* record) {
  return m_fileManager.ReadProjectCounters(projectId, record);
}

// The new id comes back through textId and the bool tells whether the call worked, so test the
// bool before using the id.
bool CCoreDBDataManager::AddText(const CCoreString& text, int64_t* textId) {
  return m_fileManager.AddText(text, textId);
}

bool CCoreDBDataManager::GetText(int64_t textId, CCoreString* text) { return m_fileManager.GetText(textId, text); }

bool CCoreDBDataManager::RemoveText(int64_t textId) { return m_fileManager.RemoveText(textId); }

// The list goes by reference, so the file manager works on the caller's own list and not on a
// copy.
bool CCoreDBDataManager::ListChangeSetCategories(CCoreList& ids) {
  return m_fileManager.ListChangeSetCategories(ids);
}

bool CCoreDBDataManager::FinishChangeSetActivity(int64_t activityId) {
  return m_fileManager.FinishChangeSetActivity(activityId);
}
