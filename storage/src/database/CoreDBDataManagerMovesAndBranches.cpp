// The facade's forwarding of the move and branch operations.
#include "storage/CoreDBDataManager.h"

#include "storage/CoreCopyBranchParameters.h"

bool CCoreDBDataManager::CreateBranch(CCoreCreateBranchParameters* parameters) {
  return m_fileManager.CreateBranch(parameters);
}

// The second argument of the file manager's check is fixed to 0 and cannot be chosen through the
// facade.
bool CCoreDBDataManager::CheckProjectCanBranch(int64_t projectId) {
  return m_fileManager.CheckProjectCanBranch(projectId, 0);
}

// The id of the moved project is reported through its own output argument, so a caller should not
// assume that it equals projectId.
bool CCoreDBDataManager::MoveProject(int64_t projectId, int64_t newParentId, int64_t userId,
                                     int64_t* movedProjectId) {
  return m_fileManager.MoveProject(projectId, newParentId, userId, movedProjectId);
}

// Here the item's own id comes first and the target project second, whereas RenameFile and
// DeleteFile take the project first.
bool CCoreDBDataManager::MoveFile(int64_t fileId, int64_t targetProjectId, int64_t userId, bool* withoutHistory) {
  return m_fileManager.MoveFile(fileId, targetProjectId, userId, withoutHistory);
}

bool CCoreDBDataManager::CheckMoveBranchConflict(int64_t projectId, int64_t targetParentId) {
  return m_fileManager.CheckMoveBranchConflict(projectId, targetParentId);
}

bool CCoreDBDataManager::CopyBranch(CCoreCopyBranchParameters* parameters) {
  return m_fileManager.CopyBranch(parameters);
}
