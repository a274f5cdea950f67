// The facade's forwarding of the label, rename and change-set activity
// operations of the entity file manager.
#include "storage/CoreDBDataManager.h"

int64_t CCoreDBDataManager::FindSiblingByName(int64_t projectId, const CCoreString& name) {
  return m_fileManager.FindSiblingByName(projectId, name);
}

bool CCoreDBDataManager::RenameProject(int64_t projectId, const CCoreString& newName, int64_t userId) {
  return m_fileManager.RenameProject(projectId, newName, userId);
}

// The two counts are references that are not set to zero here. The mayRenameIn callback is handed
// down and not called at this level, so a caller must keep whatever it captures alive until the
// call returns.
bool CCoreDBDataManager::RenameInProjectTree(int64_t projectId, const CCoreString& searchText,
                                             const CCoreString& replacementText, bool ignoreCase,
                                             int32_t& renamedCount, int32_t& refusedCount, int64_t userId,
                                             const std::function<bool(int64_t)>& mayRenameIn) {
  return m_fileManager.RenameInProjectTree(projectId, searchText, replacementText, ignoreCase, renamedCount,
                                           refusedCount, userId, mayRenameIn);
}

bool CCoreDBDataManager::RenameFile(int64_t projectId, int64_t fileId, const CCoreString& newName, int64_t userId) {
  return m_fileManager.RenameFile(projectId, fileId, newName, userId);
}

// The label's time comes from the caller and is not read from the clock here, so a label can be
// given a time other than the present. The new id is the return value, not an output argument.
int64_t CCoreDBDataManager::CreateLabel(int64_t entityId, const CCoreString& name, const CCoreString& description,
                                        int32_t labelKind, uint8_t labelFlag, QVFileTime time, int64_t userId) {
  return m_fileManager.CreateLabel(entityId, name, description, labelKind, labelFlag, time, userId);
}

bool CCoreDBDataManager::LabelNameExists(int64_t entityId, const CCoreString& name) {
  return m_fileManager.LabelNameExists(entityId, name);
}

// The third argument of the file manager's method is fixed to true, so callers of the facade
// always get that one form of the lookup.
QVFileTime CCoreDBDataManager::GetLabelTime(int64_t projectId, QVFileTime requestedTime) {
  return m_fileManager.GetLabelTime(projectId, requestedTime, true);
}

bool CCoreDBDataManager::ListProjectLabels(int64_t projectId, CCoreList& list) {
  return m_fileManager.ListProjectLabels(projectId, list);
}

// The record and both texts are returned through pointers that are passed on as they are, with no
// null test and no reset here.
bool CCoreDBDataManager::GetLabelAndTexts(int64_t labelId, CCoreDBLabelRecord* record, CCoreString* name,
                                          CCoreString* description) {
  return m_fileManager.GetLabelAndTexts(labelId, record, name, description);
}

bool CCoreDBDataManager::EditLabel(int64_t labelId, const CCoreString& name, const CCoreString& description) {
  return m_fileManager.EditLabel(labelId, name, description);
}

// The order of the ids changes on the way down: the facade takes the entity first, the file
// manager the label first. DeleteLabel(7, 42) here becomes DeleteLabel(42, 7) there. Both are
// int64_t, so "tidying" the call to match the signature would compile and pass the wrong ids.
bool CCoreDBDataManager::DeleteLabel(int64_t entityId, int64_t labelId) {
  return m_fileManager.DeleteLabel(labelId, entityId);
}

bool CCoreDBDataManager::IsLabelFlagSet(int64_t labelId) { return m_fileManager.IsLabelFlagSet(labelId); }

int32_t CCoreDBDataManager::CountProjectLabels(int64_t projectId) {
  return m_fileManager.CountProjectLabels(projectId);
}

bool CCoreDBDataManager::ProjectHasLaterLabel(int64_t projectId) {
  return m_fileManager.ProjectHasLaterLabel(projectId);
}

bool CCoreDBDataManager::FileHasLaterLabel(int64_t projectId, int64_t fileId) {
  return m_fileManager.FileHasLaterLabel(projectId, fileId);
}

// The id is cleared first, so it is defined even when the && stops at a missing store. The
// recording itself is done by the file manager; the store is just tested for being there.
bool CCoreDBDataManager::RecordProjectActivity(int64_t projectId, int32_t kind, const CCoreString& text,
                                               int64_t* activityId) {
  *activityId = kNoneId;
  return m_fileManager.GetChangeSetStore() != nullptr &&
         m_fileManager.RecordProjectActivity(projectId, kind, text, activityId);
}

// Follows the same steps as RecordProjectActivity, but hands over the id of a merge record where
// that method hands over a text.
bool CCoreDBDataManager::RecordMergeActivity(int64_t projectId, int32_t kind, int64_t mergeRecordId,
                                             int64_t* activityId) {
  *activityId = kNoneId;
  return m_fileManager.GetChangeSetStore() != nullptr &&
         m_fileManager.RecordMergeActivity(projectId, kind, mergeRecordId, activityId);
}
