// The facade's forwarding of check-ins and of the project and file
// operations of the file manager.
#include "foundation/CoreTime.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"

// The check-in time is read here, once per call, as current UTC time and handed over beside the
// parameters. Callers of the facade have no separate argument for it.
bool CCoreDBDataManager::AddFileVersion(CAddFileVersionParameters* parameters) {
  return m_fileManager.AddFileVersion(parameters, GetCurrentUtcFileTime());
}

CCoreString CCoreDBDataManager::GetProjectPath(int64_t projectId) { return m_fileManager.GetProjectPath(projectId); }

// The file manager's method takes a fourth argument that the facade does not offer; it is fixed to
// kNoneId here. The set and the flag are passed on without being cleared first.
bool CCoreDBDataManager::CollectHideSet(int64_t projectId, std::set<int64_t>& ids, bool* anyBranch) {
  return m_fileManager.CollectHideSet(projectId, ids, anyBranch, kNoneId);
}

// The excluded ids have the same set type that CollectHideSet fills, so its result can be passed
// in directly.
int32_t CCoreDBDataManager::CountProjectTreeFiles(int64_t projectId, const std::set<int64_t>& excluded) {
  return m_fileManager.CountProjectTreeFiles(projectId, excluded);
}

bool CCoreDBDataManager::UndoAllCheckOuts(int64_t projectId) { return m_fileManager.UndoAllCheckOuts(projectId); }

bool CCoreDBDataManager::FinishProjectTreeAdd(int64_t projectId) {
  return m_fileManager.FinishProjectTreeAdd(projectId);
}

bool CCoreDBDataManager::IsWorkspaceBranch(int64_t projectId) { return m_fileManager.IsWorkspaceBranch(projectId); }

bool CCoreDBDataManager::QueryProjectBranchState(int64_t projectId) {
  return m_fileManager.QueryProjectBranchState(projectId);
}

bool CCoreDBDataManager::EditFileDescription(int64_t fileId, const CCoreString& description) {
  return m_fileManager.EditFileDescription(fileId, description);
}

bool CCoreDBDataManager::IsMergeInProgress(int64_t projectId) { return m_fileManager.IsMergeInProgress(projectId); }
