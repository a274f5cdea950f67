/*
 * Answers the integrity query with false for every database id, under the manager's lock.
 */
#include "dataserver/DataServerAutoBackupManager.h"

CDataServerAutoBackupManager::CDataServerAutoBackupManager() = default;

CDataServerAutoBackupManager::~CDataServerAutoBackupManager() = default;

bool CDataServerAutoBackupManager::HasFailedIntegrityCheck(int64_t /*databaseId*/) const {
  CCoreLockGuard guard(m_lock);
  return false;
}
