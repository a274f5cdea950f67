/*
 * Defines the record classes' destructors and one helper that frees a list of records of any of
 * these kinds.
 */
#include "administration/library/AdminDataBase.h"

// Out of line, so that each record's virtual table lives here once.
CAdminDataBase::~CAdminDataBase() = default;
CAdminDataCPServer::~CAdminDataCPServer() = default;
CAdminDataProject::~CAdminDataProject() = default;
CAdminDataWorkspace::~CAdminDataWorkspace() = default;
CAdminDataDataServerFolder::~CAdminDataDataServerFolder() = default;
CAdminDataAdministrator::~CAdminDataAdministrator() = default;
CAdminDataCPServerProperties::~CAdminDataCPServerProperties() = default;
CAdminDataDataServerProperties::~CAdminDataDataServerProperties() = default;
CAdminDataDatabaseProperties::~CAdminDataDatabaseProperties() = default;
CAdminDataUser::~CAdminDataUser() = default;
CAdminDataGroup::~CAdminDataGroup() = default;
CAdminDataDatabaseUser::~CAdminDataDatabaseUser() = default;

// Each entry must have been stored as a CAdminDataBase pointer, since the cast from void checks
// nothing. The list does not free its records itself, so emptying it after the loop keeps a later
// walk from meeting deleted ones.
void DeleteAdminRecords(CCoreList& list) {
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) delete static_cast<CAdminDataBase*>(p);
  list.IterEnd();
  list.RemoveAll();
}
