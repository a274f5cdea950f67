/*
 * Keeps a data server's databases in a list it owns: adding one sets its back pointer, and
 * destroying the server deletes those still held. A walk goes from GetFirstDatabase through
 * GetNextDatabase to EndDatabaseIteration.
 */
#include "administration/library/AdminDataDataServer.h"

CAdminDataDatabase::~CAdminDataDatabase() = default;

CAdminDataDataServer::~CAdminDataDataServer() { DeleteAllDatabases(); }

bool CAdminDataDataServer::AddDatabase(CAdminDataDatabase* database) {
  if (database == nullptr) return false;
  database->owner = this;
  return m_databases.AddTail(database);
}

CAdminDataDatabase* CAdminDataDataServer::GetFirstDatabase() {
  return static_cast<CAdminDataDatabase*>(m_databases.IterFirst());
}

CAdminDataDatabase* CAdminDataDataServer::GetNextDatabase() {
  return static_cast<CAdminDataDatabase*>(m_databases.IterNext());
}

bool CAdminDataDataServer::EndDatabaseIteration() { return m_databases.IterEnd(); }

CAdminDataDatabase* CAdminDataDataServer::FindDatabase(int64_t databaseId) {
  CAdminDataDatabase* found = nullptr;
  for (CAdminDataDatabase* database = GetFirstDatabase(); database != nullptr; database = GetNextDatabase()) {
    if (database->id == databaseId) {
      found = database;
      break;
    }
  }
  // Reached after a match as well as after a full walk, so an early break still ends the
  // iteration.
  EndDatabaseIteration();
  return found;
}

// Empties the list without deleting: the databases are then the caller's to free, and their owner
// pointers stay as they were.
void CAdminDataDataServer::RemoveAllDatabases() { m_databases.RemoveAll(); }

// False means there was nothing to delete, not that a deletion failed.
bool CAdminDataDataServer::DeleteAllDatabases() {
  if (m_databases.GetCount() == 0) return false;
  for (CAdminDataDatabase* database = GetFirstDatabase(); database != nullptr; database = GetNextDatabase()) {
    delete database;
  }
  EndDatabaseIteration();
  m_databases.RemoveAll();
  return true;
}
