#pragma once
// CAdminDataDataServer and CAdminDataDatabase: a data server as
// ListDataServers lists it, with the records of its databases, which
// it owns. The system tree and the database dialogs walk and search them.
//
// Walking: database = GetFirstDatabase(); while (database) { ...;
// database = GetNextDatabase(); } EndDatabaseIteration(); on every path out
// of the loop (the list's nested iteration).
//
// Thread safety: a record belongs to the thread that requested it.

#include <cstdint>

#include "administration/library/AdminDataBase.h"
#include "foundation/CoreList.h"
#include "transport/DefaultPorts.h"

class CAdminDataDataServer;

class CAdminDataDatabase : public CAdminDataBase {
 public:
  // While the database is not open its state says why.
  static constexpr int32_t kStateOpenFailed = 0;
  static constexpr int32_t kStateIntegrityAnalysis = 1;
  static constexpr int32_t kStateBackup = 2;
  static constexpr int32_t kStateDeletedDataRemoval = 3;
  static constexpr int32_t kStateConversion = 4;
  static constexpr int32_t kStateIntegrityCheckFailed = 5;

  CAdminDataDatabase() : CAdminDataBase(kAdminKindDatabase) {}
  ~CAdminDataDatabase() override;

  // Not open, and the last integrity check failed (state 5).
  [[nodiscard]] bool IsIntegrityCheckFailed() const { return open == 0 && state == kStateIntegrityCheckFailed; }

  uint8_t open = 0;
  CCoreString name;
  CCoreString description;
  CCoreString folder;
  int32_t state = kStateOpenFailed;
};

class CAdminDataDataServer : public CAdminDataBase {
 public:
  CAdminDataDataServer() : CAdminDataBase(kAdminKindDataServer) {}
  // Deletes its database records (DeleteAllDatabases).
  ~CAdminDataDataServer() override;

  // Takes database: its owner becomes this record, which deletes it. False
  // for null or when the list cannot grow (the caller keeps it then).
  [[nodiscard]] bool AddDatabase(CAdminDataDatabase* database);
  // The walk described above; null at the end.
  [[nodiscard]] CAdminDataDatabase* GetFirstDatabase();
  [[nodiscard]] CAdminDataDatabase* GetNextDatabase();
  bool EndDatabaseIteration();
  // The database record with that id, still owned here; null when none.
  // The walk it makes is ended on every path.
  [[nodiscard]] CAdminDataDatabase* FindDatabase(int64_t databaseId);
  // Empties the list without deleting the records; the caller owns them.
  void RemoveAllDatabases();
  // Deletes every database record; false when there was none.
  bool DeleteAllDatabases();
  [[nodiscard]] int32_t GetDatabaseCount() const { return m_databases.GetCount(); }

  uint8_t connected = 0;
  CCoreString hostName;
  int32_t port = kDefaultDataServerPort;
  CCoreString displayName;
  CCoreString description;

 private:
  // Payloads are CAdminDataDatabase records owned here.
  CCoreList m_databases;
};
