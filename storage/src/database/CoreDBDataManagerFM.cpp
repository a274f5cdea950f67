/*
 * Passes the news of a copied project on to the facade and returns its answer, or false when no
 * facade is set.
 */
#include "storage/CoreDBDataManagerFM.h"

#include "storage/CoreDBDataManager.h"

CCoreDBDataManagerFM::CCoreDBDataManagerFM() = default;

CCoreDBDataManagerFM::~CCoreDBDataManagerFM() = default;

bool CCoreDBDataManagerFM::NotifyProjectCopied(CCoreCreateBranchParameters* parameters, int64_t sourceProjectId,
                                               int64_t newProjectId) {
  return m_facade != nullptr && m_facade->OnProjectBranched(parameters, sourceProjectId, newProjectId);
}
