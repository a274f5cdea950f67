/*
 * Passes a project branching event on to the owning database interface, which carries the project
 * rights over to the new project; without an owner it reports false.
 */
#include "dataserver/DataServerDataManager.h"

#include "dataserver/DataServerDatabaseInterface.h"

CDataServerDataManager::CDataServerDataManager(CDataServerDatabaseInterface* owner) : m_owner(owner) {}

CDataServerDataManager::~CDataServerDataManager() = default;

bool CDataServerDataManager::OnProjectBranched(CCoreCreateBranchParameters* parameters, int64_t sourceProjectId,
                                               int64_t newProjectId) {
  return m_owner != nullptr && m_owner->InheritProjectRights(parameters, sourceProjectId, newProjectId);
}
