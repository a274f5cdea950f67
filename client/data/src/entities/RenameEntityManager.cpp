/*
 * Gives the name an item had at m_time by undoing later renames.
 */
#include "client/data/RenameEntityManager.h"

#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"

CRenameEntityManager::CRenameEntityManager() : m_time(GetCurrentUtcFileTime()) {}

CRenameEntityManager::~CRenameEntityManager() = default;

void CRenameEntityManager::ResetTime(CProjectEntity* project) {
  m_time = GetCurrentUtcFileTime();
  if (project != nullptr) project->RecomputeWorkingFolder(true);
}

CCoreString CRenameEntityManager::ResolveName(const CCoreString& currentName,
                                              const std::vector<std::unique_ptr<CRenameDataEntity>>& renames) const {
  CCoreString result = currentName;
  // Runs from the last rename to the first. With A to B at 10 and B to C at 20, m_time 15 gives B
  // and 5 gives A.
  for (auto it = renames.rbegin(); it != renames.rend(); ++it) {
    if (*it != nullptr && (*it)->time >= m_time) result = (*it)->oldName;
  }
  return result;
}
