/*
 * Forwards integrity progress percentages to the database interface given at construction; when
 * that pointer is null, the percentage is dropped.
 */
#include "dataserver/DataServerIntegrityManager.h"

#include "dataserver/DataServerDatabaseInterface.h"

CDataServerIntegrityManager::CDataServerIntegrityManager(CDataServerDatabaseInterface* owner) : m_owner(owner) {}

CDataServerIntegrityManager::~CDataServerIntegrityManager() = default;

void CDataServerIntegrityManager::OnProgress(int32_t percent) {
  if (m_owner != nullptr) {
    m_owner->ReportIntegrityProgress(percent);
  }
}
