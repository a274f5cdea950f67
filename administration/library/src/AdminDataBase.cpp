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
