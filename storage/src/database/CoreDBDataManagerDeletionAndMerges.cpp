// The facade's forwarding of deletion, merges and roll-back.
#include "storage/CoreDBDataManager.h"

#include "storage/CoreDBHierarchyMergeManager.h"

// The fourth argument of the file manager's method is fixed to true and is not open to callers of
// the facade. It sits between the user id and the list, so the arguments do not line up one to one
// with this signature.
bool CCoreDBDataManager::DeleteProject(int64_t projectId, bool purge, int64_t userId, CCoreList* deletedProjects) {
  return m_fileManager.DeleteProject(projectId, purge, userId, true, deletedProjects);
}

bool CCoreDBDataManager::DeleteFile(int64_t projectId, int64_t fileId, int64_t userId) {
  return m_fileManager.DeleteFile(projectId, fileId, userId);
}

bool CCoreDBDataManager::StartMerge(int64_t firstProjectId, int64_t secondProjectId, int64_t mergeLabelId,
                                    int32_t mergeKind, int64_t userId) {
  return m_fileManager.StartMerge(firstProjectId, secondProjectId, mergeLabelId, mergeKind, userId);
}

// Three strings of the same type follow each other: label name, label description, merge
// description. The compiler would accept them in a wrong order, so keep the sequence the same at
// both levels.
bool CCoreDBDataManager::CompleteMerge(int64_t firstProjectId, int64_t secondProjectId, int64_t labelId,
                                       const CCoreString& completionLabelName,
                                       const CCoreString& completionLabelDescription,
                                       const CCoreString& mergeDescription) {
  return m_fileManager.CompleteMerge(firstProjectId, secondProjectId, labelId, completionLabelName,
                                     completionLabelDescription, mergeDescription);
}

bool CCoreDBDataManager::CancelMerge(int64_t projectId) { return m_fileManager.CancelMerge(projectId); }

// The list pointer is passed on unchecked and the list is not cleared here, as in DeleteProject
// and RollBackToTime.
bool CCoreDBDataManager::UndoLastMerge(int64_t projectId, CCoreList* deletedProjects) {
  return m_fileManager.UndoLastMerge(projectId, deletedProjects);
}

bool CCoreDBDataManager::CanUndoLastMerge(int64_t projectId) { return m_fileManager.CanUndoLastMerge(projectId); }

bool CCoreDBDataManager::GetLatestMergeRecord(int64_t projectId, CCoreDBMergeRecord* record, int64_t* mergeId) {
  return m_fileManager.GetLatestMergeRecord(projectId, record, mergeId);
}

bool CCoreDBDataManager::ReadMergeRecord(int64_t mergeRecordId, CCoreDBMergeRecord* record) {
  return m_fileManager.ReadMergeRecord(mergeRecordId, record);
}

int64_t CCoreDBDataManager::ResolveMergeProject(int64_t projectId, int64_t idA, int64_t idB) {
  return m_fileManager.ResolveMergeProject(projectId, idA, idB);
}

// Both found ids come back through pointers that this method does not preset, so what they hold
// after a false return depends on the file manager.
bool CCoreDBDataManager::GetMergeFileData(int64_t projectId, int64_t fileId, int64_t otherFileId,
                                          int64_t* foundProjectId, int64_t* foundFileId) {
  return m_fileManager.GetMergeFileData(projectId, fileId, otherFileId, foundProjectId, foundFileId);
}

// The origin ids come before the own ids. Both lists have the same type, so a swap would go
// unnoticed by the compiler.
bool CCoreDBDataManager::CollectOriginPairs(int64_t projectId, CCoreList& originIds, CCoreList& ownIds,
                                            bool withFiles) {
  return m_fileManager.CollectOriginPairs(projectId, originIds, ownIds, withFiles);
}

bool CCoreDBDataManager::RollBackToTime(int64_t projectId, QVFileTime time, CCoreList* deletedProjects) {
  return m_fileManager.RollBackToTime(projectId, time, deletedProjects);
}

// Unlike the other methods here, this one does not go through the file manager: the merge object
// does the work itself. A null pointer gives false, and so does every result other than
// kApplyDone. A caller that needs to know why it stopped cannot learn it from this return value.
bool CCoreDBDataManager::ApplyHierarchyMerge(CCoreDBHierarchyMergeManager* merge) {
  return merge != nullptr && merge->ApplyMerge() == CCoreDBHierarchyMergeManager::kApplyDone;
}
