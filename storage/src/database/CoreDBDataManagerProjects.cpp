/*
 * Hands the everyday work on projects, files and their histories to the file manager and returns
 * its answers unchanged. Ids, records and texts pass straight through, and results come back as
 * return values or through the caller's pointers and lists. No state is kept between calls and no
 * test for an open database is made at this level. The one step added on the way is the
 * preparation of the list in CollectSubprojectTree.
 */
#include "storage/CoreDBDataManager.h"

// The record is passed by a non-const pointer, so the caller must expect that its fields may
// differ after the call. The new project's id is the return value.
int64_t CCoreDBDataManager::CreateProject(int64_t parentId, CCoreDBProjectRecord* record, const CCoreString& name,
                                          const CCoreString& description, int64_t userId) {
  return m_fileManager.CreateProject(parentId, record, name, description, userId);
}

int64_t CCoreDBDataManager::FindSubprojectByName(int64_t parentId, const CCoreString& name) {
  return m_fileManager.FindSubprojectByName(parentId, name);
}

bool CCoreDBDataManager::GetProject(int64_t projectId, CCoreDBProjectRecord* record) {
  return m_fileManager.GetProject(projectId, record);
}

// The name and the description are not part of the record argument; they come back through two
// strings of their own, which the caller provides.
bool CCoreDBDataManager::GetProjectAndTexts(int64_t projectId, CCoreDBProjectRecord* record, CCoreString* name,
                                            CCoreString* description) {
  return m_fileManager.GetProjectAndTexts(projectId, record, name, description);
}

CCoreString CCoreDBDataManager::GetProjectText(int64_t projectId) { return m_fileManager.GetProjectText(projectId); }

// The record is a const input here, unlike in CreateProject, and there is no name argument: a new
// name goes through RenameProject.
bool CCoreDBDataManager::EditProjectProperties(int64_t projectId, const CCoreDBProjectRecord& values,
                                               const CCoreString& description) {
  return m_fileManager.EditProjectProperties(projectId, values, description);
}

bool CCoreDBDataManager::ProjectIsLive(int64_t projectId) { return m_fileManager.ProjectIsLive(projectId); }

bool CCoreDBDataManager::GetProjectAncestors(int64_t projectId, CCoreList& ids) {
  return m_fileManager.GetProjectAncestors(projectId, ids);
}

// The ancestor comes first and the project being tested second. The question is not symmetric, and
// swapped ids would still compile.
bool CCoreDBDataManager::IsDescendantProject(int64_t ancestorId, int64_t candidateId) {
  return m_fileManager.IsDescendantProject(ancestorId, candidateId);
}

bool CCoreDBDataManager::CollectRootProjectIds(CCoreList& ids) { return m_fileManager.CollectRootProjectIds(ids); }

// Projects and files are gathered in two separate lists of the same type, projects first. Neither
// is cleared or prepared here.
bool CCoreDBDataManager::CollectProjectTree(int64_t projectId, CCoreList& projects, CCoreList& files) {
  return m_fileManager.CollectProjectTree(projectId, projects, files);
}

bool CCoreDBDataManager::CollectSubprojectTree(int64_t projectId, CCoreList& ids) {
  // The list is switched to 64-bit values before the file manager puts ids into it, so this must
  // stay ahead of the call. The caller need not prepare the list for this method; the other list
  // methods here pass it on just as it was received.
  ids.UseInt64Values();
  return m_fileManager.CollectSubprojectTree(projectId, ids);
}

bool CCoreDBDataManager::ListSubprojectIds(int64_t parentId, CCoreList& ids) {
  return m_fileManager.ListSubprojectIds(parentId, ids);
}

// The user comes first and the project second, the reverse of CheckOutFile, where the user follows
// the project and the file.
int32_t CCoreDBDataManager::CountFilesCheckedOutByUser(int64_t userId, int64_t projectId) {
  return m_fileManager.CountFilesCheckedOutByUser(userId, projectId);
}

bool CCoreDBDataManager::ListBranchIds(int64_t parentId, CCoreList& ids) {
  return m_fileManager.ListBranchIds(parentId, ids);
}

// The new file's id is the return value, while its creation time comes back through the pointer
// and is not supplied by the caller's clock.
int64_t CCoreDBDataManager::AddFile(int64_t projectId, const CCoreString& name, const CCoreString& description,
                                    int64_t userId, QVFileTime* creationTime) {
  return m_fileManager.AddFile(projectId, name, description, userId, creationTime);
}

bool CCoreDBDataManager::GetFileAndTexts(int64_t fileId, CCoreDBFileRecord* record, CCoreString* name,
                                         CCoreString* description) {
  return m_fileManager.GetFileAndTexts(fileId, record, name, description);
}

CCoreString CCoreDBDataManager::GetFileNameById(int64_t fileId) { return m_fileManager.GetFileNameById(fileId); }

bool CCoreDBDataManager::FileRecordExists(int64_t fileId) { return m_fileManager.FileRecordExists(fileId); }

int64_t CCoreDBDataManager::FindFileByName(int64_t projectId, const CCoreString& name) {
  return m_fileManager.FindFileByName(projectId, name);
}

bool CCoreDBDataManager::CheckOutFile(int64_t projectId, int64_t fileId, int64_t userId, QVFileTime* checkOutTime) {
  return m_fileManager.CheckOutFile(projectId, fileId, userId, checkOutTime);
}

// No user id is taken, so this layer cannot check who holds the check-out. A caller that cares
// must find that out beforehand.
bool CCoreDBDataManager::UndoCheckOutFile(int64_t projectId, int64_t fileId) {
  return m_fileManager.UndoCheckOutFile(projectId, fileId);
}

QVFileTime CCoreDBDataManager::GetFileModificationTime(int64_t fileId) {
  return m_fileManager.GetFileModificationTime(fileId);
}

// The caller's list goes down as it is. Ids already in it are not removed here, and the same holds
// for the version, label, rename, move and merge lists below.
bool CCoreDBDataManager::ListFileIds(int64_t parentId, CCoreList& ids) {
  return m_fileManager.ListFileIds(parentId, ids);
}

bool CCoreDBDataManager::ListFileVersionIds(int64_t parentId, CCoreList& ids) {
  return m_fileManager.ListFileVersionIds(parentId, ids);
}

// The comment is returned apart from the version record, and SetFileVersionComment likewise
// changes it by version id without taking a record.
bool CCoreDBDataManager::GetFileVersionAndComment(int64_t versionId, CCoreDBFileVersionRecord* record,
                                                  CCoreString* comment) {
  return m_fileManager.GetFileVersionAndComment(versionId, record, comment);
}

bool CCoreDBDataManager::SetFileVersionComment(int64_t versionId, const CCoreString& comment) {
  return m_fileManager.SetFileVersionComment(versionId, comment);
}

bool CCoreDBDataManager::ListLabelIds(int64_t parentId, CCoreList& ids) {
  return m_fileManager.ListLabelIds(parentId, ids);
}

bool CCoreDBDataManager::ListRenameIds(int64_t parentId, CCoreList& ids) {
  return m_fileManager.ListRenameIds(parentId, ids);
}

// This takes an entity id, whereas ListRenameIds takes a parent id. They call two different
// methods of the file manager, so one should not be put in place of the other without comparing
// those.
bool CCoreDBDataManager::CollectRenameIds(int64_t entityId, CCoreList& ids) {
  return m_fileManager.CollectRenameIds(entityId, ids);
}

bool CCoreDBDataManager::ListMoveIds(int64_t parentId, CCoreList& ids) {
  return m_fileManager.ListMoveIds(parentId, ids);
}

bool CCoreDBDataManager::ListMergeIds(int64_t parentId, CCoreList& ids) {
  return m_fileManager.ListMergeIds(parentId, ids);
}
